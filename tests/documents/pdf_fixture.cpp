/*
 * Builds small PDF files and reference readings for the document tests. textAt and picture return
 * content-stream fragments for one page. pdfFile wraps a list of them into numbered objects: a
 * catalog, a page tree, one Helvetica font, a page and content stream per page, and an optional
 * ToUnicode map. It then writes the byte offsets that the cross-reference table needs. typesetPdf
 * and pdftotextPages run groff, ps2pdf and pdftotext to give real typeset files and the text
 * expected from them.
 */
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "process.h"

namespace zuvo::test {

PageContent textAt(int x, int y, const std::string& latin1) {
  std::string escaped;
  // A literal string is closed by ')', so '(', ')' and '\' each get a backslash: "a(b" becomes
  // "a\(b".
  for (char c : latin1) {
    if (c == '(' || c == ')' || c == '\\') escaped += '\\';
    escaped += c;
  }
  // textAt(72, 700, "Hi") gives "BT /F1 11 Tf 72 700 Td (Hi) Tj ET\n", which is font F1 at 11
  // points, moved to (72, 700).
  return "BT /F1 11 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + escaped + ") Tj ET\n";
}

PageContent picture() {
  // An inline 2x2 grey image scaled up to a square: pixels only, not a single glyph.
  return "q 200 0 0 200 72 400 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \x10\x80\xC0\xF0 EI Q\n";
}

std::string pdfFile(const std::vector<PageContent>& pages, const std::string& toUnicode) {
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content for each page.
  std::vector<std::string> objects(3);
  // The first three slots are filled after the loop, because the page tree needs the kids list
  // this loop builds.
  std::string kids;
  for (const PageContent& content : pages) {
    // Object numbers start at 1, so the first page is object 4 with its content as 5, and the
    // second page is 6 with content 7.
    int page = static_cast<int>(objects.size()) + 1;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        "/Resources << /Font << /F1 3 0 R >> >> /Contents " +
        std::to_string(page + 1) + " 0 R >>");
    // Length counts only the content, not the line feed put before endstream.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  objects[2] =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
      "/Encoding /WinAnsiEncoding >>";
  if (!toUnicode.empty()) {
    int lines = 0;
    // The bfchar count is the number of line feeds, so every entry must end with '\n': three
    // entries give "3 beginbfchar".
    for (char c : toUnicode) lines += c == '\n';
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n" +
        std::to_string(lines) + " beginbfchar\n" + toUnicode +
        "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end";
    objects.push_back("<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap +
                      "\nendstream");
    // Inserts before the font dictionary's closing ">>". The map was just appended, so its object
    // number is objects.size().
    objects[2].insert(objects[2].size() - 2, "/ToUnicode " + std::to_string(objects.size()) + " 0 R ");
  }

  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each offset is where "N 0 obj" starts, counted in bytes from the file's start.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // The count includes object 0, the free head of the list.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    // Every xref entry must be exactly 20 bytes: a 10-digit offset, a 5-digit generation, 'n', a
    // space and a line feed.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void typesetPdf(const std::string& msInput, const std::string& path) {
  std::string source = path + ".ms";
  writeFile(source, msInput);
  RunOptions options;
  options.timeout = std::chrono::seconds(30);
  auto made =
      run({"/bin/sh", "-c", "groff -ms -Tps \"$1\" | ps2pdf - \"$2\"", "sh", source, path}, options);
  // A failed ASSERT here returns only from typesetPdf; the calling test goes on.
  ASSERT_EQ(made.status, 0) << made.err;
}

std::vector<std::string> pdftotextPages(const std::string& path) {
  auto r = run({"/usr/bin/pdftotext", "-enc", "UTF-8", path, "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Every page, even one without text, ends with a form feed.
  std::vector<std::string> pages;
  size_t from = 0;
  // Pages are cut at form feeds, so text after the last form feed is dropped.
  for (size_t ff; (ff = r.out.find('\f', from)) != std::string::npos; from = ff + 1)
    pages.push_back(r.out.substr(from, ff - from));
  return pages;
}

}  // namespace zuvo::test
