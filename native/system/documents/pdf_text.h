// pdf-text <file>: the text of every page of a PDF and its page count.
#pragma once

#include <string>

namespace zuvo::system {

// Writes {"text", "pages"}, or fails when the file can't be read or is locked.
void pdfText(const std::string& path);

}  // namespace zuvo::system
