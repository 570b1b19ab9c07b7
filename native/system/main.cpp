#include <cstdio>

#include "common/result_line.h"
#include "system/calendar/local_date.h"
#include "system/dispatch.h"
#include "system/settings/settings.h"

int main(int argc, char** argv) {
  zuvo::lineBufferStdout();
  zuvo::system::setSettingsValues();
  zuvo::system::createLocalFormat();
  zuvo::system::Args args(argv + 1, argv + argc);
  zuvo::system::dispatch(args);
  // A line that did not reach standard output is no success.
  return std::fflush(stdout) != 0 || std::ferror(stdout) ? 1 : 0;
}
