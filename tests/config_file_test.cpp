// Saving and restoring a source controller's configuration file.
#include <gtest/gtest.h>

#include "config/config_file.h"
#include "support/fake_devices.h"
#include "support/model_positions.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::BusFixture;
using test::FakeDevices;
using Frames = std::vector<std::string>;

// Restores key=value files onto a fake bus and checks the frames sent, the positions the model
// then shows and the file the next save writes. These meet in ConfigFixture, built anew for each
// case: a restore fills the working list from the file and the model from its values, and a save
// puts the model's positions into that list before writing it out. kFullFile is the base text,
// which tests use whole, extend with further lines or change in one place.
const std::string kFullFile =
    "Type=Z\r\nSource=6\r\nLevel=13\r\nMic=0\r\nPgm=33\r\nMute=0\r\nLabel1=12\r\nLabel2=24\r\n"
    "Label3=2\r\nLabel4=3\r\nLabel5=32\r\nZ-Backlight=25\r\nZ-IR=0\r\nZ-Page=1\r\n"
    "R-Backlight=60\r\nR-IR=1\r\n";

struct ConfigFixture : BusFixture {
  FakeDevices devices{*this};
  MainWindowModel model;
  KeyValueList working;
  test::TempDir dir;

  ConfigFixture() {
    detectSerialAdapter();
    model.source.sourceEntries = {"Line 1", "Line 2",   "Line 3",    "Line 4",
                                  "Line 5", "External", "Emergency", "Paging"};
  }
  RestoreResult restore(const std::string& content, DeviceAddress target = {'Z', '2'}) {
    test::writeFile(dir / "zone.cfg", content);
    return restoreConfiguration(bus, model, working, target, dir / "zone.cfg");
  }
  // Lines restored earlier are still in the working list, so they are written too. A failed write
  // returns a message, hence EXPECT_FALSE.
  std::string save() {
    setConfigurationKeys(model, working);
    EXPECT_FALSE(writeConfigurationFile(working, dir / "saved.cfg"));
    return test::readFile(dir / "saved.cfg");
  }
};

TEST(ConfigFileTest, SaveIntoAnEmptyListWritesTheSixteenLines) {
  ConfigFixture f;
  f.model.setPosition({SettingId::Source}, 6);
  f.model.setPosition({SettingId::Level}, 13);
  f.model.setPosition({SettingId::Pgm}, 33);
  // Stored the other way round: position 1 gives "Mute=0". Mic, Z-Page and R-IR are not set here
  // and come from the model's initial positions.
  f.model.setPosition({SettingId::Mute}, 1);
  test::setPositions(f.model, SettingId::Label, {12, 24, 2, 3, 32});
  f.model.setPosition({SettingId::Backlight}, 25);
  f.model.setPosition({SettingId::Ir}, 0);
  f.model.setPosition({SettingId::RemoteBacklight}, 60);
  EXPECT_EQ(f.save(), kFullFile);
}

TEST(ConfigFileTest, RestoreShowsAndSendsEveryRowInOrder) {
  ConfigFixture f;
  const RestoreResult r = f.restore(kFullFile);
  EXPECT_EQ(r.status, RestoreStatus::Restored);
  // Fifteen frames for sixteen lines, as Type sends nothing. Level is sent as 33 minus its value,
  // so 13 gives LA-20. The order is the restore's own: Pgm (M1-33) goes before Mic (M2-00), though
  // the file lists Mic first.
  EXPECT_EQ(f.devices.take(),
            (Frames{"<Z2.R2,SA-06>", "<Z2.R2,LA-20>", "<Z2.R2,M1-33>", "<Z2.R2,M2-00>",
                    "<Z2.R2,KA-00>", "<Z2.R2,T1-12>", "<Z2.R2,T2-24>", "<Z2.R2,T3-02>",
                    "<Z2.R2,T4-03>", "<Z2.R2,T5-32>", "<Z2.R2,C1-25>", "<Z2.R2,C2-00>",
                    "<Z2.R2,C3-01>", "<R2.R2,C1-60>", "<R2.R2,C2-01>"}));
  EXPECT_EQ(f.model.position({SettingId::Source}), 6);
  EXPECT_EQ(f.model.position({SettingId::Level}), 13);
  EXPECT_TRUE(f.model.position({SettingId::Mute}));
  EXPECT_EQ(f.model.positionsOf(SettingId::Label), (std::vector<int>{12, 24, 2, 3, 32}));
  EXPECT_FALSE(f.model.position({SettingId::Ir}));
  EXPECT_EQ(f.model.position({SettingId::RemoteBacklight}), 60);
  // Saving what was restored gives the same file back.
  EXPECT_EQ(f.save(), kFullFile);
}

TEST(ConfigFileTest, RestoredOrderAndFurtherLinesSurviveASave) {
  ConfigFixture f;
  // substr(8) cuts off the "Type=Z" line with its CRLF, so the lower-case "type" is the only type
  // line and has to be found regardless of case.
  std::string file = "note=kept\r\nR-IR=0\r\ntype=Z\r\n" + kFullFile.substr(8) + "Level=2\r\n";
  ASSERT_EQ(f.restore(file).status, RestoreStatus::Restored);
  EXPECT_FALSE(f.model.position({SettingId::RemoteIr}));  // the first R-IR counts
  EXPECT_EQ(f.model.position({SettingId::Level}), 13);
  const std::string saved = f.save();
  EXPECT_EQ(saved.substr(0, 30), "note=kept\r\nR-IR=0\r\ntype=Z\r\nSou");
  // A save updates the first occurrence of a key; the later R-IR and Level lines keep their old
  // values.
  EXPECT_NE(saved.find("R-IR=1\r\nLevel=2\r\n"), std::string::npos) << saved;
}

// Unlike the key, the value is case-sensitive. The refusal comes before any frame is sent, but
// after the working list has been filled.
TEST(ConfigFileTest, TypeValueMustBeExactlyZ) {
  for (const std::string type : {"z", "", "A"}) {
    ConfigFixture f;
    const RestoreResult r = f.restore("Type=" + type + "\r\n" + kFullFile.substr(8));
    EXPECT_EQ(r.status, RestoreStatus::NotZoneFile) << type;
    EXPECT_TRUE(r.message.empty());
    EXPECT_TRUE(f.devices.take().empty());
    EXPECT_EQ(f.model.position({SettingId::Level}), 0);
    EXPECT_EQ(f.working.lookup("Label5"), "32");  // the list holds the file all the same
  }
}

TEST(ConfigFileTest, ValuesAsTheControlsTakeThem) {
  struct Case {
    const char* row;  // put before a full file: the first occurrence counts
    bool muteBefore;
    const char* frame;
    std::function<void(const MainWindowModel&)> check;
  };
  // Level is clamped to 0..33 and then inverted: 40 becomes 33 and sends LA-00, -5 becomes 0 and
  // sends LA-33. The mute frame carries the file's number unchanged, while the model shows mute
  // set for 0 and clear for 1 and 2. In the mute rows muteBefore is the opposite of the expected
  // result, so an untouched model fails.
  const Case cases[] = {
      {"Level=40", false, "<Z2.R2,LA-00>",
       [](const auto& m) { EXPECT_EQ(m.position({SettingId::Level}), 33); }},
      {"Level=0", false, "<Z2.R2,LA-33>",
       [](const auto& m) { EXPECT_EQ(m.position({SettingId::Level}), 0); }},
      {"Level=-5", false, "<Z2.R2,LA-33>",
       [](const auto& m) { EXPECT_EQ(m.position({SettingId::Level}), 0); }},
      {"Mute=0", false, "<Z2.R2,KA-00>",
       [](const auto& m) { EXPECT_TRUE(m.position({SettingId::Mute})); }},
      {"Mute=1", true, "<Z2.R2,KA-01>",
       [](const auto& m) { EXPECT_FALSE(m.position({SettingId::Mute})); }},
      {"Mute=2", true, "<Z2.R2,KA-02>",
       [](const auto& m) { EXPECT_FALSE(m.position({SettingId::Mute})); }},
  };
  for (const Case& c : cases) {
    ConfigFixture f;
    f.model.setPosition({SettingId::Mute}, c.muteBefore ? 1 : 0);
    ASSERT_EQ(f.restore(c.row + std::string("\r\n") + kFullFile).status, RestoreStatus::Restored)
        << c.row;
    const Frames sent = f.devices.take();
    EXPECT_NE(std::find(sent.begin(), sent.end(), c.frame), sent.end()) << c.row;
    c.check(f.model);
  }
}

TEST(ConfigFileTest, MissingOrBadValueStopsAtItsRowAfterTheRowsBefore) {
  struct Case {
    std::string replace;  // the Label3 line becomes this
    std::string words;    // what the message must say
  };
  for (const Case& c : {Case{"", "'' is not a valid integer value for Label3"},
                        Case{"Label3=two\r\n", "'two' is not a valid integer value for Label3"},
                        Case{"Label3=33\r\n", "'33' is out of range 0..32 for Label3"}}) {
    ConfigFixture f;
    std::string file = kFullFile;
    const std::size_t at = file.find("Label3=2\r\n");
    // 10 is the length of the Label3 line with its CRLF. With an empty replacement the key is
    // missing, which is reported as the value ''.
    file.replace(at, 10, c.replace);
    const RestoreResult r = f.restore(file);
    EXPECT_EQ(r.status, RestoreStatus::Stopped);
    EXPECT_NE(r.message.find(c.words), std::string::npos) << r.message;
    // Source, Level, Pgm, Mic, Mute, Label1 and Label2 go out before the bad row and are not
    // rolled back: Label2, at index 1, stays at 24.
    EXPECT_EQ(r.rowsSent, 7);
    const Frames sent = f.devices.take();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent.back(), "<Z2.R2,T2-24>");
    EXPECT_EQ(f.model.position({SettingId::Label, 1}), 24);
  }
}

TEST(ConfigFileTest, OutOfRangeSettingsStopTheRestore) {
  for (const std::string bad : {"Source=8", "Z-Backlight=4", "R-Backlight=61", "Z-IR=100"}) {
    ConfigFixture f;
    const RestoreResult r = f.restore(bad + "\r\n" + kFullFile);
    EXPECT_EQ(r.status, RestoreStatus::Stopped) << bad;
    EXPECT_NE(r.message.find(bad.substr(0, bad.find('='))), std::string::npos) << r.message;
  }
}

// Only the digit carries over to the remote: target A7 makes R7 the address of the last two
// frames, at 13 and 14.
TEST(ConfigFileTest, RemoteRowsGoToTheRemoteOfTheTargetIndex) {
  ConfigFixture f;
  ASSERT_EQ(f.restore(kFullFile, {'A', '7'}).status, RestoreStatus::Restored);
  const Frames sent = f.devices.take();
  EXPECT_EQ(sent.front(), "<A7.R7,SA-06>");
  EXPECT_EQ(sent[13], "<R7.R7,C1-60>");
  EXPECT_EQ(sent[14], "<R7.R7,C2-01>");
}

TEST(ConfigFileTest, FilesThatCannotBeReadOrWrittenAreNamed) {
  ConfigFixture f;
  const RestoreResult r =
      restoreConfiguration(f.bus, f.model, f.working, {'Z', '0'}, f.dir / "missing.cfg");
  EXPECT_EQ(r.status, RestoreStatus::CannotRead);
  EXPECT_NE(r.message.find("missing.cfg"), std::string::npos);
  EXPECT_TRUE(f.devices.take().empty());

  // A plain file in the place of a folder makes the write fail whatever the user's rights are.
  test::writeFile(f.dir / "plain", "not a folder");
  setConfigurationKeys(f.model, f.working);
  const auto error = writeConfigurationFile(f.working, f.dir / "plain" / "zone.cfg");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("zone.cfg"), std::string::npos);
}

}  // namespace
}  // namespace mlink
