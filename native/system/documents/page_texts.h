// The texts of a document's pages, gathered by one or more threads.
#pragma once

#include <string>
#include <vector>

#include "common/result_line.h"
#include "platform/documents/pdf_document.h"

namespace zuvo::system {

// The texts of the pages that have any, in page order, in their JSON form: the worker that
// reads a page escapes it too, so that what is left once they end is copying. `document` is
// the open, unlocked document at `path`; each further worker opens one of its own, and every
// worker takes the next page not yet taken, so the answer is the same whatever the count.
std::vector<JsonText> pageTexts(platform::PdfDocument& document, const std::string& path,
                                unsigned workers);

// How many workers pay for themselves on a document of this many pages on this machine.
unsigned workersFor(int pageCount);

}  // namespace zuvo::system
