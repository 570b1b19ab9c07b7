// One dictation run: its state, how it starts, how it recognises in segments, and the one way
// it ends. Everything here runs on the run loop's thread, except the audio tap, which reads
// only the current request through its lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/speech/run_loop.h"
#include "platform/speech/speech.h"
#include "speech/entry.h"
#include "speech/options.h"
#include "speech/shared_request.h"

namespace zuvo::speech {

class Session : public std::enable_shared_from_this<Session> {
 public:
  // Blocks handed out (the tap, the timers, the recognition handler) hold the session weakly,
  // so a session must live in a shared_ptr.
  static std::shared_ptr<Session> make(Options options, Platform platform);

  const Options options;
  Platform platform;  // the engine, the recogniser service, the loop, the output, the exit
  std::unique_ptr<platform::SpeechRecognizer> speech;
  // Replaced by every startSegment; the tap on the capture thread reads it too.
  const std::shared_ptr<SharedRequest> request = std::make_shared<SharedRequest>();
  std::shared_ptr<platform::RecognitionTask> task;
  bool heardSpeech = false;
  bool stopping = false;
  bool finished = false;
  bool errorWritten = false;  // a run reports at most one error
  bool inputLost = false;     // the microphone went away; the run ends with "audio-capture"
  std::string lastText;
  std::shared_ptr<platform::Timer> silenceTimer;
  std::shared_ptr<platform::Timer> noSpeechTimer;
  const double pauseSeconds = 1.6;
  const double noSpeechSeconds = 8.0;

  // Ending (session.cpp).
  void stop();   // the control word "stop": end with what has been heard
  void abort();  // "abort", or the end of the control input
  void fail(std::string_view code, std::string_view message);
  void finish();
  // The engine lost the microphone: the run ends with "audio-capture", after the final result
  // of whatever the recogniser still has to answer for.
  void loseInput();

  // Starting (session_start.cpp).
  void run();    // asks for permission; begin or fail follows on the loop
  void begin();  // recogniser, microphone, capture, first segment, no-speech timer

  // Segments (segments.cpp).
  void startSegment();
  void handle(std::optional<platform::RecognitionResult> result,
              std::optional<platform::RecognitionError> error,
              const std::shared_ptr<platform::RecognitionRequest>& request);
  void endSegment(const std::string& finalText, double confidence);
  void armPauseTimer();
  void nextSegmentOrEnd();

 private:
  Session(Options options, Platform platform);
  void write(Json::Object event);
  // Runs `fire` once the recogniser has heard `seconds` of audio from now: a timer on the
  // loop's clock that is pushed back by however far the recogniser fell behind the
  // microphone meanwhile. The timer in force is kept in `slot`.
  using TimerSlot = std::shared_ptr<platform::Timer> Session::*;
  void armAudioTimer(TimerSlot slot, double seconds, std::function<void(Session&)> fire);
};

// "The microphone was lost.": the message of a run whose input went away.
extern const char* const kInputLostMessage;

// The mean of the per-word confidences: summed in single precision as the recogniser gives
// them, divided in double; 0 without words.
double confidence(const platform::RecognitionResult& result);

}  // namespace zuvo::speech
