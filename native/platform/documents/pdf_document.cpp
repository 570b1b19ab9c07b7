#include "platform/documents/pdf_document.h"

#include "platform/core/module_path.h"

namespace zuvo::platform {

std::unique_ptr<PdfDocument> openPdfDocument(const std::string& path) {
  // An installation without the module reads no PDF at all, which is what the user is told.
  static const auto open = reinterpret_cast<decltype(&zuvoOpenPdfDocument)>(
      moduleSymbol("pdf_poppler.so", "zuvoOpenPdfDocument"));
  if (!open) return nullptr;
  return std::unique_ptr<PdfDocument>(open(path.c_str()));
}

}  // namespace zuvo::platform
