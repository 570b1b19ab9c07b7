#include "common/result_line.h"
#include "system/dispatch.h"

int main(int argc, char** argv) {
  zuvo::lineBufferStdout();
  zuvo::system::Args args(argv + 1, argv + argc);
  zuvo::system::dispatch(args);
  return 0;
}
