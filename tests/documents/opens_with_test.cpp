// opens-with against a desktop of the test's own: applications, defaults and the MIME
// database in temporary XDG folders, so the answer depends on nothing installed here.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "pdf_fixture.h"
#include "process.h"
#include "system/documents/opens_with.h"

namespace zuvo {
namespace {

TEST(WithoutAppExtension, RemovesEveryLowerCaseOccurrenceInOnePass) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Preview.app", "Preview"},
      {"Preview", "Preview"},
      {"Foo.appBar.app", "FooBar"},
      {"Viewer.APP", "Viewer.APP"},
      {"Viewer.App", "Viewer.App"},
      {".app", ""},
      {"", ""},
      {"Word.apps", "Words"},
      {"..appapp", ".app"},  // what is left after a removal is not looked at again
      {"Caf\u00e9.app \u2014 Pro", "Caf\u00e9 \u2014 Pro"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(system::withoutAppExtension(name), shown) << name;
}

class OpensWith : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "data/applications");
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "system");
    fs::create_directories(dir / "files");
    // The type of a file comes from the system's MIME database; applications only from ours.
    fs::create_directory_symlink("/usr/share/mime", dir / "system/mime");
    app("foo.desktop", "Foo.appBar.app", "Fuh.app", "application/pdf;");
    app("viewer.desktop", "Viewer.APP", "", "application/pdf;text/plain;");
    // GIO learns which applications take a type from this index, which
    // update-desktop-database writes from the MimeType lines.
    test::writeFile(dir / "data/applications/mimeinfo.cache",
                    "[MIME Cache]\napplication/pdf=viewer.desktop;foo.desktop;\n"
                    "text/plain=viewer.desktop;\n");
    test::writeFile(dir / "config/mimeapps.list",
                    "[Default Applications]\napplication/pdf=foo.desktop\n");
  }

  void app(const std::string& file, const std::string& name, const std::string& german,
           const std::string& types) {
    test::writeFile(dir / ("data/applications/" + file),
                    "[Desktop Entry]\nType=Application\nName=" + name + "\n" +
                        (german.empty() ? "" : "Name[de]=" + german + "\n") +
                        "Exec=true %f\nMimeType=" + types + "\n");
  }

  test::Outcome opensWith(const std::string& path, const std::string& lang = "C.UTF-8") {
    test::RunOptions options;
    options.env = {{"HOME", dir.path()},
                   {"XDG_DATA_HOME", dir / "data"},
                   {"XDG_CONFIG_HOME", dir / "config"},
                   {"XDG_DATA_DIRS", dir / "system"},
                   {"XDG_CONFIG_DIRS", dir / "system"},
                   {"LANG", lang},
                   {"LANGUAGE", std::nullopt},
                   {"LC_ALL", std::nullopt},
                   {"LC_MESSAGES", std::nullopt}};
    options.cwd = dir / "files";
    return test::run({test::binary("zuvo-system"), "opens-with", path}, options);
  }

  std::string appFor(const std::string& path, const std::string& lang = "C.UTF-8") {
    auto r = opensWith(path, lang);
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_EQ(r.err, "") << path;
    EXPECT_EQ(test::lines(r.out).size(), 1u) << r.out;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j.size(), 1u) << r.out;
    return j["app"];
  }

  test::TempDir dir;
};

TEST_F(OpensWith, NamesTheDefaultApplicationWithoutItsExtension) {
  test::writeFile(dir / "files/report.pdf", test::pdfFile({test::textAt(72, 700, "Report")}));
  test::writeFile(dir / "files/notes.txt", "plain words\n");
  EXPECT_EQ(appFor("report.pdf"), "FooBar");  // the user's default, not the first listed
  EXPECT_EQ(appFor(dir / "files/report.pdf"), "FooBar");
  EXPECT_EQ(appFor("notes.txt"), "Viewer.APP");  // the only one that takes the type
}

TEST_F(OpensWith, NameIsTheOneInTheUsersLanguage) {
  test::writeFile(dir / "files/report.pdf", test::pdfFile({test::textAt(72, 700, "Report")}));
  EXPECT_EQ(appFor("report.pdf", "de_DE.UTF-8"), "Fuh");
}

TEST_F(OpensWith, ContentsDecideForAFileThatIsThere) {
  // No name to go by: what it holds makes it a PDF, while one not there is nothing known.
  test::writeFile(dir / "files/scan", test::pdfFile({test::textAt(72, 700, "Scan")}));
  EXPECT_EQ(appFor("scan"), "FooBar");
  EXPECT_EQ(appFor("unscanned"), "");
}

TEST_F(OpensWith, FileThatIsNotThereIsJudgedByItsName) {
  EXPECT_EQ(appFor("still to come.pdf"), "FooBar");
  EXPECT_EQ(appFor("missing/folder/notes.txt"), "Viewer.APP");
}

TEST_F(OpensWith, NoApplicationIsAnEmptyNameAndNoFailure) {
  test::writeFile(dir / "files/photo.png", std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(appFor("photo.png"), "");
  EXPECT_EQ(appFor("missing.png"), "");
  EXPECT_EQ(appFor(dir / "files"), "");  // a folder, and no file manager here
}

}  // namespace
}  // namespace zuvo
