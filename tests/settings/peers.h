// The real peers of the settings frameworks, started privately for one test: a message bus of
// the test's own, python3-dbusmock standing in for BlueZ, logind or the desktop portal, and a
// made-up /sys/class seen only by the test and the programs it starts.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "process.h"

namespace zuvo::test {

// A program left running while the object lives; then stopped (SIGTERM, SIGKILL after ten
// seconds) and reaped. It is sent SIGTERM too should the test process end first.
class Background {
 public:
  // `env` is added to this process's environment; standard output and error go to `log`.
  Background(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& log);

 private:
  Process process_;
};

// A message bus of the test's own, listening in `folder`; it stands in for the system bus
// or the session bus, whichever address variable names it.
class PrivateBus {
 public:
  explicit PrivateBus(const std::string& folder);
  const std::string& address() const { return address_; }
  // `gdbus call` on this bus; the arguments in GVariant text. Throws when the call fails.
  std::string call(const std::string& destination, const std::string& path, const std::string& method,
                   const std::vector<std::string>& arguments = {}) const;
  // Returns once `name` has an owner; throws after 10 seconds.
  void waitForName(const std::string& name) const;

 private:
  std::string address_;
  std::unique_ptr<Background> daemon_;
};

// python3-dbusmock on `bus`, as its system bus or its session bus, with `arguments` (a
// template, or a name, a path and an interface); returns once `name` is owned. Its log goes
// to `log`.
std::unique_ptr<Background> startMock(const PrivateBus& bus, bool asSystemBus, const std::string& name,
                                      const std::vector<std::string>& arguments, const std::string& log);

// The text of a GVariant string, for `call` arguments.
std::string quoted(const std::string& text);

// Shows `folder` at /sys/class to this test process and the programs it starts from now on:
// the process gets a mount namespace of its own (once) and `folder` is bind-mounted there.
// False when that is not allowed (the tests need root for it).
bool showAtSysClass(const std::string& folder);

// What a run of zuvo-system sees on a machine with no bus, no desktop and no display server:
// no session bus, a system bus address that names no socket, no XDG_CURRENT_DESKTOP, GSettings
// kept in a keyfile in `home`, which is also the runtime folder.
RunOptions noDesktop(const std::string& home);

struct TimedOutcome {
  Outcome outcome;
  std::chrono::milliseconds took;
};

// Runs zuvo-system with `args` and `options`, and measures how long it took.
TimedOutcome zuvoSystem(const std::vector<std::string>& args, const RunOptions& options);

// How long a request may take that must not wait on a peer: a second, plus twice what a run
// of zuvo-system that does nothing (its usage line) takes on this machine right now. A busy
// machine slows every run alike, so the bound holds there too, while a request that waits on
// a silent peer without a limit (GDBus's own is 25 s) still exceeds it.
std::chrono::milliseconds promptLimit(const RunOptions& options);

// The line of a brightness request that the framework refuses.
inline const std::string externalOnlyLine =
    "{\"error\":\"This screen's brightness can't be set from Zuvo \xE2\x80\x94 an external "
    "display keeps its own.\"}\n";

}  // namespace zuvo::test
