// Each document request loads the one library it needs and no other: start-up is the cost
// of every request. The dynamic loader's own trace shows what a run really opened.
#include <gtest/gtest.h>

#include "process.h"

namespace zuvo {
namespace {

std::string librariesOpened(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {test::binary("zuvo-system")};
  argv.insert(argv.end(), args.begin(), args.end());
  test::RunOptions options;
  options.env = {{"LD_DEBUG", "files"}};
  auto r = test::run(argv, options);
  return r.err;
}

TEST(DocumentModules, EachRequestLoadsOnlyItsOwnLibrary) {
  test::TempDir dir;
  std::string pdf = librariesOpened({"pdf-text", dir / "missing.pdf"});
  EXPECT_NE(pdf.find("pdf_poppler.so"), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("libpoppler-cpp"), std::string::npos) << pdf;
  EXPECT_EQ(pdf.find("libgio"), std::string::npos) << pdf;

  std::string app = librariesOpened({"opens-with", dir / "missing.pdf"});
  EXPECT_NE(app.find("default_app_gio.so"), std::string::npos) << app;
  EXPECT_NE(app.find("libgio-2.0"), std::string::npos) << app;
  EXPECT_EQ(app.find("libpoppler"), std::string::npos) << app;

  std::string usage = librariesOpened({"pdf-text"});
  EXPECT_EQ(usage.find("libpoppler"), std::string::npos) << usage;
  EXPECT_EQ(usage.find("libgio"), std::string::npos) << usage;
}

}  // namespace
}  // namespace zuvo
