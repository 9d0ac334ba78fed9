// The poll and command cycle through BusSession::tick on a scripted serial
// line: the window's handlers raise flags, the sniffer captures reports, and
// each tick sends at most one exchange.
#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.h"
#include "control/reading_display.h"

namespace mlink {
namespace {

using test::AppFixture;
using Frames = std::vector<std::string>;

struct ControlFixture : AppFixture {
  BusSession& a = started();

  explicit ControlFixture(DeviceAddress device = {'Z', '0'}) {
    devices.add("Z0");
    devices.add("R0");
    devices.add("A0", 'A', "42");
    a.selectDevice(device, true);
    devices.requests.clear();
  }

  // A frame some device puts on the bus before the next tick.
  void report(const std::string& frame) { link.feed(frame, clock.nowMs()); }

  Frames tick() {
    devices.requests.clear();
    a.tick();
    return devices.requests;
  }
};

struct TickCase {
  const char* name;
  std::function<void(ControlFixture&)> before;
  std::vector<Frames> ticks;  // the frames sent by each tick
  std::function<void(const BusSession&)> after;
};

void PrintTo(const TickCase& c, std::ostream* os) {
  *os << c.name;
}

class TickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTest, SendsWhatEachTickOwes) {
  ControlFixture f;
  GetParam().before(f);
  for (std::size_t i = 0; i < GetParam().ticks.size(); ++i) {
    EXPECT_EQ(f.tick(), GetParam().ticks[i]) << "tick " << i + 1;
  }
  if (GetParam().after) GetParam().after(*f.app);
}

const auto none = [](const BusSession&) {};

INSTANTIATE_TEST_SUITE_P(
    Ticks, TickTest,
    ::testing::Values(
        TickCase{"PriorityOrder",
                 [](ControlFixture& f) {
                   f.a.changeSetting(SettingId::Mic, 0, 0);
                   f.a.changeSetting(SettingId::Level, 0, 13);
                   f.a.changeSetting(SettingId::Backlight, 0, 20);
                   f.a.changeSetting(SettingId::Label, 2, 12);
                   f.a.changeSetting(SettingId::Source, 0, 6);
                 },
                 {{"<Z0.R0,SA-06>"},
                  {"<Z0.R0,T3-12>"},
                  {"<Z0.R0,C1-20>"},
                  {"<Z0.R0,LA-20>"},
                  {"<Z0.R0,M1-33>"},
                  {}},
                 [](const BusSession& a) {
                   EXPECT_EQ(a.model().source.sourceEntries[2], "CD 1");
                   EXPECT_EQ(sourceLabelCode(a.model().pending), "0");
                 }},
        TickCase{"DraggedBarCoalesces",
                 [](ControlFixture& f) {
                   for (int p = 0; p <= 33; ++p) f.a.changeSetting(SettingId::Level, 0, p);
                 },
                 {{"<Z0.R0,LA-00>"}, {}},
                 none},
        // A second change in the dialog before a tick waits behind the
        // first; both go out, one a tick, in the order of the code table.
        TickCase{"SecondCodeWaitsBehindTheFirst",
                 [](ControlFixture& f) {
                   f.a.changeSetting(SettingId::Ir, 0, 0);
                   f.a.changeSetting(SettingId::Paging, 0, 0);
                 },
                 {{"<Z0.R0,C2-00>"}, {"<Z0.R0,C3-00>"}, {}},
                 [](const BusSession& a) {
                   EXPECT_EQ(configCode(a.model().pending), "0");
                   EXPECT_TRUE(a.nothingPending());
                 }},
        TickCase{"CodesGoInTheOrderOfTheTableOnce",
                 [](ControlFixture& f) {
                   f.a.changeSetting(SettingId::RemoteIr, 0, 0);
                   f.a.changeSetting(SettingId::Ir, 0, 1);
                   f.a.changeSetting(SettingId::Backlight, 0, 20);
                   f.a.changeSetting(SettingId::Ir, 0, 0);
                 },
                 {{"<Z0.R0,C1-20>"}, {"<Z0.R0,C2-00>"}, {"<R0.R0,C2-00>"}, {}},
                 none},
        TickCase{"EveryChangedLabelGoesOut",
                 [](ControlFixture& f) {
                   f.a.changeSetting(SettingId::Label, 2, 12);
                   f.a.changeSetting(SettingId::Label, 0, 24);
                   f.a.changeSetting(SettingId::Backlight, 0, 30);
                 },
                 {{"<Z0.R0,T1-24>"}, {"<Z0.R0,T3-12>"}, {"<Z0.R0,C1-30>"}, {}},
                 [](const BusSession& a) {
                   EXPECT_EQ(a.model().source.sourceEntries[0], "Radio");
                   EXPECT_EQ(a.model().source.sourceEntries[2], "CD 1");
                 }},
        TickCase{
            "RemoteCodeGoesToTheZonesRemote",
            [](ControlFixture& f) { f.a.changeSetting(SettingId::RemoteIr, 0, (true) ? 1 : 0); },
            {{"<R0.R0,C2-01>"}},
            none},
        TickCase{
            "LevelReportMovesTheBarAndDropsTheFlag",
            [](ControlFixture& f) {
              f.a.changeSetting(SettingId::Level, 0, 5);
              f.report("<Z0.R0,LA-12>");
            },
            {{}, {}},
            [](const BusSession& a) { EXPECT_EQ(a.model().position({SettingId::Level}), 21); }},
        TickCase{"LevelReportOutOfRangeOnlyDropsTheFlag",
                 [](ControlFixture& f) {
                   f.a.changeSetting(SettingId::Level, 0, 5);
                   f.report("<Z0.R0,LA-40>");
                 },
                 {{}, {}},
                 [](const BusSession& a) { EXPECT_EQ(a.model().position({SettingId::Level}), 5); }},
        TickCase{"MicReportDropsPgmToo",
                 [](ControlFixture& f) {
                   f.a.changeSetting(SettingId::Pgm, 0, 3);
                   f.report("<Z0.R0,M1-30>");
                 },
                 {{}, {}},
                 [](const BusSession& a) {
                   EXPECT_EQ(a.model().position({SettingId::Mic}), 3);
                   EXPECT_EQ(a.model().position({SettingId::Pgm}), 3);
                 }},
        TickCase{
            "RemoteInByteOneCountsForTheZone",
            [](ControlFixture& f) { f.report("<R0.Z0,LA-00>"); },
            {{}},
            [](const BusSession& a) { EXPECT_EQ(a.model().position({SettingId::Level}), 33); }},
        TickCase{"AllInByteTwoMeansTheSelectedZone",
                 [](ControlFixture& f) { f.report("<ZA.R5,KA-00>"); },
                 {{}},
                 [](const BusSession& a) { EXPECT_TRUE(a.model().position({SettingId::Mute})); }},
        TickCase{"StatusOnChannelTwoIgnored",
                 [](ControlFixture& f) { f.report("<Z0.R0,s2-21>"); },
                 {{}},
                 [](const BusSession& a) {
                   // The read's status "00" showed green; a yellow "21" was not
                   // applied.
                   EXPECT_EQ(a.model().source.status.colour, (Rgb{0, 255, 0}));
                 }},
        TickCase{
            "ReportAfterAnAnswerFrameIsTakenInTheSameTick",
            [](ControlFixture& f) {
              f.a.changeSetting(SettingId::Level, 0, 5);
              f.report("<R5.Z5,A1-00><Z0.R0,LA-12>");
            },
            {{}, {}},
            [](const BusSession& a) { EXPECT_EQ(a.model().position({SettingId::Level}), 21); }},
        TickCase{"AnswerFrameAloneLetsThePendingChangeGo",
                 [](ControlFixture& f) {
                   f.a.changeSetting(SettingId::Level, 0, 13);
                   f.report("<R5.Z5,A1-00>");
                 },
                 {{"<Z0.R0,LA-20>"}},
                 none},
        TickCase{
            "NothingWhileAnotherPageShows",
            [](ControlFixture& f) {
              f.a.changeSetting(SettingId::Level, 0, 13);
              f.a.showPage(Page::Amplifier);
            },
            {{}, {}},
            [](const BusSession& a) { EXPECT_TRUE(a.model().pending.has({SettingId::Level})); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppControlTest, AmplifierPollOrderThenFaders) {
  ControlFixture f({'A', '0'});
  EXPECT_EQ(f.a.poll().AmpChannelCount, 4);
  f.a.changeSetting(SettingId::AmpLevel, 2, 7);
  EXPECT_EQ(f.tick(), (Frames{"<A0.R0,t1-??>", "<A0.R0,v1-??>", "<A0.R0,t2-??>", "<A0.R0,v2-??>",
                              "<A0.R0,t3-??>", "<A0.R0,v3-??>", "<A0.R0,t4-??>", "<A0.R0,v4-??>"}));
  EXPECT_EQ(shownReadingText(f.a.model(), {ReadingId::Temperature, 3}), "42 °C");
  EXPECT_EQ(shownReadingValue(f.a.model(), {ReadingId::Meter, 0}), 42);
  EXPECT_EQ(f.tick(), Frames{"<A0.R0,L3-07>"});
  // About every 3 s while the page shows.
  for (int i = 0; i < 29; ++i) EXPECT_EQ(f.tick(), Frames{});
  EXPECT_EQ(f.tick().size(), 8u);

  f.a.showPage(Page::SourceController);
  f.a.changeSetting(SettingId::AmpLevel, 0, 1);
  EXPECT_EQ(f.tick(), Frames{});
  EXPECT_TRUE(f.a.model().pending.has({SettingId::AmpLevel, 0}));
}

TEST(AppControlTest, TwoChannelAmplifierPollsOnlyItsChannels) {
  ControlFixture f;
  f.devices.clear();
  f.devices.add("A0", 'N', "01");
  f.a.selectDevice({'A', '0'}, true);
  EXPECT_EQ(f.a.poll().AmpChannelCount, 2);
  EXPECT_EQ(f.tick(), (Frames{"<A0.R0,t1-??>", "<A0.R0,v1-??>", "<A0.R0,t2-??>", "<A0.R0,v2-??>"}));
  EXPECT_EQ(shownReadingText(f.a.model(), {ReadingId::Temperature, 0}), "- °C");
  EXPECT_EQ(shownReadingText(f.a.model(), {ReadingId::Temperature, 3}), "- °C");
}

TEST(AppControlTest, SelectionReadsTheDeviceOnEveryClickAndClearsFlags) {
  ControlFixture f;
  f.a.changeSetting(SettingId::Level, 0, 13);
  f.devices.requests.clear();
  f.a.selectRow(0);
  EXPECT_EQ(f.devices.requests.size(), 16u);
  EXPECT_FALSE(f.a.model().pending.has({SettingId::Level}));
  f.devices.requests.clear();
  f.a.selectRow(-1);
  EXPECT_TRUE(f.devices.requests.empty());
}

}  // namespace
}  // namespace mlink
