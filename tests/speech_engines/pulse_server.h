// A private sound server for one test, speaking PulseAudio's protocol: PulseAudio itself, or
// PipeWire with wireplumber and pipewire-pulse (and a D-Bus of its own, which wireplumber
// needs). Either way a null output whose monitor is remapped into a microphone, so that
// whatever a test plays is what the microphone hears, in real time.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace zuvo::test {

enum class SoundServer { pulseaudio, pipewire };

inline const char* nameOf(SoundServer kind) {
  return kind == SoundServer::pulseaudio ? "PulseAudio" : "PipeWire";
}

class PulseServer {
 public:
  // Without a microphone the server has only the output and its monitor.
  explicit PulseServer(bool microphone = true, SoundServer kind = SoundServer::pulseaudio);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // What a client needs to reach this server and no other, with the server's folder as its
  // home and runtime folder.
  EnvChanges clientEnv() const;
  // Stops the server (SIGTERM, then SIGKILL after 10 seconds) and waits for it.
  void stop();
  // Takes the microphone away, as unplugging it does.
  void removeMicrophone();
  // Stops and resumes the server's processes (SIGSTOP, SIGCONT): a stream that stops
  // delivering audio while it still exists.
  void freeze();
  void thaw();
  // Waits until a capture stream of the application named `application` is connected.
  bool waitForCapture(const std::string& application, std::chrono::milliseconds limit);
  // Plays a file to the output, in real time; returns once it has been played.
  void play(const std::string& file, const std::vector<std::string>& paplayOptions = {});
  const std::string& folder() const { return dir_.path(); }
  SoundServer kind() const { return kind_; }

 private:
  void startPulseAudio(bool microphone);
  void startPipeWire(bool microphone);
  void waitForAnswer(const std::string& socket);
  void pactl(const std::vector<std::string>& args);

  SoundServer kind_;
  TempDir dir_;
  std::string socket_;
  // In the order started; stopped the other way round.
  std::vector<Process> servers_;
};

}  // namespace zuvo::test
