// The installation monitor on the simulated bus: what it reads, stores and
// says, and that it takes only bus time the poll and command cycle leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "app_fixture.h"
#include "monitor/history_store.h"
#include "monitor/installation_monitor.h"
#include "monitor/metrics_text.h"
#include "sim/sim_link.h"
#include "sim/sim_link_factory.h"
#include "support/away_link.h"
#include "support/build_paths.h"

namespace mlink {
namespace {

using sim::SimBus;

// Both the clock's wall time and the history's idea of now start from this value, so a record's
// age is counted on the same scale as its time stamp.
constexpr std::int64_t kWallBase = 1'800'000'000'000;  // records are dated from here

std::string overheatScenario() {
  return mlink::test::sourceDir() + "/data/sim/overheat.json";
}

// A session on the simulated bus with the devices discovered, and a monitor
// beside it that stores into a history file, as the window and mlink wire it.
struct MonitorFixture {
  // Members are destroyed in reverse order, so the directory is declared first to outlast the
  // history file in it, and the clock, link, log, timers and dialogs come before the session that
  // is built on them.
  test::TempDir dir;
  VirtualClock clock;
  std::unique_ptr<Link> link;
  VectorLog log;
  TimerSchedule timers{clock};
  test::ScriptedDialogs dialogs;
  std::unique_ptr<BusSession> app;
  std::unique_ptr<InstallationMonitor> monitor;
  HistoryStore history;
  std::vector<std::string> trace;
  // The clock's value just before the link was made. Sim times in the tests count from here, and
  // so include the time that start-up and discovery take.
  std::int64_t simStartMs = 0;

  // Brings a session to the point where devices are known, then wires the monitor. With attach
  // false, monitor stays null, the history is never opened and no idle hook is set, which gives
  // the plain session that others are compared with.
  explicit MonitorFixture(const std::string& scenario, bool attach = true,
                          const std::function<void(const std::filesystem::path&)>& prepare = {}) {
    // This runs before the session is built on the same directory, so a file such as states.txt is
    // already there when the session is made.
    if (prepare) prepare(dir.path());
    std::string error;
    simStartMs = clock.nowMs();
    link = makeSimLink(scenario, false, clock, error);
    EXPECT_TRUE(link) << error;
    bus().setTrace([this](const std::string& line) { trace.push_back(line); });
    app = std::make_unique<BusSession>(*link, clock, log, timers, dialogs,
                                       SessionOptions{dir.path(), 1});
    app->open();
    // Discovery waits until the start-up timer has stopped. The 10 s are only an upper limit in
    // virtual time; the condition normally ends the loop.
    runTimerLoop(*app, timers, clock.nowMs() + 10'000,
                 [this] { return !timers.running(TimerId::StartUp); });
    app->discover();
    // Start-up and discovery lines are dropped here, so the tests that count log lines see only
    // what came later.
    log.lines.clear();
    if (!attach) return;
    monitor = std::make_unique<InstallationMonitor>(app->bus(), app->deviceTable(),
                                                    app->StateTexts(), clock, log);
    // Wall time is from now on kWallBase plus the clock's milliseconds, the relation that simMs()
    // undoes.
    clock.setWallAtZero(kWallBase);
    EXPECT_TRUE(history.open(dir / "history.db", true, {}, kWallBase)) << history.error();
    // Samples and events are only queued by add(). They reach the file through flushIfDue() in the
    // idle hook or an explicit flush(), so a test flushes before it queries.
    monitor->onSample([this](const Sample& s) { history.add(s); });
    monitor->onEvent([this](const MonitorEvent& e) { history.add(e); });
    // The monitor gets to run only through this hook, which the session calls on idle ticks.
    // Without it an enabled monitor would make no exchanges, and the queue would wait for an
    // explicit flush.
    app->setIdleTickHook([this] {
      monitor->idleTick();
      history.flushIfDue(clock.nowMs());
    });
  }
  // The cast is to a reference, so a link of another type throws std::bad_cast here instead of
  // giving a null pointer.
  SimBus& bus() { return dynamic_cast<sim::SimLink&>(*link).bus(); }
  void runFor(std::int64_t ms) { runTimerLoop(*app, timers, clock.nowMs() + ms); }
  // Turns a record's wall time into the time the simulated devices count in. If the link was made
  // at clock 500, a record at kWallBase + 30'500 gives 30'000.
  std::int64_t simMs(std::int64_t wallMs) const { return wallMs - kWallBase - simStartMs; }
};

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& start) {
  std::vector<std::string> out;
  // rfind with position 0 can only match at the very start of the line, so a line that merely
  // contains the text further on is left out.
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  return out;
}

// The simulator is asked again, for the moment each sample is dated, and must give the same
// number. This checks value, channel and time stamp together: a sample stamped with another moment
// fails as soon as the value has moved.
TEST(MonitorHistoryTest, StoredSamplesAreTheValuesTheSimulatedAmplifiersGave) {
  MonitorFixture f(overheatScenario());
  f.monitor->setEnabled(true);
  f.runFor(180'000);
  ASSERT_TRUE(f.history.flush()) << f.history.error();

  const std::vector<Sample> samples = f.history.samples({});
  std::map<std::string, int> perDevice;
  for (const Sample& s : samples) {
    ++perDevice[s.device + " " + std::string(quantityName(s.quantity)) + " " +
                std::to_string(s.channel)];
    // A device key is a letter and an address digit, as in "A1"; the simulator looks its
    // amplifiers up by the digit alone.
    sim::Amplifier* amp = f.bus().amplifier(s.device[1]);
    ASSERT_NE(amp, nullptr) << s.device;
    // Samples number channels from 1, the simulated amplifier from 0, hence the channel - 1 below.
    const std::int64_t at = f.simMs(s.timeMs);
    const int expected = s.quantity == ReadingId::Temperature ? amp->temperature(s.channel - 1, at)
                                                              : amp->meter(s.channel - 1, at);
    EXPECT_EQ(s.value, expected) << s.device << " " << quantityName(s.quantity) << " channel "
                                 << s.channel << " at " << at << " ms";
  }
  // Every channel of each amplifier, and only those it has: a round every
  // 10 s for 180 s.
  for (const std::string ch :
       {"A1 temperature 1", "A1 temperature 4", "A1 meter 4", "A3 temperature 2", "A3 meter 1"}) {
    // 180 s at one round every 10 s makes 18 samples. One more or less is allowed, depending on
    // where the first and last rounds fall.
    EXPECT_GE(perDevice[ch], 17) << ch;
    EXPECT_LE(perDevice[ch], 19) << ch;
  }
  // operator[] creates a missing key with the value 0, so a channel that was never stored compares
  // equal to 0 here.
  EXPECT_EQ(perDevice["A3 temperature 3"], 0);
  EXPECT_EQ(perDevice["A3 meter 4"], 0);
}

// An amplifier that answers every third query late (data/sim/late.json, its
// delay set per case), beside one that always answers late and one later
// than any wait: every sample the monitor stores is the channel's own
// temperature or meter, never another query's answer taken for it.
class MonitorLateAnswersTest : public ::testing::TestWithParam<int> {};

// A late answer is dangerous when it arrives while the next query is waiting, because it could be
// stored under the wrong channel. The test therefore compares each stored value with what that
// very channel had to give.
TEST_P(MonitorLateAnswersTest, EveryStoredSampleIsItsChannelsOwn) {
  test::TempDir scenarios;
  {
    std::ifstream in(mlink::test::sourceDir() + "/data/sim/late.json");
    nlohmann::json scenario = nlohmann::json::parse(in);
    for (nlohmann::json& d : scenario["devices"]) {
      if (d["address"] == "A1") d["lateAnswers"]["delayMs"] = GetParam();
      // Temperatures are compared below at the time of storing, which may be later than the time
      // of the answer. With drift off that difference does not matter; the meters need a search
      // instead.
      if (d["address"].get<std::string>()[0] == 'A') d["drift"] = false;
    }
    // The temporary stream is destroyed at the end of this statement, which closes the file. The
    // fixture on the next line can then read it complete.
    std::ofstream(scenarios / "late.json") << scenario.dump();
  }
  MonitorFixture f((scenarios / "late.json").string());
  f.monitor->setEnabled(true);
  f.runFor(120'000);
  ASSERT_TRUE(f.history.flush()) << f.history.error();
  std::map<std::string, int> stored;
  for (const Sample& s : f.history.samples({})) {
    sim::Amplifier* amp = f.bus().amplifier(s.device[1]);
    ASSERT_NE(amp, nullptr) << s.device;
    const int c = s.channel - 1;
    const std::int64_t at = f.simMs(s.timeMs);
    const std::string what =
        s.device + " " + std::string(quantityName(s.quantity)) + " " + std::to_string(s.channel);
    ++stored[what];
    if (s.quantity == ReadingId::Temperature) {
      EXPECT_EQ(s.value, amp->temperature(c, at)) << what << " at " << at << " ms";
      continue;
    }
    // The meter moves: the value it had when the amplifier answered, up to
    // the longest wait before the sample was stored.
    bool seen = false;
    // Tries each millisecond from the longest possible wait before storing up to the storing
    // itself, both ends included, and stops at the first match.
    for (std::int64_t t = at - kLongestAnswerWaitMs; t <= at && !seen; ++t) {
      seen = amp->meter(c, t) == s.value;
    }
    EXPECT_TRUE(seen) << what << " = " << s.value << " at " << at << " ms";
  }
  // A1's channels and A3's are all stored; A5 answers too late to be read.
  for (const char* what : {"A1 temperature 1", "A1 meter 4", "A3 temperature 2", "A3 meter 1"}) {
    // 120 s hold about 12 rounds; the bound of 8 leaves room for rounds in which a late answer was
    // not stored.
    EXPECT_GE(stored[what], 8) << what;
  }
  EXPECT_EQ(stored["A5 temperature 1"], 0);
}

// The suffix makes test names such as 80ms and 230ms. GoogleTest accepts only letters, digits and
// underscores in these names.
INSTANTIATE_TEST_SUITE_P(LateBy, MonitorLateAnswersTest, ::testing::Values(80, 160, 230),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

// Checks the whole sequence of events, not just their presence: the stored events must match the
// expected list in number, order, kind and device, and each must fall in its time window.
TEST(MonitorHistoryTest, EventsFollowTheZoneThatWentAwayAndTheHeatingChannel) {
  MonitorFixture f(overheatScenario());
  f.monitor->setEnabled(true);
  f.runFor(180'000);
  // Switching off is what produces the closing MonitorStopped event. The run of 180 s began after
  // start-up and discovery, so in sim time the event comes a little after 180'000, within the 5 s
  // its window allows.
  f.monitor->setEnabled(false);
  ASSERT_TRUE(f.history.flush()) << f.history.error();

  // Windows open when the simulated change happens and close after the longest time to notice it,
  // plus 2 s. Z2 leaves at 20 s: the first missed probe comes by 30 s and the second by 40 s, so
  // its window ends at 42 s. A state change needs one round only: 30 s plus 10 s plus 2 s.
  struct Seen {
    EventKind kind;
    std::string device;
    std::int64_t fromMs;  // sim time window the event must fall in
    std::int64_t toMs;
  };
  // Z2 is away from 20 s to 50 s; a round every 10 s and two missed probes
  // before it counts as silent. A1 channel 2 passes 70 °C at 100 s. Z0
  // reports state 20 at 30 s, 00 at 90 s, 20 at 150 s.
  const std::vector<Seen> expected = {
      {EventKind::MonitorStarted, "", 0, 10'000},
      {EventKind::Appeared, "Z0", 0, 10'000},
      {EventKind::Appeared, "Z2", 0, 10'000},
      {EventKind::Appeared, "A1", 0, 10'000},
      {EventKind::Appeared, "A3", 0, 10'000},
      {EventKind::Appeared, "S5", 0, 10'000},
      {EventKind::StateChanged, "Z0", 30'000, 42'000},
      {EventKind::StoppedAnswering, "Z2", 30'000, 42'000},
      {EventKind::AnswersAgain, "Z2", 50'000, 62'000},
      {EventKind::StateChanged, "Z0", 90'000, 102'000},
      {EventKind::ThresholdCrossed, "A1", 100'000, 112'000},
      {EventKind::StateChanged, "Z0", 150'000, 162'000},
      {EventKind::MonitorStopped, "", 180'000, 185'000},
  };
  const std::vector<MonitorEvent> events = f.history.events({});
  // This has to stop the test on a mismatch, because the loop indexes both lists with the same i
  // and the checks after it use events 6 and 10.
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(events[i].text);
    EXPECT_EQ(events[i].kind, expected[i].kind);
    EXPECT_EQ(events[i].device, expected[i].device);
    EXPECT_GE(f.simMs(events[i].timeMs), expected[i].fromMs);
    EXPECT_LE(f.simMs(events[i].timeMs), expected[i].toMs);
  }
  EXPECT_EQ(events[6].text, "Z0 state 20 (yellow)");
  EXPECT_EQ(events[10].text, "A1 channel 2: 71 °C, above its threshold of 70 °C");
}

TEST(MonitorHistoryTest, ThresholdCrossingIsOneEventAndOneLogLine) {
  MonitorFixture f(overheatScenario());
  f.monitor->setEnabled(true);
  // Long after the crossing: the channel stays hot and says so only once.
  f.runFor(300'000);
  ASSERT_TRUE(f.history.flush());
  std::vector<MonitorEvent> crossed = f.history.events({});
  std::erase_if(crossed,
                [](const MonitorEvent& e) { return e.kind != EventKind::ThresholdCrossed; });
  EXPECT_EQ(crossed.size(), 1u);
  EXPECT_EQ(linesStartingWith(f.log.lines, "Monitor: A1 channel 2:").size(), 1u);
  EXPECT_TRUE(f.monitor->alarmActive());
  ASSERT_NE(f.monitor->device("A1"), nullptr);
  // hot is indexed from 0, so entry 1 is the channel that the log line calls channel 2.
  EXPECT_TRUE(f.monitor->device("A1")->hot[1]);
  // Its own exchanges leave no traffic lines: the log is the technician's.
  EXPECT_TRUE(linesStartingWith(f.log.lines, "Request: ").empty());
}

// An alarm ends only once the temperature is at least 2 degrees below the threshold. At 73 °C a
// threshold of 74 would need 72 or less, so the alarm stays; a threshold of 80 needs 78 or less,
// so it clears.
TEST(MonitorHistoryTest, ThresholdRaisedAboveTheTemperatureClearsAfterTheHysteresis) {
  MonitorFixture f(overheatScenario());
  f.monitor->setEnabled(true);
  f.runFor(130'000);
  ASSERT_TRUE(f.monitor->alarmActive());
  // 73 °C now; a threshold of 74 is not yet 2 degrees above it.
  f.monitor->setThreshold("A1", 74);
  // Ten seconds are the length of one round, which gives the monitor a new reading to judge
  // against the changed threshold.
  f.runFor(10'000);
  EXPECT_TRUE(f.monitor->alarmActive());
  f.monitor->setThreshold("A1", 80);
  f.runFor(10'000);
  EXPECT_FALSE(f.monitor->alarmActive());
  // One line for the crossing and one for the clearing. The step to 74 °C in between must add
  // none.
  EXPECT_EQ(linesStartingWith(f.log.lines, "Monitor: A1 channel 2:").size(), 2u);
}

// The frames the simulated devices saw, from a session that discovers,
// selects the 4-channel amplifier, changes a fader and polls for a minute.
std::vector<std::string> wireOfAServiceRun(MonitorFixture& f) {
  // Frames from start-up and discovery are discarded, so the recorded run begins at the same point
  // in each fixture.
  f.trace.clear();
  f.app->selectDevice({'A', '1'}, true);
  f.runFor(20'000);
  f.app->changeSetting(SettingId::AmpLevel, 1, 7);
  f.runFor(40'000);
  return f.trace;
}

// Each fixture has its own virtual clock and bus and goes through the same steps, so two runs can
// be compared frame by frame. A monitor that is attached but off still has its idle hook called,
// and that must not change a single frame.
TEST(MonitorWireTest, SwitchedOffTheWireCarriesExactlyWhatItCarriesWithoutAMonitor) {
  MonitorFixture without(overheatScenario(), false);
  MonitorFixture off(overheatScenario());
  MonitorFixture on(overheatScenario());
  on.monitor->setEnabled(true);
  const std::vector<std::string> reference = wireOfAServiceRun(without);
  EXPECT_EQ(wireOfAServiceRun(off), reference);
  // The comparison can fail: a monitor switched on is seen on the wire.
  EXPECT_NE(wireOfAServiceRun(on), reference);
  EXPECT_EQ(off.monitor->exchangesMade(), 0u);
  EXPECT_GT(on.monitor->exchangesMade(), 0u);
}

// Steps the session by hand, one tick of 100 ms at a time for 60 s, because the exchange counters
// have to be read directly before and after a single tick to tell who used the bus in it.
TEST(MonitorWireTest, TakesAtMostOneExchangeAndOnlyOnTicksTheCycleLeftIdle) {
  MonitorFixture f(overheatScenario());
  f.app->selectDevice({'A', '1'}, true);
  f.monitor->setEnabled(true);
  int monitorTicks = 0;
  int pollTicks = 0;
  for (int tick = 0; tick < 600; ++tick) {
    // Changes the level on ticks 7, 52, 97 and so on up to 592, 14 times in all. The value
    // alternates between 7 and 22 (7 % 30, 52 % 30, 97 % 30), so each change really differs from
    // the one before.
    if (tick % 45 == 7) f.app->changeSetting(SettingId::AmpLevel, 2, tick % 30);
    // Has to be read before the tick, since the tick is expected to send the change and clear the
    // pending state.
    const bool changePending = f.app->changePending(SettingId::AmpLevel, 2);
    const std::uint64_t busBefore = f.app->bus().counters().exchanges;
    const std::uint64_t monitorBefore = f.monitor->exchangesMade();
    f.clock.sleepMs(100);
    f.app->tick();
    const std::uint64_t byMonitor = f.monitor->exchangesMade() - monitorBefore;
    // The bus counter includes the monitor's exchanges, so these are taken off to leave those of
    // the poll and command cycle. If the bus went up by 1 and the monitor made 1, the cycle made
    // 0.
    const std::uint64_t byCycle = f.app->bus().counters().exchanges - busBefore - byMonitor;
    EXPECT_LE(byMonitor, 1u) << "tick " << tick;
    if (byMonitor > 0) {
      ++monitorTicks;
      EXPECT_EQ(byCycle, 0u) << "tick " << tick;
    }
    if (byCycle > 0) ++pollTicks;
    // A user's change goes out on the tick after it, as without a monitor.
    if (changePending) {
      EXPECT_EQ(byMonitor, 0u) << "tick " << tick;
      EXPECT_FALSE(f.app->changePending(SettingId::AmpLevel, 2)) << "tick " << tick;
    }
  }
  // The checks in the loop would also pass if the monitor or the cycle had never used the bus;
  // these two bounds make sure both did.
  EXPECT_GT(monitorTicks, 20);
  EXPECT_GT(pollTicks, 15);
}

// The hook here calls idleTick() only and never linkChanged(), so the monitor has to find out from
// its own exchanges that the link is away between 30 s and 45 s.
TEST(MonitorLinkTest, SeesTheLinkGoAndComeBackWithoutHelpFromItsOwner) {
  VirtualClock clock;
  test::AwayLink link(clock, 30'000, 45'000);
  test::TempDir dir;
  VectorLog log;
  TimerSchedule timers(clock);
  test::ScriptedDialogs dialogs;
  BusSession app(link, clock, log, timers, dialogs, SessionOptions{dir.path(), 1});
  app.open();
  runTimerLoop(app, timers, 10'000, [&] { return !timers.running(TimerId::StartUp); });
  app.discover();
  InstallationMonitor monitor(app.bus(), app.deviceTable(), app.StateTexts(), clock, log);
  std::vector<MonitorEvent> events;
  monitor.onEvent([&](const MonitorEvent& e) { events.push_back(e); });
  app.setIdleTickHook([&] { monitor.idleTick(); });
  monitor.setEnabled(true);
  // The second limit is a point on the clock, not a duration: the loop runs until 90 s, well after
  // the link has returned.
  runTimerLoop(app, timers, 90'000);
  std::vector<EventKind> linkEvents;
  std::uint64_t stopped = 0;
  for (const MonitorEvent& e : events) {
    if (e.kind == EventKind::LinkLost || e.kind == EventKind::LinkBack)
      linkEvents.push_back(e.kind);
    if (e.kind == EventKind::StoppedAnswering) ++stopped;
  }
  // Comparing the whole list demands exactly one loss followed by one return; a link reported lost
  // twice would fail.
  EXPECT_EQ(linkEvents, (std::vector<EventKind>{EventKind::LinkLost, EventKind::LinkBack}));
  // The devices were away with the link, not on their own.
  EXPECT_EQ(stopped, 0u);
  EXPECT_GT(monitor.roundsDone(), 5u);
}

// The lines of one metric family's samples (not its HELP and TYPE lines).
std::vector<std::string> samplesOf(const std::string& exposition, const std::string& family) {
  std::vector<std::string> out;
  std::istringstream lines(exposition);
  for (std::string line; std::getline(lines, line);) {
    // The family name must be followed by a brace or a space, so a longer name that begins with
    // the same text is not counted. HELP and TYPE lines start with # and never match.
    if (line.rfind(family + "{", 0) == 0 || line.rfind(family + " ", 0) == 0) out.push_back(line);
  }
  return out;
}

MetricsSnapshot snapshotOf(const InstallationMonitor& m, const BusSession& app) {
  // The values are matched to the snapshot's fields by position. Link up, enabled and alarm stand
  // side by side, and the compiler would not notice two of them being swapped.
  return {m.devices(), app.bus().counters(), m.linkUp(),
          m.enabled(), m.alarmActive(),      m.roundsDone()};
}

TEST(MonitorLinkTest, WhileTheLinkIsLostAndBeforeTheFirstProbeNoDeviceCountsAsUpOrDown) {
  VirtualClock clock;
  test::AwayLink link(clock, 30'000, 45'000);
  test::TempDir dir;
  VectorLog log;
  TimerSchedule timers(clock);
  test::ScriptedDialogs dialogs;
  BusSession app(link, clock, log, timers, dialogs, SessionOptions{dir.path(), 1});
  app.open();
  runTimerLoop(app, timers, 10'000, [&] { return !timers.running(TimerId::StartUp); });
  app.discover();
  ASSERT_EQ(app.deviceTable().count, 5);
  InstallationMonitor monitor(app.bus(), app.deviceTable(), app.StateTexts(), clock, log);
  app.setIdleTickHook([&] {
    // The session's view of the link is passed on before the idle tick, so the monitor does not
    // start a probe on a link the session already counts as lost.
    monitor.linkChanged(app.linkState().phase != LinkPhase::Lost);
    monitor.idleTick();
  });
  monitor.setEnabled(true);

  // Switched on, nothing probed: not "down" (0) for 5 devices.
  std::string text = metricsText(snapshotOf(monitor, app));
  EXPECT_TRUE(samplesOf(text, "morvaline_device_up").empty()) << text;
  for (const DeviceHealth& d : monitor.devices()) EXPECT_FALSE(d.checked) << d.address.key();

  // The first probe of Z0 only: one device is known, the others are not.
  runTimerLoop(app, timers, clock.nowMs() + 10'000, [&] { return monitor.exchangesMade() >= 1; });
  text = metricsText(snapshotOf(monitor, app));
  EXPECT_EQ(
      samplesOf(text, "morvaline_device_up"),
      std::vector<std::string>{"morvaline_device_up{device=\"Z0\",type=\"source_controller\"} 1"});

  // One second before the link goes away, by which time each device has been probed and its values
  // are exported.
  runTimerLoop(app, timers, 29'000);
  text = metricsText(snapshotOf(monitor, app));
  EXPECT_EQ(samplesOf(text, "morvaline_device_up").size(), 5u) << text;
  EXPECT_EQ(samplesOf(text, "morvaline_amplifier_temperature_celsius").size(), 6u) << text;

  // Away: the link is down and nothing of the devices is known, neither
  // their presence nor their last temperatures.
  runTimerLoop(app, timers, 40'000);
  ASSERT_EQ(app.linkState().phase, LinkPhase::Lost);
  EXPECT_FALSE(monitor.linkUp());
  text = metricsText(snapshotOf(monitor, app));
  EXPECT_EQ(samplesOf(text, "morvaline_link_up"), std::vector<std::string>{"morvaline_link_up 0"});
  for (const char* family : {"morvaline_device_up", "morvaline_device_state_info",
                             "morvaline_amplifier_temperature_celsius", "morvaline_amplifier_meter",
                             "morvaline_amplifier_over_threshold"}) {
    EXPECT_TRUE(samplesOf(text, family).empty()) << family << "\n" << text;
  }
  for (const DeviceHealth& d : monitor.devices()) {
    EXPECT_FALSE(d.checked) << d.address.key();
    EXPECT_FALSE(d.hottest()) << d.address.key();
  }

  // Back: each device counts again once its probe has ended.
  runTimerLoop(app, timers, 46'500, [&] { return monitor.linkUp(); });
  ASSERT_TRUE(monitor.linkUp());
  text = metricsText(snapshotOf(monitor, app));
  EXPECT_LT(samplesOf(text, "morvaline_device_up").size(), 5u) << text;
  runTimerLoop(app, timers, 70'000);
  text = metricsText(snapshotOf(monitor, app));
  EXPECT_EQ(samplesOf(text, "morvaline_device_up").size(), 5u) << text;
  EXPECT_EQ(samplesOf(text, "morvaline_link_up"), std::vector<std::string>{"morvaline_link_up 1"});
}

// A1 and S5 change their status by themselves; Z2's is listed too.
std::string selfReportingScenario(const std::filesystem::path& dir) {
  // The reports arrive in the order A1, S5, Z2, while the device list has Z2, A1, S5. The test can
  // therefore tell events made in the monitor's round from events made as reports come in.
  const std::filesystem::path path = dir / "states.json";
  const std::string text = R"({
  "name": "states",
  "interface": { "kind": "packet", "serial": "10 32 54 76 01", "mark": "A" },
  "devices": [
    { "address": "Z2", "status": "00", "level": 12 },
    { "address": "A1", "status": "00", "channels": 2, "levels": [10, 12], "temperatures": [40, 41], "drift": false },
    { "address": "S5", "status": "00" }
  ],
  "reports": [
    { "atMs": 15000, "frames": ["<R1.A1,s1-10>"] },
    { "atMs": 16000, "frames": ["<R5.S5,s1-21>"] },
    { "atMs": 17000, "frames": ["<R2.Z2,s1-10>"] }
  ]
})";
  test::writeFile(path, text);
  return path.string();
}

TEST(MonitorStateTest, AnAmplifiersAndASequencersCodeCarriesNoZoneStateText) {
  test::TempDir scenarioDir;
  MonitorFixture f(
      selfReportingScenario(scenarioDir.path()), true, [](const std::filesystem::path& dir) {
        // Both codes that A1 and S5 report have a text here. If their events carry none, the cause
        // is the kind of device and not a missing entry.
        test::writeFile(dir / "states.txt", "10=Paging active\n21=Fault, announcement\n");
      });
  f.monitor->setEnabled(true);
  f.runFor(40'000);
  // Confirms that the reports really changed the simulated devices, so that the events checked
  // below have something to follow.
  ASSERT_EQ(f.bus().amplifier('1')->state().status, "10");
  ASSERT_EQ(f.bus().powerSequencer('5')->state().status, "21");
  ASSERT_TRUE(f.history.flush());
  std::vector<std::string> changes;
  for (const MonitorEvent& e : f.history.events({})) {
    if (e.kind == EventKind::StateChanged) changes.push_back(e.text);
  }
  // In the monitor's round, in the order of the device table.
  EXPECT_EQ(changes, (std::vector<std::string>{"Z2 state 10: Paging active (cyan)", "A1 state 10",
                                               "S5 state 21"}));
  EXPECT_EQ(linesStartingWith(f.log.lines, "Monitor: A1 state"),
            std::vector<std::string>{"Monitor: A1 state 10"});
  const std::string text = metricsText(snapshotOf(*f.monitor, *f.app));
  EXPECT_EQ(samplesOf(text, "morvaline_device_state_info"),
            (std::vector<std::string>{
                "morvaline_device_state_info{device=\"Z2\",code=\"10\",text=\"Paging "
                "active\",colour=\"cyan\"} 1",
                "morvaline_device_state_info{device=\"A1\",code=\"10\",text=\"\",colour=\"\"} 1",
                "morvaline_device_state_info{device=\"S5\",code=\"21\",text=\"\",colour=\"\"} 1"}));
  EXPECT_FALSE(f.monitor->device("A1")->stateColour);
}

// --- the history file itself

struct HistoryCase {
  const char* name;
  // Puts something at the path before the open.
  std::function<void(const std::filesystem::path&)> prepare;
  // A part of the expected error text; the test also looks for the file's path in the same
  // message.
  const char* errorHas;
};

class HistoryOpenTest : public ::testing::TestWithParam<HistoryCase> {};

// The store is opened with permission to create a file, and must still refuse one that is already
// there and not its own. Comparing the bytes before and after shows that the attempt wrote
// nothing.
TEST_P(HistoryOpenTest, RefusesWithAClearSentenceAndLeavesTheFileAsItWas) {
  test::TempDir dir;
  const std::filesystem::path path = dir / "history.db";
  GetParam().prepare(path);
  const std::string before = std::filesystem::exists(path) ? test::readFile(path) : "";
  HistoryStore store;
  EXPECT_FALSE(store.open(path, true));
  EXPECT_NE(store.error().find(GetParam().errorHas), std::string::npos) << store.error();
  EXPECT_NE(store.error().find(path.string()), std::string::npos) << store.error();
  EXPECT_EQ(test::readFile(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HistoryOpenTest,
    ::testing::Values(
        HistoryCase{"LaterVersion",
                    [](const std::filesystem::path& p) {
                      SqliteDatabase db;
                      ASSERT_TRUE(db.open(p, true));
                      // user_version is a number SQLite keeps in the file header for the
                      // application's use. The samples table makes the file resemble a history, so
                      // that the version is what decides.
                      ASSERT_TRUE(db.execute("CREATE TABLE samples (x); PRAGMA user_version = 7"));
                    },
                    "written by a later version of the program (format 7"},
        HistoryCase{"NotADatabase",
                    [](const std::filesystem::path& p) {
                      test::writeFile(p, std::string(4096, 'x') + "not sqlite at all");
                    },
                    "not a history database, or it is damaged"},
        HistoryCase{"DamagedHeader",
                    [](const std::filesystem::path& p) {
                      {
                        // The inner block closes the database before its bytes are read back and
                        // altered.
                        SqliteDatabase db;
                        ASSERT_TRUE(db.open(p, true));
                        ASSERT_TRUE(db.execute("CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
                      }
                      std::string bytes = test::readFile(p);
                      // SQLite recognises its files by their first 16 bytes, the text "SQLite
                      // format 3" and a zero byte. With the digit changed the file is refused,
                      // although real pages follow.
                      bytes.replace(0, 16, "SQLite format 9");
                      test::writeFile(p, bytes);
                    },
                    "not a history database, or it is damaged"},
        HistoryCase{"SomeoneElsesDatabase",
                    [](const std::filesystem::path& p) {
                      // A sound SQLite file with a foreign table: it must be refused, not extended
                      // with the history's own tables.
                      SqliteDatabase db;
                      ASSERT_TRUE(db.open(p, true));
                      ASSERT_TRUE(db.execute("CREATE TABLE customers (name TEXT)"));
                    },
                    "not a history of this program"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fills a size-limited file in batches of 100 until a flush fails. A batch is written whole or not
// at all: after the failure the file holds exactly the earlier batches and all 100 samples of the
// last one are still queued.
TEST(HistoryStoreTest, AFullDiskKeepsWhatWasWrittenAndWhatWaits) {
  test::TempDir dir;
  const std::filesystem::path path = dir / "history.db";
  HistoryOptions options;
  options.maxPages = 16;  // 16 pages of 4 KiB: a disk that fills quickly
  HistoryStore store;
  ASSERT_TRUE(store.open(path, true, options, kWallBase));
  std::int64_t written = 0;
  bool full = false;
  for (int batch = 0; batch < 200 && !full; ++batch) {
    for (int i = 0; i < 100; ++i) {
      // Time stamps rise by 1 ms from sample to sample, also across batches, so no two samples
      // share a time.
      store.add(Sample{kWallBase + batch * 100 + i, "A1", ReadingId::Temperature, 1 + i % 4,
                       40.0 + i % 7});
    }
    if (store.flush()) {
      written += 100;
    } else {
      full = true;
    }
  }
  ASSERT_TRUE(full) << "the capped file never filled";
  EXPECT_NE(store.error().find("is full"), std::string::npos) << store.error();
  EXPECT_EQ(store.waiting(), 100u);  // the failed batch waits, it is not lost
  EXPECT_EQ(static_cast<std::int64_t>(store.samples({}).size()), written);
  store.close();

  HistoryStore again;
  // Opened without permission to create and by a new store, so the count comes from what is in the
  // file.
  ASSERT_TRUE(again.open(path, false)) << again.error();
  EXPECT_EQ(static_cast<std::int64_t>(again.samples({}).size()), written);
}

TEST(HistoryStoreTest, RetentionDropsOnlyWhatIsOlderThanItsDays) {
  test::TempDir dir;
  constexpr std::int64_t kDay = 86'400'000;
  HistoryStore store;
  ASSERT_TRUE(store.open(dir / "h.db", true, {}, kWallBase));
  for (int day = 0; day < 40; ++day) {
    store.add(Sample{kWallBase + day * kDay, "A1", ReadingId::Meter, 1, 50});
    store.add(MonitorEvent{kWallBase + day * kDay, "Z0", EventKind::StateChanged, "x"});
  }
  // Nothing was flushed before, so close() itself has to write the 80 queued records; its result
  // tells whether that worked.
  ASSERT_TRUE(store.close());
  HistoryStore later;
  // Old records are dropped on opening, measured from the time given here. With now at day 39 and
  // 30 days kept, the limit is day 9, and a record exactly 30 days old stays.
  ASSERT_TRUE(later.open(dir / "h.db", false, {}, kWallBase + 39 * kDay));
  const std::vector<Sample> kept = later.samples({});
  ASSERT_EQ(kept.size(), 31u);  // days 9..39: within 30 days of day 39
  EXPECT_EQ(kept.front().timeMs, kWallBase + 9 * kDay);
  EXPECT_EQ(later.events({}).size(), 31u);
}

TEST(HistoryStoreTest, QueriesByDeviceAndTime) {
  test::TempDir dir;
  HistoryStore store;
  ASSERT_TRUE(store.open(dir / "h.db", true, {}, kWallBase));
  for (int i = 0; i < 10; ++i) {
    // Odd seconds belong to A1 and even ones to A3, and the value is 30 plus the second. Between 2
    // s and 7 s A1 has the seconds 3, 5 and 7, so the last result, 37.0, also shows that the upper
    // time limit is inclusive.
    store.add(
        Sample{kWallBase + i * 1000, i % 2 ? "A1" : "A3", ReadingId::Temperature, 2, 30.0 + i});
  }
  ASSERT_TRUE(store.flush());
  HistoryQuery q;
  q.device = "A1";
  q.sinceMs = kWallBase + 2000;
  q.untilMs = kWallBase + 7000;
  const std::vector<Sample> got = store.samples(q);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Sample{kWallBase + 3000, "A1", ReadingId::Temperature, 2, 33.0}));
  EXPECT_EQ(got[2].value, 37.0);
}

TEST(HistoryStoreTest, MissingFileIsNotMadeWhenOnlyReading) {
  test::TempDir dir;
  HistoryStore store;
  // The second argument decides whether a missing file may be created. With false, the failed open
  // must leave no empty database behind.
  EXPECT_FALSE(store.open(dir / "none.db", false));
  EXPECT_NE(store.error().find("no such file"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.db"));
}

}  // namespace
}  // namespace mlink
