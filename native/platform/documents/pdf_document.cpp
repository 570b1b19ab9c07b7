#include "platform/documents/pdf_document.h"

#include "platform/core/module_loader.h"

namespace zuvo::platform {

Result<std::unique_ptr<PdfDocument>> openPdfDocument(const std::string& path) {
  // An installation without the module reads no PDF at all, which is what the user is told.
  static const PdfModule* const module = moduleTable(kPdfModule);
  if (!module) return Error{"the PDF reader module can't be loaded"};
  std::unique_ptr<PdfDocument> document(module->open(path.c_str()));
  if (!document) return Error{path + " can't be read as a PDF"};
  return document;
}

}  // namespace zuvo::platform
