// Lifting Bluetooth's soft block, against a plain file standing in for the rfkill device: it
// reads back the radios' events as the device would, and keeps what is written after them.
#include <linux/rfkill.h>

#include <gtest/gtest.h>

#include "frameworks/rfkill.h"
#include "process.h"

namespace zuvo {
namespace {

std::string event(__u32 idx, __u8 type, __u8 op, __u8 soft, __u8 hard) {
  rfkill_event e{};
  e.idx = idx;
  e.type = type;
  e.op = op;
  e.soft = soft;
  e.hard = hard;
  return std::string(reinterpret_cast<const char*>(&e), RFKILL_EVENT_SIZE_V1);
}

const std::string unblockAll = event(0, RFKILL_TYPE_BLUETOOTH, RFKILL_OP_CHANGE_ALL, 0, 0);

TEST(Rfkill, SoftBlockedBluetoothIsUnblocked) {
  test::TempDir dir;
  std::string radios = event(0, RFKILL_TYPE_WLAN, RFKILL_OP_ADD, 1, 0) +
                       event(1, RFKILL_TYPE_BLUETOOTH, RFKILL_OP_ADD, 1, 0);
  test::writeFile(dir / "rfkill", radios);
  EXPECT_TRUE(frameworks::liftBluetoothSoftBlock((dir / "rfkill").c_str()));
  EXPECT_EQ(test::readFile(dir / "rfkill"), radios + unblockAll);
}

TEST(Rfkill, NothingIsWrittenWithoutASoftBlock) {
  test::TempDir dir;
  std::string radios[] = {
      // Bluetooth free, only the wireless LAN blocked
      event(0, RFKILL_TYPE_WLAN, RFKILL_OP_ADD, 1, 0) +
          event(1, RFKILL_TYPE_BLUETOOTH, RFKILL_OP_ADD, 0, 0),
      // a hard block (the machine's switch) is not ours to lift
      event(1, RFKILL_TYPE_BLUETOOTH, RFKILL_OP_ADD, 0, 1),
      // blocked, then unblocked by someone else
      event(1, RFKILL_TYPE_BLUETOOTH, RFKILL_OP_ADD, 1, 0) +
          event(1, RFKILL_TYPE_BLUETOOTH, RFKILL_OP_CHANGE, 0, 0),
      // blocked, then removed
      event(2, RFKILL_TYPE_BLUETOOTH, RFKILL_OP_ADD, 1, 0) +
          event(2, RFKILL_TYPE_BLUETOOTH, RFKILL_OP_DEL, 1, 0),
      // no radios at all
      "",
  };
  for (const auto& r : radios) {
    test::writeFile(dir / "rfkill", r);
    EXPECT_FALSE(frameworks::liftBluetoothSoftBlock((dir / "rfkill").c_str()));
    EXPECT_EQ(test::readFile(dir / "rfkill"), r);
  }
}

TEST(Rfkill, NoDeviceMeansNothingToLift) {
  EXPECT_FALSE(frameworks::liftBluetoothSoftBlock("/nonexistent/rfkill"));
}

}  // namespace
}  // namespace zuvo
