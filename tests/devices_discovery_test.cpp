// Discovery through the window's BusSession on a scripted serial line: which devices
// are listed, in which order and with which row texts, what the log shows,
// and which panel it resets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "devices/device_table.h"

namespace mlink {
namespace {

using Lines = std::vector<std::string>;

Lines probeLines(char type) {
  Lines lines;
  for (char index = '0'; index <= '8'; ++index) {
    lines.push_back(std::string("Request: <") + type + index + ".R" + index + ",s1-??>");
  }
  return lines;
}

Lines emptyBusLog() {
  Lines expected{"Discovery started.", "searching source controllers..."};
  for (const std::string& l : probeLines('Z')) expected.push_back(l);
  expected.push_back("searching amplifiers...");
  for (const std::string& l : probeLines('A')) expected.push_back(l);
  expected.push_back("searching power sequencers...");
  for (const std::string& l : probeLines('S')) expected.push_back(l);
  expected.push_back("Discovery finished.");
  return expected;
}

TEST(DiscoveryTest, AnEmptyBusLogsTheTwentySevenProbesAndListsNothing) {
  test::AppFixture f;
  BusSession& app = f.started();
  app.discover();
  EXPECT_EQ(f.log.lines, emptyBusLog());
  EXPECT_TRUE(app.model().devices.rows.empty());
  EXPECT_EQ(app.deviceTable().count, 0);
}

TEST(DiscoveryTest, WithoutAnInterfaceEveryProbeIsStillLogged) {
  test::AppFixture f;
  f.link.setStatus(ScriptedLink::Op::Open, ft::kDeviceNotFound);
  BusSession& app = f.create();
  f.runStartUp();
  f.log.clear();
  app.discover();
  EXPECT_EQ(f.log.lines, emptyBusLog());
  EXPECT_TRUE(app.model().devices.rows.empty());
}

TEST(DiscoveryTest, ListsTheDevicesThatAcknowledgeInScanOrder) {
  test::AppFixture f;
  BusSession& app = f.started();
  for (const char* address : {"S5", "A1", "Z2", "Z0", "Z8", "A3"}) f.devices.add(address);
  f.devices.add("Z4", 'N', "?1");  // refuses the status query
  f.devices.add("A7", 'X', "00");  // answers, but neither acknowledges nor refuses
  app.discover();

  EXPECT_EQ(app.model().devices.rows,
            (Lines{"Source Control Z-A", "Source Control Z-C", "Source Control Z-?", "Amplifier A1",
                   "Amplifier A3", "Sequencer S5"}));
  const DeviceTable& table = app.deviceTable();
  ASSERT_EQ(table.count, 6);
  Lines slots;
  for (std::size_t i = 0; i < table.count; ++i) slots.push_back(table.slots[i].key());
  EXPECT_EQ(slots, (Lines{"Z0", "Z2", "Z8", "A1", "A3", "S5"}));
  EXPECT_EQ(f.devices.requests.size(), 27u);
  EXPECT_EQ(f.log.lines.back(), "Discovery finished.");
}

TEST(DiscoveryTest, RowTextsNameTheZoneOrTheIndex) {
  const std::pair<DeviceAddress, const char*> cases[] = {
      {{'Z', '0'}, "Source Control Z-A"}, {{'Z', '3'}, "Source Control Z-D"},
      {{'Z', '7'}, "Source Control Z-H"}, {{'Z', '8'}, "Source Control Z-?"},
      {{'A', '3'}, "Amplifier A3"},       {{'S', '0'}, "Sequencer S0"},
  };
  for (const auto& [address, text] : cases) EXPECT_EQ(deviceRowText(address), text);
}

TEST(DiscoveryTest, ASecondDiscoveryReplacesTheListAndKeepsOnlyASelectionStillThere) {
  test::AppFixture f;
  BusSession& app = f.started();
  for (const char* address : {"Z0", "Z1", "A0"}) f.devices.add(address);
  app.discover();
  app.selectRow(1);
  ASSERT_EQ(app.model().devices.selectedRow, 1);

  // Z1 is gone: nothing is selected.
  f.devices.clear();
  f.devices.add("A0");
  app.discover();
  EXPECT_EQ(app.model().devices.rows, Lines{"Amplifier A0"});
  EXPECT_EQ(app.model().devices.selectedRow, -1);
  EXPECT_EQ(SelectedDevice(app.deviceTable(), 1), std::nullopt);

  // A0 is still there, on another row now: it stays selected.
  app.selectRow(0);
  f.devices.add("Z1");
  app.discover();
  EXPECT_EQ(app.model().devices.rows, (Lines{"Source Control Z-B", "Amplifier A0"}));
  EXPECT_EQ(SelectedDevice(app.deviceTable(), app.model().devices.selectedRow),
            (DeviceAddress{'A', '0'}));
}

TEST(DiscoveryTest, AStoredNameDoesNotChangeTheRowText) {
  test::AppFixture f;
  test::writeFile(f.dir / "devnames.lst", "Z0=Hall\r\n");
  BusSession& app = f.started();
  f.devices.add("Z0");
  app.discover();
  EXPECT_EQ(app.model().devices.rows, Lines{"Source Control Z-A"});
}

// The panel of the page that shows goes back to "offline"; other pages keep
// what they show.
TEST(DiscoveryTest, ResetsOnlyThePanelOfTheShowingPage) {
  const auto touchEverything = [](BusSession& app) {
    app.nameSelectedDevice(Page::SourceController, "Hall");
    app.nameSelectedDevice(Page::Amplifier, "Rack");
    app.nameSelectedDevice(Page::PowerSequencer, "Power");
    app.changeSetting(SettingId::Source, 0, 3);
    app.changeSetting(SettingId::Mute, 0, (true) ? 1 : 0);
    app.changeSetting(SettingId::Level, 0, 12);
    app.changeSetting(SettingId::Mic, 0, 13);
    app.changeSetting(SettingId::Pgm, 0, 14);
    for (std::size_t c = 0; c < 4; ++c)
      app.changeSetting(SettingId::AmpLevel, c, 20 + static_cast<int>(c));
  };

  {
    test::AppFixture f;
    BusSession& app = f.started();
    touchEverything(app);
    app.showPage(Page::SourceController);
    app.discover();
    const MainWindowModel& m = app.model();
    const SourcePanel& s = m.source;
    EXPECT_EQ(s.status.text, "offline");
    EXPECT_EQ(s.status.colour, (Rgb{128, 128, 128}));
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(m.position({SettingId::Source}), -1);
    EXPECT_FALSE(m.position({SettingId::Mute}));
    EXPECT_EQ(m.position({SettingId::Level}) + m.position({SettingId::Mic}) +
                  m.position({SettingId::Pgm}),
              0);
    EXPECT_EQ(app.model().amplifier.name, "Rack");
    EXPECT_EQ(app.model().position({SettingId::AmpLevel, 2}), 22);
  }
  {
    test::AppFixture f;
    BusSession& app = f.started();
    touchEverything(app);
    app.showPage(Page::Amplifier);
    app.discover();
    const AmplifierPanel& a = app.model().amplifier;
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.status.text, "offline");
    EXPECT_EQ(a.status.colour, (Rgb{128, 128, 128}));
    EXPECT_EQ(app.model().positionsOf(SettingId::AmpLevel), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(app.model().position({SettingId::Level}), 12);
  }
  {
    test::AppFixture f;
    BusSession& app = f.started();
    touchEverything(app);
    const MainWindowModel before = app.model();
    app.showPage(Page::PowerSequencer);
    app.discover();
    EXPECT_EQ(app.model().source.name, before.source.name);
    EXPECT_EQ(app.model().position({SettingId::Level}), before.position({SettingId::Level}));
    EXPECT_EQ(app.model().source.status.colour, std::nullopt);
    EXPECT_EQ(app.model().positionsOf(SettingId::AmpLevel),
              before.positionsOf(SettingId::AmpLevel));
    EXPECT_EQ(app.model().sequencer.name, "Power");
  }
}

}  // namespace
}  // namespace mlink
