// Runs a zuvo-system operation inside the test's own process: what it writes on standard
// output is caught, and its fail() comes back as a message instead of ending the process.
// Links against zuvo_common (the operations bring it along).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/result_line.h"

namespace zuvo::test {

struct InProcess {
  std::string out;                     // everything the operation wrote on standard output
  std::optional<std::string> failure;  // the message it ended with through fail()

  // The line written, without its line feed, or the message of a failure: what a table of
  // cases compares. A test failure when a failure followed other output, or a success wrote
  // anything but one line.
  std::string outcome() const {
    if (failure) {
      EXPECT_EQ(out, "") << "written before failing with: " << *failure;
      return *failure;
    }
    if (out.empty() || out.find('\n') != out.size() - 1) {
      ADD_FAILURE() << "not one line: " << out;
      return out;
    }
    return out.substr(0, out.size() - 1);
  }
};

namespace detail {

struct Failed {
  std::string message;
};

// Puts standard output and fail() back however the operation ended.
class Redirect {
 public:
  Redirect() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    file_ = std::tmpfile();
    if (saved_ < 0 || !file_ || dup2(fileno(file_), STDOUT_FILENO) < 0)
      throw std::runtime_error("standard output could not be redirected");
    setFailHook([](std::string_view message) { throw Failed{std::string(message)}; });
  }
  ~Redirect() {
    setFailHook(nullptr);
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    std::fclose(file_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

  std::string written() {
    std::fflush(stdout);
    std::string text;
    std::rewind(file_);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
    return text;
  }

 private:
  int saved_ = -1;
  FILE* file_ = nullptr;
};

}  // namespace detail

inline InProcess runInProcess(const std::function<void()>& operation) {
  InProcess result;
  detail::Redirect redirect;
  try {
    operation();
  } catch (const detail::Failed& f) {
    result.failure = f.message;
  }
  result.out = redirect.written();
  return result;
}

}  // namespace zuvo::test
