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

// The session is declared last and so destroyed first, while the link, clock, log, timers and
// dialogs it was given still exist.
struct SimAppFixture {
  test::TempDir dir;
  VirtualClock clock;
  std::unique_ptr<Link> link;
  VectorLog log;
  TimerSchedule timers{clock};
  test::ScriptedDialogs dialogs;
  std::unique_ptr<BusSession> app;

  SimAppFixture() {
    std::string error;
    link = makeSimLink("", false, clock, error);
    app = std::make_unique<BusSession>(*link, clock, log, timers, dialogs,
                                       SessionOptions{dir.path(), 1});
    app->open();
    // Runs the start-up search on the virtual clock until its timer stops, with a deadline 10,000
    // ms ahead, so a test begins with a session that has finished starting.
    runTimerLoop(*app, timers, clock.nowMs() + 10'000,
                 [this] { return !timers.running(TimerId::StartUp); });
  }
  // The cast to a reference throws if the link is not a simulated one.
  SimBus& bus() { return dynamic_cast<SimLink&>(*link).bus(); }
};

TEST(AppConfigTransferTest, SaveChangeRestoreBringsTheDeviceBack) {
  SimAppFixture f;
  // The poll timer runs only if start-up found the interface; this tells success from a start-up
  // that merely stopped.
  ASSERT_TRUE(f.timers.running(TimerId::Com));
  BusSession& app = *f.app;
  app.selectDevice({'Z', '0'}, true);
  // Plain auto makes a copy, so the changes made to the device below do not reach the values
  // compared at the end.
  const auto saved = f.bus().sourceController('0')->state();
  const RemoteConfig savedRemote = f.bus().wallRemote('0')->state();

  const std::string file = (f.dir.path() / "zone.cfg").string();
  app.takeConfigurationKeys();
  ASSERT_TRUE(app.saveConfigurationTo(file));
  ASSERT_TRUE(f.dialogs.errors.empty());
  const std::string text = test::readFile(file);
  EXPECT_EQ(text.rfind("Type=Z\r\n", 0), 0u);
  // The wall remote's settings belong in the same file; the leading line break makes the key match
  // only at the start of a line.
  EXPECT_NE(text.find("\r\nR-IR="), std::string::npos);

  // Someone changes the zone on the device itself.
  auto& live = f.bus().sourceController('0')->state();
  live.level = 3;
  live.mic = 0;
  live.muted = !saved.muted;
  live.labels = {9, 9, 9, 9, 9};
  // Picks a value that surely differs from the saved one: 60 becomes 5, anything else becomes 60.
  // The remote's backlight below is chosen the same way.
  live.backlight = saved.backlight == 60 ? 5 : 60;
  // Swaps 0 and 1, so a restore that skips this setting is noticed.
  live.ir = 1 - saved.ir;
  f.bus().wallRemote('0')->state().ir = 1 - savedRemote.ir;
  f.bus().wallRemote('0')->state().backlight = savedRemote.backlight == 5 ? 6 : 5;

  EXPECT_TRUE(app.restoreConfigurationFrom(file));
  EXPECT_TRUE(f.dialogs.errors.empty());

  const auto& back = f.bus().sourceController('0')->state();
  // Source, pgm and paging were not changed above; for them the comparison shows that the restore
  // does no damage.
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

TEST(AppConfigTransferTest, RestoreWithoutASelectionIsRefusedBeforeAnythingIsSent) {
  SimAppFixture f;
  // Start-up has logged its own requests; without clearing them the loop below would fail on
  // those.
  f.log.lines.clear();
  // The file exists and names a type, so a missing file cannot be the reason for the refusal.
  test::writeFile(f.dir.path() / "zone.cfg", "Type=Z\r\n");
  EXPECT_FALSE(f.app->restoreConfigurationFrom((f.dir.path() / "zone.cfg").string()));
  ASSERT_EQ(f.dialogs.errors.size(), 1u);
  for (const std::string& line : f.log.lines) {
    EXPECT_EQ(line.rfind("Request", 0), std::string::npos) << line;
  }
}

TEST(AppConfigTransferTest, UnwritableAndUnreadableFilesAreNamedInAnError) {
  SimAppFixture f;
  // With a device selected, the errors below cannot come from a missing selection.
  f.app->selectDevice({'Z', '0'}, false);
  // The directory "no" is never created, so the same path can be neither written nor read.
  const std::string missing = (f.dir.path() / "no" / "zone.cfg").string();
  EXPECT_FALSE(f.app->saveConfigurationTo(missing));
  EXPECT_FALSE(f.app->restoreConfigurationFrom(missing));
  // One error for each of the two failed calls, and both must contain the full path.
  ASSERT_EQ(f.dialogs.errors.size(), 2u);
  for (const std::string& e : f.dialogs.errors) EXPECT_NE(e.find(missing), std::string::npos) << e;
}

}  // namespace
}  // namespace mlink
