// A private PulseAudio server for one test: a null output whose monitor is remapped into a
// microphone, so that whatever a test plays is what the microphone hears, in real time.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "process.h"

namespace zuvo::test {

class PulseServer {
 public:
  // Without a microphone the server has only the output and its monitor.
  explicit PulseServer(bool microphone = true);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // What a client needs to reach this server and no other, with the server's folder as its
  // home and runtime folder.
  EnvChanges clientEnv() const;
  // Stops the server (SIGTERM, then SIGKILL after 10 seconds) and waits for it.
  void stop();
  // Waits until a capture stream of the application named `application` is connected.
  bool waitForCapture(const std::string& application, std::chrono::milliseconds limit);
  // Plays a file to the output, in real time; returns once it has been played.
  void play(const std::string& file, const std::vector<std::string>& paplayOptions = {});
  const std::string& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<Process> server_;
};

}  // namespace zuvo::test
