// Scenario files: the shipped ones load, and a bad one is refused with one
// error that names the file and the field.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim/default_scenario.h"
#include "sim/scenario.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace mlink::sim {
namespace {

// Walks the folder instead of listing names, so a scenario added to data/sim is checked here
// without touching the test. The demo exists twice, as demo.json and as text built into the
// program, and both copies have to change together.
TEST(SimScenarioTest, ShippedScenariosLoadAndTheDemoIsTheBuiltInBus) {
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(mlink::test::sourceDir() + "/data/sim")) {
    // Other files in the folder are neither loaded nor counted.
    if (entry.path().extension() != ".json") continue;
    ++files;
    std::string error;
    EXPECT_TRUE(loadScenarioFile(entry.path().string(), error)) << error;
  }
  // A folder without scenarios would pass the loop with nothing checked; the count demands at
  // least two files.
  EXPECT_GT(files, 1);
  // Compared as text, not as parsed scenarios: even a changed space or line end in one copy fails.
  EXPECT_EQ(test::readFile(mlink::test::sourceDir() + "/data/sim/demo.json"),
            std::string(defaultScenarioText()));
  const Scenario& demo = defaultScenario();
  EXPECT_EQ(demo.interface.type, InterfaceType::Packet);
  EXPECT_EQ(demo.devices.size(), 5u);
}

TEST(SimScenarioTest, DefaultsFillWhatAFileLeavesOut) {
  std::string error;
  // Only devices are given, so every other value checked below comes from the parser.
  const auto s = parseScenario(
      R"({"devices": [{"address": "Z3"}, {"address": "A4", "channels": 2}]})", "t.json", error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->interface.type, InterfaceType::Packet);
  EXPECT_EQ(s->interface.mark, 'A');
  // This loader belongs to the interface itself and is there without being asked for. The one for
  // a device, s->loader, stays empty unless the file has a "loader" object.
  EXPECT_EQ(s->interface.loader.productId, 27);
  // Has to stop the test on failure, since both elements are indexed below.
  ASSERT_EQ(s->devices.size(), 2u);
  // The address letter picks the kind of settings: Z gives a source controller, A an amplifier.
  // std::get throws on any other kind, so these lines check that choice too.
  const auto& z = std::get<SourceControllerConfig>(s->devices[0].settings);
  EXPECT_EQ(z.status, "00");
  EXPECT_TRUE(z.remote);
  EXPECT_EQ(std::get<AmplifierConfig>(s->devices[1].settings).channels, 2);
  EXPECT_FALSE(s->loader);
}

// Each message is compared whole, so rewording an error in the parser means changing it here. No
// file is read: "bad.json" is just the name handed to the parser to put in front of the message.
TEST(SimScenarioTest, BadScenarioNamesTheFileAndTheField) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Numeric cases sit just past their limits, such as level 34 and -1 for 0..33. The loader
  // without a productId also names a device that is not on the bus, so it fixes the order as well:
  // the missing productId is reported first. In the last case the column counts from 1 and points
  // at the brace after the stray comma: four spaces, then 17 characters up to the comma, so the
  // brace is column 22.
  const Case cases[] = {
      {R"({"devices": [{"address": "Z0"}, {"address": "A1", "channels": 3}]})",
       "bad.json: devices[1].channels: must be 2 or 4"},
      {R"({"devices": [{"address": "Z9"}]})",
       "bad.json: devices[0].address: \"Z9\" is not a type letter and an index 0..8"},
      {R"({"devices": [{"address": "R0"}]})",
       "bad.json: devices[0].address: a wall remote belongs to its source controller: give it as "
       "\"remote\" of Z0"},
      {R"({"devices": [{"address": "Z0"}, {"address": "Z0"}]})",
       "bad.json: devices[1].address: Z0 is on the bus twice"},
      {R"({"devices": [{"address": "Z0", "levle": 3}]})",
       "bad.json: devices[0].levle: unknown field"},
      {R"({"devices": [{"address": "Z0", "level": 34}]})",
       "bad.json: devices[0].level: must be from 0 to 33 (is 34)"},
      {R"({"devices": [{"address": "Z0", "level": -1}]})",
       "bad.json: devices[0].level: must be from 0 to 33 (is -1)"},
      {R"({"devices": [{"address": "A1", "channels": 2, "levels": [1, 2, 3, 4]}]})",
       "bad.json: devices[0].levels: must be a list of 2 numbers"},
      {R"({"devices": [{"address": "S5", "status": "0>"}]})",
       "bad.json: devices[0].status: must be two characters, such as \"00\" (no < or >)"},
      {R"({"interface": {"kind": "usb"}})",
       "bad.json: interface.kind: must be \"packet\" or \"direct\""},
      {R"({"interface": {"serial": "10 32 54"}})", "bad.json: interface.serial: must hold 5 bytes"},
      {R"({"interface": {"serial": "10 3G 54 76 01"}})",
       "bad.json: interface.serial: \"3G\" is not a hexadecimal byte (write bytes as \"7E 0A "
       "00\")"},
      {R"({"reports": [{"atMs": 5, "frames": ["<Z0.R0,LA-12>", "<Z0.R0,LA-1>"]}]})",
       "bad.json: reports[0].frames: \"<Z0.R0,LA-1>\" is not a bus frame of 13 characters such as "
       "\"<Z0.R0,LA-12>\""},
      {R"({"reports": [{"atMs": 5, "everyMs": 1, "frame": "<Z0.R0,LA-12>"}]})",
       "bad.json: reports[0].everyMs: must be 0 (once) or at least 10"},
      {R"({"loader": {"device": "A1"}})",
       "bad.json: loader.productId: is missing (the byte the loader announces)"},
      {R"({"loader": {"productId": 12, "device": "A1"}})",
       "bad.json: loader.device: \"A1\" is not one of the devices"},
      {R"({"loader": {"productId": 12, "pageSize": 254}})",
       "bad.json: loader.pageSize: must be from 0 to 253 (is 254)"},
      {R"({"loader": {"productId": 12, "faults": [{"page": 1}]}})",
       "bad.json: loader.faults[0].status: is missing (a status byte 0..255, or \"silent\")"},
      {R"({"lineFaults": {"answers": [{"fault": "mangle"}]}})",
       "bad.json: lineFaults.answers[0].fault: must be \"drop\", \"garble\" or \"cut\""},
      {R"({"reports": [{"insideRate": 1.5, "frame": "<Z0.R0,LA-12>"}]})",
       "bad.json: reports[0].insideRate: must be a number from 0 to 1 (the chance per exchange)"},
      {R"({"reports": [{"insideRate": 0.5, "insideOf": "Z9", "frame": "<Z0.R0,LA-12>"}]})",
       "bad.json: reports[0].insideOf: \"Z9\" is not an address such as \"Z0\""},
      {R"({"devices": [{"address": "A1", "lateAnswers": {"every": 3}}]})",
       "bad.json: devices[0].lateAnswers.delayMs: is missing (how late, in ms)"},
      {R"({"devices": [{"address": "A1", "lateAnswers": {"delayMs": 90, "every": 0}}]})",
       "bad.json: devices[0].lateAnswers.every: must be from 1 to 1000000 (is 0)"},
      {R"({"devices": {"address": "Z0"}})", "bad.json: devices: must be a list [ ... ]"},
      {R"([1, 2])", "bad.json: scenario: must be an object"},
      {"{\n  \"devices\": [\n    {\"address\": \"Z0\",}\n  ]\n}",
       "bad.json: not valid JSON (line 3, column 22)"},
  };
  for (const Case& c : cases) {
    // New for each case, so a message left by the previous one cannot match.
    std::string error;
    EXPECT_FALSE(parseScenario(c.json, "bad.json", error)) << c.json;
    EXPECT_EQ(error, c.error) << c.json;
  }
}

TEST(SimScenarioTest, BusyAndSlowBusFields) {
  std::string error;
  const auto s = parseScenario(R"({
    "devices": [{"address": "A1",
                 "lateAnswers": {"delayMs": 90, "every": 5, "first": 3, "parameters": "Lt"}},
                {"address": "A3", "lateAnswers": {"delayMs": 70, "every": 4}}],
    "reports": [{"insideRate": 0.25, "insideOf": "Z0", "insideAt": "answer",
                 "frame": "<Z0.R0,LA-20>"},
                {"insideRate": 0.5, "atMs": 100, "frame": "<Z0.R0,LA-20>"},
                {"frame": "<Z0.R0,LA-20>"}],
    "seed": 7})",
                               "t.json", error);
  ASSERT_TRUE(s) << error;
  const LateAnswers& late = *s->devices[0].lateAnswers;
  EXPECT_EQ(late.delayMs, 90);
  EXPECT_EQ(late.parameters, "Lt");
  std::vector<int> hits;
  // Answers are counted from 1. With first 3 and every 5 the late ones are 3, 8 and 13; the next
  // would be 18, beyond the 14 tried.
  for (int n = 1; n <= 14; ++n) {
    if (late.hits(n)) hits.push_back(n);
  }
  EXPECT_EQ(hits, (std::vector<int>{3, 8, 13}));
  // Without "first", the first late answer is the every-th.
  EXPECT_EQ(s->devices[1].lateAnswers->first, 4);
  // 0.25 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(s->reports[0].insideRate, 0.25);
  EXPECT_EQ(s->reports[0].insideOf, "Z0");
  EXPECT_EQ(s->reports[0].insideAt, InsideAt::Answer);
  // Without "insideAt" the report may fall in either part of the exchange.
  EXPECT_EQ(s->reports[1].insideAt, InsideAt::Either);
  EXPECT_FALSE(s->reports[0].timed);  // only inside exchanges
  EXPECT_TRUE(s->reports[1].timed);   // and at its time
  // Neither a rate nor a time is given, and the report still counts as timed. Only a rate without
  // "atMs", as in the first report, turns that off.
  EXPECT_TRUE(s->reports[2].timed);
  EXPECT_EQ(s->seed, 7u);
}

TEST(SimScenarioTest, UnreadableFileIsNamed) {
  // A new directory of its own, so the file is sure to be absent.
  test::TempDir dir;
  std::string error;
  EXPECT_FALSE(loadScenarioFile((dir / "missing.json").string(), error));
  // The part in parentheses is the system's own text for the error, after the path exactly as it
  // was passed in.
  EXPECT_EQ(error, (dir / "missing.json").string() +
                       ": cannot read the scenario file (No such file or directory)");
}

}  // namespace
}  // namespace mlink::sim
