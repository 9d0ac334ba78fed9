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
  App& app;
  NamingFixture() : app(started()) {
    for (const char* address : {"Z0", "Z2", "A3"}) devices.add(address);
    app.Button1Click();
  }
  void type(void (App::*box)(const std::string&), const std::string& text) {
    for (std::size_t n = 1; n <= text.size(); ++n) (app.*box)(text.substr(0, n));
  }
};

TEST(NamingTest, TypingANameStoresItUnderTheSelectedDevicesAddress) {
  NamingFixture f;
  f.app.ListBox1Click(1);  // Z2
  f.type(&App::Edit2Change, "Hall");
  EXPECT_EQ(f.app.DeviceNames().lines(), Lines{"Z2=Hall"});
  EXPECT_EQ(f.app.model().devices.rows[1], "Source Control Z-C");

  f.app.FormCloseQuery();
  EXPECT_EQ(test::readFile(f.dir / "devnames.lst"), "Z2=Hall\r\n");
}

TEST(NamingTest, DeletingANameLeavesItsFirstCharacter) {
  NamingFixture f;
  f.app.ListBox1Click(1);
  f.type(&App::Edit2Change, "Hall");
  for (const char* text : {"Hal", "Ha", "H", ""}) f.app.Edit2Change(text);
  EXPECT_EQ(f.app.DeviceNames().lookup("Z2"), "H");
}

TEST(NamingTest, WithoutASelectionNothingIsStored) {
  NamingFixture f;
  f.type(&App::Edit2Change, "Hall");
  f.type(&App::Edit3Change, "Rack");
  f.type(&App::Edit4Change, "Power");
  EXPECT_TRUE(f.app.DeviceNames().lines().empty());
}

TEST(NamingTest, EveryNameBoxNamesTheSelectedDevice) {
  NamingFixture f;
  f.app.ListBox1Click(0);  // Z0
  f.app.PageControl1Change(Page::Amplifier);
  f.type(&App::Edit3Change, "Rack");
  f.app.ListBox1Click(2);  // A3
  f.type(&App::Edit4Change, "Left");
  EXPECT_EQ(f.app.DeviceNames().lines(), (Lines{"Z0=Rack", "A3=Left"}));
}

TEST(NamingTest, ADiscoveryThatEmptiesTheNameBoxStoresNothing) {
  NamingFixture f;
  f.app.ListBox1Click(0);
  f.type(&App::Edit2Change, "Hall");
  f.app.Button1Click();
  EXPECT_EQ(f.app.model().source.name, "");
  f.app.Edit2Change("Foyer");  // no row is selected after a discovery
  EXPECT_EQ(f.app.DeviceNames().lines(), Lines{"Z0=Hall"});
}

}  // namespace
}  // namespace mlink
