// The PDF reader over poppler-cpp, built as the module lib/zuvo/pdf_poppler.so.
#include <sys/stat.h>

#include <cstdio>
#include <string_view>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include "platform/core/module_loader.h"
#include "platform/documents/pdf_document.h"

namespace zuvo::platform {
namespace {

// poppler reports every damaged object on standard error; the caller gets its answer from
// the result instead, and nothing of ours may reach standard error.
[[maybe_unused]] const bool quiet = [] {
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  return true;
}();

// A one-page PDF with nothing on its page.
std::string emptyPdf() {
  const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"};
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 4\n0000000000 65535 f \n";
  for (int i = 0; i < 3; ++i) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    xref += entry;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t start = pdf.size();
  return pdf + xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(start) + "\n%%EOF\n";
}

// poppler sets up its shared colour profiles and character conversions the first time it
// draws a page, without a lock. Drawing one page here, while the module is being loaded and
// no document exists yet, keeps threads that each read a document of their own from setting
// them up at the same time.
[[maybe_unused]] const bool coloursReady = [] {
  static const std::string pdf = emptyPdf();
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  std::unique_ptr<poppler::page> page(document ? document->create_page(0) : nullptr);
  if (page) page->text();
  return page != nullptr;
}();

// poppler hands text over as UTF-16. Its own conversion opens an iconv descriptor for every
// page, which costs more than the conversion itself. A surrogate without its partner, which
// a broken font map can give, becomes U+FFFD.
std::string utf8From(const poppler::ustring& utf16) {
  std::string out(utf16.size() * 3, '\0');  // no UTF-16 unit takes more than three bytes
  char* o = out.data();
  auto byte = [&o](char32_t b) { *o++ = static_cast<char>(b); };
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c < 0x80) {
      byte(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      byte(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      byte(0xE0 | (c >> 12));
      byte(0x80 | ((c >> 6) & 0x3F));
    } else {
      byte(0xF0 | (c >> 18));
      byte(0x80 | ((c >> 12) & 0x3F));
      byte(0x80 | ((c >> 6) & 0x3F));
    }
    byte(0x80 | (c & 0x3F));
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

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
    std::string text =
        utf8From(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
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

namespace zuvo::platform {
namespace {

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
  poppler::document* document = poppler::document::load_from_file(path);
  if (!document) return nullptr;
  return new zuvo::platform::PopplerDocument(document);
}

ZUVO_MODULE_ENTRY const zuvo::platform::PdfModule* zuvoPdfModule() {
  static const zuvo::platform::PdfModule module{openDocument};
  return &module;
}
