// Each document request loads the one library it needs and no other, from where it was
// installed: start-up is the cost of every request. The dynamic loader's own trace shows
// what a run really looked for and opened.
#include <gtest/gtest.h>

#include "process.h"

namespace zuvo {
namespace {

std::string librariesOpened(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {test::binary("zuvo-system")};
  argv.insert(argv.end(), args.begin(), args.end());
  test::RunOptions options;
  options.env = {{"LD_DEBUG", "files,libs"}};
  auto r = test::run(argv, options);
  return r.err;
}

// Libraries the loader looked for by a relative name, that is in the working directory, which
// may be any folder the user is in.
std::vector<std::string> triedInWorkingDirectory(const std::string& trace) {
  std::vector<std::string> found;
  const std::string trying = "trying file=";
  for (size_t at = 0; (at = trace.find(trying, at)) != std::string::npos;) {
    at += trying.size();
    std::string file = trace.substr(at, trace.find('\n', at) - at);
    if (file.empty() || file[0] != '/') found.push_back(file);
  }
  return found;
}

TEST(DocumentModules, EachRequestLoadsOnlyItsOwnLibrary) {
  test::TempDir dir;
  std::string pdf = librariesOpened({"pdf-text", dir / "missing.pdf"});
  EXPECT_NE(pdf.find("pdf_poppler.so"), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("libpoppler.so"), std::string::npos) << pdf;
  EXPECT_EQ(pdf.find("libgio"), std::string::npos) << pdf;

  std::string app = librariesOpened({"opens-with", dir / "missing.pdf"});
  EXPECT_NE(app.find("default_app_gio.so"), std::string::npos) << app;
  EXPECT_NE(app.find("libgio-2.0"), std::string::npos) << app;
  EXPECT_EQ(app.find("libpoppler"), std::string::npos) << app;

  EXPECT_EQ(triedInWorkingDirectory(pdf), std::vector<std::string>{});
  EXPECT_EQ(triedInWorkingDirectory(app), std::vector<std::string>{});

  std::string usage = librariesOpened({"pdf-text"});
  EXPECT_EQ(usage.find("libpoppler"), std::string::npos) << usage;
  EXPECT_EQ(usage.find("libgio"), std::string::npos) << usage;
}

}  // namespace
}  // namespace zuvo
