// The floor for start-up: a C++ program that prints one line and exits.
#include <cstdio>

int main() {
  std::puts("{\"error\":\"hello\"}");
  return 0;
}
