// A desktop session of its own: a private session bus on which Evolution Data Server's
// registry and calendar factory are started by D-Bus activation, with the user's folders (and
// EDS's .source files) in a temporary home.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calendar_fixture.h"

namespace zuvo::test {

class EdsDesktop {
 public:
  // `services`: activate EDS from the bus's service folder; false gives a bus without EDS.
  explicit EdsDesktop(const std::string& access = "granted", bool services = true);
  ~EdsDesktop();
  EdsDesktop(const EdsDesktop&) = delete;
  EdsDesktop& operator=(const EdsDesktop&) = delete;

  CalendarHome home;

  // A calendar of EDS's local backend, kept as EDS keeps it: a .source file.
  void edsCalendar(const std::string& uid, const std::string& title, bool readOnly = false);
  // The user's choice of EDS's default calendar (GSettings, in a key file).
  void setEdsDefault(const std::string& uid);
  // Owns EDS's registry name on the bus and then stops answering.
  void wedgeRegistry();
  // SIGKILLs EDS's calendar factory and the backends it runs, and waits until they are gone;
  // the bus starts them again when next asked. The number of processes killed.
  int killCalendarFactory();
  // zuvo-system, started with its output on a pipe.
  Process start(const std::vector<std::string>& args) const;

  RunOptions options() const;
  Outcome run(const std::vector<std::string>& args) const;
  nlohmann::json answer(const std::vector<std::string>& args, int status = 0) const;
  std::string error(const std::vector<std::string>& args) const;
  // The Python EDS client (eds_client.py): its one JSON line, or its output for "add".
  std::string client(const std::vector<std::string>& args) const;
  nlohmann::json clientJson(const std::vector<std::string>& args) const;

 private:
  std::optional<Process> bus_;    // leads a process group holding everything started on the bus
  std::optional<Process> wedge_;  // goes before the bus
  std::string address_;
};

}  // namespace zuvo::test
