#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bus/bus_frame.h"
#include "bus/settings_table.h"

namespace mlink {
namespace {

TEST(SettingsTableTest, PositionsAndDeviceValuesMeetOnlyThroughTheControlMap) {
  struct Case {
    SettingId id;
    int position;
    int deviceValue;
  };
  for (const Case& c : {
           Case{SettingId::Level, 0, 33},  // the bar's top is the loudest
           Case{SettingId::Level, 13, 20},
           Case{SettingId::Mic, 33, 0},
           Case{SettingId::Mute, 1, 0},  // a checked mute box sends 0
           Case{SettingId::Mute, 0, 1},
           Case{SettingId::Ir, 1, 1},
           Case{SettingId::RemoteIr, 0, 0},
           Case{SettingId::AmpLevel, 7, 7},  // faders send their position unchanged
           Case{SettingId::Backlight, 47, 47},
       }) {
    const Setting& s = setting(c.id);
    EXPECT_EQ(deviceValueOf(s, c.position), c.deviceValue) << s.cliName << ' ' << c.position;
    EXPECT_EQ(positionOf(s, c.deviceValue), c.position) << s.cliName << ' ' << c.deviceValue;
  }
}

TEST(SettingsTableTest, AnswersOutsideTheRangeOrGarbledAreNotTaken) {
  struct Case {
    SettingId id;
    const char* answer;  // tens and ones
    std::optional<int> value;
  };
  for (const Case& c : {
           Case{SettingId::Level, "33", 33},
           Case{SettingId::Level, "34", std::nullopt},
           Case{SettingId::Level, "1?", std::nullopt},
           Case{SettingId::Source, "?7", 7},
           Case{SettingId::Source, "08", std::nullopt},
           Case{SettingId::Backlight, "04", std::nullopt},
           Case{SettingId::Backlight, "60", 60},
           Case{SettingId::Label, "32", 32},
           Case{SettingId::Label, "33", std::nullopt},
           Case{SettingId::Ir, "x1", 1},
           Case{SettingId::Ir, "02", std::nullopt},
           // Mute takes any answer: only the digit 0 means muted.
           Case{SettingId::Mute, "00", 0},
           Case{SettingId::Mute, "0x", 100},
       }) {
    EXPECT_EQ(answeredValue(setting(c.id), c.answer[0], c.answer[1]), c.value)
        << setting(c.id).cliName << ' ' << c.answer;
  }
}

TEST(SettingsTableTest, NamesAndFilePlacesAreUnique) {
  std::set<std::string> cliNames;
  std::set<int> fileOrders;
  std::set<std::string> zoneKeys;
  for (const Setting& s : settingsTable()) {
    EXPECT_TRUE(cliNames.insert(std::string(s.cliName)).second) << s.cliName;
    EXPECT_EQ(findSetting(s.cliName), &s);
    if (s.fileOrder >= 0) {
      EXPECT_TRUE(fileOrders.insert(s.fileOrder).second) << s.cliName;
    }
    for (std::size_t item = 0; item < s.items() && s.deviceType == DeviceType::SourceController;
         ++item) {
      EXPECT_TRUE(zoneKeys.insert(s.keyOf(item)).second) << s.keyOf(item);
    }
  }
  EXPECT_EQ(zoneKeys.size(), 15u);  // a configuration file holds these after "Type"
  EXPECT_EQ(setting(SettingId::Label).keyOf(2), "Label3");
  EXPECT_EQ(setting(SettingId::AmpLevel).keyOf(3), "Level4");
  EXPECT_EQ(setting(SettingId::AmpLevel).cliNameOf(0), "amp-level-1");
  EXPECT_EQ(setting(SettingId::Label).cliNameOf(2), "label3");
  EXPECT_EQ(findSetting("volume"), nullptr);
}

// The poll cycle sends the first waiting change in this order: the source,
// the dialog's labels and configuration, then the bars and the mute box.
TEST(SettingsTableTest, SendOrderIsOnePlacePerSettingOfADevice) {
  std::set<std::pair<DeviceType, int>> places;
  for (const Setting& s : settingsTable()) {
    EXPECT_TRUE(places.insert({s.deviceType, s.sendOrder}).second) << s.cliName;
  }
  std::vector<SettingId> zone;
  for (int order = 0; order <= 10; ++order) {
    for (const Setting& s : settingsTable()) {
      if (s.deviceType == DeviceType::SourceController && s.sendOrder == order)
        zone.push_back(s.id);
    }
  }
  using enum SettingId;
  EXPECT_EQ(zone, (std::vector<SettingId>{Source, Label, Backlight, Ir, Paging, RemoteBacklight,
                                          RemoteIr, Level, Mute, Mic, Pgm}));
}

TEST(BusFrameTest, RequestAndAnswerFields) {
  const BusFrame request = BusFrame::request('Z', '3', 'L', 'A', 7);
  EXPECT_EQ(request.text(), "<Z3.R3,LA-07>");
  EXPECT_EQ(BusFrame::request('A', '1', 't', '2', kQueryValue).text(), "<A1.R1,t2-??>");
  EXPECT_EQ(request.type(), 'Z');
  EXPECT_EQ(request.index(), '3');
  EXPECT_EQ(request.channel(), 'A');

  const std::string wire = "<R3.Z3,AL-21>";
  const BusFrame answer =
      BusFrame::fromBytes(std::span(reinterpret_cast<const std::uint8_t*>(wire.data()), 13));
  EXPECT_EQ(answer.answeringIndex(), '3');
  EXPECT_TRUE(answer.acknowledged());
  EXPECT_EQ(answer.value(), 21);
  EXPECT_EQ(answer.digit(), 1);

  // A short answer keeps the fill where nothing came.
  const std::string cut = "<R3.Z";
  const BusFrame partial =
      BusFrame::fromBytes(std::span(reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size()));
  EXPECT_EQ(partial.answeringIndex(), '$');
  EXPECT_EQ(partial.value(), 100);
}

}  // namespace
}  // namespace mlink
