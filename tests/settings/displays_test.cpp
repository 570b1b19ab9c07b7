// The online display list, read from a DRM sysfs folder made by the test.
#include <sys/stat.h>

#include <set>

#include <gtest/gtest.h>

#include "platform/settings/displays.h"
#include "process.h"

namespace zuvo {
namespace {

// This builds a sysfs-like connector folder holding only a status file ending in a newline.
void connector(const test::TempDir& drm, const std::string& name, const std::string& status) {
  mkdir((drm / name).c_str(), 0755);
  test::writeFile(drm / name + "/status", status + "\n");
}

// Only the connector names are kept, so the order can be compared as one vector.
std::vector<std::string> names(const std::vector<platform::Display>& displays) {
  std::vector<std::string> out;
  for (const auto& d : displays) out.push_back(d.connector);
  return out;
}

// All cards are mixed together, along with non-connectors. Expected: card0 comes before card1.
// Numbers inside names compare by value, so DP-9 comes before DP-10 (bytewise, "DP-10" would sort
// first). Otherwise bytes decide, so DP before HDMI-A before eDP, since uppercase sorts before
// lowercase. "disconnected" and "unknown" are dropped, as are card0, renderD128 and version, none
// of which has a status file.
TEST(Displays, ConnectedConnectorsInCardAndNameOrder) {
  test::TempDir drm;
  connector(drm, "card1-VGA-1", "connected");
  connector(drm, "card0-eDP-1", "connected");
  connector(drm, "card0-HDMI-A-1", "connected");
  connector(drm, "card0-DP-10", "connected");
  connector(drm, "card0-DP-9", "connected");
  connector(drm, "card0-DP-2", "disconnected");
  connector(drm, "card0-Writeback-1", "unknown");
  mkdir((drm / "card0").c_str(), 0755);
  mkdir((drm / "renderD128").c_str(), 0755);
  test::writeFile(drm / "version", "drm 1.1.0 20060810\n");

  auto displays = platform::onlineDisplays(drm.path());
  EXPECT_EQ(names(displays), (std::vector<std::string>{"card0-DP-9", "card0-DP-10", "card0-HDMI-A-1",
                                                       "card0-eDP-1", "card1-VGA-1"}));
  // Among these, only the eDP connector counts as built in.
  for (const auto& d : displays) EXPECT_EQ(d.builtin, d.connector == "card0-eDP-1") << d.connector;
}

// eDP, LVDS and DSI are built in; DP, DVI-D, HDMI-A and Virtual are not.
TEST(Displays, PanelConnectorsAreBuiltIn) {
  test::TempDir drm;
  for (auto name : {"card0-eDP-1", "card0-LVDS-1", "card0-DSI-1", "card0-DP-1", "card0-DVI-D-1",
                    "card0-HDMI-A-1", "card0-Virtual-1"})
    connector(drm, name, "connected");
  for (const auto& d : platform::onlineDisplays(drm.path())) {
    bool panel =
        d.connector == "card0-eDP-1" || d.connector == "card0-LVDS-1" || d.connector == "card0-DSI-1";
    EXPECT_EQ(d.builtin, panel) << d.connector;
  }
}

// card0-DP-1 and card1-DP-1 differ only in the card, so distinct ids must depend on the whole
// connector name. Comparing by index also relies on both calls returning the same order.
TEST(Displays, IdsAreDistinctNonZeroAndTheSameEveryTime) {
  test::TempDir drm;
  for (auto name : {"card0-eDP-1", "card0-DP-1", "card0-DP-2", "card1-DP-1"})
    connector(drm, name, "connected");
  auto first = platform::onlineDisplays(drm.path());
  auto second = platform::onlineDisplays(drm.path());
  std::set<platform::DisplayId> ids;
  ASSERT_EQ(first.size(), 4u);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_NE(first[i].id, 0u);
    EXPECT_EQ(first[i].id, second[i].id);
    EXPECT_EQ(first[i].id, platform::displayId(first[i].connector));
    ids.insert(first[i].id);
  }
  EXPECT_EQ(ids.size(), 4u);
}

// A missing folder yields an empty list rather than an error.
TEST(Displays, NoDrmFolderMeansNoDisplays) {
  EXPECT_TRUE(platform::onlineDisplays("/nonexistent/drm").empty());
}

}  // namespace
}  // namespace zuvo
