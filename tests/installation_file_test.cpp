// The installation file: what a backup writes, what a reader accepts and what
// it refuses before a restore could send anything.
#include "config/installation_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace mlink {
namespace {

using Json = nlohmann::ordered_json;

// A zone with a valid value for each key: the setting's minimum plus the key's item number.
// Label5, with minimum 0 and item 4, gets 4, so the five labels differ and a mix-up between them
// would show. Type is not among these settings.
InstalledDevice zone() {
  InstalledDevice d;
  d.address = {'Z', '0'};
  d.row = "Source Control Z-A";
  d.name = "Hall";
  for (const InstallationKey& k : installationKeys(DeviceType::SourceController)) {
    d.settings.push_back({k.key, k.setting->min + static_cast<int>(k.item)});
  }
  return d;
}

// An amplifier whose channels count from 1 and hold 7 times their number: 7, 14, 21 and 28 for
// four channels. Different values make a swapped channel visible.
InstalledDevice amplifier(int channels) {
  InstalledDevice d;
  d.address = {'A', '1'};
  d.row = "Amplifier A1";
  d.name = "Amp rack left";
  d.channels = channels;
  for (int c = 1; c <= channels; ++c) d.settings.push_back({"Level" + std::to_string(c), 7 * c});
  return d;
}

// The tests rely on this order: devices[0] is the zone, devices[1] the amplifier with four
// channels, devices[2] a sequencer with neither name nor settings.
Installation sample() {
  Installation i;
  i.saved = "2026-12-16T10:00:00Z";
  i.devices = {zone(), amplifier(4)};
  InstalledDevice seq;
  seq.address = {'S', '5'};
  seq.row = "Sequencer S5";
  i.devices.push_back(seq);
  return i;
}

// Fifteen keys in a fixed order, without Type, which the writer adds itself. An amplifier has one
// Level key for each channel asked for, and a sequencer has none.
TEST(InstallationKeysTest, AZonesKeysAreThoseOfItsConfigurationFileInItsOrder) {
  std::vector<std::string> keys;
  for (const InstallationKey& k : installationKeys(DeviceType::SourceController))
    keys.push_back(k.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Source", "Level", "Mic", "Pgm", "Mute", "Label1",
                                            "Label2", "Label3", "Label4", "Label5", "Z-Backlight",
                                            "Z-IR", "Z-Page", "R-Backlight", "R-IR"}));
  EXPECT_EQ(installationKeys(DeviceType::Amplifier, 2).size(), 2u);
  EXPECT_EQ(installationKeys(DeviceType::Amplifier, 4).back().key, "Level4");
  EXPECT_TRUE(installationKeys(DeviceType::PowerSequencer).empty());
}

TEST(InstallationFileTest, WritesTheDocumentInTheOrderOfItsKeys) {
  // Parsed into an ordered_json, which keeps the keys as they stand in the text; a plain json
  // object would sort them and hide a wrong order.
  const Json doc = Json::parse(installationText(sample()));
  EXPECT_EQ(doc["format"], "morvaline-link-installation");
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["saved"], "2026-12-16T10:00:00Z");
  const Json& z = doc["devices"][0];
  EXPECT_EQ(z["address"], "Z0");
  EXPECT_EQ(z["row"], "Source Control Z-A");
  EXPECT_EQ(z["name"], "Hall");
  // Neither field is written for a zone with nothing missing: "channels" belongs to amplifiers,
  // and "incomplete" appears when there is something to name.
  EXPECT_FALSE(z.contains("channels"));
  EXPECT_FALSE(z.contains("incomplete"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : z["settings"].items()) keys.push_back(key);
  // The zone's 15 settings and "Type", which comes first.
  ASSERT_EQ(keys.size(), 16u);
  EXPECT_EQ(keys.front(), "Type");
  EXPECT_EQ(z["settings"]["Type"], "Z");
  EXPECT_EQ(keys[1], "Source");
  EXPECT_EQ(keys.back(), "R-IR");

  const Json& a = doc["devices"][1];
  EXPECT_EQ(a["channels"], 4);
  EXPECT_EQ(a["settings"], Json::parse(R"({"Level1":7,"Level2":14,"Level3":21,"Level4":28})"));
  // A device without settings still gets an empty object. Leaving the field out would make the
  // file unreadable, since the reader refuses a device whose "settings" is missing.
  EXPECT_EQ(doc["devices"][2]["settings"], Json::object());
}

TEST(InstallationFileTest, ReadsBackWhatItWrote) {
  Installation written = sample();
  // Two channels give Level1 and Level2. pop_back() then drops Level2, so the amplifier is written
  // as a backup that lacks one value: the name stands in "incomplete" and not in "settings".
  written.devices[1] = amplifier(2);
  written.devices[1].incomplete = {"Level2"};
  written.devices[1].settings.pop_back();
  const InstallationRead read = parseInstallation(installationText(written));
  ASSERT_TRUE(read.installation) << read.problem;
  const Installation& i = *read.installation;
  EXPECT_EQ(i.saved, written.saved);
  ASSERT_EQ(i.devices.size(), 3u);
  for (std::size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(i.devices[n].address, written.devices[n].address);
    EXPECT_EQ(i.devices[n].row, written.devices[n].row);
    EXPECT_EQ(i.devices[n].name, written.devices[n].name);
    EXPECT_EQ(i.devices[n].channels, written.devices[n].channels);
    EXPECT_EQ(i.devices[n].settings, written.devices[n].settings);
    EXPECT_EQ(i.devices[n].incomplete, written.devices[n].incomplete);
  }
}

TEST(InstallationFileTest, KeepsFieldsItDoesNotKnowAndIgnoresThem) {
  // Unknown fields are put at each level: in the document, in a device and among a device's
  // settings.
  Json doc = Json::parse(installationText(sample()));
  doc["site"] = "Town hall";
  doc["devices"][0]["serial"] = "Z-1234";
  doc["devices"][0]["settings"]["Eq-Bass"] = 4;
  doc["devices"][2]["channels"] = 9;  // not a sequencer's field: kept as it is
  const InstallationRead read = parseInstallation(doc.dump());
  ASSERT_TRUE(read.installation) << read.problem;
  // Still the 15 known settings: neither Eq-Bass nor Type is counted, and find() does not see
  // Eq-Bass, so code that goes through the settings does not meet a key it cannot handle.
  EXPECT_EQ(read.installation->devices[0].settings.size(), 15u);
  EXPECT_FALSE(read.installation->devices[0].find("Eq-Bass"));
  // An amplifier would be refused for 9 channels. For a sequencer the number is not checked and
  // the field stays 0, though the file's own value is written back below.
  EXPECT_EQ(read.installation->devices[2].channels, 0);

  const Json again = Json::parse(installationText(*read.installation));
  EXPECT_EQ(again["site"], "Town hall");
  EXPECT_EQ(again["devices"][0]["serial"], "Z-1234");
  EXPECT_EQ(again["devices"][0]["settings"]["Eq-Bass"], 4);
  EXPECT_EQ(again["devices"][2]["channels"], 9);
}

// One refused text. "what" names the case when an expectation fails, and "problem" need only occur
// somewhere in the message, so a case can leave out the path in front of it.
struct Refusal {
  const char* what;
  std::string text;
  const char* problem;  // a part of the message
};

// Puts the text between the brackets of the device list as it is, so two objects with a comma
// between them make two devices, as the case "twice" needs.
std::string withDevice(const std::string& device) {
  return R"({"format":"morvaline-link-installation","version":1,"devices":[)" + device + "]}";
}

TEST(InstallationFileTest, RefusesWhatARestoreCouldNotUse) {
  const std::string good = installationText(sample());
  // Positions count from 1: in the corrupt text the first comma is at column 41 and the second,
  // where a key should start, at 42. The huge version is the largest unsigned 64-bit number; it
  // must be reported as newer and not wrap round to -1. The range cases sit just outside a limit,
  // such as 34 for 0..33 and 4 for 5..60.
  const std::vector<Refusal> cases = {
      {"corrupt", "{\"format\": \"morvaline-link-installation\",, }",
       "not valid JSON (line 1, column 42)"},
      {"truncated", good.substr(0, good.size() / 2), "ends before the document does"},
      {"empty", "", "ends before the document does"},
      {"not an object", "[1, 2]", "not an installation file"},
      {"other format", R"({"format":"switch-config","version":1,"devices":[]})",
       "not an installation file (\"format\" is not \"morvaline-link-installation\")"},
      {"no format", R"({"version":1,"devices":[]})", "not an installation file"},
      {"later version", R"({"format":"morvaline-link-installation","version":2,"devices":[]})",
       "version 2 is newer than this program reads (1)"},
      {"huge version",
       R"({"format":"morvaline-link-installation","version":18446744073709551615,"devices":[]})",
       "is newer than this program reads"},
      {"version 0", R"({"format":"morvaline-link-installation","version":0,"devices":[]})",
       "\"version\" must be a whole number from 1"},
      {"version as text", R"({"format":"morvaline-link-installation","version":"1","devices":[]})",
       "\"version\" must be a whole number from 1"},
      {"no devices", R"({"format":"morvaline-link-installation","version":1})",
       "devices: must be a list"},
      {"address", withDevice(R"({"address":"Z9","settings":{}})"),
       "devices[0].address: \"Z9\" is not a device address"},
      {"remote address", withDevice(R"({"address":"R0","settings":{}})"),
       "is not a device address"},
      {"twice", withDevice(R"({"address":"S1","settings":{}},{"address":"S1","settings":{}})"),
       "devices[1].address: S1 is listed twice"},
      {"name", withDevice(R"({"address":"S1","name":7,"settings":{}})"),
       "devices[0].name: must be a text"},
      {"no settings", withDevice(R"({"address":"S1"})"), "devices[0].settings: is missing"},
      {"level", withDevice(R"({"address":"Z1","settings":{"Level":34}})"),
       "devices[0].settings.Level: 34 is out of range 0..33"},
      {"backlight", withDevice(R"({"address":"Z1","settings":{"R-Backlight":4}})"),
       "settings.R-Backlight: 4 is out of range 5..60"},
      {"label", withDevice(R"({"address":"Z1","settings":{"Label5":33}})"),
       "33 is out of range 0..32"},
      {"negative", withDevice(R"({"address":"Z1","settings":{"Source":-1}})"),
       "-1 is out of range 0..7"},
      {"fraction", withDevice(R"({"address":"Z1","settings":{"Mic":3.5}})"),
       "settings.Mic: must be a whole number"},
      {"text value", withDevice(R"({"address":"Z1","settings":{"Mute":"0"}})"),
       "settings.Mute: must be a whole number"},
      {"type", withDevice(R"({"address":"Z1","settings":{"Type":"A"}})"),
       "settings.Type: must be \"Z\""},
      {"channels", withDevice(R"({"address":"A1","channels":3,"settings":{}})"),
       "devices[0].channels: must be 2 or 4"},
      {"no channels", withDevice(R"({"address":"A1","settings":{}})"), "channels: is missing"},
      {"third channel", withDevice(R"({"address":"A1","channels":2,"settings":{"Level3":5}})"),
       "settings.Level3: the amplifier has 2 channels"},
      {"incomplete", withDevice(R"({"address":"A1","channels":2,"settings":{},"incomplete":[1]})"),
       "incomplete: must be a list of setting names"},
  };
  for (const Refusal& c : cases) {
    const InstallationRead read = parseInstallation(c.text);
    // Both halves matter: no installation is returned, so a restore has nothing to work from, and
    // the message says what is wrong.
    EXPECT_FALSE(read.installation) << c.what;
    EXPECT_NE(read.problem.find(c.problem), std::string::npos) << c.what << ": " << read.problem;
  }
}

// Input that once crashed or stalled the reader: each is refused with the
// place where it goes wrong, and nothing escapes the reader.
TEST(InstallationFileTest, RefusesHostileInputWithItsPlace) {
  // 52 characters ending in a comma, so a case adds its own fields and the closing brace.
  const std::string head = R"({"format":"morvaline-link-installation","version":1,)";
  // As many opening brackets as closing ones, so the text is well formed and depth is the one
  // thing wrong with it.
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  const std::vector<Refusal> cases = {
      {"a number beyond a double", withDevice(R"({"address":"Z1","settings":{"Level":1e400}})"),
       "the number 1e400 is too large (line 1, column 100)"},
      {"a huge negative number", head + "\n\"devices\": [],\n\"x\": -1e999}",
       "the number -1e999 is too large (line 3, column 6)"},
      {"a huge version", R"({"format":"morvaline-link-installation","version":1e400,"devices":[]})",
       "the number 1e400 is too large (line 1, column 51)"},
      {"unknown field nested 60,000 deep", head + "\"devices\":[],\"x\":" + nested(60000) + "}",
       "nested deeper than 64 levels (line 1, column 133)"},
      {"settings nested deeply",
       withDevice(R"({"address":"Z1","settings":{"Eq":)" + nested(100) + "}}"),
       "nested deeper than 64 levels"},
  };
  for (const Refusal& c : cases) {
    const InstallationRead read = parseInstallation(c.text);
    EXPECT_FALSE(read.installation) << c.what;
    EXPECT_NE(read.problem.find(c.problem), std::string::npos) << c.what << ": " << read.problem;
  }
  // Nesting up to the limit is a document like any other, kept as it came.
  const InstallationRead deep =
      parseInstallation(head + "\"devices\":[],\"x\":" + nested(63) + "}");
  // 63 arrays inside the document's own object make exactly 64 levels, the deepest that is
  // accepted.
  ASSERT_TRUE(deep.installation) << deep.problem;
  EXPECT_EQ(Json::parse(installationText(*deep.installation))["x"], Json::parse(nested(63)));
}

// Many fields a later program might write: all kept, in their order, and a
// key given twice keeps its last value in its first place, as before.
TEST(InstallationFileTest, KeepsManyUnknownFieldsInTheirOrder) {
  // The closing brace is left off so that the loop can append fields; the repeated k7 brings it.
  std::string text = R"({"format":"morvaline-link-installation","version":1,"devices":[])";
  constexpr int kFields = 20000;
  // Counts down from k20000 to k1, so neither sorting by name nor by number would give the order
  // expected below.
  for (int i = kFields; i > 0; --i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  text += R"(,"k7":"again"})";
  const InstallationRead read = parseInstallation(text);
  ASSERT_TRUE(read.installation) << read.problem;
  const Json& other = read.installation->otherFields;
  // 20000 and not 20001, because the second k7 replaces the first. The fields the reader knows,
  // such as "devices", are not among these.
  ASSERT_EQ(other.size(), static_cast<std::size_t>(kFields));
  EXPECT_EQ(other.begin().key(), "k" + std::to_string(kFields));
  EXPECT_EQ(other["k7"], "again");
  // Field kN stands at position 20000 - N, so k7 is still at 19993 although its value came last.
  EXPECT_EQ(std::next(other.begin(), kFields - 7).key(), "k7");
  const Json again = Json::parse(installationText(*read.installation));
  // The four others are "format", "version", "saved" and "devices"; "saved" is written even though
  // this text had none.
  EXPECT_EQ(again.size(), 4u + kFields);
}

TEST(InstallationFileTest, AProblemNamesTheFile) {
  test::TempDir dir;
  const auto path = dir / "site.json";
  test::writeFile(path, R"({"format":"morvaline-link-installation","version":3,"devices":[]})");
  const InstallationRead read = readInstallationFile(path);
  EXPECT_FALSE(read.installation);
  // rfind() from position 0 tests for a prefix: the path must open the message, ahead of the same
  // words parseInstallation() gives.
  EXPECT_EQ(read.problem.rfind(path.string() + ": version 3 is newer", 0), 0u) << read.problem;

  const InstallationRead missing = readInstallationFile(dir / "none.json");
  EXPECT_EQ(missing.problem, (dir / "none.json").string() + ": no such file");

  // What is not a file is refused at once; a FIFO is not waited on.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  // The link is followed, so the message speaks of the device it leads to and not of a link.
  std::filesystem::create_symlink("/dev/null", dir / "null.json");
  std::filesystem::create_directory(dir / "folder.json");
  const std::vector<std::pair<std::string, std::string>> special = {
      {"fifo.json", "is a FIFO, not a regular file"},
      {"null.json", "is a device, not a regular file"},
      {"folder.json", "is a folder"},
  };
  for (const auto& [name, why] : special) {
    // The whole message is compared here, so no parse error may stand in for the real reason.
    // Opening a FIFO for reading would normally block until a writer came, and the test would
    // hang.
    EXPECT_EQ(readInstallationFile(dir / name).problem, (dir / name).string() + ": " + why);
  }
}

TEST(InstallationFileTest, WritingReplacesTheOldFileWhole) {
  test::TempDir dir;
  const auto path = dir / "site.json";
  test::writeFile(path, "old");
  // The result is an optional error message: empty means that the file was written.
  ASSERT_FALSE(writeInstallationFile(sample(), path));
  EXPECT_EQ(test::readFile(path), installationText(sample()));
  // Counts what the folder holds after the write, where a forgotten working file would show up as
  // a second entry.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);  // no temporary left behind

  // The missing folder is not created. The error names it, and it is checked for presence before
  // it is dereferenced.
  const auto error = writeInstallationFile(sample(), dir / "no-such-folder" / "site.json");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("no-such-folder"), std::string::npos) << *error;
}

TEST(InstallationFileTest, AZoneEntryIsAConfigurationFilesList) {
  const KeyValueList list = configurationOf(zone());
  // "Type=Z" and the 15 settings in the order of their keys, one key=value line each. That puts
  // Source at 1, Label1 at 6, Label5 at 10 and Z-Backlight at 11, with the values zone() gave
  // them; Z-Backlight is at its minimum of 5.
  ASSERT_EQ(list.lines().size(), 16u);
  EXPECT_EQ(list.lines()[0], "Type=Z");
  EXPECT_EQ(list.lines()[1], "Source=0");
  EXPECT_EQ(list.lines()[6], "Label1=0");
  EXPECT_EQ(list.lines()[10], "Label5=4");
  EXPECT_EQ(list.lines()[11], "Z-Backlight=5");
}

TEST(InstallationFileTest, TimestampIsUtc) {
  // A sys_days time counts in UTC, so the expected text is the same whatever time zone the test
  // runs in.
  const auto t = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{10};
  EXPECT_EQ(utcTimestamp(t), "2026-12-16T10:00:00Z");
}

}  // namespace
}  // namespace mlink
