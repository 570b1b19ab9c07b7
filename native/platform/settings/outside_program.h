// Running a program of the desktop's own, for a setting that only that program changes the way
// the desktop expects. No shell comes between: the program is found by its absolute path and
// gets its arguments as they are.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform {

// The absolute path of the executable file `name` in the first folder of PATH that holds one;
// with PATH unset, in /usr/local/bin, /usr/bin or /bin, as the shell would look. Folders that
// are not absolute are passed over. "" when there is none.
std::string findProgram(std::string_view name);

// Runs the program at `path` with `args`, in this process's environment, with standard input,
// output and error on /dev/null (nothing of it reaches our own streams), and waits for it at
// most `limit`. Its exit status; nothing when it could not be started, ended by a signal, or
// was still running at `limit` (it is then killed and reaped).
std::optional<int> runProgram(const std::string& path, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit);

}  // namespace zuvo::platform
