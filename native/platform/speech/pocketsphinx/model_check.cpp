#include "platform/speech/pocketsphinx/model_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace zuvo::platform {
namespace {

namespace fs = std::filesystem;

// Counts multiplied past this are more than any file here can hold.
constexpr std::uint64_t kHuge = std::uint64_t{1} << 48;

// a * b, or kHuge when that is more.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kHuge / a) return kHuge;
  return a * b;
}

// What the checks fail with.
struct Damage {
  std::string what;
};

[[noreturn]] void damaged(const std::string& file, const std::string& what) {
  throw Damage{file + ": " + what};
}

// One model file, read piece by piece: the big ones are not read whole.
class File {
 public:
  explicit File(const fs::path& path) : name_(path.filename().string()) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info;
    if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) damaged(name_, "not a file");
    size_ = static_cast<std::uint64_t>(info.st_size);
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  std::uint64_t size() const { return size_; }
  const std::string& name() const { return name_; }
  [[noreturn]] void fault(const std::string& what) const { damaged(name_, what); }

  // `n` bytes at `offset`; the file is cut short when they are not all there.
  std::string bytes(std::uint64_t offset, std::uint64_t n) const {
    if (offset > size_ || n > size_ - offset) fault("cut short");
    std::string out(n, '\0');
    for (std::uint64_t done = 0; done < n;) {
      ssize_t got = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset + done));
      if (got <= 0) fault("cut short");
      done += static_cast<std::uint64_t>(got);
    }
    return out;
  }

  // The first `n` bytes, or all of a shorter file.
  std::string head(std::uint64_t n) const { return bytes(0, std::min(n, size_)); }

  // A 32-bit integer at `offset`, in the file's byte order.
  std::uint32_t u32(std::uint64_t offset, bool swapped) const {
    std::string b = bytes(offset, 4);
    std::uint32_t v;
    std::memcpy(&v, b.data(), 4);
    return swapped ? __builtin_bswap32(v) : v;
  }
  // A count: a 32-bit integer that may not be negative.
  std::uint64_t count(std::uint64_t offset, bool swapped) const {
    auto v = static_cast<std::int32_t>(u32(offset, swapped));
    if (v < 0) fault("a negative count");
    return static_cast<std::uint64_t>(v);
  }

  // Fails unless `n` bytes from `offset` are all in the file.
  void holds(std::uint64_t offset, std::uint64_t n) const {
    if (offset > size_ || n > size_ - offset) fault("cut short");
  }

 private:
  std::string name_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// What the acoustic model's files declare that another of them must agree with.
struct Shape {
  std::uint64_t senones = 0;    // mdef
  std::uint64_t features = 0;   // means
  std::uint64_t densities = 0;  // means
};

// Binary model definition: "BMDF", a version, a text describing the layout, ten counts,
// then the phone names, the context tree, the phones and the senone sequences.
void checkBinaryMdef(const File& f, bool swapped, Shape& shape) {
  std::uint64_t describe = f.count(8, swapped);
  std::uint64_t at = 12 + describe;
  std::uint64_t c[10];
  for (int i = 0; i < 10; ++i) c[i] = f.count(at + 4 * i, swapped);
  auto [ciPhones, phones, emitStates, ciSenones, senones, tmats, sseqs, ctx, cdTree, sil] = c;
  if (ciPhones == 0 || phones < ciPhones || ciSenones > senones || sil >= ciPhones || emitStates > 64 ||
      ctx == 0 || tmats == 0)
    f.fault("counts that do not fit together");
  at += 40;
  // The phone names: at least two bytes each, so their count is bounded by the file first.
  f.holds(at, times(ciPhones, 2));
  std::string names = f.bytes(at, std::min<std::uint64_t>(f.size() - at, ciPhones * 256));
  std::size_t pos = 0;
  for (std::uint64_t i = 0; i < ciPhones; ++i) {
    std::size_t end = names.find('\0', pos);
    if (end == std::string::npos) f.fault("cut short");
    pos = end + 1;
  }
  at += pos;
  at = (at + 3) / 4 * 4;
  std::uint64_t rest = times(cdTree, 8) + times(phones, 12);
  // Homogeneous sequences: emitStates 16-bit senone ids each; otherwise a length byte each
  // and at least one id.
  rest += emitStates ? times(sseqs, 2 * emitStates) : times(sseqs, 3);
  f.holds(at, rest);
  shape.senones = senones;
}

// Text model definition: "0.3", then "<count> <name>" lines, then one line per phone;
// comment lines begin with "#".
void checkTextMdef(const File& f, Shape& shape) {
  if (f.size() > (std::uint64_t{1} << 31)) f.fault("too large");
  std::istringstream text(f.bytes(0, f.size()));
  std::string line;
  std::map<std::string, std::uint64_t> counts;
  std::uint64_t lines = 0;
  while (std::getline(text, line)) {
    ++lines;
    std::istringstream words(line);
    std::string first, second, extra;
    if (!(words >> first >> second) || (words >> extra)) continue;
    char* end = nullptr;
    unsigned long long value = std::strtoull(first.c_str(), &end, 10);
    if (end == first.c_str() + first.size() && first[0] != '-') counts[second] = value;
  }
  for (const char* key :
       {"n_base", "n_tri", "n_state_map", "n_tied_state", "n_tied_ci_state", "n_tied_tmat"}) {
    if (!counts.count(key)) f.fault(std::string("no ") + key);
  }
  if (counts["n_base"] == 0 || counts["n_base"] + counts["n_tri"] > lines ||
      counts["n_state_map"] > f.size() || counts["n_tied_state"] > f.size() ||
      counts["n_tied_ci_state"] > counts["n_tied_state"] || counts["n_tied_tmat"] > f.size())
    f.fault("counts that the file does not hold");
  shape.senones = counts["n_tied_state"];
}

void checkMdef(const fs::path& path, Shape& shape) {
  File f(path);
  std::string magic = f.head(4);
  if (magic == "BMDF") return checkBinaryMdef(f, false, shape);
  if (magic == "FDMB") return checkBinaryMdef(f, true, shape);
  // The text form: "0.3" after any "#" comment lines.
  std::string head = f.head(65536);
  std::size_t at = 0;
  while (head.compare(at, 1, "#") == 0 && head.find('\n', at) != std::string::npos)
    at = head.find('\n', at) + 1;
  if (head.compare(at, 3, "0.3") == 0) return checkTextMdef(f, shape);
  f.fault("not a model definition");
}

// The byte-order mark of the binary files: 0x11223344 as written.
constexpr std::uint32_t kByteOrder = 0x11223344;

// An "s3" file: "s3\n", "name value" lines up to "endhdr\n", the byte-order mark, `dims`
// counts (the last of which, for Gaussians, gives how many vector lengths follow), the
// number of values and that many 32-bit values, then a checksum when the header says so.
// Returns the counts.
std::vector<std::uint64_t> checkS3(const fs::path& path, int dims, bool vectorLengths) {
  File f(path);
  std::string head = f.head(65536);
  if (!head.starts_with("s3\n")) f.fault("not an s3 file");
  std::size_t end = head.find("endhdr\n");
  if (end == std::string::npos) f.fault("no end of its header");
  bool checksum = head.substr(0, end).find("chksum0 yes") != std::string::npos;
  std::uint64_t at = end + 7;
  std::uint32_t mark = f.u32(at, false);
  if (mark != kByteOrder && mark != __builtin_bswap32(kByteOrder)) f.fault("no byte-order mark");
  bool swapped = mark != kByteOrder;
  at += 4;
  std::vector<std::uint64_t> counts;
  std::uint64_t expected = 1;
  for (int i = 0; i < dims; ++i) {
    counts.push_back(f.count(at, swapped));
    at += 4;
    if (!(vectorLengths && i == 1)) expected = times(expected, counts.back());
  }
  if (vectorLengths) {
    std::uint64_t features = counts[1];
    if (features == 0 || features > 64) f.fault("a feature count out of range");
    std::uint64_t length = 0;
    for (std::uint64_t i = 0; i < features; ++i, at += 4) length += f.count(at, swapped);
    expected = times(expected, length);
  }
  std::uint64_t values = f.count(at, swapped);
  at += 4;
  if (values != expected) f.fault("a value count its dimensions do not give");
  f.holds(at, times(values, 4) + (checksum ? 4 : 0));
  return counts;
}

// The quantised mixture weights: length-prefixed header strings up to an empty one, then,
// unless the header gives them ("mixture_count", "model_count"), the number of codewords and
// of senones; then a byte per feature, codeword and senone, or with "cluster_bits" that many
// bits each after the cluster centroids.
void checkSendump(const fs::path& path, const Shape& shape) {
  File f(path);
  bool swapped = f.u32(0, false) > 65536;
  std::uint64_t at = 0;
  std::map<std::string, std::uint64_t> header;
  for (;;) {
    std::uint64_t length = f.count(at, swapped);
    at += 4;
    if (length == 0) break;
    if (length > 65536) f.fault("a header string out of range");
    std::string text = f.bytes(at, length);
    at += length;
    std::istringstream words(text.c_str());  // up to the string's own terminating zero
    std::string key;
    std::uint64_t value;
    if (words >> key >> value) header[key] = value;
  }
  std::uint64_t codewords, senones;
  if (header.count("mixture_count") && header.count("model_count")) {
    codewords = header["mixture_count"];
    senones = header["model_count"];
  } else {
    codewords = f.count(at, swapped);
    senones = f.count(at + 4, swapped);
    at += 8;
  }
  std::uint64_t features = header.count("feature_count") ? header["feature_count"]
                           : shape.features              ? shape.features
                                                         : 1;
  std::uint64_t bits = header.count("cluster_bits") ? header["cluster_bits"] : 8;
  if (codewords == 0 || codewords > 256 || features == 0 || features > 64 || bits == 0 || bits > 8)
    f.fault("counts out of range");
  if ((shape.senones && senones < shape.senones) || (shape.densities && codewords != shape.densities))
    f.fault("counts that the model definition and the means do not have");
  std::uint64_t weights = times(times(features, codewords), senones);
  f.holds(at, times(weights, bits) / 8);
}

// The feature parameters: "-name value" lines. Values the front end would take apart
// without a check (a negative filter count ends the process) are refused here.
void checkFeatParams(const fs::path& path) {
  File f(path);
  if (f.size() > 65536) f.fault("too large");
  std::istringstream text(f.bytes(0, f.size()));
  std::map<std::string, std::string> params;
  std::string name, value;
  while (text >> name >> value) params[name] = value;
  auto number = [&](const char* key, double low, double high, double fallback) {
    auto it = params.find(key);
    if (it == params.end()) return fallback;
    char* end = nullptr;
    double v = std::strtod(it->second.c_str(), &end);
    const std::string& text = it->second;
    if (end == text.c_str() || end != text.c_str() + text.size() || !(v >= low && v <= high))
      f.fault(std::string(key) + " out of range");
    return v;
  };
  double rate = number("-samprate", 1000, 192000, 16000);
  double filters = number("-nfilt", 1, 1024, 40);
  number("-ncep", 1, filters, 13);
  number("-lifter", 0, 1024, 0);
  number("-frate", 1, 10000, 100);
  number("-wlen", 1e-4, 1, 0.025625);
  number("-alpha", 0, 1, 0.97);
  number("-ceplen", 1, 1024, 13);
  double fft = number("-nfft", 16, 65536, 512);
  if (static_cast<std::uint64_t>(fft) & (static_cast<std::uint64_t>(fft) - 1))
    f.fault("-nfft not a power of two");
  double lower = number("-lowerf", 0, rate / 2, 133.33334);
  number("-upperf", lower, rate / 2, std::max(lower, std::min(6855.4976, rate / 2)));
}

// An ARPA language model: "\data\", then one "ngram N=count" line per order. Each n-gram
// takes a line of at least 2N + 2 bytes, which bounds the counts by the file's size.
void checkArpa(const File& f) {
  std::string head = f.head(65536);
  std::size_t data = head.find("\\data\\");
  std::istringstream text(head.substr(data));
  std::string line;
  std::getline(text, line);
  std::uint64_t least = 0;
  int orders = 0;
  while (std::getline(text, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      if (orders) break;
      continue;
    }
    if (line.starts_with("\\")) break;  // the first section, "\1-grams:"
    unsigned order = 0;
    unsigned long long count = 0;
    char rest = 0;
    if (line.find('\0') != std::string::npos ||
        std::sscanf(line.c_str(), "ngram %u = %llu %c", &order, &count, &rest) != 2 ||
        order != static_cast<unsigned>(orders + 1) || order > 10)
      f.fault("an n-gram count line out of order");
    ++orders;
    least += times(count, 2 * order + 2);
  }
  if (orders == 0) f.fault("no n-gram counts");
  if (least > f.size()) f.fault("more n-grams than the file holds");
}

// The binary trie format: its title, the order, and one 32-bit count per order; each
// unigram takes at least two floats and each longer n-gram at least a byte.
void checkTrie(const File& f) {
  constexpr std::string_view title = "Trie Language Model";
  unsigned order = static_cast<unsigned char>(f.bytes(title.size(), 1)[0]);
  if (order == 0 || order > 10) f.fault("an order out of range");
  std::uint64_t least = 0;
  for (unsigned i = 0; i < order; ++i) {
    std::uint64_t count = f.u32(title.size() + 1 + 4 * i, false);
    least += i == 0 ? times(count, 8) : count;
  }
  if (least > f.size()) f.fault("more n-grams than the file holds");
}

void checkLanguageModel(const fs::path& path) {
  File f(path);
  std::string head = f.head(65536);
  if (head.starts_with("Trie Language Model")) return checkTrie(f);
  if (head.find("\\data\\") != std::string::npos) return checkArpa(f);
}

}  // namespace

Status checkSpeechModel(const SpeechModel& model) {
  try {
    std::error_code error;
    auto present = [&](const char* name) { return fs::exists(model.acousticModel / name, error); };
    Shape shape;
    if (present("mdef")) checkMdef(model.acousticModel / "mdef", shape);
    if (present("means")) {
      auto counts = checkS3(model.acousticModel / "means", 3, true);
      shape.features = counts[1];
      shape.densities = counts[2];
    }
    if (present("variances")) checkS3(model.acousticModel / "variances", 3, true);
    if (present("mixture_weights")) checkS3(model.acousticModel / "mixture_weights", 3, false);
    if (present("transition_matrices")) checkS3(model.acousticModel / "transition_matrices", 3, false);
    if (present("sendump")) checkSendump(model.acousticModel / "sendump", shape);
    if (present("feat.params")) checkFeatParams(model.acousticModel / "feat.params");
    checkLanguageModel(model.languageModel);
  } catch (const Damage& d) {
    return Error{d.what};
  }
  return {};
}

}  // namespace zuvo::platform
