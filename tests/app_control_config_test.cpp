// Save and restore of a source controller's configuration through the BusSession's
// buttons, against the simulated bus: the device itself must hold the saved
// values again after a restore.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "sim/sim_link.h"
#include "sim/sim_link_factory.h"

using mlink::sim::RemoteConfig;

namespace mlink {
namespace {

// Runs a BusSession against a simulated bus, in a temporary folder and on a virtual clock, to
// check saving, restoring and rediscovering. The constructor opens the session and runs its timers
// until the start-up search ends, so a test begins with that search behind it. Tests act through
// the session but change and inspect the devices directly through bus(), so a restore is judged by
// what the device holds, not by what the session shows. A device has to be selected, and so read,
// before its configuration can be saved.
struct SimAppFixture {
  test::TempDir dir;
  VirtualClock clock;
  std::unique_ptr<Link> link;
  VectorLog log;
  TimerSchedule timers{clock};
  test::ScriptedDialogs dialogs;
  // Declared last so that it is destroyed first, while the link, clock, log, timers and dialogs it
  // was built on still exist.
  std::unique_ptr<BusSession> app;

  // `scenario`: a file of the test's, or the demo bus.
  explicit SimAppFixture(const std::string& scenario = "") {
    std::string error;
    link = makeSimLink(scenario, false, clock, error);
    EXPECT_TRUE(link) << error;
    app = std::make_unique<BusSession>(*link, clock, log, timers, dialogs,
                                       SessionOptions{dir.path(), 1});
    app->open();
    // The limit is ten seconds of virtual time: a search that never ends stops the loop instead of
    // hanging the test.
    runTimerLoop(*app, timers, clock.nowMs() + 10'000,
                 [this] { return !timers.running(TimerId::StartUp); });
  }
  // The cast is to a reference, so a link of another type throws std::bad_cast here rather than
  // yielding a null pointer.
  SimBus& bus() { return dynamic_cast<SimLink&>(*link).bus(); }
};

TEST(AppConfigTransferTest, SaveChangeRestoreBringsTheDeviceBack) {
  SimAppFixture f;
  // The loop above also ends when no interface was found; the running Com timer shows that one
  // was.
  ASSERT_TRUE(f.timers.running(TimerId::Com));
  BusSession& app = *f.app;
  app.selectDevice({'Z', '0'}, true);
  // Plain auto makes a copy, so the later edits through a reference to the same state leave these
  // expected values alone.
  const auto saved = f.bus().sourceController('0')->state();
  const RemoteConfig savedRemote = f.bus().wallRemote('0')->state();

  const std::string file = (f.dir.path() / "zone.cfg").string();
  app.takeConfigurationKeys();
  ASSERT_TRUE(app.saveConfigurationTo(file));
  ASSERT_TRUE(f.dialogs.errors.empty());
  const std::string text = test::readFile(file);
  // Searching backwards from position 0 can match only at the start, so the type must be the first
  // row.
  EXPECT_EQ(text.rfind("Type=Z\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\nR-IR="), std::string::npos);

  // Someone changes the zone on the device itself.
  auto& live = f.bus().sourceController('0')->state();
  live.level = 3;
  live.mic = 0;
  live.muted = !saved.muted;
  live.labels = {9, 9, 9, 9, 9};
  // The new value must differ from the saved one, or the check would pass without a restore: 60
  // becomes 5, anything else becomes 60.
  live.backlight = saved.backlight == 60 ? 5 : 60;
  live.ir = 1 - saved.ir;
  f.bus().wallRemote('0')->state().ir = 1 - savedRemote.ir;
  f.bus().wallRemote('0')->state().backlight = savedRemote.backlight == 5 ? 6 : 5;

  EXPECT_TRUE(app.restoreConfigurationFrom(file));
  EXPECT_TRUE(f.dialogs.errors.empty());

  const auto& back = f.bus().sourceController('0')->state();
  // Source, pgm and paging were not altered above; their checks show that the restore leaves them
  // as they were.
  EXPECT_EQ(back.source, saved.source);
  EXPECT_EQ(back.level, saved.level);
  EXPECT_EQ(back.mic, saved.mic);
  EXPECT_EQ(back.pgm, saved.pgm);
  EXPECT_EQ(back.muted, saved.muted);
  EXPECT_EQ(back.labels, saved.labels);
  EXPECT_EQ(back.backlight, saved.backlight);
  EXPECT_EQ(back.ir, saved.ir);
  EXPECT_EQ(back.paging, saved.paging);
  EXPECT_EQ(f.bus().wallRemote('0')->state().backlight, savedRemote.backlight);
  EXPECT_EQ(f.bus().wallRemote('0')->state().ir, savedRemote.ir);
}

TEST(AppConfigTransferTest, APartReadIsNotSavedAndAFullOneSavesAFileTheRestoreTakes) {
  // Z0's answer to its second label query is lost once.
  test::TempDir scenarioDir;
  // The fixture's constructor needs the scenario file, so it is written first, in a folder of its
  // own.
  const std::filesystem::path scenario = scenarioDir.path() / "lost-label.json";
  test::writeFile(scenario, R"({
  "name": "lost-label",
  "interface": { "kind": "packet", "serial": "10 32 54 76 01", "mark": "A" },
  "devices": [ { "address": "Z0", "source": 2, "level": 20, "labels": [3, 12, 20, 32, 7],
                 "backlight": 45, "ir": 0, "remote": { "backlight": 25, "ir": 1 } } ],
  "lineFaults": { "answers": [ { "fault": "drop", "device": "Z0", "parameter": "T",
                                 "first": 2, "count": 1 } ] }
})");
  SimAppFixture f(scenario.string());
  BusSession& app = *f.app;
  app.selectDevice({'Z', '0'}, true);
  ASSERT_FALSE(app.lastStateRead().complete());
  const std::filesystem::path file = f.dir.path() / "zone.cfg";
  app.takeConfigurationKeys();
  EXPECT_FALSE(app.saveConfigurationTo(file));
  // A refused save must not leave even an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(file));
  const std::string refusal =
      "Nothing saved: not read from Z0: Label2. Select the device again to read them.";
  EXPECT_EQ(f.dialogs.errors, std::vector<std::string>{refusal});
  EXPECT_EQ(f.log.lines.back(), refusal);

  // Read again, whole this time: the file holds the device's values, and a
  // restore takes every row of it.
  app.selectDevice({'Z', '0'}, true);
  ASSERT_TRUE(app.lastStateRead().complete());
  ASSERT_TRUE(app.saveConfigurationTo(file));
  const auto saved = f.bus().sourceController('0')->state();
  const std::string text = test::readFile(file);
  // Label numbers start at 1, so Label2 is the second entry, 12. The line ends on both sides rule
  // out a partial match such as Label2=120.
  EXPECT_NE(text.find("\r\nLabel2=12\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("=-1"), std::string::npos) << text;
  f.bus().sourceController('0')->state().labels = {9, 9, 9, 9, 9};
  f.bus().sourceController('0')->state().backlight = 5;
  EXPECT_TRUE(app.restoreConfigurationFrom(file));
  EXPECT_EQ(app.lastRestore().status, RestoreStatus::Restored);
  // A skipped row would show here even if the labels and backlight compared below still matched.
  EXPECT_EQ(app.lastRestore().rowsSent, 15);
  EXPECT_EQ(f.bus().sourceController('0')->state().labels, saved.labels);
  EXPECT_EQ(f.bus().sourceController('0')->state().backlight, saved.backlight);
  // Still the one refusal from before: neither the second save nor the restore added an error.
  EXPECT_EQ(f.dialogs.errors.size(), 1u);
}

TEST(AppSelectionTest, DiscoveryKeepsTheSelectionOfADeviceThatIsStillThere) {
  SimAppFixture f;
  BusSession& app = *f.app;
  app.discover();
  app.selectDevice({'A', '1'}, true);
  // A copy of the whole model, to compare with after the second discovery.
  const MainWindowModel before = app.model();
  ASSERT_EQ(before.devices.selectedRow, 2);
  f.log.lines.clear();
  app.discover();
  ASSERT_EQ(f.log.lines.back(), "Discovery finished.");
  EXPECT_EQ(app.model().devices.selectedRow, 2);
  // The page is the device's as it was read, not the reset of no selection.
  EXPECT_EQ(app.model().amplifier, before.amplifier);
  EXPECT_EQ(app.model().notRead, before.notRead);
  EXPECT_EQ(app.model().page, Page::Amplifier);

  // A device that is not on the bus any more is not selected after it.
  app.selectDevice({'Z', '7'}, true);
  // The five devices found fill rows 0 to 4, so the absent Z7 is listed as row 5 until the next
  // discovery drops it.
  ASSERT_EQ(app.model().devices.selectedRow, 5);
  app.discover();
  EXPECT_EQ(app.model().devices.selectedRow, -1);
  EXPECT_EQ(app.model().devices.rows.size(), 5u);
}

TEST(AppConfigTransferTest, RestoreWithoutASelectionIsRefusedBeforeAnythingIsSent) {
  SimAppFixture f;
  // Start-up may have logged requests of its own; only lines from the restore may count below.
  f.log.lines.clear();
  test::writeFile(f.dir.path() / "zone.cfg", "Type=Z\r\n");
  EXPECT_FALSE(f.app->restoreConfigurationFrom((f.dir.path() / "zone.cfg").string()));
  ASSERT_EQ(f.dialogs.errors.size(), 1u);
  for (const std::string& line : f.log.lines) {
    EXPECT_EQ(line.rfind("Request", 0), std::string::npos) << line;
  }
}

TEST(AppConfigTransferTest, UnwritableAndUnreadableFilesAreNamedInAnError) {
  SimAppFixture f;
  f.app->selectDevice({'Z', '0'}, false);
  // The folder "no" does not exist, so the same path fails for writing and for reading.
  const std::string missing = (f.dir.path() / "no" / "zone.cfg").string();
  EXPECT_FALSE(f.app->saveConfigurationTo(missing));
  EXPECT_FALSE(f.app->restoreConfigurationFrom(missing));
  ASSERT_EQ(f.dialogs.errors.size(), 2u);
  for (const std::string& e : f.dialogs.errors) EXPECT_NE(e.find(missing), std::string::npos) << e;
}

}  // namespace
}  // namespace mlink
