// The link's state as the window shows it (searching, connected, not found,
// lost), "search again", and the watch that reopens a link whose device was
// unplugged, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "link/forwarding_link.h"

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
    return gone_ ? ft::kIoError : ForwardingLink::write(d, n, written);
  }
  bool gone() const override { return gone_; }
  LinkPlace place() const override { return {remote_ ? "host:4001" : "/dev/ttyUSB0", {}, remote_}; }

 protected:
  Link& target() override { return inner_; }
  const Link& target() const override { return inner_; }

 private:
  ScriptedLink& inner_;
  VirtualClock& clock_;
  bool remote_;
  bool plugged_ = true;
  bool gone_ = false;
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
