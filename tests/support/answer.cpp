/*
 * Turns a finished run's Outcome into its one JSON answer line, and reads the message out of an
 * error line, reporting any mismatch as a gtest failure.
 */
#include "answer.h"

#include <gtest/gtest.h>

namespace zuvo::test {

nlohmann::json answerLine(const Outcome& out, int status) {
  EXPECT_EQ(out.status, status) << out.out << out.err;
  EXPECT_EQ(out.err, "");
  auto all = lines(out.out);
  EXPECT_EQ(all.size(), 1u) << out.out;
  if (all.size() != 1) return nullptr;
  // Parsing with exceptions off gives a discarded value, not a throw, when the line is not JSON.
  return nlohmann::json::parse(all[0], nullptr, false);
}

std::string errorText(const nlohmann::json& line) {
  if (!line.is_object() || !line.contains("error") || line.size() != 1 || !line["error"].is_string()) {
    ADD_FAILURE() << "not an error line: " << line.dump();
    return "";
  }
  return line["error"].get<std::string>();
}

}  // namespace zuvo::test
