#include "system/documents/pdf_text.h"

#include "common/result_line.h"
#include "platform/documents/pdf_document.h"
#include "system/documents/page_texts.h"

namespace zuvo::documents {

void pdfText(const std::string& path) {
  auto opened = platform::openPdfDocument(path);
  if (!opened) fail("That PDF can't be read.");
  platform::PdfDocument* document = opened->get();
  if (document->isLocked()) fail("That PDF is protected by a password.");

  std::vector<std::string> pages =
      pageTexts(*document, path, workersFor(document->pageCount()));
  // One allocation of the final size, so that the text is copied once, not on each growth.
  size_t size = 0;
  for (const std::string& page : pages) size += page.size() + 2;
  std::string text;
  text.reserve(size);
  for (std::string& page : pages) {
    if (!text.empty()) text += "\n\n";
    text += page;
    std::string().swap(page);  // hold the text about once, not twice
  }
  emit({{"text", std::move(text)}, {"pages", document->pageCount()}});
}

}  // namespace zuvo::documents
