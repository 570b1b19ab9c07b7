#include "platform/documents/pdf_document.h"

#include "platform/core/module_loader.h"

namespace zuvo::platform {

std::unique_ptr<PdfDocument> openPdfDocument(const std::string& path) {
  // An installation without the module reads no PDF at all, which is what the user is told.
  static const PdfModule* const module = moduleTable<PdfModule>("pdf_poppler.so", "zuvoPdfModule");
  if (!module) return nullptr;
  return std::unique_ptr<PdfDocument>(module->open(path.c_str()));
}

}  // namespace zuvo::platform
