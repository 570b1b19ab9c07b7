// Bluetooth power through the real framework object against BlueZ, played by python3-dbusmock's
// bluez5 template on a private bus that stands in for the system bus.
#include <gtest/gtest.h>

#include "peers.h"

namespace zuvo {
namespace {

// Each test gets a fresh home folder, a private bus and a bluez5 mock on it. The bus must exist
// before the mock, because startMock waits on that bus for org.bluez to be owned.
class BluetoothWithBlueZ : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<test::PrivateBus>(home.path());
    // The true makes dbusmock treat the private bus as its system bus. Because startMock returns
    // only once org.bluez has an owner, AddAdapter can be called straight away.
    bluez = test::startMock(*bus, true, "org.bluez", {"--template", "bluez5"}, home / "bluez.log");
    options = test::noDesktop(home.path());
    // noDesktop points the system bus at a socket that is never created; this points it at the
    // mock's bus instead.
    options.env["DBUS_SYSTEM_BUS_ADDRESS"] = bus->address();
  }

  // AddAdapter belongs to the bluez5 template's mock interface and puts the adapter at
  // /org/bluez/<name>. Power is then set by a separate property write, so the starting state is
  // always the one the test asks for.
  void addAdapter(const std::string& name, bool powered) {
    bus->call("org.bluez", "/", "org.bluez.Mock.AddAdapter", {test::quoted(name), "'zuvo-test'"});
    setPowered(name, powered);
  }
  void setPowered(const std::string& name, bool powered) {
    bus->call("org.bluez", "/org/bluez/" + name, "org.freedesktop.DBus.Properties.Set",
              {"'org.bluez.Adapter1'", "'Powered'", powered ? "<true>" : "<false>"});
  }
  // gdbus prints the reply as GVariant text, for example "(<true>,)", so finding "true" in it is
  // enough.
  bool powered(const std::string& name) {
    auto out = bus->call("org.bluez", "/org/bluez/" + name, "org.freedesktop.DBus.Properties.Get",
                         {"'org.bluez.Adapter1'", "'Powered'"});
    return out.find("true") != std::string::npos;
  }

  test::TempDir home;
  std::unique_ptr<test::PrivateBus> bus;
  std::unique_ptr<test::Background> bluez;
  test::RunOptions options;
};

TEST_F(BluetoothWithBlueZ, OnPowersTheAdapterAndReportsIt) {
  addAdapter("hci0", false);
  auto r = test::zuvoSystem({"bluetooth", "on"}, options);
  EXPECT_EQ(r.outcome.out, "{\"on\":true}\n");
  EXPECT_EQ(r.outcome.status, 0);
  EXPECT_EQ(r.outcome.err, "");
  // This checks the mock's own property, not just the JSON that zuvo-system printed.
  EXPECT_TRUE(powered("hci0"));
  // BlueZ shows the change at once, so no poll pauses.
  EXPECT_LT(r.took, test::promptLimit(options));
}

TEST_F(BluetoothWithBlueZ, OffPowersTheAdapterDown) {
  addAdapter("hci0", true);
  auto r = test::zuvoSystem({"bluetooth", "off"}, options);
  EXPECT_EQ(r.outcome.out, "{\"on\":false}\n");
  EXPECT_EQ(r.outcome.status, 0);
  EXPECT_FALSE(powered("hci0"));
}

// hci0 is added first and always has the opposite power to hci1. Round one (hci0 off, hci1 on)
// must read false, and round two (hci0 on, hci1 off) must read true. Reading hci1, or reading "any
// adapter on", would fail one of the rounds.
TEST_F(BluetoothWithBlueZ, StatusReadsTheFirstAdapterListed) {
  addAdapter("hci0", false);
  addAdapter("hci1", true);
  EXPECT_EQ(test::zuvoSystem({"bluetooth", "status"}, options).outcome.out, "{\"on\":false}\n");
  setPowered("hci0", true);
  setPowered("hci1", false);
  auto r = test::zuvoSystem({"bluetooth", "status"}, options);
  EXPECT_EQ(r.outcome.out, "{\"on\":true}\n");
  EXPECT_EQ(r.outcome.status, 0);
  EXPECT_EQ(r.outcome.err, "");
}

// The mock owns org.bluez but lists no adapters. Both status and off report off with status 0, and
// off does not wait.
TEST_F(BluetoothWithBlueZ, NoAdapterIsNoPoweredController) {
  auto status = test::zuvoSystem({"bluetooth", "status"}, options);
  EXPECT_EQ(status.outcome.out, "{\"on\":false}\n");
  EXPECT_EQ(status.outcome.status, 0);
  auto off = test::zuvoSystem({"bluetooth", "off"}, options);
  EXPECT_EQ(off.outcome.out, "{\"on\":false}\n");
  EXPECT_LT(off.took, test::promptLimit(options));
}

// BlueZ's name is taken, but its ObjectManager never answers.
TEST(BluetoothWithStuckBlueZ, GivesUpWellInsideASecond) {
  test::TempDir home;
  test::PrivateBus bus(home.path());
  // Without --template, the arguments are a name, a path and an interface: a bare mock object at
  // "/" that offers only ObjectManager.
  auto bluez =
      test::startMock(bus, true, "org.bluez", {"org.bluez", "/", "org.freedesktop.DBus.ObjectManager"},
                      home / "bluez.log");
  // The arguments are: an empty interface (the mock's main one), the method name, no inputs, the
  // usual GetManagedObjects reply signature, and Python code that sleeps for 5 s before replying.
  bus.call("org.bluez", "/", "org.freedesktop.DBus.Mock.AddMethod",
           {"''", "'GetManagedObjects'", "''", "'a{oa{sa{sv}}}'",
            test::quoted("__import__('time').sleep(5)")});
  auto options = test::noDesktop(home.path());
  options.env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address();
  auto status = test::zuvoSystem({"bluetooth", "status"}, options);
  EXPECT_EQ(status.outcome.out, "{\"on\":false}\n");
  EXPECT_EQ(status.outcome.err, "");
  // The off answer has to come from zuvo-system giving up, not from the slow reply.
  EXPECT_LT(status.took, test::promptLimit(options));
}

}  // namespace
}  // namespace zuvo
