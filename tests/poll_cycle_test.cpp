// The part of a poll tick after the sniffer step: reports, pending changes and
// the amplifier poll, one tick at a time.
#include <gtest/gtest.h>

#include "control/poll_cycle.h"
#include "control/reading_display.h"
#include "support/fake_devices.h"
#include "support/model_positions.h"

namespace mlink {
namespace {

using test::BusFixture;
using test::FakeDevices;

struct PollFixture : BusFixture {
  FakeDevices devices{*this};
  MainWindowModel model;
  PollState poll;
  DeviceTable table;
  KeyValueList states = KeyValueList::fromBytes(test::bytesOf("21=Standby\r\n"));
  KeyValueList names;

  explicit PollFixture(DeviceAddress selected = {'Z', '0'}) {
    detectSerialAdapter();
    table.slots[0] = selected;
    table.count = 1;
    model.devices.rows = {deviceRowText(selected)};
    model.devices.selectedRow = 0;
    model.page = selected.type == DeviceType::Amplifier ? Page::Amplifier : Page::SourceController;
    model.source.sourceEntries = {"Line 1", "Line 2",   "Line 3",    "Line 4",
                                  "Line 5", "External", "Emergency", "Paging"};
  }

  // One tick without a captured frame; the frames it sent.
  std::vector<std::string> tick() {
    servePollTick({bus, model, poll, table, names, states}, false, BusBuffer{});
    return devices.take();
  }
  // One tick in which the sniffer captured `frame`.
  std::vector<std::string> tickWithReport(const std::string& frame) {
    BusBuffer capture{};
    std::copy(frame.begin(), frame.end(), capture.begin());
    servePollTick({bus, model, poll, table, names, states}, true, capture);
    return devices.take();
  }
};

using Frames = std::vector<std::string>;

TEST(PollCycleTest, OnePendingChangePerTickInPriorityOrder) {
  PollFixture f;
  f.model.setPosition({SettingId::Source}, 6);
  f.model.setPosition({SettingId::Level}, 13);
  f.model.setPosition({SettingId::Mute}, 1);
  f.model.setPosition({SettingId::Mic}, 33);
  f.model.setPosition({SettingId::Pgm}, 0);
  f.model.setPosition({SettingId::Label, 2}, 12);
  f.model.setPosition({SettingId::Ir}, 0);
  for (const SettingId id :
       {SettingId::Pgm, SettingId::Mic, SettingId::Mute, SettingId::Level, SettingId::Source}) {
    f.model.pending.raise({id});
  }
  f.model.pending.raise({SettingId::Label, 2});
  f.model.pending.raise({SettingId::Ir});

  EXPECT_EQ(f.tick(), Frames{"<Z0.R0,SA-06>"});
  EXPECT_EQ(f.tick(), Frames{"<Z0.R0,T3-12>"});
  EXPECT_EQ(f.model.source.sourceEntries[2], "CD 1");
  EXPECT_EQ(sourceLabelCode(f.model.pending), "0");
  EXPECT_EQ(f.tick(), Frames{"<Z0.R0,C2-00>"});
  EXPECT_EQ(configCode(f.model.pending), "0");
  EXPECT_EQ(f.tick(), Frames{"<Z0.R0,LA-20>"});
  EXPECT_EQ(f.tick(), Frames{"<Z0.R0,KA-00>"});
  EXPECT_EQ(f.tick(), Frames{"<Z0.R0,M1-00>"});
  EXPECT_EQ(f.tick(), Frames{"<Z0.R0,M2-33>"});
  EXPECT_EQ(f.tick(), Frames{});
}

TEST(PollCycleTest, ConfigCodesAddressTheZoneOrItsRemote) {
  struct Case {
    const char* code;
    SettingId id;
    const char* frame;
  };
  for (const Case& c : {Case{"1", SettingId::Backlight, "<ZC.RC,C1-25>"},
                        Case{"3", SettingId::Paging, "<ZC.RC,C3-01>"},
                        Case{"11", SettingId::RemoteBacklight, "<RC.RC,C1-40>"},
                        Case{"12", SettingId::RemoteIr, "<RC.RC,C2-00>"}}) {
    PollFixture f({'Z', 'C'});
    f.model.setPosition({SettingId::Backlight}, 25);
    f.model.setPosition({SettingId::RemoteBacklight}, 40);
    f.model.setPosition({SettingId::RemoteIr}, 0);
    f.model.pending.raise({c.id});
    EXPECT_EQ(configCode(f.model.pending), c.code);
    EXPECT_EQ(f.tick(), Frames{c.frame}) << c.code;
    EXPECT_EQ(configCode(f.model.pending), "0");
  }
}

TEST(PollCycleTest, ChangesBetweenTicksBecomeOneExchangeWithTheLastValue) {
  PollFixture f;
  for (int position = 0; position <= 33; ++position) {
    f.model.setPosition({SettingId::Level}, position);
    f.model.pending.raise({SettingId::Level});
  }
  EXPECT_EQ(f.tick(), Frames{"<Z0.R0,LA-00>"});
  EXPECT_EQ(f.tick(), Frames{});
}

TEST(PollCycleTest, NoEntrySelectedSendsNothingAndConsumesTheChange) {
  PollFixture f;
  f.model.setPosition({SettingId::Source}, -1);
  f.model.pending.raise({SettingId::Source});
  f.model.setPosition({SettingId::Label, 0}, -1);
  f.model.pending.raise({SettingId::Label, 0});
  EXPECT_EQ(f.tick(), Frames{});
  EXPECT_FALSE(f.model.pending.has({SettingId::Source}));
  EXPECT_EQ(f.tick(), Frames{});
  EXPECT_EQ(sourceLabelCode(f.model.pending), "0");
  EXPECT_EQ(f.model.source.sourceEntries[0], "Line 1");
}

TEST(PollCycleTest, NothingIsSentWhileAnotherTypesPageShows) {
  PollFixture f;
  f.model.pending.raise({SettingId::Level});
  f.model.pending.raise({SettingId::Backlight});
  f.model.page = Page::Amplifier;
  EXPECT_EQ(f.tick(), Frames{});
  f.model.page = Page::Update;
  EXPECT_EQ(f.tick(), Frames{});
  EXPECT_TRUE(f.model.pending.has({SettingId::Level}));
  f.model.page = Page::SourceController;
  EXPECT_EQ(f.tick(), Frames{"<Z0.R0,C1-10>"});
  EXPECT_EQ(f.tick(), Frames{"<Z0.R0,LA-33>"});
}

// A frame the sniffer captured while Z0 is selected: what it does to the panel
// and to the pending flags, and that it never sends anything.
struct ReportCase {
  const char* name;
  const char* frame;
  std::function<void(const MainWindowModel&, const PendingChanges&)> check;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.name;
}

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, AppliesWithoutSendingBack) {
  PollFixture f;
  f.model.setPosition({SettingId::Level}, 3);
  f.model.setPosition({SettingId::Mic}, 4);
  f.model.setPosition({SettingId::Pgm}, 5);
  f.model.setPosition({SettingId::Source}, 1);
  f.model.source.status.colour = Rgb{1, 2, 3};
  for (const SettingId id :
       {SettingId::Source, SettingId::Level, SettingId::Mute, SettingId::Mic, SettingId::Pgm}) {
    f.model.pending.raise({id});
  }
  EXPECT_EQ(f.tickWithReport(GetParam().frame), Frames{});
  GetParam().check(f.model, f.model.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportTest,
    ::testing::Values(ReportCase{"LevelMovesTheBarAndDropsItsFlag", "<Z0.R0,LA-12>",
                                 [](const MainWindowModel& m, const PendingChanges& p) {
                                   EXPECT_EQ(m.position({SettingId::Level}), 21);
                                   EXPECT_FALSE(p.has({SettingId::Level}));
                                   EXPECT_TRUE(p.has({SettingId::Mute}));
                                 }},
                      ReportCase{"LevelOutOfRangeOnlyDropsTheFlag", "<Z0.R0,LA-40>",
                                 [](const MainWindowModel& m, const PendingChanges& p) {
                                   EXPECT_EQ(m.position({SettingId::Level}), 3);
                                   EXPECT_FALSE(p.has({SettingId::Level}));
                                 }},
                      ReportCase{"MicDropsPgmToo", "<Z0.R0,M1-30>",
                                 [](const MainWindowModel& m, const PendingChanges& p) {
                                   EXPECT_EQ(m.position({SettingId::Mic}), 3);
                                   EXPECT_EQ(m.position({SettingId::Pgm}), 5);
                                   EXPECT_FALSE(p.has({SettingId::Mic}));
                                   EXPECT_FALSE(p.has({SettingId::Pgm}));
                                 }},
                      ReportCase{"AddressedToTheRemoteFromTheZone", "<R0.Z0,LA-00>",
                                 [](const MainWindowModel& m, const PendingChanges&) {
                                   EXPECT_EQ(m.position({SettingId::Level}), 33);
                                 }},
                      ReportCase{"IndexAMeansTheSelectedZone", "<ZA.R5,SA-05>",
                                 [](const MainWindowModel& m, const PendingChanges& p) {
                                   EXPECT_EQ(m.position({SettingId::Source}), 5);
                                   EXPECT_FALSE(p.has({SettingId::Source}));
                                 }},
                      ReportCase{"SourceNineKeepsTheSelectionButDropsTheFlag", "<Z0.R0,SA-09>",
                                 [](const MainWindowModel& m, const PendingChanges& p) {
                                   EXPECT_EQ(m.position({SettingId::Source}), 1);
                                   EXPECT_FALSE(p.has({SettingId::Source}));
                                 }},
                      ReportCase{"MuteZeroTicks", "<Z0.R0,KA-00>",
                                 [](const MainWindowModel& m, const PendingChanges& p) {
                                   EXPECT_TRUE(m.position({SettingId::Mute}));
                                   EXPECT_FALSE(p.has({SettingId::Mute}));
                                 }},
                      ReportCase{"StatusOnChannelOne", "<Z0.R0,s1-21>",
                                 [](const MainWindowModel& m, const PendingChanges& p) {
                                   EXPECT_EQ(m.source.status.text, "Standby");
                                   EXPECT_EQ(m.source.status.colour, (Rgb{255, 255, 0}));
                                   EXPECT_TRUE(p.has({SettingId::Level}));
                                 }},
                      ReportCase{"StatusOnChannelTwoIgnored", "<Z0.R0,s2-21>",
                                 [](const MainWindowModel& m, const PendingChanges&) {
                                   EXPECT_EQ(m.source.status.text, "offline");
                                   EXPECT_EQ(m.source.status.colour, (Rgb{1, 2, 3}));
                                 }},
                      ReportCase{"OtherZoneIgnored", "<Z1.R1,LA-00>",
                                 [](const MainWindowModel& m, const PendingChanges& p) {
                                   EXPECT_EQ(m.position({SettingId::Level}), 3);
                                   EXPECT_TRUE(p.has({SettingId::Level}));
                                 }},
                      ReportCase{"AmplifierFrameIgnored", "<A0.R0,L1-00>",
                                 [](const MainWindowModel& m, const PendingChanges& p) {
                                   EXPECT_EQ(m.position({SettingId::Level}), 3);
                                   EXPECT_TRUE(p.has({SettingId::Level}));
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PollCycleTest, SourceReportBeforeTheFirstReadSelectsNothingBeyondFiveEntries) {
  PollFixture f;
  f.model.source.sourceEntries.resize(5);
  f.tickWithReport("<Z0.R0,SA-06>");
  EXPECT_EQ(f.model.position({SettingId::Source}), -1);
}

TEST(PollCycleTest, AmplifierPollOrderForTwoAndFourChannels) {
  for (int channels : {2, 4}) {
    PollFixture f({'A', '3'});
    f.poll.AmpChannelCount = static_cast<std::uint8_t>(channels);
    f.poll.AmpPollCounter = kAmpPollDue;
    f.devices.answers = {{"A3t1", "A42"}, {"A3v1", "A99"}, {"A3t2", "N2"},  {"A3v2", "A??"},
                         {"A3t3", "A4x"}, {"A3v3", "A07"}, {"A3t4", "A38"}, {"A3v4", "A00"}};
    for (std::size_t c = 0; c < 4; ++c) f.model.setAnswer({ReadingId::Meter, c}, {'5', '0'});
    Frames expected = {"<A3.R3,t1-??>", "<A3.R3,v1-??>", "<A3.R3,t2-??>", "<A3.R3,v2-??>"};
    if (channels == 4) {
      expected.insert(expected.end(),
                      {"<A3.R3,t3-??>", "<A3.R3,v3-??>", "<A3.R3,t4-??>", "<A3.R3,v4-??>"});
    }
    EXPECT_EQ(f.tick(), expected);
    const auto temperature = [&f](std::size_t c) {
      return shownReadingText(f.model, {ReadingId::Temperature, c});
    };
    const auto meter = [&f](std::size_t c) {
      return shownReadingValue(f.model, {ReadingId::Meter, c});
    };
    EXPECT_EQ(temperature(0), "42 °C");
    EXPECT_EQ(temperature(1), "- °C");
    EXPECT_EQ(meter(0), 99);
    EXPECT_EQ(meter(1), 50);
    if (channels == 4) {
      EXPECT_EQ(temperature(2), "4x °C");
      EXPECT_EQ(meter(2), 7);
      EXPECT_EQ(meter(3), 0);
    } else {
      EXPECT_EQ(temperature(2), "- °C");
      EXPECT_EQ(temperature(3), "- °C");
      EXPECT_EQ(meter(2), 50);
    }
  }
}

TEST(PollCycleTest, AmplifierRepollsEveryThirtyOneTicksAndSendsFadersBetween) {
  PollFixture f({'A', '1'});
  f.poll.AmpPollCounter = kAmpPollDue;
  f.devices.answers = {{"A1t1", "A30"}, {"A1v1", "A10"}, {"A1t2", "A31"}, {"A1v2", "A11"}};
  EXPECT_EQ(f.tick().size(), 4u);

  test::setPositions(f.model, SettingId::AmpLevel, {0, 33, 17, 0});
  f.model.pending.raise({SettingId::AmpLevel, 2});
  f.model.pending.raise({SettingId::AmpLevel, 1});
  EXPECT_EQ(f.tick(), Frames{"<A1.R1,L2-33>"});
  EXPECT_EQ(f.tick(), Frames{"<A1.R1,L3-17>"});  // also on a two-channel amplifier
  for (int t = 3; t <= 30; ++t) EXPECT_EQ(f.tick(), Frames{}) << t;
  EXPECT_EQ(f.tick().size(), 4u);
}

TEST(PollCycleTest, NoSelectionSendsNothing) {
  PollFixture f;
  f.model.devices.selectedRow = -1;
  f.model.pending.raise({SettingId::Level});
  EXPECT_EQ(f.tick(), Frames{});
  EXPECT_EQ(f.tickWithReport("<Z0.R0,LA-12>"), Frames{});
  EXPECT_TRUE(f.model.pending.has({SettingId::Level}));
}

}  // namespace
}  // namespace mlink
