// What verify lists between a file and the devices as read now.
#include "config/installation_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mlink {
namespace {

// Compares pairs of installations, one as a file holds it and one as the bus gives it, and checks
// the text line made for each difference. Each case runs through compareInstallations and then
// differenceLine, whose tab-separated fields are the kind, the address, the setting, the file's
// value and the bus's value. A value one side lacks leaves its field empty. The helper builds a
// device from an address of at least two characters; its incomplete list names settings that could
// not be read.
InstalledDevice device(std::string address, std::vector<InstalledSetting> settings,
                       std::vector<std::string> incomplete = {}, int channels = 0) {
  InstalledDevice d;
  d.address = {address[0], address[1]};
  d.settings = std::move(settings);
  d.incomplete = std::move(incomplete);
  d.channels = channels;
  return d;
}

// Keeps the order of the comparison, so the expected lists check order as well as content.
std::vector<std::string> lines(const Installation& file, const Installation& bus) {
  std::vector<std::string> out;
  for (const InstallationDifference& d : compareInstallations(file, bus)) {
    out.push_back(differenceLine(d));
  }
  return out;
}

struct DiffCase {
  const char* what;
  Installation file;
  Installation bus;
  std::vector<std::string> expected;
};

TEST(InstallationDiffTest, ListsEveryDifferenceInFileOrder) {
  // Level holds a bar position: 10 prints as 33 - 10 = 23, and 18 in the changed copy prints as
  // 15.
  const InstalledDevice z0 = device("Z0", {{"Source", 3}, {"Level", 10}, {"R-IR", 1}});
  // Amplifier levels print as stored, unlike the zone's Level: 14 against 20 gives "14" and "20".
  const InstalledDevice a1 = device("A1", {{"Level1", 7}, {"Level2", 14}}, {}, 2);
  const InstalledDevice s5 = device("S5", {});
  // Differs from z0 in the name alone, so the names case must give exactly one line.
  InstalledDevice named = z0;
  named.name = "Hall";

  // Argument order decides the result: a device only in the file is missing, one only on the bus
  // is new. A setting the bus side could not read is listed as unread, even when the file lacks it
  // too.
  const std::vector<DiffCase> cases = {
      {"same", {"", {z0, a1, s5}}, {"", {z0, a1, s5}}, {}},
      {"values",
       {"", {z0, a1}},
       {"",
        {device("Z0", {{"Source", 3}, {"Level", 18}, {"R-IR", 0}}),
         device("A1", {{"Level1", 7}, {"Level2", 20}}, {}, 2)}},
       // In the units of "mlink read": the level a bar stands for (33 minus
       // its position), switches as on/off.
       {"changed\tZ0\tLevel\t23\t15", "changed\tZ0\tR-IR\ton\toff", "changed\tA1\tLevel2\t14\t20"}},
      {"labels by name",
       {"", {device("Z0", {{"Label3", 12}})}},
       {"", {device("Z0", {{"Label3", 24}})}},
       {"changed\tZ0\tLabel3\tCD 1\tRadio"}},
      {"missing and new", {"", {z0, a1}}, {"", {s5, a1}}, {"missing\tZ0", "new\tS5"}},
      {"the device did not answer",
       {"", {z0}},
       {"", {device("Z0", {{"Source", 3}, {"Level", 10}}, {"R-IR"})}},
       {"unread\tZ0\tR-IR"}},
      {"unread on both sides",
       {"", {device("Z0", {{"Source", 3}}, {"R-IR"})}},
       {"", {device("Z0", {{"Source", 3}}, {"R-IR"})}},
       {"unread\tZ0\tR-IR"}},
      {"the file lacked a value the device now gives",
       {"", {device("Z0", {{"Source", 3}}, {"R-IR"})}},
       {"", {device("Z0", {{"Source", 3}, {"R-IR", 1}})}},
       {"changed\tZ0\tR-IR\t\ton"}},
      {"names", {"", {named}}, {"", {z0}}, {"changed\tZ0\tname\tHall\t"}},
      {"a four-channel amplifier in place of a two-channel one",
       {"", {a1}},
       {"", {device("A1", {{"Level1", 7}, {"Level2", 14}, {"Level3", 0}, {"Level4", 0}}, {}, 4)}},
       {"changed\tA1\tchannels\t2\t4", "changed\tA1\tLevel3\t\t0", "changed\tA1\tLevel4\t\t0"}},
      {"a two-channel amplifier in place of a four-channel one",
       {"", {device("A1", {{"Level1", 7}, {"Level2", 14}, {"Level3", 1}, {"Level4", 2}}, {}, 4)}},
       {"", {a1}},
       // Channels it does not have are not unread: it has none to read.
       {"changed\tA1\tchannels\t4\t2"}},
  };
  for (const DiffCase& c : cases) EXPECT_EQ(lines(c.file, c.bus), c.expected) << c.what;
}

TEST(InstallationDiffTest, ANameCannotBreakTheLine) {
  InstalledDevice file = device("S5", {});
  file.name = "Rack\tpower\nleft";
  const auto differences = compareInstallations({"", {file}}, {"", {device("S5", {})}});
  ASSERT_EQ(differences.size(), 1u);
  // A name is marked as text, not as a number.
  EXPECT_FALSE(differences[0].numeric);
  // The difference keeps the raw name; escaping happens only when the line is made.
  EXPECT_EQ(differences[0].file, "Rack\tpower\nleft");
  // Tab becomes \x09 and newline \x0A, so the field count holds; the closing tab precedes the
  // bus's empty name.
  EXPECT_EQ(differenceLine(differences[0]), "changed\tS5\tname\tRack\\x09power\\x0Aleft\t");
}

}  // namespace
}  // namespace mlink
