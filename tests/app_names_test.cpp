// Naming devices from the name boxes of the three device pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"

namespace mlink {
namespace {

using Lines = std::vector<std::string>;

// Z0 and Z2 and the amplifier A3 on the bus, found by a discovery.
struct NamingFixture : test::AppFixture {
  BusSession& app;
  NamingFixture() : app(started()) {
    for (const char* address : {"Z0", "Z2", "A3"}) devices.add(address);
    app.discover();
  }
  // Types `text` into the name box of `page`, a character at a time.
  void type(Page page, const std::string& text) {
    for (std::size_t n = 1; n <= text.size(); ++n) app.nameSelectedDevice(page, text.substr(0, n));
  }
};

TEST(NamingTest, TypingANameStoresItUnderTheSelectedDevicesAddress) {
  NamingFixture f;
  f.app.selectRow(1);  // Z2
  f.type(Page::SourceController, "Hall");
  EXPECT_EQ(f.app.DeviceNames().lines(), Lines{"Z2=Hall"});
  EXPECT_EQ(f.app.model().devices.rows[1], "Source Control Z-C");

  f.app.close();
  EXPECT_EQ(test::readFile(f.dir / "devnames.lst"), "Z2=Hall\r\n");
}

TEST(NamingTest, DeletingANameLeavesItsFirstCharacter) {
  NamingFixture f;
  f.app.selectRow(1);
  f.type(Page::SourceController, "Hall");
  for (const char* text : {"Hal", "Ha", "H", ""})
    f.app.nameSelectedDevice(Page::SourceController, text);
  EXPECT_EQ(f.app.DeviceNames().lookup("Z2"), "H");
}

TEST(NamingTest, WithoutASelectionNothingIsStored) {
  NamingFixture f;
  f.type(Page::SourceController, "Hall");
  f.type(Page::Amplifier, "Rack");
  f.type(Page::PowerSequencer, "Power");
  EXPECT_TRUE(f.app.DeviceNames().lines().empty());
}

TEST(NamingTest, EveryNameBoxNamesTheSelectedDevice) {
  NamingFixture f;
  f.app.selectRow(0);  // Z0
  f.app.showPage(Page::Amplifier);
  f.type(Page::Amplifier, "Rack");
  f.app.selectRow(2);  // A3
  f.type(Page::PowerSequencer, "Left");
  EXPECT_EQ(f.app.DeviceNames().lines(), (Lines{"Z0=Rack", "A3=Left"}));
}

TEST(NamingTest, ADiscoveryThatEmptiesTheNameBoxStoresNothing) {
  NamingFixture f;
  f.app.selectRow(0);
  f.type(Page::SourceController, "Hall");
  // Z0 is gone: no row is selected after the discovery.
  f.devices.clear();
  for (const char* address : {"Z2", "A3"}) f.devices.add(address);
  f.app.discover();
  EXPECT_EQ(f.app.model().source.name, "");
  f.app.nameSelectedDevice(Page::SourceController, "Foyer");
  EXPECT_EQ(f.app.DeviceNames().lines(), Lines{"Z0=Hall"});
}

TEST(NamingTest, ADiscoveryThatFindsTheSelectedDeviceKeepsItsNameBox) {
  NamingFixture f;
  f.app.selectRow(1);  // Z2
  f.type(Page::SourceController, "Hall");
  f.app.discover();
  EXPECT_EQ(f.app.model().source.name, "Hall");
  f.app.nameSelectedDevice(Page::SourceController, "Foyer");
  EXPECT_EQ(f.app.DeviceNames().lines(), Lines{"Z2=Foyer"});
}

}  // namespace
}  // namespace mlink
