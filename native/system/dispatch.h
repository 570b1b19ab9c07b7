// The routing of one request of zuvo-system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::system {

// The command-line arguments after the program name, as the bytes they arrived in. Text
// uses go through utf8Text(); file paths are handed to the file system unchanged.
using Args = std::vector<std::string>;

// Carries out the first row of the routing table that matches, or fails with the usage line.
void dispatch(const Args& args);

// An optional "+" or "-", one or more ASCII digits and nothing else, fitting in 64 bits.
std::optional<std::int64_t> integerText(std::string_view word);

extern const std::string_view usage;

}  // namespace zuvo::system
