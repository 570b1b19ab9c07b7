#include "recordings.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zuvo::test {

std::vector<platform::AudioBuffer> rawBuffers(const std::string& path, size_t frames,
                                              double sampleRate) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("can't read " + path);
  std::vector<platform::AudioBuffer> buffers;
  for (;;) {
    platform::AudioBuffer buffer;
    buffer.sampleRate = sampleRate;
    buffer.samples.resize(frames);
    in.read(reinterpret_cast<char*>(buffer.samples.data()),
            static_cast<std::streamsize>(frames * sizeof(std::int16_t)));
    buffer.samples.resize(static_cast<size_t>(in.gcount()) / sizeof(std::int16_t));
    if (buffer.samples.empty()) break;
    buffers.push_back(std::move(buffer));
  }
  return buffers;
}

void addDigitsLocale(const std::string& root, const std::string& name) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(root) / name;
  fs::create_directories(folder);
  fs::path digits = kTestData + "/tidigits";
  fs::create_directory_symlink(digits / "hmm", folder / "acoustic");
  fs::create_symlink(digits / "lm" / "tidigits.lm.bin", folder / "digits.lm.bin");
  fs::create_symlink(digits / "lm" / "tidigits.dic", folder / "digits.dic");
}

}  // namespace zuvo::test
