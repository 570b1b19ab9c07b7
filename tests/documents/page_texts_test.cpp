// Pages read by several threads come out exactly as one thread reads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "pdf_fixture.h"
#include "platform/documents/pdf_document.h"
#include "process.h"
#include "system/documents/page_texts.h"

namespace zuvo {
namespace {

// Each page's text read back from the JSON form the workers give it.
std::vector<std::string> decoded(const std::vector<JsonText>& pages) {
  std::vector<std::string> texts;
  for (const JsonText& page : pages)
    texts.push_back(nlohmann::json::parse(serialize({{"t", page}}).value())["t"]);
  return texts;
}

std::vector<std::string> pagesRead(const std::string& path, unsigned workers) {
  auto document = platform::openPdfDocument(path);
  EXPECT_TRUE(document && !(*document)->isLocked());
  if (!document) return {};
  return decoded(system::pageTexts(**document, path, workers));
}

TEST(PageTexts, AnyNumberOfWorkersGivesTheOneThreadAnswer) {
  test::TempDir dir;
  // Pages of differing length and some without text, so that workers finish out of turn.
  std::vector<test::PageContent> pages;
  for (int i = 0; i < 40; ++i) {
    test::PageContent page;
    if (i % 7 == 3) {
      page = test::picture();
    } else {
      for (int line = 0; line <= i % 11; ++line)
        page += test::textAt(72, 700 - 14 * line,
                             "Page " + std::to_string(i) + " line " + std::to_string(line));
    }
    pages.push_back(page);
  }
  const std::string path = dir / "forty.pdf";
  test::writeFile(path, test::pdfFile(pages));

  auto serial = pagesRead(path, 1);
  ASSERT_EQ(serial.size(), 40u - 6u);  // the six picture pages give nothing
  EXPECT_EQ(serial.front(), "Page 0 line 0\n\n");
  EXPECT_EQ(serial.back(),
            "Page 39 line 0\nPage 39 line 1\nPage 39 line 2\nPage 39 line 3\n"
            "Page 39 line 4\nPage 39 line 5\nPage 39 line 6\n\n");
  for (unsigned workers : {2u, 3u, 8u, 64u}) EXPECT_EQ(pagesRead(path, workers), serial) << workers;
}

TEST(PageTexts, WorkersThatCannotOpenTheFileLeaveTheirShareToTheFirst) {
  test::TempDir dir;
  const std::string path = dir / "gone.pdf";
  test::writeFile(path, test::pdfFile({test::textAt(72, 700, "One"), test::textAt(72, 700, "Two"),
                                       test::textAt(72, 700, "Three")}));
  auto document = platform::openPdfDocument(path);
  ASSERT_TRUE(document);
  ASSERT_EQ(unlink(path.c_str()), 0);  // the open document still reads it; no one else can
  EXPECT_EQ(decoded(system::pageTexts(**document, path, 4)),
            (std::vector<std::string>{"One\n\n", "Two\n\n", "Three\n\n"}));
}

}  // namespace
}  // namespace zuvo
