// The PDF reader over poppler-cpp, built as the module lib/zuvo/pdf_poppler.so.
#include <sys/stat.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include "platform/pdf_document.h"

namespace zuvo::platform {
namespace {

// poppler reports every damaged object on standard error; the caller gets its answer from
// the result instead, and nothing of ours may reach standard error.
[[maybe_unused]] const bool quiet = [] {
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  return true;
}();

class PopplerDocument final : public PdfDocument {
 public:
  explicit PopplerDocument(poppler::document* document) : document_(document) {}

  bool isLocked() override { return document_->is_locked(); }

  int pageCount() override { return document_->pages(); }

  std::optional<std::string> pageText(int index) override {
    std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (!page) return std::nullopt;
    // The reading order of poppler's default text output: neither the raw content-stream
    // order nor the physical layout padded with spaces.
    poppler::byte_array utf8 =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    std::string text(utf8.begin(), utf8.end());
    // The text output closes every page with a form feed, even a page without text.
    if (!text.empty() && text.back() == '\f') text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
  }

 private:
  std::unique_ptr<poppler::document> document_;
};

}  // namespace
}  // namespace zuvo::platform

extern "C" zuvo::platform::PdfDocument* zuvoOpenPdfDocument(const char* path) {
  // Only regular files: opening a FIFO would wait for a writer forever, and a device could
  // be read without end.
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  poppler::document* document = poppler::document::load_from_file(path);
  if (!document) return nullptr;
  return new zuvo::platform::PopplerDocument(document);
}
