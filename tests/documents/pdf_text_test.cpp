// pdf-text as the host sees it: the line on standard output, its JSON, the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "pdf_fixture.h"
#include "process.h"

namespace zuvo {
namespace {

using test::PageContent;
using test::pdfFile;
using test::picture;
using test::textAt;

test::Outcome pdfText(const std::vector<std::string>& paths, const std::string& cwd = "") {
  std::vector<std::string> argv = {test::binary("zuvo-system"), "pdf-text"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  test::RunOptions options;
  options.cwd = cwd;
  return test::run(argv, options);
}

// The answer for one file, checked to be a result line of exit status 0.
nlohmann::json textOf(const std::string& path) {
  auto r = pdfText({path});
  EXPECT_EQ(r.status, 0) << path << ": " << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::lines(r.out).size(), 1u) << r.out;
  return nlohmann::json::parse(r.out);
}

// What the text must be by pdftotext: the pages with text, one blank line between them.
std::string joinedPdftotext(const std::string& path) {
  std::string joined;
  for (const std::string& page : test::pdftotextPages(path)) {
    if (page.empty()) continue;
    if (!joined.empty()) joined += "\n\n";
    joined += page;
  }
  return joined;
}

PageContent twoColumns() {
  PageContent page;
  for (int i = 0; i < 12; ++i) {
    page += textAt(72, 700 - 14 * i, "Left " + std::to_string(i) + " quick brown fox jumps");
    page += textAt(330, 700 - 14 * i, "Right " + std::to_string(i) + " over the lazy dog");
  }
  return page;
}

class PdfText : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string write(const std::string& name, const std::string& bytes) {
    test::writeFile(dir / name, bytes);
    return dir / name;
  }
};

TEST_F(PdfText, PagesWithoutTextAddNoSeparatorButCount) {
  auto path = write("three.pdf", pdfFile({textAt(72, 700, "Alpha one") + textAt(72, 686, "Alpha two"),
                                          picture(), textAt(72, 700, "Gamma caf\xE9")}));
  auto j = textOf(path);
  // Each page's text ends as poppler ends it (a line feed after the last line and one after
  // the last block); the separator comes on top, and the picture page adds nothing.
  EXPECT_EQ(j["text"],
            "Alpha one\nAlpha two\n\n"
            "\n\n"
            "Gamma caf\u00e9\n\n");
  EXPECT_EQ(j["pages"], 3);
}

TEST_F(PdfText, DocumentWithoutTextGivesEmptyTextAndItsPageCount) {
  auto j = textOf(write("scans.pdf", pdfFile({picture(), picture()})));
  EXPECT_EQ(j["text"], "");
  EXPECT_EQ(j["pages"], 2);
}

TEST_F(PdfText, TwoColumnsAreReadColumnByColumn) {
  std::string text = textOf(write("columns.pdf", pdfFile({twoColumns()})))["text"];
  ASSERT_NE(text.find("Left 11"), std::string::npos) << text;
  ASSERT_NE(text.find("Right 0"), std::string::npos) << text;
  EXPECT_LT(text.find("Left 11"), text.find("Right 0")) << text;
}

TEST_F(PdfText, AgreesWithPdftotext) {
  std::vector<std::string> files = {
      write("one.pdf", pdfFile({textAt(72, 700, "Only (one) page \\ here")})),
      write("three.pdf", pdfFile({textAt(72, 700, "First"), picture(), textAt(72, 700, "Third")})),
      write("blank-first.pdf", pdfFile({"", textAt(72, 700, "After a blank page")})),
      write("columns.pdf", pdfFile({twoColumns(), textAt(300, 400, "Centre")})),
  };
  std::string ms;
  for (int page = 1; page <= 3; ++page)
    ms += ".NH\nSection " + std::to_string(page) +
          "\n.PP\n"
          "A paragraph typeset with embedded fonts, long enough to be filled and to run over "
          "more than one line of the page, with fi and fl ligatures and a hyphen-ated word.\n"
          ".bp\n";
  test::typesetPdf(ms, dir / "typeset.pdf");
  files.push_back(dir / "typeset.pdf");

  for (const std::string& path : files) {
    auto j = textOf(path);
    EXPECT_EQ(j["text"], joinedPdftotext(path)) << path;
    EXPECT_EQ(j["pages"], test::pdftotextPages(path).size()) << path;
  }
}

TEST_F(PdfText, TextIsUtf8EvenWhereTheFontMapIsBroken) {
  // A face beyond the 16-bit range arrives as a surrogate pair; half a pair alone must not
  // cost the whole answer.
  auto path = write("faces.pdf",
                    pdfFile({textAt(72, 700, "aBaAa")}, "<41> <D800>\n<42> <D83DDE00>\n<61> <0078>\n"));
  auto r = pdfText({path});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(test::lines(r.out).size(), 1u) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)["text"], "x\U0001F600x\uFFFDx\n\n");
}

TEST_F(PdfText, SinglePageGetsNoSeparator) {
  auto path = write("one.pdf", pdfFile({textAt(72, 700, "Just this")}));
  EXPECT_EQ(textOf(path)["text"], "Just this\n\n");
}

TEST_F(PdfText, OwnerPasswordAloneDoesNotLock) {
  auto plain = write("plain.pdf", pdfFile({textAt(72, 700, "Open to read"), picture()}));
  // With or without the owner's leave to copy text: the user opened it without a password,
  // and reading it to them is what the user asked for.
  for (std::string extract : {"--extract=y", "--extract=n"}) {
    auto r = test::run({"/usr/bin/qpdf", "--encrypt", "", "owner-secret", "256", extract, "--", plain,
                        dir / "owner.pdf"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = textOf(dir / "owner.pdf");
    EXPECT_EQ(j["text"], "Open to read\n\n") << extract;
    EXPECT_EQ(j["pages"], 2) << extract;
  }
}

TEST_F(PdfText, FailsWithOneErrorLine) {
  std::string pdf = pdfFile({textAt(72, 700, "Secret text")});
  auto plain = write("plain.pdf", pdf);
  auto r = test::run({"/usr/bin/qpdf", "--encrypt", "user-secret", "owner-secret", "256", "--", plain,
                      dir / "locked.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::filesystem::create_directory(dir / "folder.pdf");
  ASSERT_EQ(mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);

  // Gigabytes that only begin like a PDF, with no end of one: read as not a PDF, at once.
  auto sparse = write("sparse.pdf", "%PDF-1.4\n");
  ASSERT_EQ(truncate(sparse.c_str(), off_t{4} << 30), 0);

  const std::string unreadable = "That PDF can't be read.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir / "locked.pdf", "That PDF is protected by a password."},
      {dir / "missing.pdf", unreadable},
      {dir / "folder.pdf", unreadable},
      {write("notes.pdf", "Just some text, not a PDF.\n"), unreadable},
      {write("empty.pdf", ""), unreadable},
      {write("truncated.pdf", pdf.substr(0, pdf.size() / 2)), unreadable},
      {write("header-only.pdf", "%PDF-1.4\n"), unreadable},
      {dir / "pipe.pdf", unreadable},  // nobody writes to it: must not wait for a writer
      {sparse, unreadable},
      {"", unreadable},
  };
  for (const auto& [path, message] : cases) {
    auto out = pdfText({path});
    EXPECT_EQ(out.out, R"({"error":")" + message + "\"}\n") << path;
    EXPECT_EQ(out.status, 1) << path;
    EXPECT_EQ(out.err, "") << path;  // poppler's complaints stay out of standard error
  }
}

TEST_F(PdfText, PathIsTakenAsGivenAndRelativeToTheWorkingDirectory) {
  std::filesystem::create_directory(dir / "Mes documents");
  write("Mes documents/Übersicht été.pdf", pdfFile({textAt(72, 700, "Found by name")}));
  auto r = pdfText({"Mes documents/Übersicht été.pdf"}, dir.path());
  EXPECT_EQ(r.out, R"({"text":"Found by name\n\n","pages":1})"
                   "\n");
  EXPECT_EQ(r.status, 0);
}

// poppler keeps some state for all documents of a process, set up on first use; threads that
// each read a document of their own must never touch it unlocked. ThreadSanitizer can't see
// into poppler, valgrind's race detector can; it can't run a sanitizer build.
TEST_F(PdfText, ThreadsReadingTheirOwnDocumentShareNothingUnlocked) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "valgrind does not run sanitizer builds";
#endif
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: one thread reads";
  std::vector<PageContent> pages;
  for (int i = 0; i < 12; ++i) pages.push_back(textAt(72, 700, "Page " + std::to_string(i)));
  auto path = write("twelve.pdf", pdfFile(pages));
  test::RunOptions options;
  options.timeout = std::chrono::seconds(45);
  auto r = test::run({"/usr/bin/valgrind", "--tool=helgrind", "--error-exitcode=9", "-q",
                      test::binary("zuvo-system"), "pdf-text", path},
                     options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["pages"], 12);
}

TEST_F(PdfText, OnlyTheFirstOfTwoFilesIsRead) {
  auto first = write("first.pdf", pdfFile({textAt(72, 700, "First file")}));
  auto r = pdfText({first, dir / "missing.pdf"});
  EXPECT_EQ(r.out, R"({"text":"First file\n\n","pages":1})"
                   "\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace zuvo
