// Small PDFs made by the tests themselves, so each shows exactly the layout it is about.
#pragma once

#include <string>
#include <vector>

namespace zuvo::test {

// The drawing of one page, in PDF content-stream operators.
using PageContent = std::string;

// A line of Helvetica text at (x, y) points from the bottom left. Text is Latin-1 bytes.
PageContent textAt(int x, int y, const std::string& latin1);

// A small grey picture with no text, as a scanned page holds.
PageContent picture();

// A whole PDF file: letter-sized pages with the given contents, in order. The font's codes
// stand for the Unicode text that `toUnicode` maps them to, bfchar lines such as
// "<41> <00E9>", when there are any.
std::string pdfFile(const std::vector<PageContent>& pages, const std::string& toUnicode = "");

// A PDF typeset by groff and ps2pdf from the given ms input, with the fonts embedded the way
// real documents have them. Writes it to `path`.
void typesetPdf(const std::string& msInput, const std::string& path);

// pdftotext's text of each page of the file, in order, encoded as UTF-8.
std::vector<std::string> pdftotextPages(const std::string& path);

}  // namespace zuvo::test
