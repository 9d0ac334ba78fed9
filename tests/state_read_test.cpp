// The state read on selection: which exchanges go out, and what each answer
// does to the panels and the configuration dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "control/state_read.h"
#include "support/fake_devices.h"
#include "support/model_positions.h"

namespace mlink {
namespace {

using test::BusFixture;
using test::FakeDevices;

struct StateReadFixture : BusFixture {
  FakeDevices devices{*this};
  MainWindowModel model;
  PollState poll;
  DeviceTable table;
  KeyValueList names = KeyValueList::fromBytes(test::bytesOf("Z3=Hall\r\nA1=Rack left\r\n"));
  KeyValueList states = KeyValueList::fromBytes(test::bytesOf("21=Standby\r\n00=Ready\r\n"));

  StateReadFixture() { detectSerialAdapter(); }

  void addDevice(char type, char index) {
    table.slots[table.count++] = DeviceAddress{type, index};
    model.devices.rows.push_back(deviceRowText({type, index}));
  }
  void select(int row) {
    model.devices.selectedRow = row;
    ReadDeviceState({bus, model, poll, table, names, states});
  }
};

TEST(StateReadTest, SourceControllerReadsSixteenValuesInOrderIncludingItsRemote) {
  StateReadFixture f;
  f.addDevice('Z', '3');
  f.select(0);
  EXPECT_EQ(f.devices.take(),
            (std::vector<std::string>{
                "<Z3.R3,T1-??>", "<Z3.R3,T2-??>", "<Z3.R3,T3-??>", "<Z3.R3,T4-??>", "<Z3.R3,T5-??>",
                "<Z3.R3,C1-??>", "<Z3.R3,C2-??>", "<Z3.R3,C3-??>", "<R3.R3,C1-??>", "<R3.R3,C2-??>",
                "<Z3.R3,s1-??>", "<Z3.R3,S1-??>", "<Z3.R3,L1-??>", "<Z3.R3,K1-??>", "<Z3.R3,M1-??>",
                "<Z3.R3,M2-??>"}));
  EXPECT_EQ(f.model.page, Page::SourceController);
  EXPECT_EQ(f.model.source.name, "Hall");
  EXPECT_EQ(f.poll.AmpPollCounter, kAmpPollDue);
}

// One answer to one query of Z0, and the values it must leave.
struct SourceCase {
  const char* name;
  std::map<std::string, std::string> answers;
  std::function<void(const MainWindowModel&)> check;
};

void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.name;
}

class SourceAnswerTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourceAnswerTest, TakesOnlyValidAnswers) {
  StateReadFixture f;
  f.addDevice('Z', '0');
  // Start from values no valid answer below would give.
  f.model.setPosition({SettingId::Level}, 5);
  f.model.setPosition({SettingId::Mic}, 6);
  f.model.setPosition({SettingId::Pgm}, 7);
  f.model.setPosition({SettingId::Source}, 2);
  f.model.setPosition({SettingId::Mute}, 1);
  f.model.source.status.colour = Rgb{1, 2, 3};
  f.model.setPosition({SettingId::Backlight}, 30);
  f.model.setPosition({SettingId::Ir}, 1);
  f.model.setPosition({SettingId::RemoteIr}, 0);
  f.devices.answers = GetParam().answers;
  f.select(0);
  GetParam().check(f.model);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SourceAnswerTest,
    ::testing::Values(
        SourceCase{"LabelTwelveIsCd1",
                   {{"Z0T3", "A12"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.source.sourceEntries[2], "CD 1");
                     EXPECT_EQ(m.position({SettingId::Label, 2}), 12);
                   }},
        // An answer that is not taken leaves its control empty and marked
        // as not read: never the value of the device selected before.
        SourceCase{"LabelOutOfListOrGarbledIsNotRead",
                   {{"Z0T3", "A33"}, {"Z0T4", "A??"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.source.sourceEntries[2], "");
                     EXPECT_EQ(m.source.sourceEntries[3], "");
                     EXPECT_EQ(m.position({SettingId::Label, 2}), -1);
                     EXPECT_EQ(m.position({SettingId::Label, 3}), -1);
                     EXPECT_TRUE(m.notRead.setting(SettingId::Label, 2));
                     EXPECT_TRUE(m.notRead.setting(SettingId::Label, 3));
                   }},
        SourceCase{"SourceSevenIsPaging",
                   {{"Z0S1", "A07"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.position({SettingId::Source}), 7);
                     EXPECT_EQ(m.source.sourceEntries.at(7), "Paging");
                     EXPECT_FALSE(m.notRead.setting(SettingId::Source));
                   }},
        SourceCase{"SourceEightSelectsNothing",
                   {{"Z0S1", "A08"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.position({SettingId::Source}), -1);
                     EXPECT_TRUE(m.notRead.setting(SettingId::Source));
                   }},
        SourceCase{"SourceNonDigitSelectsNothing",
                   {{"Z0S1", "A0?"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.position({SettingId::Source}), -1);
                     EXPECT_TRUE(m.notRead.setting(SettingId::Source));
                   }},
        SourceCase{"LevelsZeroAndTop",
                   {{"Z0L1", "A00"}, {"Z0M1", "A33"}, {"Z0M2", "A10"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.position({SettingId::Level}), 33);
                     EXPECT_EQ(m.position({SettingId::Mic}), 0);
                     EXPECT_EQ(m.position({SettingId::Pgm}), 23);
                   }},
        SourceCase{"LevelsAboveRangeAreNotRead",
                   {{"Z0L1", "A34"}, {"Z0M1", "A99"}, {"Z0M2", "A?1"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.position({SettingId::Level}), 0);
                     EXPECT_EQ(m.position({SettingId::Mic}), 0);
                     EXPECT_EQ(m.position({SettingId::Pgm}), 0);
                     for (SettingId id : {SettingId::Level, SettingId::Mic, SettingId::Pgm}) {
                       EXPECT_TRUE(m.notRead.setting(id));
                     }
                   }},
        SourceCase{"BacklightLimitsTaken",
                   {{"Z0C1", "A05"}, {"R0C1", "A60"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.position({SettingId::Backlight}), 5);
                     EXPECT_EQ(m.position({SettingId::RemoteBacklight}), 60);
                   }},
        SourceCase{"BacklightOutsideLimitsIsNotRead",
                   {{"Z0C1", "A04"}, {"R0C1", "A61"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.position({SettingId::Backlight}), kBacklightInitial);
                     EXPECT_EQ(m.position({SettingId::RemoteBacklight}), kBacklightInitial);
                     EXPECT_TRUE(m.notRead.setting(SettingId::Backlight));
                     EXPECT_TRUE(m.notRead.setting(SettingId::RemoteBacklight));
                   }},
        SourceCase{"SwitchesOnOffAndNotRead",
                   {{"Z0C2", "A00"}, {"Z0C3", "A02"}, {"R0C2", "A01"}},
                   [](const MainWindowModel& m) {
                     EXPECT_FALSE(m.position({SettingId::Ir}));
                     EXPECT_FALSE(m.notRead.setting(SettingId::Ir));
                     EXPECT_FALSE(m.position({SettingId::Paging}));  // '2' is no value: not read
                     EXPECT_TRUE(m.notRead.setting(SettingId::Paging));
                     EXPECT_TRUE(m.position({SettingId::RemoteIr}));
                   }},
        SourceCase{"MuteOnlyForZero",
                   {{"Z0K1", "A0x"}},
                   [](const MainWindowModel& m) { EXPECT_FALSE(m.position({SettingId::Mute})); }},
        SourceCase{"StatusTextOnItsColour",
                   {{"Z0s1", "A21"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.source.status.text, "Standby");
                     EXPECT_EQ(m.source.status.colour, (Rgb{255, 255, 0}));
                   }},
        SourceCase{"UnknownStatusIsEmptyButColoured",
                   {{"Z0s1", "A37"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.source.status.text, "");
                     EXPECT_EQ(m.source.status.colour, (Rgb{255, 0, 0}));
                   }},
        // The colour of the zone selected before is not this zone's.
        SourceCase{"StatusWithoutColourHasNone",
                   {{"Z0s1", "A71"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.source.status.colour, std::nullopt);
                     EXPECT_FALSE(m.notRead.sourceStatus);
                   }},
        SourceCase{"RefusedValuesAreNotRead",
                   {{"Z0L1", "N1"}, {"Z0K1", "N2"}, {"Z0s1", "N1"}},
                   [](const MainWindowModel& m) {
                     EXPECT_EQ(m.position({SettingId::Level}), 0);
                     EXPECT_FALSE(m.position({SettingId::Mute}));
                     EXPECT_TRUE(m.notRead.setting(SettingId::Level));
                     EXPECT_TRUE(m.notRead.setting(SettingId::Mute));
                     EXPECT_EQ(m.source.status.text, "");
                     EXPECT_TRUE(m.notRead.sourceStatus);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StateReadTest, SourceSelectorGrowsToEightEntriesOnce) {
  StateReadFixture f;
  f.addDevice('Z', '0');
  f.addDevice('Z', '1');
  EXPECT_EQ(f.model.source.sourceEntries.size(), 5u);
  f.select(0);
  // Z0 gave none of its labels: its inputs have no names.
  EXPECT_EQ(f.model.source.sourceEntries,
            (std::vector<std::string>{"", "", "", "", "", "External", "Emergency", "Paging"}));
  f.select(1);
  EXPECT_EQ(f.model.source.sourceEntries.size(), 8u);
}

TEST(StateReadTest, AmplifierChannelCountAndFaders) {
  StateReadFixture f;
  f.addDevice('A', '1');
  f.devices.answers = {{"A1L1", "A05"}, {"A1L2", "A34"}, {"A1L3", "N2"}, {"A1L4", "A20"}};
  f.poll.AmpChannelCount = 2;
  test::setPositions(f.model, SettingId::AmpLevel, {9, 9, 9, 9});
  f.select(0);
  EXPECT_EQ(f.devices.take(), (std::vector<std::string>{"<A1.R1,L1-??>", "<A1.R1,L2-??>",
                                                        "<A1.R1,L3-??>", "<A1.R1,L4-??>"}));
  EXPECT_EQ(f.poll.AmpChannelCount, 4);
  // What the amplifier did not give shows nothing of the one before.
  EXPECT_EQ(f.model.positionsOf(SettingId::AmpLevel), (std::vector<int>{5, 0, 0, 20}));
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_EQ(f.model.notRead.setting(SettingId::AmpLevel, c), c == 1 || c == 2) << c;
  }
  EXPECT_EQ(f.model.amplifier.channelAbsent, (std::array<bool, 4>{}));
  EXPECT_EQ(f.model.page, Page::Amplifier);
  EXPECT_EQ(f.model.amplifier.name, "Rack left");
}

TEST(StateReadTest, AmplifierThatAnswersNeitherChannelThreeNorFourHasTwo) {
  StateReadFixture f;
  f.addDevice('A', '2');
  f.devices.answers = {{"A2L1", "A05"}, {"A2L2", "A06"}};
  f.poll.AmpChannelCount = 4;
  f.select(0);
  EXPECT_EQ(f.poll.AmpChannelCount, 2);
}

// What the answers to channels 3 and 4 say about an amplifier's channel
// count: only an answer or a refusal of both tells; silence or a garbled
// answer leaves it unknown, and the channels stay unread.
struct ChannelCountCase {
  const char* name;
  const char* channel3;  // answer as in FakeDevices::answers; empty: silence
  const char* channel4;
  std::optional<int> count;
  std::vector<std::size_t> unreadItems;
};

void PrintTo(const ChannelCountCase& c, std::ostream* os) {
  *os << c.name;
}

class ChannelCountTest : public ::testing::TestWithParam<ChannelCountCase> {};

TEST_P(ChannelCountTest, OnlyAnswersAndRefusalsTell) {
  const ChannelCountCase& c = GetParam();
  StateReadFixture f;
  f.addDevice('A', '1');
  f.devices.answers = {{"A1L1", "A05"}, {"A1L2", "A06"}};
  if (*c.channel3 != '\0') f.devices.answers["A1L3"] = c.channel3;
  if (*c.channel4 != '\0') f.devices.answers["A1L4"] = c.channel4;
  f.model.devices.selectedRow = 0;
  const StateReadResult read =
      ReadDeviceState({f.bus, f.model, f.poll, f.table, f.names, f.states});
  EXPECT_EQ(read.channelCount(), c.count);
  std::vector<std::size_t> unread;
  for (const SettingRef& r : read.unread()) unread.push_back(r.item);
  EXPECT_EQ(unread, c.unreadItems);
  EXPECT_EQ(read.complete(), c.unreadItems.empty());
  // Refused both: channels it does not have, not shown; silence: not read.
  for (std::size_t item = 2; item < 4; ++item) {
    EXPECT_EQ(f.model.amplifier.channelAbsent[item], c.count == 2) << item;
    const bool unreadItem =
        std::find(c.unreadItems.begin(), c.unreadItems.end(), item) != c.unreadItems.end();
    EXPECT_EQ(f.model.notRead.setting(SettingId::AmpLevel, item), unreadItem || c.count == 2)
        << item;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Amplifier, ChannelCountTest,
    ::testing::Values(ChannelCountCase{"both_refused", "N2", "N2", 2, {}},
                      ChannelCountCase{"both_answered", "A07", "A08", 4, {}},
                      ChannelCountCase{"three_refused_four_answered", "N2", "A08", 4, {2}},
                      ChannelCountCase{"three_answered_four_silent", "A07", "", 4, {3}},
                      ChannelCountCase{"both_silent", "", "", std::nullopt, {2, 3}},
                      ChannelCountCase{"three_refused_four_silent", "N2", "", std::nullopt, {2, 3}},
                      ChannelCountCase{
                          "three_silent_four_refused", "", "N2", std::nullopt, {2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StateReadTest, SequencerShowsItsPageAndNameWithoutExchanges) {
  StateReadFixture f;
  f.addDevice('S', '5');
  f.names.store("S5", "Rack power");
  f.select(0);
  EXPECT_TRUE(f.devices.take().empty());
  EXPECT_EQ(f.model.page, Page::PowerSequencer);
  EXPECT_EQ(f.model.sequencer.name, "Rack power");
  // Nothing reads its status: not read, and never "offline" of a device
  // that answered discovery.
  EXPECT_EQ(f.model.sequencer.status.text, "");
  EXPECT_TRUE(f.model.notRead.sequencerStatus);
}

TEST(StateReadTest, NoSelectionOnlyClearsTheFlags) {
  StateReadFixture f;
  f.addDevice('Z', '0');
  f.model.pending.raise({SettingId::Level});
  f.model.pending.raise({SettingId::AmpLevel, 2});
  f.poll.AmpPollCounter = 7;
  f.model.page = Page::Update;
  f.select(-1);
  EXPECT_FALSE(f.model.pending.has({SettingId::Level}));
  EXPECT_FALSE(f.model.pending.has({SettingId::AmpLevel, 2}));
  EXPECT_EQ(f.poll.AmpPollCounter, 7);
  EXPECT_EQ(f.model.page, Page::Update);
  EXPECT_TRUE(f.devices.take().empty());
}

}  // namespace
}  // namespace mlink
