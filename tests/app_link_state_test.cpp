// The link's state as the window shows it (searching, connected, not found,
// lost), "search again", and the watch that reopens a link whose device was
// unplugged, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>

#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "link/forwarding_link.h"
#include "support/away_link.h"

namespace mlink {
namespace {

using Lines = std::vector<std::string>;
using Times = std::vector<std::int64_t>;

// A link whose device can be pulled and plugged in again: while it is out,
// every operation fails at once and opens find nothing, as with a pulled
// USB adapter or a server that went away.
class PluggableLink final : public ForwardingLink {
 public:
  PluggableLink(ScriptedLink& inner, VirtualClock& clock, bool remote)
      : inner_(inner), clock_(clock), remote_(remote) {}

  void unplug() {
    plugged_ = false;
    gone_ = true;
  }
  void plug() { plugged_ = true; }
  // When each open was tried.
  Times openTimes;

  FtStatus open(int n) override {
    openTimes.push_back(clock_.nowMs());
    if (!plugged_) return ft::kDeviceNotFound;
    gone_ = false;
    return ForwardingLink::open(n);
  }
  FtStatus read(std::uint8_t* b, std::size_t wanted, std::size_t& got) override {
    got = 0;
    return gone_ ? ft::kIoError : ForwardingLink::read(b, wanted, got);
  }
  FtStatus write(const std::uint8_t* d, std::size_t n, std::size_t& written) override {
    written = 0;
    answerIdentify(std::span(d, n));
    if (writesBeforeUnplug == 0) unplug();
    if (writesBeforeUnplug >= 0) --writesBeforeUnplug;
    return gone_ ? ft::kIoError : ForwardingLink::write(d, n, written);
  }
  // Pulls the device at the write after this many (-1: never).
  int writesBeforeUnplug = -1;
  // Identify requests still to be answered as a packet interface would.
  int packetReplies = 0;
  bool gone() const override { return gone_; }
  LinkPlace place() const override { return {remote_ ? "host:4001" : "/dev/ttyUSB0", {}, remote_}; }

 protected:
  Link& target() override { return inner_; }

  // The identify request goes out as a header, its payload and its end mark.
  void answerIdentify(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 4> kIdentifyHeader = {0x7E, 0x0A, 0x02, 0x00};
    if (std::equal(bytes.begin(), bytes.end(), kIdentifyHeader.begin(), kIdentifyHeader.end())) {
      identifyAsked_ = true;
    } else if (identifyAsked_ && bytes.size() == 1 && bytes[0] == 0xE7) {
      identifyAsked_ = false;
      if (plugged_ && packetReplies > 0) {
        --packetReplies;
        const std::array<std::uint8_t, 11> reply = {0x7E, 0x0A, 0x06, 0x00, 0x10, 0x32,
                                                    0x54, 0x76, 0x01, 'A',  0xE7};
        inner_.feed(std::span<const std::uint8_t>(reply));
      }
    }
  }
  const Link& target() const override { return inner_; }

 private:
  ScriptedLink& inner_;
  VirtualClock& clock_;
  bool remote_;
  bool plugged_ = true;
  bool gone_ = false;
  bool identifyAsked_ = false;
};

struct LinkStateFixture {
  explicit LinkStateFixture(bool remote = false) : link(f.link, f.clock, remote) {
    f.devices.add("A1", 'A', "33");
    app = std::make_unique<BusSession>(link, f.clock, f.log, f.timers, f.dialogs,
                                       SessionOptions{f.dir.path(), kStartUpAttempts});
    app->setLinkStateHook([this](const LinkState& s) { states.push_back(linkStateText(s)); });
    app->open();
  }
  // Runs the timers for `ms` of virtual time.
  void run(std::int64_t ms) { runTimerLoop(*app, f.timers, f.clock.nowMs() + ms); }

  test::AppFixture f;
  PluggableLink link;
  std::unique_ptr<BusSession> app;
  Lines states;
};

TEST(LinkStateTest, TheSearchCountsItsAttemptsAndSearchAgainRunsItOnceMore) {
  LinkStateFixture s;
  s.link.unplug();
  s.run(20'000);
  EXPECT_EQ(s.states, (Lines{"searching on /dev/ttyUSB0: attempt 2 of 5",
                             "searching on /dev/ttyUSB0: attempt 3 of 5",
                             "searching on /dev/ttyUSB0: attempt 4 of 5",
                             "searching on /dev/ttyUSB0: attempt 5 of 5",
                             "not found: no interface on /dev/ttyUSB0 after 5 attempts"}));
  EXPECT_EQ(s.f.log.lines, Lines(5, "no Interface found"));
  EXPECT_EQ(s.app->linkState().phase, LinkPhase::NotFound);

  // The technician plugs the adapter in and asks again: the same search, its
  // first attempt half a second later.
  s.link.plug();
  s.states.clear();
  s.f.log.clear();
  const std::int64_t clicked = s.f.clock.nowMs();
  s.app->searchAgain();
  s.run(1'000);
  EXPECT_EQ(s.states, (Lines{"searching on /dev/ttyUSB0: attempt 1 of 5",
                             "connected: serial adapter on /dev/ttyUSB0, 9600 baud 8N1"}));
  EXPECT_EQ(s.f.log.lines, Lines{"Open Pelloway interface initialized"});
  EXPECT_EQ(s.link.openTimes.back(), clicked + 500);
  EXPECT_TRUE(s.f.timers.running(TimerId::Com));
}

TEST(LinkStateTest, AnUnpluggedAdapterIsWatchedQuietlyAndThePollGoesOnWhenItIsBack) {
  LinkStateFixture s;
  s.run(1'000);
  s.app->selectDevice({'A', '1'}, true);
  s.run(5'000);
  ASSERT_EQ(s.app->linkState().phase, LinkPhase::Connected);

  s.link.unplug();
  const std::int64_t pulled = s.f.clock.nowMs();
  s.link.openTimes.clear();
  s.f.log.clear();
  s.f.devices.requests.clear();
  s.run(10'000);
  EXPECT_EQ(s.app->linkState().phase, LinkPhase::Lost);
  EXPECT_EQ(s.states.back(), "lost: /dev/ttyUSB0 is gone; waiting for it to come back");
  // The poll rests: no tick writes a line; the node is looked for once a second.
  EXPECT_FALSE(s.f.timers.running(TimerId::Com));
  EXPECT_TRUE(s.f.log.lines.empty()) << s.f.log.lines.front();
  ASSERT_GE(s.link.openTimes.size(), 9u);
  for (std::size_t i = 1; i < s.link.openTimes.size(); ++i) {
    EXPECT_EQ(s.link.openTimes[i] - s.link.openTimes[i - 1], 1'000) << i;
  }
  EXPECT_LE(s.link.openTimes.front() - pulled, 1'100);

  s.link.plug();
  s.run(5'000);
  ASSERT_GE(s.f.log.lines.size(), 2u);
  EXPECT_EQ(s.f.log.lines[0], "Open Pelloway interface initialized");
  EXPECT_EQ(s.f.log.lines[1], "connection to /dev/ttyUSB0 back");
  EXPECT_EQ(s.app->linkState().phase, LinkPhase::Connected);
  EXPECT_FALSE(s.f.timers.running(TimerId::Reconnect));
  // The selected amplifier is polled again: its temperatures are asked.
  const auto& asked = s.f.devices.requests;
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& r) {
    return r.rfind("<A1.R1,t1", 0) == 0;
  })) << (asked.empty() ? "nothing asked" : asked.front());
}

// "Search again" while the link is lost runs its five attempts; when they
// fail, the watch for the lost adapter goes on and finds it when it is back.
// Only another connection ends that watch.
TEST(LinkStateTest, AfterAComebackTheSelectedDeviceIsReadAgainAndGreyedUntilThen) {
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
  // Z2 before the loss: level 5, not muted. The bus after the comeback is
  // another one, whose Z2 has level 12 and is muted.
  link.bus().sourceController('2')->state().level = 5;
  link.bus().sourceController('2')->state().muted = false;
  app.selectDevice({'Z', '2'}, true);
  ASSERT_TRUE(app.lastStateRead().complete());
  EXPECT_EQ(app.model().position({SettingId::Level}), positionOf(setting(SettingId::Level), 5));
  EXPECT_FALSE(app.model().position({SettingId::Mute}));

  runTimerLoop(app, timers, 40'000);
  ASSERT_EQ(app.linkState().phase, LinkPhase::Lost);
  // Nothing of before counts as current: greyed at its empty value.
  EXPECT_TRUE(app.model().notRead.setting(SettingId::Level));
  EXPECT_TRUE(app.model().notRead.setting(SettingId::Mute));
  EXPECT_TRUE(app.model().notRead.sourceStatus);

  log.lines.clear();
  runTimerLoop(app, timers, 50'000);
  ASSERT_EQ(app.linkState().phase, LinkPhase::Connected);
  const auto& truth = link.bus().sourceController('2')->state();
  ASSERT_EQ(truth.level, 12);
  ASSERT_TRUE(truth.muted);
  EXPECT_EQ(app.model().position({SettingId::Level}),
            positionOf(setting(SettingId::Level), truth.level));
  EXPECT_TRUE(app.model().position({SettingId::Mute}));
  EXPECT_TRUE(app.model().notRead.settings.empty());
  EXPECT_TRUE(app.lastStateRead().complete());
  // Read after the link was said to be back, once.
  const auto back = std::find_if(log.lines.begin(), log.lines.end(), [](const std::string& l) {
    return l.find(" back") != std::string::npos && l.rfind("connection to ", 0) == 0;
  });
  ASSERT_NE(back, log.lines.end());
  EXPECT_EQ(std::count(back, log.lines.end(), "Request: <Z2.R2,L1-?\?>"), 1);
}

TEST(LinkStateTest, ASearchByHandWhileLostNeverEndsTheWatch) {
  LinkStateFixture s;
  s.run(1'000);
  ASSERT_EQ(s.app->linkState().phase, LinkPhase::Connected);
  s.link.unplug();
  s.run(3'000);
  ASSERT_EQ(s.app->linkState().phase, LinkPhase::Lost);

  s.states.clear();
  s.app->searchAgain();
  s.run(10'000);
  EXPECT_EQ(s.states, (Lines{"searching on /dev/ttyUSB0: attempt 1 of 5",
                             "searching on /dev/ttyUSB0: attempt 2 of 5",
                             "searching on /dev/ttyUSB0: attempt 3 of 5",
                             "searching on /dev/ttyUSB0: attempt 4 of 5",
                             "searching on /dev/ttyUSB0: attempt 5 of 5",
                             "lost: /dev/ttyUSB0 is gone; waiting for it to come back"}));
  EXPECT_TRUE(s.f.timers.running(TimerId::Reconnect));

  // A second search by hand, given up as well, still leaves the watch.
  s.app->searchAgain();
  s.run(10'000);
  EXPECT_EQ(s.app->linkState().phase, LinkPhase::Lost);

  s.link.plug();
  s.run(2'000);
  EXPECT_EQ(s.app->linkState().phase, LinkPhase::Connected);
  EXPECT_EQ(s.f.log.lines.back(), "connection to /dev/ttyUSB0 back");
  EXPECT_TRUE(s.f.timers.running(TimerId::Com));

  // The search of a new link (another connection chosen) ends as specified.
  s.link.unplug();
  s.run(3'000);
  ASSERT_EQ(s.app->linkState().phase, LinkPhase::Lost);
  s.app->closeInterface();
  s.app->linkReplaced();
  s.run(10'000);
  EXPECT_EQ(s.app->linkState().phase, LinkPhase::NotFound);
  EXPECT_FALSE(s.f.timers.running(TimerId::Reconnect));
}

// A discovery asks the bus for every address: on a lost link it would list
// nothing. It does not start there, and one cut by a loss keeps the list,
// the selection and the panels of the discovery before.
TEST(LinkStateTest, ADiscoveryNeverEmptiesTheListOnALostLink) {
  LinkStateFixture s;
  s.run(1'000);
  s.app->discover();
  ASSERT_EQ(s.app->model().devices.rows, Lines{"Amplifier A1"});
  s.app->selectRow(0);
  const MainWindowModel shown = s.app->model();

  // Lost in the middle: the probes of the source controllers go out, then
  // the adapter is pulled.
  s.link.writesBeforeUnplug = 4;
  s.f.log.clear();
  s.app->discover();
  EXPECT_EQ(s.app->model(), shown);
  EXPECT_EQ(s.app->deviceTable().count, 1);
  EXPECT_EQ(s.f.log.lines.back(),
            "Discovery stopped: the connection to the bus was lost; the device list is kept.");
  EXPECT_EQ(std::count(s.f.log.lines.begin(), s.f.log.lines.end(), "Discovery finished."), 0);

  // Lost before it starts: nothing is asked.
  s.run(2'000);
  ASSERT_EQ(s.app->linkState().phase, LinkPhase::Lost);
  s.f.log.clear();
  s.app->discover();
  EXPECT_EQ(s.f.log.lines, Lines{"Discovery not started: the connection to the bus is lost."});
  EXPECT_EQ(s.app->model().devices, shown.devices);
  EXPECT_EQ(discoveryUnavailable(s.app->linkState()),
            std::optional<std::string>(
                "Not available: lost: /dev/ttyUSB0 is gone; waiting for it to come back"));
}

TEST(LinkStateTest, DiscoveryIsUnavailableWhereTheLinkCannotCarryAFrame) {
  struct Case {
    LinkPhase phase;
    bool available;
  };
  for (const Case& c : {Case{LinkPhase::Searching, true}, Case{LinkPhase::Connected, true},
                        Case{LinkPhase::Incompatible, false}, Case{LinkPhase::NotFound, false},
                        Case{LinkPhase::Lost, false}, Case{LinkPhase::Closed, false}}) {
    LinkState state;
    state.phase = c.phase;
    state.place.where = "/dev/ttyUSB0";
    const std::optional<std::string> why = discoveryUnavailable(state);
    EXPECT_EQ(!why, c.available) << linkStateText(state);
    if (why) {
      EXPECT_EQ(*why, "Not available: " + linkStateText(state));
    }
  }
}

// A comeback detected as another kind of interface than the link had is
// detected again, a second apart, before anything is announced: a kind that
// was a one-off (a reply that came too late) is never said to be connected;
// one that stays over every detection is the interface that is there now.
TEST(LinkStateTest, AComebackAsAnotherKindIsDetectedAgainBeforeItIsAnnounced) {
  struct Case {
    const char* what;
    int packetReplies;  // identify requests answered as the packet interface
    const char* connected;
    std::size_t rechecks;
  };
  for (const Case& c :
       {Case{"once", 1, "connected: serial adapter on /dev/ttyUSB0, 9600 baud 8N1", 1},
        Case{"always", 100, "connected: packet interface on /dev/ttyUSB0", kReconnectRechecks}}) {
    LinkStateFixture s;
    s.run(1'000);
    ASSERT_EQ(s.states.back(), "connected: serial adapter on /dev/ttyUSB0, 9600 baud 8N1");
    s.link.unplug();
    s.run(3'000);
    ASSERT_EQ(s.app->linkState().phase, LinkPhase::Lost) << c.what;
    s.states.clear();
    s.f.log.clear();
    s.link.packetReplies = c.packetReplies;
    s.link.plug();
    s.run(8'000);
    EXPECT_EQ(s.states, Lines{c.connected}) << c.what;
    EXPECT_EQ(std::count(s.f.log.lines.begin(), s.f.log.lines.end(),
                         "the interface on /dev/ttyUSB0 answered as another kind than before; "
                         "detecting it again"),
              static_cast<std::ptrdiff_t>(c.rechecks))
        << c.what;
    EXPECT_EQ(s.f.log.lines.back(), "connection to /dev/ttyUSB0 back") << c.what;
  }
}

TEST(LinkStateTest, AServerThatWentAwayIsAskedWithAGrowingPause) {
  LinkStateFixture s(true);
  s.run(1'000);
  ASSERT_EQ(s.app->linkState().phase, LinkPhase::Connected);
  s.link.unplug();
  s.run(200);  // the next poll tick finds the link gone
  s.link.openTimes.clear();
  s.run(60'000);
  Times pauses;
  for (std::size_t i = 1; i < s.link.openTimes.size(); ++i) {
    pauses.push_back(s.link.openTimes[i] - s.link.openTimes[i - 1]);
  }
  ASSERT_GE(pauses.size(), 5u);
  EXPECT_EQ(Times(pauses.begin(), pauses.begin() + 5),
            (Times{2'000, 4'000, 8'000, 10'000, 10'000}));
  EXPECT_EQ(s.states.back(), "lost: host:4001 is gone; waiting for it to come back");
}

}  // namespace
}  // namespace mlink
