// What pdf-text needs of a PDF reader, nothing more. The real one stands on poppler, in the
// module lib/zuvo/pdf_poppler.so, which no other request loads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/module_loader.h"
#include "platform/core/result.h"

namespace zuvo::platform {

class PdfDocument {
 public:
  virtual ~PdfDocument() = default;

  // True when a user password is needed before anything can be read. Ask a locked document
  // nothing else: reading its pages is not safe.
  virtual bool isLocked() = 0;

  virtual int pageCount() = 0;

  // The text of the page at `index` (from 0) in reading order, as valid UTF-8 with lines
  // ended by "\n". None when the page can't be fetched or holds no text characters at all:
  // either way the page adds no text, which is an answer for the page, not a failure.
  virtual std::optional<std::string> pageText(int index) = 0;
};

// Opens the file at `path`, the bytes as given and a relative path taken from the working
// directory; an Error when it can't be read as a PDF or no PDF reader is installed. Each
// thread may open a document of its own.
Result<std::unique_ptr<PdfDocument>> openPdfDocument(const std::string& path);

// What the module exports, as the table its entry function returns.
struct PdfModule {
  // A new document for the file at `path`, owned by the caller, or null.
  PdfDocument* (*open)(const char* path);
};

inline constexpr ModuleName<PdfModule> kPdfModule{"pdf_poppler.so", "zuvoPdfModule"};

}  // namespace zuvo::platform
