#include "speech/options.h"

#include <string_view>

namespace zuvo::speech {

Options parseOptions(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--lang") {
      // A trailing "--lang" empties the language, also undoing an earlier one.
      options.lang = i + 1 < argc ? argv[++i] : "";
    } else if (word == "--interim") {
      options.interim = true;
    } else if (word == "--continuous") {
      options.continuous = true;
    }
  }
  return options;
}

}  // namespace zuvo::speech
