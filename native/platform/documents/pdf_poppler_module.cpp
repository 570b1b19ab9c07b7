// The PDF reader over poppler, built as the module lib/zuvo/pdf_poppler.so.
//
// It uses poppler's own classes (PDFDoc, TextOutputDev), as poppler's command-line tools do,
// rather than its C++ wrapper: the wrapper hands each page's text over as UTF-16, converted
// from the UTF-8 that poppler writes and back again here, one iconv descriptor per page.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include <Error.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

#include "common/utf8.h"
#include "platform/core/files.h"
#include "platform/core/module_loader.h"
#include "platform/documents/pdf_document.h"

namespace zuvo::platform {
namespace {

// poppler's settings for all documents of the process, made once when the module is loaded
// and kept until it exits: before any document exists and before any thread can read one.
// poppler reports every damaged object on standard error; the caller gets its answer from the
// result instead, and nothing of ours may reach standard error. poppler also sets up the
// colour profiles shared by all documents the first time it draws a page, without a lock:
// setting up one drawing state here does it before any second thread exists.
[[maybe_unused]] const bool popplerReady = [] {
  globalParams = std::make_unique<GlobalParams>();
  setErrorCallback([](ErrorCategory, Goffset, const char*) {});
  PDFRectangle box(0, 0, 72, 72);
  GfxState colours(72, 72, &box, 0, false);
  return true;
}();

// How much of `text` is well-formed UTF-8 without a NUL. poppler writes each character of a
// page as UTF-8 and replaces half a surrogate pair from a broken font map with U+FFFD itself;
// should anything else slip through, the page's text ends just before it rather than being
// guessed at.
size_t wellFormedPrefix(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  for (size_t i = 0; i < text.size();) {
    // Eight bytes at a time while they are ASCII without a NUL.
    std::uint64_t w;
    if (i + 8 <= text.size() && (std::memcpy(&w, text.data() + i, 8), ((w | (w - ones)) & highs) == 0)) {
      i += 8;
      continue;
    }
    if (text[i] == '\0') return i;
    int n = zuvo::utf8Step(text, i);
    if (n < 0) return i;  // a continuation byte out of place, a byte UTF-8 never uses, or cut short
    i += static_cast<size_t>(n);
  }
  return text.size();
}

void appendText(void* stream, const char* text, int length) {
  static_cast<std::string*>(stream)->append(text, static_cast<size_t>(length));
}

class PopplerDocument final : public PdfDocument {
 public:
  // `bytes`: the file's bytes that `document` reads, when it reads them from memory.
  PopplerDocument(std::shared_ptr<const std::string> bytes, std::unique_ptr<PDFDoc> document,
                  bool locked)
      : bytes_(std::move(bytes)), document_(std::move(document)), locked_(locked) {}

  bool isLocked() override { return locked_; }

  int pageCount() override { return document_->getNumPages(); }

  std::optional<std::string> pageText(int index) override {
    if (index < 0 || index >= document_->getNumPages() || !document_->getCatalog()->getPage(index + 1))
      return std::nullopt;
    // poppler writes the page's text in many small pieces: into a buffer that keeps its
    // room from page to page, then copied out once.
    written_.clear();
    {
      // The reading order of poppler's default text output: neither the raw content-stream
      // order nor the physical layout padded with spaces.
      TextOutputDev output(appendText, &written_, false, 0, false, false);
      document_->displayPage(&output, index + 1, 72, 72, 0, false, true, false);
    }
    std::string_view text(written_.data(), wellFormedPrefix(written_));
    // The text output closes every page with a form feed, even a page without text.
    if (!text.empty() && text.back() == '\f') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    return std::string(text);
  }

 private:
  std::shared_ptr<const std::string> bytes_;  // outlives the document that reads it
  std::unique_ptr<PDFDoc> document_;
  bool locked_;
  std::string written_;
};

// poppler reads a file a few hundred bytes at a time, with one system call each: some 30,000
// for a 300-page PDF of 1 MB, a tenth of the time its text takes. A file up to this size is
// read whole instead and handed to poppler from memory.
constexpr off_t kReadWhole = off_t{32} << 20;

// The bytes of the file at `path` whose stat is `info`. The workers that read one PDF each
// open it: they share one copy, kept while any of their documents reads it.
std::shared_ptr<const std::string> fileBytes(const char* path, const struct stat& info) {
  static std::mutex lock;
  static std::weak_ptr<const std::string> last;
  static struct stat lastInfo;
  std::lock_guard<std::mutex> held(lock);
  auto same = [&](const struct stat& a) {
    return a.st_dev == info.st_dev && a.st_ino == info.st_ino && a.st_size == info.st_size &&
           a.st_mtim.tv_sec == info.st_mtim.tv_sec && a.st_mtim.tv_nsec == info.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == info.st_ctim.tv_sec && a.st_ctim.tv_nsec == info.st_ctim.tv_nsec;
  };
  if (auto bytes = last.lock(); bytes && same(lastInfo)) return bytes;
  auto read = readWholeFile(path, static_cast<size_t>(kReadWhole));
  if (!read) return nullptr;
  std::shared_ptr<const std::string> bytes(new std::string(std::move(*read)));
  last = bytes;
  lastInfo = info;
  return bytes;
}

// A PDF ends with "startxref" and the offset of its cross-reference table. Where the end of
// the file has none, poppler rebuilds the table by lexing the whole file, which takes minutes
// on gigabytes that are not a PDF at all. Above this size such a file is not handed to it.
constexpr off_t kLargestRebuilt = off_t{64} << 20;

bool endsLikeAPdf(const char* path, off_t size) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char tail[4096];
  off_t from = size > static_cast<off_t>(sizeof tail) ? size - static_cast<off_t>(sizeof tail) : 0;
  size_t n = 0;
  if (fseeko(file, from, SEEK_SET) == 0) n = std::fread(tail, 1, sizeof tail, file);
  std::fclose(file);
  return std::string_view(tail, n).find("startxref") != std::string_view::npos;
}

}  // namespace
}  // namespace zuvo::platform

static zuvo::platform::PdfDocument* openDocument(const char* path) {
  // Only regular files: opening a FIFO would wait for a writer forever, and a device could
  // be read without end.
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  if (info.st_size > zuvo::platform::kLargestRebuilt &&
      !zuvo::platform::endsLikeAPdf(path, info.st_size))
    return nullptr;
  // No password is tried but the empty one, which opens a document with only an owner
  // password; a document that needs a user password counts as locked.
  std::shared_ptr<const std::string> bytes;
  if (info.st_size <= zuvo::platform::kReadWhole) bytes = zuvo::platform::fileBytes(path, info);
  std::unique_ptr<PDFDoc> document;
  if (bytes) {
    // The document owns the stream; the stream only reads the bytes, which the document's
    // holder keeps.
    auto* stream = new MemStream(bytes->data(), 0, static_cast<Goffset>(bytes->size()), Object(objNull));
    document = std::make_unique<PDFDoc>(stream, GooString(""), GooString(""));
  } else {
    document = std::make_unique<PDFDoc>(std::make_unique<GooString>(path), GooString(""), GooString(""));
  }
  bool locked = document->getErrorCode() == errEncrypted;
  if (!document->isOk() && !locked) return nullptr;
  return new zuvo::platform::PopplerDocument(std::move(bytes), std::move(document), locked);
}

ZUVO_MODULE_ENTRY(zuvo::platform::kPdfModule, zuvoPdfModule) {
  static const zuvo::platform::PdfModule module{openDocument};
  return &module;
}
