/*
 * Turns raw 16-bit recordings into the fixed-size buffers a capture tap receives, and builds
 * locale folders from the installed PocketSphinx models as a user would add them. The folders hold
 * symbolic links into the model directories, so nothing is copied except, in the damaged case, the
 * single file that is rewritten.
 */
#include "recordings.h"

#include "process.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zuvo::test {

// Each pass reads up to frames samples and shrinks the buffer to what was read: 2500 samples with
// frames 1024 give buffers of 1024, 1024 and 452, and a trailing odd byte is dropped by the
// division.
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
  // create_symlink throws if the link already exists, so a name can be laid out only once per
  // root.
  fs::create_directory_symlink(digits / "hmm", folder / "acoustic");
  fs::create_symlink(digits / "lm" / "tidigits.lm.bin", folder / "digits.lm.bin");
  fs::create_symlink(digits / "lm" / "tidigits.dic", folder / "digits.dic");
}

void addDamagedEnUsLocale(const std::string& root, const std::string& name, const std::string& file,
                          void (*damage)(std::string& bytes)) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(root) / name;
  fs::create_directories(folder / "en-us");
  for (const char* part : {"en-us.lm.bin", "cmudict-en-us.dict"})
    fs::create_symlink(fs::path(kEnUsModel) / part, folder / part);
  for (const auto& entry : fs::directory_iterator(fs::path(kEnUsModel) / "en-us"))
    fs::create_symlink(entry.path(), folder / "en-us" / entry.path().filename());
  // An empty file name leaves the folder as links only.
  if (file.empty()) return;
  std::string bytes = readFile(kEnUsModel + "/" + file);
  damage(bytes);
  // The link is removed first so the damaged bytes go into a new file instead of through the link
  // into the installed model.
  fs::remove(folder / file);
  writeFile(folder / file, bytes);
}

}  // namespace zuvo::test
