// The real serial code over a pseudo-terminal to mlink-sim on a busy and on a
// slow bus: what mlink lists, prints, sets and stores is what mlink-sim's
// devices hold, as its truth file (--truth, written on SIGUSR1 and at exit)
// says.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "config/installation_file.h"
#include "support/bus_truth.h"
#include "support/cli_runner.h"
#include "support/mlink_sim_process.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sim::InterfaceType;

struct PtyCase {
  const char* scenario;
  InterfaceType kind;
  std::set<std::string> answering;
};

void PrintTo(const PtyCase& c, std::ostream* os) {
  *os << c.scenario << (c.kind == InterfaceType::Direct ? " direct" : " packet");
}

class PtyTruthTest : public ::testing::TestWithParam<PtyCase> {};

TEST_P(PtyTruthTest, DiscoverReadBackupAndVerifyShowOnlyTheDevicesOwnValues) {
  const PtyCase& c = GetParam();
  test::TempDir dir;
  test::writeStateTexts(dir.path());
  const fs::path truthFile = dir / "truth.json";
  std::optional<test::MlinkSimProcess> sim;
  sim.emplace(test::scenarioFileOn(c.scenario, c.kind, dir.path()).string(), std::string(),
              std::vector<std::string>{"--truth", truthFile.string()});
  ASSERT_FALSE(sim->path().empty()) << "mlink-sim did not start";
  const std::string port = sim->path();
  const auto truthNow = [&] {
    fs::remove(truthFile);
    sim->signal(SIGUSR1);
    return test::awaitTruthFile(truthFile);
  };

  const test::CliOutcome discover = test::runCli(dir, {"--port", port, "--json", "discover"});
  ASSERT_EQ(discover.status, 0) << discover.err;
  std::set<std::string> found;
  const json listed = json::parse(discover.out);
  for (const json& d : listed["devices"]) found.insert(d["address"].get<std::string>());
  EXPECT_EQ(found, c.answering) << discover.out;

  const test::CliOutcome read = test::runCli(dir, {"--port", port, "--json", "read", "Z0"});
  const std::optional<json> truth = truthNow();
  ASSERT_TRUE(truth);
  const json doc = json::parse(read.out);
  for (const auto& [key, value] : doc["values"].items()) {
    const std::optional<std::string> expected = test::trueText((*truth)["Z0"], 'Z', key);
    if (value.is_null() || !expected) continue;
    EXPECT_EQ(value.get<std::string>(), *expected) << key;
  }
  EXPECT_EQ(read.status, doc["unread"].empty() ? 0 : 1) << read.err;

  // A change goes out and reaches the device, acknowledged or not (the
  // zone's remote may talk to it meanwhile; then the acknowledgement is
  // unclear and the set says so).
  const test::CliOutcome set = test::runCli(dir, {"--port", port, "set", "Z2", "pgm", "20"});
  const std::optional<json> changed = truthNow();
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)["Z2"]["pgm"], 20);
  if (set.status != 0) {
    EXPECT_NE(set.err.find("did not acknowledge"), std::string::npos) << set.err;
  }

  // The poll cycle: the last value it printed of each setting is the zone's.
  const test::CliOutcome watch =
      test::runCli(dir, {"--port", port, "--json", "watch", "Z2", "--seconds", "2"});
  const std::optional<json> watched = truthNow();
  ASSERT_TRUE(watched);
  const json panel = json::parse(watch.out);
  std::map<std::string, std::string> last;
  for (const auto& [key, value] : panel["values"].items()) {
    if (!value.is_null()) last[key] = value.get<std::string>();
  }
  for (const json& change : panel["changes"]) {
    last[change["key"].get<std::string>()] = change["value"];
  }
  for (const auto& [key, value] : last) {
    const std::optional<std::string> expected = test::trueText((*watched)["Z2"], 'Z', key);
    if (expected && key != "status") {
      EXPECT_EQ(value, *expected) << key;
    }
  }

  // A value that stayed unread leaves only a partial backup, under a name of
  // its own: what it holds is checked all the same.
  const std::string whole = (dir / "site.json").string();
  const test::CliOutcome backup = test::runCli(dir, {"--port", port, "backup", "--partial", whole});
  const std::optional<json> after = truthNow();
  ASSERT_TRUE(after);
  const std::string file = fs::exists(whole) ? whole : (dir / "site.partial.json").string();
  const InstallationRead stored = readInstallationFile(file);
  ASSERT_TRUE(stored.installation) << backup.err;
  EXPECT_EQ(backup.status, file == whole ? 0 : 1) << backup.err;
  EXPECT_EQ(stored.installation->partial, file != whole);
  std::set<std::string> devices;
  for (const InstalledDevice& d : stored.installation->devices) {
    devices.insert(d.address.key());
    for (const InstallationKey& k : installationKeys(d.address.type, d.channels)) {
      if (const InstalledSetting* s = d.find(k.key)) {
        EXPECT_EQ(test::deviceValueOfFileValue(*k.setting, s->value),
                  test::trueValue((*after)[d.address.key()], *k.setting, k.item))
            << d.address.key() << " " << k.key;
      }
    }
  }
  EXPECT_EQ(devices, c.answering);

  const test::CliOutcome verify = test::runCli(dir, {"--port", port, "--json", "verify", file});
  const json differences = json::parse(verify.out)["differences"];
  for (const json& d : differences) {
    EXPECT_TRUE(d["kind"] == "unread" || (d["kind"] == "changed" && d["file"].is_null()))
        << d.dump();
  }

  // At its end, mlink-sim writes the truth once more.
  fs::remove(truthFile);
  sim.reset();
  EXPECT_TRUE(fs::exists(truthFile));
}

INSTANTIATE_TEST_SUITE_P(
    BusyAndSlow, PtyTruthTest,
    ::testing::Values(PtyCase{"busy.json", InterfaceType::Direct, {"Z0", "Z2", "A1", "A3", "S5"}},
                      PtyCase{"slow.json", InterfaceType::Packet, {"Z0", "Z2", "A1", "A3", "S5"}}),
    [](const auto& info) {
      return std::string(info.param.scenario == std::string("busy.json") ? "BusyDirect"
                                                                         : "SlowPacket");
    });

}  // namespace
}  // namespace mlink
