// The platform's shared text helpers: cutting text, the session bus's address, normal forms.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/session_bus.h"
#include "platform/core/text.h"
#include "platform/glib/normal_form.h"
#include "process.h"

using namespace zuvo::platform;
using Pieces = std::vector<std::string_view>;

// splitOn gives one piece more than there are separators, so "" gives one empty piece and a
// trailing tab gives a trailing empty piece; linesOf drops only the empty piece after a final
// newline, so "" gives no lines but "\n" gives one empty line.
TEST(Text, SplitKeepsEmptyPiecesAndLinesDropOnlyTheEmptyTail) {
  EXPECT_EQ(splitOn("a\t\tb", '\t'), (Pieces{"a", "", "b"}));
  EXPECT_EQ(splitOn("", '\t'), (Pieces{""}));
  EXPECT_EQ(splitOn("a\t", '\t'), (Pieces{"a", ""}));
  EXPECT_EQ(linesOf(""), Pieces{});
  EXPECT_EQ(linesOf("a\nb\n"), (Pieces{"a", "b"}));
  EXPECT_EQ(linesOf("a\n\nb"), (Pieces{"a", "", "b"}));
  EXPECT_EQ(linesOf("\n"), (Pieces{""}));
}

using zuvo::test::ScopedEnv;

TEST(SessionBus, TakesTheVariableOrTheRuntimeSocketButNeverAutolaunch) {
  zuvo::test::TempDir dir;
  // The space in this folder's name is what the escaped address at the end of the test checks.
  std::string runtime = dir / "run time";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  {
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/x");
    ScopedEnv run("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(sessionBusAddress(), "unix:path=/x");
  }
  {
    // An autolaunch address gives no address at all, not a fallback to the runtime socket.
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "autolaunch:");
    EXPECT_EQ(sessionBusAddress(), std::nullopt);
  }
  // With the variable unset, only a socket bound at "bus" in XDG_RUNTIME_DIR counts: first nothing
  // is there, then a plain file.
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv run("XDG_RUNTIME_DIR", runtime);
  EXPECT_EQ(sessionBusAddress(), std::nullopt) << "no socket there";
  zuvo::test::writeFile(runtime + "/bus", "");
  EXPECT_EQ(sessionBusAddress(), std::nullopt) << "a file is no bus";
  unlink((runtime + "/bus").c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string socketPath = runtime + "/bus";
  // sun_path is a fixed array and strcpy also writes the terminating NUL, hence the strict
  // less-than.
  ASSERT_LT(socketPath.size(), sizeof sa.sun_path);
  std::strcpy(sa.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // The space is escaped as D-Bus addresses require.
  std::string escaped = "unix:path=" + dir.path() + "/run%20time/bus";
  EXPECT_EQ(sessionBusAddress(), escaped);
  close(fd);
}

// Composed é and e plus a combining accent meet in one form, and the expected output shows it is
// the decomposed one; with the second argument true, case is folded as well. The embedded NUL
// survives, so the length is kept rather than read as a C string. The byte 0xFF is not UTF-8, so
// there is no form.
TEST(NormalisedText, CanonicalFormsMeetAndInvalidTextHasNone) {
  EXPECT_EQ(normalisedText("caf\xC3\xA9"), normalisedText("cafe\xCC\x81"));
  EXPECT_EQ(normalisedText("CAF\xC3\x89", true), normalisedText("cafe\xCC\x81", true));
  EXPECT_NE(normalisedText("CAF\xC3\x89"), normalisedText("cafe\xCC\x81"));
  std::string nul(1, '\0');
  EXPECT_EQ(normalisedText("\xC3\xA9" + nul + "\xC3\xA9"), "e\xCC\x81" + nul + "e\xCC\x81");
  EXPECT_EQ(normalisedText("caf\xFF"), std::nullopt);
}
