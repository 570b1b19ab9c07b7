// Recognition in segments: one request and task per segment, closed by the recogniser's final
// result, or by ending the request's audio once the transcript has rested for pauseSeconds.

#include <utility>

#include "speech/event_lines.h"
#include "speech/same_text.h"
#include "speech/session.h"

namespace zuvo::speech {

double confidence(const platform::RecognitionResult& result) {
  if (result.confidences.empty()) return 0;
  float sum = 0;
  for (float c : result.confidences) sum += c;
  return static_cast<double>(sum) / static_cast<double>(result.confidences.size());
}

void Session::startSegment() {
  if (!speech) return;
  auto next = speech->makeRequest();
  // Partial results drive "speechstart", the pause timer and lastText, with or without
  // interim results being written.
  next->shouldReportPartialResults = true;
  // Keep the audio on this machine wherever the recogniser can.
  if (speech->supportsOnDeviceRecognition()) next->requiresOnDeviceRecognition = true;
  next->addsPunctuation = true;
  request->set(next);
  lastText.clear();

  // The handler runs on the recogniser's threads; everything it carries moves to the loop.
  // It keeps its own request so that handle can tell a late callback of an earlier segment.
  std::weak_ptr<Session> weak = weak_from_this();
  platform::RunLoop& loop = platform.loop;
  auto handler = [weak, &loop, next](std::optional<platform::RecognitionResult> result,
                                     std::optional<platform::RecognitionError> error) {
    loop.async([weak, next, result = std::move(result), error = std::move(error)]() mutable {
      if (auto session = weak.lock()) session->handle(std::move(result), std::move(error), next);
    });
  };
  // The previous segment's task is not cancelled: it has already ended with its final result
  // or an error.
  task = speech->recognitionTask(next, std::move(handler));
}

void Session::handle(std::optional<platform::RecognitionResult> result,
                     std::optional<platform::RecognitionError> error,
                     const std::shared_ptr<platform::RecognitionRequest>& from) {
  auto current = request->get();
  if (!current || current != from) return;  // a late callback of an earlier segment
  if (finished) return;

  if (result) {
    const std::string& text = result->formattedString;
    if (!text.empty() && !heardSpeech) {
      heardSpeech = true;
      if (noSpeechTimer) noSpeechTimer->invalidate();
      write(event("speechstart"));
    }
    if (result->isFinal) {
      endSegment(text, confidence(*result));
      return;  // an error in the same callback is not looked at
    }
    // A repeated partial neither writes nor pushes back the pause: the pause counts from the
    // last change.
    if (!sameText(text, lastText)) {
      lastText = text;
      if (options.interim) write(interimResult(text));
      armPauseTimer();
    }
  }

  if (error) {
    if (!lastText.empty()) {
      endSegment(lastText, 0);  // keep what was heard, without a confidence
    } else if (stopping) {
      finish();
    } else if (heardSpeech) {
      if (options.continuous) {
        startSegment();
      } else {
        finish();
      }
    } else {
      fail("no-speech", error->localizedDescription);
    }
  }
}

void Session::endSegment(const std::string& finalText, double value) {
  if (silenceTimer) silenceTimer->invalidate();
  if (!finalText.empty()) write(finalResult(finalText, value));
  nextSegmentOrEnd();
}

void Session::armPauseTimer() {
  if (silenceTimer) silenceTimer->invalidate();
  // The pause is a stretch of audio heard without a change, however long the recogniser
  // takes to hear it. Then it answers with the final result, or an error, and handle ends
  // the segment.
  armAudioTimer(&Session::silenceTimer, pauseSeconds,
                [](Session& session) { session.request->endAudio(); });
}

void Session::nextSegmentOrEnd() {
  if (options.continuous && !stopping) {
    startSegment();
  } else {
    finish();
  }
}

}  // namespace zuvo::speech
