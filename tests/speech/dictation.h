// A dictation session on fakes and a manual clock, driven step by step from the test's thread,
// which is also the loop's thread: each step lets the loop run everything due, so what the
// session wrote can be read right after.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes.h"
#include "speech/session.h"

namespace zuvo::test {

// The lines as the host reads them: parsed, so that key order does not matter, and written
// back in one form (sorted keys) for comparing and printing.
inline std::vector<std::string> canonical(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(nlohmann::json::parse(line).dump());
  return out;
}

struct Dictation {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  platform::RunLoop loop{clock};
  FakeService service;
  FakeEngine engine;
  std::shared_ptr<speech::Session> session;

  explicit Dictation(speech::Options options = {}) {
    speech::Platform platform{service, engine, loop,
                              [this](const Json::Object& event) {
                                auto line = serialize(event);
                                std::lock_guard lock(mutex_);
                                if (line) lines_.push_back(*line);
                              },
                              [this] {
                                {
                                  std::lock_guard lock(mutex_);
                                  ++exits_;
                                }
                                loop.quit();
                              }};
    session = speech::Session::make(std::move(options), std::move(platform));
  }

  // Asks for permission and grants it: the run is capturing afterwards, unless a check failed.
  void start() {
    session->run();
    answer(AuthorizationStatus::authorized);
  }
  void answer(AuthorizationStatus status) {
    service.answer(status);
    loop.runUntilIdle();
  }
  void after(double seconds) {
    clock->advance(seconds);
    loop.runUntilIdle();
  }
  void after(std::chrono::nanoseconds by) {
    clock->advance(by);
    loop.runUntilIdle();
  }

  // The current segment's task (the latest one started).
  std::shared_ptr<FakeTask> task() {
    auto tasks = service.tasks();
    if (tasks.empty()) throw std::logic_error("no recognition task was started");
    return tasks.back();
  }
  std::size_t segments() { return service.tasks().size(); }

  void partial(const std::string& text) {
    task()->partial(text);
    loop.runUntilIdle();
  }
  void final(const std::string& text, std::vector<float> confidences = {0.5f, 1.0f}) {
    task()->final(text, std::move(confidences));
    loop.runUntilIdle();
  }
  void error(const std::string& message) {
    task()->error(message);
    loop.runUntilIdle();
  }
  void control(void (speech::Session::*word)()) {
    loop.async([s = session, word] { ((*s).*word)(); });
    loop.runUntilIdle();
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return canonical(lines_);
  }
  std::vector<std::string> raw() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int exits() {
    std::lock_guard lock(mutex_);
    return exits_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  int exits_ = 0;
};

// Event lines written as the host sees them; compared key-order blind.
inline std::vector<std::string> events(std::initializer_list<const char*> lines) {
  std::vector<std::string> out(lines.begin(), lines.end());
  return canonical(out);
}

inline const char* const kStart = R"({"type":"start"})";
inline const char* const kAudioStart = R"({"type":"audiostart"})";
inline const char* const kSpeechStart = R"({"type":"speechstart"})";
inline const char* const kSpeechEnd = R"({"type":"speechend"})";
inline const char* const kAudioEnd = R"({"type":"audioend"})";
inline const char* const kEnd = R"({"type":"end"})";
inline const char* const kAborted =
    R"({"type":"error","error":"aborted","message":"Recognition was aborted."})";

}  // namespace zuvo::test
