// The floor for start-up: a C++ program that prints one line with the standard library's
// streams and exits.
#include <iostream>

int main() {
  std::cout << "{\"error\":\"hello\"}\n";
  return 0;
}
