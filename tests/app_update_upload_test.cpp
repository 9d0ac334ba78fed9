// The firmware update driven through the window's BusSession against the simulated
// loader on both interface kinds, on a virtual clock: what arrives, and the
// state the window is left in after every kind of end.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "link/clock.h"
#include "session/bus_session.h"
#include "session/timer_loop.h"
#include "session/timer_schedule.h"
#include "sim/scenario.h"
#include "sim/sim_link.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"
#include "support/watched_link.h"
#include "update/firmware_image.h"

namespace mlink {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ScriptedDialogs;
using test::TempDir;
using test::TimedLog;

const std::string kImage = mlink::test::sourceDir() + "/data/firmware/demo_pid12.bin";
const std::string kInterfaceImage =
    mlink::test::sourceDir() + "/data/firmware/demo_pid27_interface.bin";
const std::string kCorruptImage =
    mlink::test::sourceDir() + "/data/firmware/demo_pid12_corrupt.bin";

sim::Scenario updateBus(const std::string& kind, int productId = 12,
                        const std::string& loaderExtra = "") {
  const std::string json = R"({"interface": {"kind": ")" + kind + R"("},
    "devices": [{"address": "Z0"}, {"address": "A1", "channels": 4}],
    "loader": {"device": "A1", "productId": )" +
                           std::to_string(productId) + loaderExtra + "}}";
  std::string error;
  auto s = sim::parseScenario(json, "test.json", error);
  EXPECT_TRUE(s) << error;
  return s.value_or(sim::Scenario{});
}

std::vector<Bytes> recordsOf(const std::string& path) {
  auto image = std::make_unique<FirmwareImage>();
  EXPECT_EQ(LoadFirmwareImage(path, *image).outcome, ImageLoadOutcome::Loaded);
  std::vector<Bytes> records;
  for (std::size_t k = 0; k < image->pageCount(); ++k) {
    const auto r = image->record(k);
    records.emplace_back(r.begin(), r.end());
  }
  return records;
}

// The BusSession on the simulated bus, started as the window starts it, with the
// image chosen through "Load Binary".
struct UpdateBench {
  explicit UpdateBench(const sim::Scenario& scenario) : link(scenario, clock, false) {
    app = std::make_unique<BusSession>(watched, clock, log, timers, dialogs,
                                       SessionOptions{dir.path(), 1});
    app->setUpdateWaitHook([this](int done, int allowed) {
      waits.push_back(done);
      EXPECT_EQ(allowed, 200);
      // Timers that fall due during the wait must find their handlers barred:
      // the start-up search would open the interface again under the update.
      app->onTimer(TimerId::StartUp);
      app->onTimer(TimerId::Com);
    });
    app->open();
    runTimerLoop(*app, timers, clock.nowMs() + 10'000,
                 [this] { return !timers.running(TimerId::StartUp); });
    EXPECT_TRUE(app->adapter().isOpen());
  }

  void choose(const std::string& path) { app->chooseImage(path); }

  // Runs UpdateTimer until the update has ended.
  void runUpdate() {
    runTimerLoop(*app, timers, clock.nowMs() + 600'000,
                 [this] { return !app->firmwareUpdate().running(); });
  }

  bool logged(const std::string& line) const {
    return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
  }

  // The window as it must be after any end: buttons on, UpdateTimer off and
  // the poll cycle running again on a line the bus devices understand.
  void expectBackToNormal(std::uint32_t writeTimeoutMs, const std::string& what) {
    const MainWindowModel& m = app->model();
    EXPECT_TRUE(m.discoverEnabled) << what;
    EXPECT_TRUE(m.update.updateEnabled) << what;
    EXPECT_TRUE(m.update.sendCommandEnabled) << what;
    // The link is free again: the window's other controls come back, and
    // the bar's progress line goes away.
    EXPECT_FALSE(app->updateHoldsLink()) << what;
    EXPECT_EQ(m.update.progressText, "") << what;
    EXPECT_FALSE(timers.running(TimerId::Update)) << what;
    EXPECT_TRUE(timers.running(TimerId::Com)) << what;
    EXPECT_EQ(link.line().baud, 9600U) << what;
    EXPECT_EQ(link.line().dataBits, 8) << what;
    EXPECT_EQ(link.line().parity, kParityNone) << what;
    EXPECT_EQ(link.line().stopBits, kStopBits1) << what;
    EXPECT_EQ(link.flowControl(), kFlowNone) << what;
    EXPECT_EQ(link.readTimeoutMs(), 50U) << what;
    EXPECT_EQ(link.writeTimeoutMs(), writeTimeoutMs) << what;

    // Once the device has left its loader, a report on the bus reaches the
    // window's ComTimer again.
    clock.sleepMs(5000);
    log.clear();
    ASSERT_TRUE(link.bus().injectFrame("<Z0.R0,LA-15>")) << what;
    EXPECT_TRUE(runTimerLoop(*app, timers, clock.nowMs() + 1000, [this] {
      return app->lastTickCaptured();
    })) << what;
  }

  TempDir dir;
  VirtualClock clock;
  sim::SimLink link;
  test::WatchedLink watched{link};  // what the BusSession writes and purges
  TimedLog log{clock};
  TimerSchedule timers{clock};
  ScriptedDialogs dialogs;
  std::unique_ptr<BusSession> app;
  std::vector<int> waits;
};

class AppUpdateTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AppUpdateTest, UploadThroughTheWindowArrivesByteForByte) {
  UpdateBench b(updateBus(GetParam()));
  b.choose(kImage);
  EXPECT_EQ(b.app->model().update.binaryPath, kImage);
  ASSERT_TRUE(b.app->model().update.updateEnabled);

  const std::size_t linesBefore = b.log.lines.size();
  ASSERT_EQ(b.app->startUpdate(), UpdateStartResult::Uploading);
  for (std::size_t i = linesBefore; i < b.log.lines.size(); ++i) {
    EXPECT_EQ(b.log.lines[i].find("initialized"), std::string::npos) << b.log.lines[i];
  }
  // While it runs the three buttons and the poll cycle are off.
  EXPECT_FALSE(b.app->model().discoverEnabled);
  EXPECT_FALSE(b.app->model().update.updateEnabled);
  EXPECT_FALSE(b.app->model().update.sendCommandEnabled);
  EXPECT_FALSE(b.timers.running(TimerId::Com));
  EXPECT_TRUE(b.timers.running(TimerId::Update));
  EXPECT_EQ(b.timers.interval(TimerId::Update), 50);
  EXPECT_FALSE(b.waits.empty());
  EXPECT_FALSE(b.app->waitingForProductId());
  // A second click while it runs starts nothing.
  EXPECT_EQ(b.app->startUpdate(), UpdateStartResult::AlreadyRunning);
  // Nor may the window close the interface under it.
  EXPECT_FALSE(b.app->close());
  EXPECT_TRUE(b.app->adapter().isOpen());

  b.runUpdate();
  EXPECT_TRUE(b.logged("Update finished. Have fun!"));
  const auto expected = recordsOf(kImage);
  ASSERT_NE(b.link.bus().deviceLoader(), nullptr);
  EXPECT_EQ(b.link.bus().deviceLoader()->records(), expected);
  EXPECT_EQ(b.app->model().update.progress, static_cast<int>(expected.size()));
  EXPECT_EQ(b.app->model().update.progressMaximum, static_cast<int>(expected.size()));
  EXPECT_TRUE(b.dialogs.messages.empty());
  b.expectBackToNormal(100, "finished");
  EXPECT_TRUE(b.app->close());
}

TEST_P(AppUpdateTest, SilentLoaderFailsAfterEightAttemptsAndTheWindowRecovers) {
  std::string faults = R"(, "pageSize": 32, "faults": [)";
  for (int attempt = 1; attempt <= 8; ++attempt) {
    if (attempt > 1) faults += ",";
    faults += R"({"page": 2, "attempt": )" + std::to_string(attempt) + R"(, "status": "silent"})";
  }
  UpdateBench b(updateBus(GetParam(), 12, faults + "]"));
  b.choose(kImage);
  ASSERT_EQ(b.app->startUpdate(), UpdateStartResult::Uploading);
  b.runUpdate();
  EXPECT_TRUE(b.logged("8. Attempt, Page2"));
  EXPECT_TRUE(b.logged("upload failed! Err: 0xF0"));
  EXPECT_FALSE(b.logged("Update finished. Have fun!"));
  EXPECT_EQ(b.app->model().update.progress, 2);
  b.expectBackToNormal(100, "failed");
}

TEST_P(AppUpdateTest, WrongProductIdShowsTheOneMessageBoxAfter200Reads) {
  UpdateBench b(updateBus(GetParam(), 13));
  b.choose(kImage);
  EXPECT_EQ(b.app->startUpdate(), UpdateStartResult::WrongProductId);
  EXPECT_EQ(b.waits.size(), 200U);
  EXPECT_EQ(b.waits.back(), 200);
  EXPECT_EQ(b.dialogs.messages, std::vector<std::string>{"firmware doesn't belong to product!"});
  EXPECT_TRUE(b.link.bus().deviceLoader()->receipts().empty());
  // The direct adapter goes back to its own write time-out; the packet
  // interface keeps the one its detection set.
  b.expectBackToNormal(std::string(GetParam()) == "direct" ? 50 : 100, "wrong product id");
}

TEST_P(AppUpdateTest, CorruptImageSendsNothing) {
  UpdateBench b(updateBus(GetParam()));
  std::vector<std::string> trace;
  b.link.bus().setTrace([&trace](const std::string& line) { trace.push_back(line); });
  b.choose(kCorruptImage);
  EXPECT_EQ(b.app->startUpdate(), UpdateStartResult::ImageNotLoaded);
  b.clock.sleepMs(1000);
  b.link.bus();
  EXPECT_TRUE(trace.empty()) << trace.front();
  EXPECT_TRUE(b.waits.empty());
  b.expectBackToNormal(std::string(GetParam()) == "direct" ? 50 : 100, "corrupt");
}

INSTANTIATE_TEST_SUITE_P(BothInterfaceKinds, AppUpdateTest, ::testing::Values("direct", "packet"));

// What the line carries for an upload of `records` and nothing else: the
// pass-through command of the packet interface, then each record after its
// preamble, every write after the update's own purges.
std::string uploadTrace(const std::string& kind, const std::vector<Bytes>& records) {
  std::string trace = " P1 P2";
  if (kind == "packet") {
    trace += test::WatchedLink::writeItem(Bytes{0x7E, 0x01, 0x03, 0x00, 0x01, 0x65, 0x32, 0xE7});
    trace += " P1 P2";
  }
  for (const Bytes& record : records) {
    Bytes page = {0xAA, 0x55, 0xAA, 0x50};
    page.insert(page.end(), record.begin(), record.end());
    trace += " P1 P2" + test::WatchedLink::writeItem(page);
  }
  return trace;
}

// Everything the user could do to the window while an update holds the
// link, each tried on its own; none of it may reach the line, the selection
// or the poll cycle.
struct Disturbance {
  const char* what;
  void (*act)(BusSession& app, const std::string& config);
};

const Disturbance kDisturbances[] = {
    {"discover", [](BusSession& a, const std::string&) { a.discover(); }},
    {"device row", [](BusSession& a, const std::string&) { a.selectRow(1); }},
    {"select by address",
     [](BusSession& a, const std::string&) {
       a.selectDevice({'A', '1'}, true);
     }},
    {"sniffer", [](BusSession& a, const std::string&) { a.toggleSniffer(); }},
    {"raw command",
     [](BusSession& a, const std::string&) {
       a.setRawCommand("<Z0.R0,LA-??>");
       a.sendRawCommand();
     }},
    {"restore a file", [](BusSession& a, const std::string& c) { a.restoreConfigurationFrom(c); }},
    {"level bar",
     [](BusSession& a, const std::string&) { a.changeSetting(SettingId::Level, 0, 3); }},
    {"source", [](BusSession& a, const std::string&) { a.changeSetting(SettingId::Source, 0, 2); }},
    {"mute", [](BusSession& a,
                const std::string&) { a.changeSetting(SettingId::Mute, 0, (true) ? 1 : 0); }},
    {"amplifier fader",
     [](BusSession& a, const std::string&) { a.changeSetting(SettingId::AmpLevel, 1, 9); }},
    {"dialog label",
     [](BusSession& a, const std::string&) { a.changeSetting(SettingId::Label, 0, 7); }},
    {"dialog backlight",
     [](BusSession& a, const std::string&) { a.changeSetting(SettingId::Backlight, 0, 40); }},
    {"dialog IR",
     [](BusSession& a, const std::string&) { a.changeSetting(SettingId::Ir, 0, (false) ? 1 : 0); }},
    {"remote IR",
     [](BusSession& a, const std::string&) {
       a.changeSetting(SettingId::RemoteIr, 0, (false) ? 1 : 0);
     }},
    {"load binary", [](BusSession& a, const std::string&) { a.chooseImage("other.bin"); }},
    {"poll tick", [](BusSession& a, const std::string&) { a.onTimer(TimerId::Com); }},
    {"start-up tick", [](BusSession& a, const std::string&) { a.onTimer(TimerId::StartUp); }},
};

TEST_P(AppUpdateTest, NothingButTheUpdateUsesTheLinkUntilItEnds) {
  const std::string kind = GetParam();
  UpdateBench b(updateBus(kind));
  test::WatchedLink& watched = b.watched;
  b.app->discover();
  b.app->selectRow(0);  // Z0, so that a restore has a target
  ASSERT_EQ(b.app->model().devices.selectedRow, 0);
  const std::string config = (b.dir.path() / "z0.cfg").string();
  ASSERT_TRUE(b.app->saveConfigurationTo(config));
  b.choose(kImage);
  const MainWindowModel before = b.app->model();
  ASSERT_FALSE(b.app->model().pending.any());

  std::vector<std::string> waitProgress;
  b.app->setUpdateWaitHook([&](int, int) {
    waitProgress.push_back(b.app->model().update.progressText);
    EXPECT_TRUE(b.app->updateHoldsLink());
    for (const Disturbance& d : kDisturbances) d.act(*b.app, config);
  });
  watched.clearTrace();
  ASSERT_EQ(b.app->startUpdate(), UpdateStartResult::Uploading);
  ASSERT_FALSE(waitProgress.empty());
  EXPECT_EQ(waitProgress.front(), "waiting for the device: 1 of 200");

  // Between the ticks of the upload: each one alone, then the page shown.
  std::vector<std::string> shown;
  std::size_t next = 0;
  runTimerLoop(*b.app, b.timers, b.clock.nowMs() + 600'000, [&] {
    if (!b.app->firmwareUpdate().running()) return true;
    shown.push_back(b.app->model().update.progressText);
    const Disturbance& d = kDisturbances[next++ % std::size(kDisturbances)];
    d.act(*b.app, config);
    return false;
  });
  EXPECT_TRUE(b.logged("Update finished. Have fun!"));

  const std::vector<Bytes> records = recordsOf(kImage);
  EXPECT_EQ(watched.trace(), uploadTrace(kind, records));
  EXPECT_EQ(b.link.bus().deviceLoader()->records(), records);
  for (const auto& receipt : b.link.bus().deviceLoader()->receipts()) {
    EXPECT_EQ(receipt.attempt, 1) << "page " << receipt.page;
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "Update running: page 1 of " + std::to_string(records.size()));
  EXPECT_EQ(shown.back(), "Update running: page " + std::to_string(records.size()) + " of " +
                              std::to_string(records.size()));
  EXPECT_EQ(b.app->model().update.progressText, "");

  // Nothing the user did is waiting to go out once the update has ended.
  const MainWindowModel& after = b.app->model();
  EXPECT_EQ(after.devices.selectedRow, before.devices.selectedRow);
  EXPECT_EQ(after.devices.rows, before.devices.rows);
  EXPECT_EQ(after.position({SettingId::Level}), before.position({SettingId::Level}));
  EXPECT_EQ(after.position({SettingId::Source}), before.position({SettingId::Source}));
  EXPECT_EQ(after.position({SettingId::Mute}), before.position({SettingId::Mute}));
  EXPECT_EQ(configCode(after.pending), configCode(before.pending));
  EXPECT_EQ(sourceLabelCode(after.pending), sourceLabelCode(before.pending));
  EXPECT_EQ(after.update.rawCommand, "<Z0.R0,LA-??>");  // typing is not sending
  EXPECT_FALSE(b.app->sniffer().SnifferEnabled());
  EXPECT_FALSE(b.app->model().pending.any());
  EXPECT_EQ(after.update.binaryPath, before.update.binaryPath);  // no image chosen meanwhile

  // And everything works again.
  watched.clearTrace();
  b.app->toggleSniffer();
  EXPECT_TRUE(b.app->sniffer().SnifferEnabled());
  EXPECT_EQ(watched.trace(), " P1 P2");
  b.app->selectRow(1);
  EXPECT_EQ(b.app->model().devices.selectedRow, 1);
  EXPECT_NE(watched.trace().find(" W"), std::string::npos);
  b.app->changeSetting(SettingId::Backlight, 0, 40);
  EXPECT_EQ(configCode(b.app->model().pending), "1");
}

TEST(AppUpdateTest, InterfaceFirmwareGoesToTheInterfacesOwnLoader) {
  UpdateBench b(updateBus("packet"));
  b.choose(kInterfaceImage);
  ASSERT_EQ(b.app->startUpdate(), UpdateStartResult::Uploading);
  EXPECT_TRUE(b.logged("Resetting QX-4 interface..."));
  b.runUpdate();
  EXPECT_TRUE(b.logged("Update finished. Have fun!"));
  EXPECT_EQ(b.link.bus().interfaceLoader().records(), recordsOf(kInterfaceImage));
}

}  // namespace
}  // namespace mlink
