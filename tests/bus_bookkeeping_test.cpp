// The bus's one bookkeeping of who owes the program an answer, whoever reads
// the line: the sniffer step between two exchanges, a late answer that comes
// during a later exchange with the same device, the drain after an open and
// the settle before a close; and the packet interface's packets that are not
// one frame. Each on a scripted link whose device answers like a real one:
// in order, its answer 3 ms after the request's last byte, a frame taking
// 14 ms on the wire.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devices/discovery.h"
#include "diagnostics/sniffer.h"
#include "support/bus_fixture.h"

namespace mlink {
namespace {

using test::BusFixture;
using test::busFramePacket;

constexpr std::int64_t kAnswerAfterMs = 3 + 2 * kFrameTimeMs;

// A bus whose devices answer the program's queries from a table of values:
// "A1t2" -> 36 answers <A1.R1,t2-??> with <R1.A1,At-36>.
struct AnsweringBus : BusFixture {
  explicit AnsweringBus(bool packet) : packet(packet) {
    if (packet) {
      detectPacketInterface();
    } else {
      detectSerialAdapter();
    }
    link.onWrite = [this](std::span<const std::uint8_t> bytes) { onWrite(bytes); };
  }

  void onWrite(std::span<const std::uint8_t> bytes) {
    std::string frame;
    if (packet) {
      // The packet goes out in three writes: header, frame, end mark.
      if (bytes.size() == kFrameLength) pendingFrame.assign(bytes.begin(), bytes.end());
      if (bytes.size() != 1 || bytes[0] != kPacketEnd) return;
      frame = pendingFrame;
    } else {
      if (bytes.size() != kFrameLength) return;
      frame.assign(bytes.begin(), bytes.end());
    }
    ++requests;
    const std::string key = frame.substr(1, 2) + frame.substr(7, 2);
    const auto value = values.find(key);
    if (value == values.end()) return;
    const std::int64_t delay = lateness ? lateness(key, requests) : 0;
    // A device answers in order: never before what it answered last.
    const std::int64_t at = std::max(clock.nowMs() + kAnswerAfterMs + delay, lastAnswerAt + 1);
    lastAnswerAt = at;
    const std::string answer = "<R" + frame.substr(2, 1) + "." + frame.substr(1, 2) + ",A" +
                               frame.substr(7, 1) + "-" + value->second + ">";
    feedAt(answer, at);
  }

  void feedAt(const std::string& frame, std::int64_t atMs) {
    if (packet) {
      link.feed(busFramePacket(frame), atMs);
    } else {
      link.feed(frame, atMs);
    }
  }

  Exchange query(const std::string& key) {
    return bus.BusTransact(key[0], key[1], key[2], key[3], kQueryValue);
  }

  bool packet;
  std::string pendingFrame;
  std::map<std::string, std::string> values;
  // Extra milliseconds before the answer to the n-th request (from 1).
  std::function<std::int64_t(const std::string& key, int n)> lateness;
  int requests = 0;
  std::int64_t lastAnswerAt = 0;
};

class BookkeepingTest : public ::testing::TestWithParam<bool> {};

// The window's log of a zone shown one query late: the wall remote's MIC
// report was taken off the line by the sniffer step between two exchanges,
// the zone's acknowledgement of it came during the next request
// (<Z0.R0,T1-??>) and was taken as its answer, and every later answer then
// answered the query before.
TEST_P(BookkeepingTest, AReportTakenBetweenExchangesIsOwedItsAcknowledgement) {
  AnsweringBus f(GetParam());
  f.values = {{"Z0T1", "00"}, {"Z0T2", "03"}, {"Z0T3", "12"}, {"Z0T4", "20"}, {"Z0T5", "32"}};
  Sniffer sniffer;
  const std::int64_t reportAt = f.clock.nowMs();
  f.feedAt("<Z0.R0,M1-18>", reportAt);
  f.feedAt("<R0.Z0,AM-18>", reportAt + kAnswerAfterMs);
  ASSERT_TRUE(sniffer.SnifferStep(f.bus));
  EXPECT_EQ(frameText(sniffer.CaptureBuffer()), "<Z0.R0,M1-18>");

  for (const auto& [key, value] : f.values) {
    const Exchange e = f.query(key);
    ASSERT_EQ(e, TransactResult::Ack) << key;
    EXPECT_EQ(e.answer.text(), "<R0.Z0,A" + key.substr(2, 1) + "-" + value + ">") << key;
  }
}

// The window's log of a zone shown one query late, with the monitor on: the
// wall remote's report to zone 0 came during an exchange with zone 2, zone 0's
// acknowledgement of it after that exchange had ended, and it waited in the
// interface's queue until the technician selected zone 0 a moment later. An
// acknowledgement is owed until it comes (within kOwedAnswerBoundMs), not for
// a horizon shorter than the technician's pause.
TEST_P(BookkeepingTest, AnAcknowledgementWaitingInTheQueueIsStillOwed) {
  AnsweringBus f(GetParam());
  f.values = {{"Z2M2", "15"}, {"Z0T1", "00"}, {"Z0T2", "03"}};
  const std::int64_t start = f.clock.nowMs();
  f.feedAt("<Z0.R0,M2-22>", start + 16);
  const Exchange z2 = f.query("Z2M2");
  ASSERT_EQ(z2, TransactResult::Ack);
  EXPECT_EQ(z2.answer.value(), 15);
  f.feedAt("<R0.Z0,AM-22>", f.clock.nowMs() + 5);
  f.clock.sleepMs(200);
  for (const char* key : {"Z0T1", "Z0T2"}) {
    const Exchange e = f.query(key);
    ASSERT_EQ(e, TransactResult::Ack) << key;
    EXPECT_EQ(e.answer.value(), std::stoi(f.values[key])) << key;
  }
}

// On the direct adapter the purge before a request throws away what waits:
// a remote's frame that ended just before it, and its zone's
// acknowledgement then came during the wait. Where the remote has been heard
// talking, what waits is taken off and noted before the purge.
TEST(DirectAdapterBookkeepingTest, ARemotesFrameWaitingBeforeThePurgeIsNoted) {
  AnsweringBus f(false);
  f.values = {{"Z2LA", "12"}, {"Z2KA", "00"}};
  Sniffer sniffer;
  // Earlier: the remote was heard talking, and its zone acknowledged.
  f.feedAt("<Z2.R2,M1-10>", f.clock.nowMs());
  f.feedAt("<R2.Z2,AM-10>", f.clock.nowMs() + kAnswerAfterMs);
  ASSERT_TRUE(sniffer.SnifferStep(f.bus));
  ASSERT_EQ(f.query("Z2LA").answer.value(), 12);
  // Now a report that has arrived whole when the next request goes out.
  const std::int64_t now = f.clock.nowMs();
  f.feedAt("<Z2.R2,KA-00>", now);
  f.feedAt("<R2.Z2,AK-00>", now + 17);
  const Exchange e = f.query("Z2LA");
  ASSERT_EQ(e, TransactResult::Ack);
  EXPECT_EQ(e.answer.value(), 12);
}

// The end of a remote's frame that the sniffer step took without its
// beginning (an exchange read the beginning) still names the zone that owes
// the acknowledgement.
TEST(DirectAdapterBookkeepingTest, TheEndOfARemotesFrameMakesItsZoneOweAnAcknowledgement) {
  AnsweringBus f(false);
  f.values = {{"Z2LA", "12"}};
  Sniffer sniffer;
  f.feedAt("2.R2,KA-00>", f.clock.nowMs());
  f.feedAt("<R2.Z2,AK-00>", f.clock.nowMs() + kAnswerAfterMs);
  ASSERT_TRUE(sniffer.SnifferStep(f.bus));
  const Exchange e = f.query("Z2LA");
  ASSERT_EQ(e, TransactResult::Ack);
  EXPECT_EQ(e.answer.value(), 12);
}

// Finding the answer of a query that came late in a later exchange with the
// same device: the late answer pays what the device owed, and from then on
// the device is waited for as long as it took.
TEST_P(BookkeepingTest, ALateAnswerIsNeverALaterQuerysAnswer) {
  for (const std::int64_t lateMs : {80, 160, 230}) {
    AnsweringBus f(GetParam());
    f.values = {{"A1t1", "34"}, {"A1v1", "71"}, {"A1t2", "42"}, {"A1v2", "65"},
                {"A1t3", "36"}, {"A1v3", "52"}, {"A1t4", "37"}, {"A1v4", "48"}};
    // Every third query is answered late.
    f.lateness = [lateMs](const std::string&, int n) { return n % 3 == 0 ? lateMs : 0; };
    int taken = 0;
    for (int round = 0; round < 4; ++round) {
      for (const auto& [key, value] : f.values) {
        const Exchange e = f.query(key);
        if (!e.acknowledged()) continue;
        EXPECT_EQ(e.answer.value(), std::stoi(value)) << key << " late by " << lateMs;
        ++taken;
      }
    }
    // Once heard late, the device is waited for: only the first late answer
    // goes unread.
    EXPECT_EQ(taken, 4 * 8 - 1) << "late by " << lateMs;
    ASSERT_TRUE(f.bus.answerTimes().took({'A', '1'}));
    EXPECT_FALSE(f.bus.answerTimes().beyondWait({'A', '1'}));
    int lines = 0;
    for (const std::string& l : f.log.lines) lines += l.rfind("A1 answers late (", 0) == 0;
    EXPECT_EQ(lines, 1) << "said once";
  }
}

// A device that answers later than any wait is named and never read.
TEST_P(BookkeepingTest, ADeviceLaterThanAnyWaitIsNamedAndNeverRead) {
  AnsweringBus f(GetParam());
  f.values = {{"A3L1", "08"}, {"A3L2", "20"}};
  f.lateness = [](const std::string&, int) { return 400; };
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(f.query(i % 2 == 0 ? "A3L1" : "A3L2").acknowledged()) << i;
  }
  EXPECT_TRUE(f.bus.answerTimes().beyondWait({'A', '3'}));
  EXPECT_EQ(f.bus.unreadableDevices(), (std::vector<DeviceAddress>{{'A', '3'}}));
  int lines = 0;
  for (const std::string& l : f.log.lines)
    lines += l.rfind("A3 answers too late to be read", 0) == 0;
  EXPECT_EQ(lines, 1);
}

// What an earlier program left on the line (its late answer) is taken off
// before the first request, and a close waits for what the devices owe.
TEST_P(BookkeepingTest, TheDrainAndTheSettleKeepLateAnswersWithTheirProgram) {
  AnsweringBus f(GetParam());
  f.values = {{"A1L3", "14"}, {"A1L4", "16"}};
  // The earlier program's late answer to its query of channel 3.
  f.feedAt("<R1.A1,AL-14>", f.clock.nowMs() + 40);
  f.bus.drainEarlierAnswers();
  const Exchange e = f.query("A1L4");
  ASSERT_EQ(e, TransactResult::Ack);
  EXPECT_EQ(e.answer.value(), 16);

  // An address nobody answers from owes nothing worth waiting for.
  EXPECT_EQ(f.query("Z5s1"), TransactResult::NoAnswer);
  const std::int64_t beforeSettle = f.clock.nowMs();
  f.bus.settle();
  EXPECT_EQ(f.clock.nowMs(), beforeSettle);

  // This program's own late answer is waited for before the line is left.
  f.lateness = [](const std::string&, int) { return 120; };
  EXPECT_EQ(f.query("A1L3"), TransactResult::NoAnswer);
  f.bus.settle();
  EXPECT_EQ(f.link.pendingBytes(), 0u);
  EXPECT_TRUE(f.bus.answerTimes().took({'A', '1'}));
}

INSTANTIATE_TEST_SUITE_P(InterfaceKinds, BookkeepingTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Packet" : "Serial"; });

// Packets of the packet interface whose payload is not exactly one frame, or
// whose end mark is missing: noise, on every path, never an answer.
struct NoiseCase {
  const char* name;
  std::vector<std::uint8_t> packet;
};

std::vector<std::uint8_t> packetOf(const std::string& payload, bool endMark = true) {
  std::vector<std::uint8_t> p = busFramePacket(payload);
  if (!endMark) p.pop_back();
  return p;
}

class NoisePacketTest : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoisePacketTest, IsNoAnswerAndNoDevice) {
  AnsweringBus f(true);
  f.values = {{"A1s1", "00"}, {"A1L3", "14"}, {"A1L4", "16"}};
  // Before every answer of the one device there is, and as the only reply to
  // every other probe, the noise.
  const auto realWrite = f.link.onWrite;
  f.link.onWrite = [&](std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 1 && bytes[0] == kPacketEnd) f.link.feed(GetParam().packet);
    realWrite(bytes);
  };
  DeviceTable table;
  DeviceList list;
  ASSERT_TRUE(DiscoverDevices(f.bus, table, list, {}));
  EXPECT_EQ(list.rows, std::vector<std::string>{deviceRowText({'A', '1'})});
  for (const auto& [key, value] : std::map<std::string, int>{{"A1L3", 14}, {"A1L4", 16}}) {
    const Exchange e = f.query(key);
    if (e.acknowledged()) {
      EXPECT_EQ(e.answer.value(), value) << key;
    }
  }
  EXPECT_GT(f.bus.counters().noise, 0u);
  int logged = 0;
  for (const std::string& l : f.log.lines) logged += l.rfind("noise: ", 0) == 0;
  EXPECT_GT(logged, 0);
  EXPECT_LE(logged, 6) << "a broken interface does not bury the log";

  // The sniffer step takes no frame from it either.
  f.link.onWrite = nullptr;
  f.link.feed(GetParam().packet);
  Sniffer sniffer;
  EXPECT_FALSE(sniffer.SnifferStep(f.bus));
}

INSTANTIATE_TEST_SUITE_P(Packets, NoisePacketTest,
                         ::testing::Values(NoiseCase{"Twelve", packetOf("<R1.A1,At-99")},
                                           NoiseCase{"Fourteen", packetOf("<R1.A1,At-99>>")},
                                           NoiseCase{"Twenty", packetOf("<R1.A1,At-99>garbage")},
                                           NoiseCase{"NoEndMark",
                                                     packetOf("<R1.A1,AL-99>", false)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mlink
