// The one line a zuvo-system run answers with, as the tests read it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "process.h"

namespace zuvo::test {

// The run's single JSON line; a test failure (and null) when the exit status is not `status`,
// something went to standard error, or there is not exactly one line.
nlohmann::json answerLine(const Outcome& out, int status);

// The text of an error line that holds nothing else; a test failure (and "") otherwise.
std::string errorText(const nlohmann::json& line);

}  // namespace zuvo::test
