#include "system/documents/pdf_text.h"

#include "common/result_line.h"
#include "platform/documents/pdf_document.h"
#include "system/documents/page_texts.h"

namespace zuvo::system {

void pdfText(const std::string& path) {
  auto opened = platform::openPdfDocument(path);
  if (!opened) fail("That PDF can't be read.");
  platform::PdfDocument* document = opened->get();
  if (document->isLocked()) fail("That PDF is protected by a password.");

  std::vector<JsonText> pages = pageTexts(*document, path, workersFor(document->pageCount()));
  const JsonText blankLine = *JsonText::escape("\n\n");
  // Built in place: an object from a list of pairs would copy the text.
  Json::Object result;
  result.emplace_back("text", JsonText::join(std::move(pages), blankLine));
  result.emplace_back("pages", document->pageCount());
  emit(result);
}

}  // namespace zuvo::system
