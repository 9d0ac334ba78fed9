// Bus transactions and the traffic log, on both interface kinds and without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/bus_fixture.h"

namespace mlink {
namespace {

using test::BusFixture;
using test::busFramePacket;

std::string requestText(const Bus& bus) {
  return std::string(bus.RequestBuffer().begin(), bus.RequestBuffer().begin() + kFrameLength);
}

TEST(BusTransactTest, EncodesValuesAsTwoDigitsOrQuery) {
  struct Case {
    std::uint8_t value;
    const char* frame;
  };
  const Case cases[] = {
      {0, "<Z0.R0,LA-00>"}, {7, "<Z0.R0,LA-07>"}, {99, "<Z0.R0,LA-99>"}, {100, "<Z0.R0,LA-??>"}};
  for (const Case& c : cases) {
    BusFixture f;
    f.detectSerialAdapter();
    f.bus.BusTransact('Z', '0', 'L', 'A', c.value);
    EXPECT_EQ(requestText(f.bus), c.frame) << int(c.value);
    ASSERT_FALSE(f.log.lines.empty());
    EXPECT_EQ(f.log.lines.front(), std::string("Request: ") + c.frame);
  }
}

TEST(BusTransactTest, SourceAddressIsTheRemoteWithTheSameIndex) {
  BusFixture f;
  f.detectSerialAdapter();
  f.bus.BusTransact('A', '3', 't', '2', kQueryValue);
  EXPECT_EQ(requestText(f.bus), "<A3.R3,t2-??>");
}

TEST(BusTransactTest, ValueAboveQueryIsRefusedWithoutSendingAnything) {
  for (int value : {101, 255}) {
    BusFixture f;
    f.detectSerialAdapter();
    f.bus.BusTransact('Z', '1', 'S', '1', kQueryValue);  // leaves a request behind
    f.forget();
    const BusBuffer requestBefore = f.bus.RequestBuffer();
    const BusBuffer responseBefore = f.bus.ResponseBuffer();

    EXPECT_EQ(f.bus.BusTransact('Z', '0', 'L', 'A', static_cast<std::uint8_t>(value)),
              TransactResult::Refused);
    EXPECT_EQ(f.log.lines, std::vector<std::string>{"Invalid value!"});
    EXPECT_TRUE(f.link.calls.empty());
    EXPECT_EQ(f.bus.RequestBuffer(), requestBefore);
    EXPECT_EQ(f.bus.ResponseBuffer(), responseBefore);
  }
}

TEST(BusTransactTest, SerialAdapterPurgesWritesAndReadsOneFrame) {
  BusFixture f;
  f.detectSerialAdapter();
  f.bus.BusTransact('Z', '0', 's', '1', kQueryValue);
  EXPECT_EQ(f.link.calls,
            (std::vector<std::string>{"purge 1", "purge 2",
                                      "write 3C 5A 30 2E 52 30 2C 73 31 2D 3F 3F 3E", "read 13"}));
}

// What the device answers to <Z0.R0,s1-??> on the direct adapter, and what
// the program makes of it.
struct SerialAnswerCase {
  const char* name;
  std::string answer;  // bytes the device puts on the line; empty = silence
  TransactResult result;
  std::vector<std::string> log;
};

void PrintTo(const SerialAnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class SerialAnswerTest : public ::testing::TestWithParam<SerialAnswerCase> {};

TEST_P(SerialAnswerTest, ClassifiesAndLogs) {
  const SerialAnswerCase& c = GetParam();
  BusFixture f;
  f.detectSerialAdapter();
  f.link.onWrite = [&](std::span<const std::uint8_t>) {
    if (!c.answer.empty()) f.link.feed(c.answer, f.clock.nowMs() + 20);
  };
  EXPECT_EQ(f.bus.BusTransact('Z', '0', 's', '1', kQueryValue), c.result);
  std::vector<std::string> expected = {"Request: <Z0.R0,s1-??>"};
  expected.insert(expected.end(), c.log.begin(), c.log.end());
  EXPECT_EQ(f.log.lines, expected);
  EXPECT_TRUE(std::all_of(f.bus.ResponseBuffer().begin() + kFrameLength,
                          f.bus.ResponseBuffer().end(),
                          [](std::uint8_t b) { return b == kResponseFill; }));
}

const std::string kFill37(37, '$');

INSTANTIATE_TEST_SUITE_P(
    Answers, SerialAnswerTest,
    ::testing::Values(
        SerialAnswerCase{"Ack", "<R0.Z0,A1-21>", TransactResult::Ack, {"Response: <R0.Z0,A1-21>"}},
        SerialAnswerCase{"AckIgnoresReasonDigit",
                         "<R0.Z0,A1-02>",
                         TransactResult::Ack,
                         {"Response: <R0.Z0,A1-02>"}},
        SerialAnswerCase{"RefusedParameter",
                         "<R0.Z0,N1-01>",
                         TransactResult::Refused,
                         {"Response: <R0.Z0,N1-01> <-- PARAMETER NOT SUPPORTED"}},
        SerialAnswerCase{"RefusedChannel",
                         "<R0.Z0,N1-02>",
                         TransactResult::Refused,
                         {"Response: <R0.Z0,N1-02> <-- INVALID CHANNEL"}},
        SerialAnswerCase{"RefusedValue",
                         "<R0.Z0,N1-03>",
                         TransactResult::Refused,
                         {"Response: <R0.Z0,N1-03> <-- INVALID VALUE"}},
        SerialAnswerCase{"RefusedOtherReason",
                         "<R0.Z0,N1-07>",
                         TransactResult::Refused,
                         {"Response: <R0.Z0,N1-07>"}},
        SerialAnswerCase{
            "OtherIndex", "<R0.Z1,A1-21>", TransactResult::BadAnswer, {"Response: <R0.Z1,A1-21>"}},
        SerialAnswerCase{"NeitherAckNorRefusal",
                         "<R0.Z0,X1-21>",
                         TransactResult::BadAnswer,
                         {"Response: <R0.Z0,X1-21>"}},
        SerialAnswerCase{"Silence", "", TransactResult::NoAnswer, {}},
        SerialAnswerCase{"FirstByteNotFrameStart", "xR0.Z0,A1-21>", TransactResult::BadAnswer, {}},
        SerialAnswerCase{"CutShort",
                         "<R0.Z",
                         TransactResult::BadAnswer,
                         {"Response: <R0.Z" + std::string(45, '$')}},
        SerialAnswerCase{"NoEndMark",
                         "<R0.Z0,A1-21x",
                         TransactResult::Ack,
                         {"Response: <R0.Z0,A1-21x" + kFill37}},
        SerialAnswerCase{"ControlBytesCannotSplitTheLog",
                         "<R0.Z0,A\r\n21>",
                         TransactResult::Ack,
                         {"Response: <R0.Z0,A\\x0D\\x0A21>"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BusTransactTest, SerialWriteFailureLogsTheStatusTextOnly) {
  struct Case {
    FtStatus status;
    std::vector<std::string> log;
  };
  const Case cases[] = {{ft::kIoError, {"interface err: io error"}},
                        {ft::kInvalidHandle, {"interface err: invalid handle"}},
                        {ft::kDeviceNotOpenedForErase, {"interface err: no erase"}},
                        {9, {}}};
  for (const Case& c : cases) {
    BusFixture f;
    f.detectSerialAdapter();
    const BusBuffer responseBefore = f.bus.ResponseBuffer();
    f.link.setStatus(ScriptedLink::Op::Write, c.status);
    EXPECT_EQ(f.bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::LinkError);
    EXPECT_EQ(f.log.lines, c.log) << c.status;
    EXPECT_EQ(f.bus.ResponseBuffer(), responseBefore);
  }
}

TEST(BusTransactTest, SerialReadFailureIsLinkErrorAfterTheRequestLine) {
  BusFixture f;
  f.detectSerialAdapter();
  f.link.setStatus(ScriptedLink::Op::Read, ft::kIoError);
  EXPECT_EQ(f.bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::LinkError);
  EXPECT_EQ(f.log.lines, std::vector<std::string>{"Request: <Z0.R0,s1-??>"});
}

TEST(BusTransactTest, WithoutInterfaceLogsTheRequestAndSendsNothing) {
  BusFixture f;
  EXPECT_EQ(f.bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::LinkError);
  EXPECT_EQ(f.log.lines, std::vector<std::string>{"Request: <Z0.R0,s1-??>"});
  EXPECT_TRUE(f.link.calls.empty());
}

TEST(BusTransactTest, IncompatibleInterfaceEndsEveryTransactionAsLinkError) {
  BusFixture f;
  f.link.onWrite = [&](std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 1 && bytes[0] == kPacketEnd) {
      f.link.feed(std::vector<std::uint8_t>{0x7E, 0x0A, 0x06, 0x00, 1, 2, 3, 4, 5, 'B', 0xE7});
    }
  };
  ASSERT_TRUE(f.adapter.DetectInterface());
  f.forget();
  EXPECT_EQ(f.bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::LinkError);
  EXPECT_TRUE(f.link.written.empty());
}

TEST(BusTransactTest, PacketInterfaceWrapsTheFrameAndUnwrapsTheAnswer) {
  BusFixture f;
  f.detectPacketInterface();
  f.link.onWrite = [&](std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 1 && bytes[0] == kPacketEnd) {
      f.link.feed(busFramePacket("<R0.Z0,A1-21>", 0x41), f.clock.nowMs() + 30);
    }
  };
  EXPECT_EQ(f.bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::Ack);
  const std::vector<std::uint8_t> expectedWire = {0x7E, 0x0F, 0x0D, 0x00, '<', 'Z', '0', '.', 'R',
                                                  '0',  ',',  's',  '1',  '-', '?', '?', '>', 0xE7};
  EXPECT_EQ(f.link.written, expectedWire);
  EXPECT_EQ(f.log.lines,
            (std::vector<std::string>{"Request: <Z0.R0,s1-??>", "Response: <R0.Z0,A1-21>"}));
  EXPECT_EQ(f.bus.ResponseBuffer()[10], '2');
  EXPECT_EQ(f.bus.ResponseBuffer()[11], '1');
}

TEST(BusTransactTest, PacketAnswerIsClassifiedWithoutLookingAtItsFirstByte) {
  BusFixture f;
  f.detectPacketInterface();
  f.link.onWrite = [&](std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 1 && bytes[0] == kPacketEnd) f.link.feed(busFramePacket("#R0.Z0,A1-21>"));
  };
  EXPECT_EQ(f.bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::Ack);
  EXPECT_EQ(f.log.lines.back(), "Response: #R0.Z0,A1-21>");
}

TEST(BusTransactTest, PacketInterfaceSilenceIsNoAnswerAfterOneReadTimeout) {
  BusFixture f;
  f.detectPacketInterface();
  const std::int64_t start = f.clock.nowMs();
  EXPECT_EQ(f.bus.BusTransact('Z', '4', 's', '1', kQueryValue), TransactResult::NoAnswer);
  EXPECT_EQ(f.clock.nowMs() - start, 50);
  EXPECT_EQ(f.log.lines, std::vector<std::string>{"Request: <Z4.R4,s1-??>"});
  EXPECT_TRUE(std::all_of(f.bus.ResponseBuffer().begin(), f.bus.ResponseBuffer().end(),
                          [](std::uint8_t b) { return b == kResponseFill; }));
}

TEST(LogFrameTest, EachLineSaysWhatItIs) {
  // The texts stay those of the table above; beside them, a line is an
  // exchange's, a request, a frame the device sent on its own, an error.
  constexpr LineKinds kRequest = kLineExchange | kLineRequest;
  struct Case {
    const char* name;
    std::string answer;
    std::vector<LineKinds> kinds;
  };
  const Case cases[] = {
      {"Ack", "<R0.Z0,A1-21>", {kRequest, kLineExchange}},
      {"Refused", "<R0.Z0,N1-01>", {kRequest, kLineExchange | kLineError}},
      // A whole frame that is not the answer: the device's own, and the
      // request went unanswered.
      {"OtherIndex", "<R0.Z1,A1-21>", {kRequest | kLineError, kLineExchange | kLineReport}},
      {"NeitherAckNorRefusal",
       "<R0.Z0,X1-21>",
       {kRequest | kLineError, kLineExchange | kLineReport}},
      {"CutShort", "<R0.Z", {kRequest | kLineError, kLineExchange | kLineError}},
      {"Silence", "", {kRequest | kLineError}},
  };
  for (const Case& c : cases) {
    BusFixture f;
    f.detectSerialAdapter();
    f.link.onWrite = [&](std::span<const std::uint8_t>) {
      if (!c.answer.empty()) f.link.feed(c.answer, f.clock.nowMs() + 20);
    };
    f.bus.BusTransact('Z', '0', 's', '1', kQueryValue);
    EXPECT_EQ(f.log.kinds, c.kinds) << c.name;
    EXPECT_EQ(f.log.kinds.size(), f.log.lines.size()) << c.name;
  }
}

TEST(LogFrameTest, FailuresOutsideAnExchangeAreErrors) {
  BusFixture f;
  f.detectSerialAdapter();
  f.bus.BusTransact('Z', '0', 'L', 'A', 101);
  EXPECT_EQ(f.log.lines, std::vector<std::string>{"Invalid value!"});
  EXPECT_EQ(f.log.kinds, std::vector<LineKinds>{kLineError});
}

TEST(LogFrameTest, RequestWithoutEndMarkShowsTheWholeBuffer) {
  BusFixture f;
  // Only a typed frame can lack its end mark; with no interface it is still logged.
  EXPECT_EQ(f.bus.sendRawFrame(std::vector<std::uint8_t>(50, 'x'), 40), RawCommandResult::NotSent);
  EXPECT_EQ(f.log.lines, std::vector<std::string>{"Request: " + std::string(50, 'x')});
}

TEST(LogFrameTest, HighBytesAreShownAsHex) {
  BusFixture f;
  f.detectSerialAdapter();
  f.link.onWrite = [&](std::span<const std::uint8_t>) {
    f.link.feed(std::string_view("<R0.Z0,A1-\xFF\x7F>"));
  };
  f.bus.BusTransact('Z', '0', 's', '1', kQueryValue);
  EXPECT_EQ(f.log.lines.back(), "Response: <R0.Z0,A1-\\xFF\\x7F>");
}

// --- Only the addressed device's answer counts.

// What the line brings after each request the program writes: frames (or
// any bytes) and when, in ms after the write.
struct Arrival {
  std::string bytes;
  std::int64_t afterMs;
};
using Script = std::vector<std::vector<Arrival>>;

// A bus on either interface kind whose line plays `script`, one entry per
// request written (later requests: silence).
struct ScriptedBus : BusFixture {
  explicit ScriptedBus(bool packet) : packet(packet) {
    if (packet) {
      detectPacketInterface();
    } else {
      detectSerialAdapter();
    }
  }
  void play(Script s) {
    script = std::move(s);
    link.onWrite = [this](std::span<const std::uint8_t> bytes) {
      // A request is one write on the direct adapter; on the packet
      // interface its packet ends with the end mark.
      const bool request =
          packet ? bytes.size() == 1 && bytes[0] == kPacketEnd : bytes.size() == kFrameLength;
      if (!request) return;
      const std::size_t n = writes++;
      if (n >= script.size()) return;
      for (const Arrival& a : script[n]) feedAt(a.bytes, clock.nowMs() + a.afterMs);
    };
  }
  // Bytes that arrive at an absolute time, as the line would bring them.
  void feedAt(const std::string& bytes, std::int64_t atMs) {
    if (packet && !bytes.empty() && bytes[0] == '<') {
      link.feed(busFramePacket(bytes), atMs);
    } else {
      link.feed(bytes, atMs);
    }
  }
  Exchange ask(char type, char index, char parameter, char channel,
               std::uint8_t value = kQueryValue) {
    return bus.BusTransact(type, index, parameter, channel, value);
  }
  std::vector<std::string> kept() {
    std::vector<std::string> frames;
    while (const std::optional<KeptFrame> f = adapter.reports().take()) {
      frames.push_back(frameText(f->view()));
    }
    return frames;
  }
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    for (const std::string& l : log.lines) {
      if (l.rfind("Request: ", 0) == 0) lines.push_back(l);
    }
    return lines;
  }

  bool packet;
  Script script;
  std::size_t writes = 0;
};

struct RuleCase {
  const char* name;
  std::string request;  // type, index, parameter, channel, value ("Z0L1??", "Z0LA12")
  Script script;
  TransactResult result;
  std::string response;           // the response line's frame; empty: no response line
  std::vector<std::string> kept;  // the frames handed to the report path, in order
  int requestsSent = 1;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

class AnswerRuleTest : public ::testing::TestWithParam<std::tuple<RuleCase, bool>> {};

TEST_P(AnswerRuleTest, TakesOnlyTheAddressedDevicesAnswer) {
  const auto& [c, packet] = GetParam();
  ScriptedBus f(packet);
  f.play(c.script);
  const std::string v = c.request.substr(4);
  const std::uint8_t value = v == "??" ? kQueryValue : static_cast<std::uint8_t>(std::stoi(v));
  const Exchange e = f.ask(c.request[0], c.request[1], c.request[2], c.request[3], value);
  EXPECT_EQ(e.result, c.result);
  std::vector<std::string> responses;
  for (const std::string& l : f.log.lines) {
    if (l.rfind("Response: ", 0) == 0) responses.push_back(l.substr(10));
  }
  EXPECT_EQ(responses,
            c.response.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.response});
  EXPECT_EQ(static_cast<int>(f.requests().size()), c.requestsSent);
  EXPECT_EQ(f.kept(), c.kept);
  EXPECT_EQ(f.bus.counters().repeated, c.requestsSent > 1 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Traffic, AnswerRuleTest,
    ::testing::Combine(
        ::testing::Values(
            RuleCase{"AnotherDevicesAnswerFirst",
                     "Z0L1??",
                     {{{"<R1.Z1,AL-05>", 15}, {"<R0.Z0,AL-20>", 30}}},
                     TransactResult::Ack,
                     "<R0.Z0,AL-20>",
                     {"<R1.Z1,AL-05>"}},
            RuleCase{"AZonesAcknowledgementIsNoAmplifiersAnswer",
                     "A0s1??",
                     {{{"<R0.Z0,AL-15>", 20}}},
                     TransactResult::BadAnswer,
                     "<R0.Z0,AL-15>",
                     {"<R0.Z0,AL-15>"}},
            RuleCase{"AReportToTheProgramsAddressIsNoAnswer",
                     "Z2s1??",
                     {{{"<R2.Z2,s1-21>", 10}, {"<R2.Z2,A1-21>", 25}}},
                     TransactResult::Ack,
                     "<R2.Z2,A1-21>",
                     {"<R2.Z2,s1-21>"}},
            RuleCase{"AnAnswerToAnotherAddressIsNoAnswer",
                     "Z0L1??",
                     {{{"<R3.Z0,AL-07>", 10}}},
                     TransactResult::BadAnswer,
                     "<R3.Z0,AL-07>",
                     {"<R3.Z0,AL-07>"}},
            RuleCase{"TheRemoteTalkedToTheZoneSoTheQueryIsAskedAgain",
                     "Z0M2??",
                     {{{"<Z0.R0,LA-20>", 15}, {"<R0.Z0,AM-22>", 30}, {"<R0.Z0,AL-20>", 44}},
                      {{"<R0.Z0,AM-22>", 14}}},
                     TransactResult::Ack,
                     "<R0.Z0,AM-22>",
                     {"<Z0.R0,LA-20>", "<R0.Z0,AM-22>", "<R0.Z0,AL-20>"},
                     2},
            RuleCase{"UnclearTwiceIsUnread",
                     "Z0M2??",
                     {{{"<Z0.R0,LA-20>", 15}, {"<R0.Z0,AM-22>", 30}, {"<R0.Z0,AL-20>", 44}},
                      {{"<Z0.R0,M1-18>", 15}, {"<R0.Z0,AM-22>", 30}, {"<R0.Z0,AM-18>", 44}}},
                     TransactResult::BadAnswer,
                     "<Z0.R0,M1-18>",
                     {"<Z0.R0,LA-20>", "<R0.Z0,AM-22>", "<R0.Z0,AL-20>", "<Z0.R0,M1-18>",
                      "<R0.Z0,AM-22>", "<R0.Z0,AM-18>"},
                     2},
            RuleCase{"AnUnclearSetIsNotSentAgain",
                     "Z0LA12",
                     {{{"<Z0.R0,LA-20>", 15}, {"<R0.Z0,AL-12>", 30}, {"<R0.Z0,AL-20>", 44}}},
                     TransactResult::BadAnswer,
                     "<Z0.R0,LA-20>",
                     {"<Z0.R0,LA-20>", "<R0.Z0,AL-12>", "<R0.Z0,AL-20>"}},
            RuleCase{"FramesThatAreNotTheAnswerLengthenTheWait",
                     "Z0L1??",
                     {{{"<R1.Z1,AL-01>", 10},
                       {"<R2.Z2,AL-02>", 25},
                       {"<R3.Z3,AL-03>", 40},
                       {"<R4.Z4,AL-04>", 55},
                       {"<R0.Z0,AL-20>", 105}}},
                     TransactResult::Ack,
                     "<R0.Z0,AL-20>",
                     {"<R1.Z1,AL-01>", "<R2.Z2,AL-02>", "<R3.Z3,AL-03>", "<R4.Z4,AL-04>"}},
            RuleCase{"ButOnlyByFourFrameTimes",
                     "Z0L1??",
                     {{{"<R1.Z1,AL-01>", 10},
                       {"<R2.Z2,AL-02>", 25},
                       {"<R3.Z3,AL-03>", 40},
                       {"<R4.Z4,AL-04>", 55},
                       {"<R5.Z5,AL-05>", 70},
                       {"<R0.Z0,AL-20>", 110}}},
                     TransactResult::BadAnswer,
                     "<R1.Z1,AL-01>",
                     {"<R1.Z1,AL-01>", "<R2.Z2,AL-02>", "<R3.Z3,AL-03>", "<R4.Z4,AL-04>",
                      "<R5.Z5,AL-05>"}}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "OnPacketInterface" : "OnDirectAdapter");
    });

// Twice unclear, the query is unread; that the device itself acknowledged
// during it (its answer or its reply to the remote) is still known, and is
// what discovery needs: the device is there.
TEST(AnswerRuleTest, AnUnclearQueryStillTellsWhetherTheDeviceAcknowledged) {
  for (const bool packet : {false, true}) {
    ScriptedBus f(packet);
    f.play({{{"<Z0.R0,SA-01>", 15}, {"<R0.Z0,As-00>", 30}, {"<R0.Z0,AS-01>", 44}},
            {{"<Z0.R0,LA-20>", 15}, {"<R0.Z0,As-00>", 30}, {"<R0.Z0,AL-20>", 44}}});
    EXPECT_EQ(f.ask('Z', '0', 's', '1'), TransactResult::BadAnswer) << packet;
    EXPECT_TRUE(f.bus.deviceAcknowledged()) << packet;

    // Only the remote talked: nothing of the zone was heard.
    ScriptedBus g(packet);
    g.play({{{"<Z0.R0,SA-01>", 15}}, {{"<Z0.R0,LA-20>", 15}}});
    EXPECT_EQ(g.ask('Z', '0', 's', '1'), TransactResult::BadAnswer) << packet;
    EXPECT_FALSE(g.bus.deviceAcknowledged()) << packet;
  }
}

// A query that ran into its time-out may still be answered, late; that
// answer must never be taken for the answer to the next query of the device.
TEST(AnswerRuleTest, ALateAnswerIsNeverTheAnswerToTheNextQuery) {
  for (const bool packet : {false, true}) {
    ScriptedBus f(packet);
    f.play({{{"<R3.A3,AL-08>", 90}}, {{"<R3.A3,AL-20>", 14}}});
    EXPECT_EQ(f.ask('A', '3', 'L', '1'), TransactResult::NoAnswer);
    const Exchange second = f.ask('A', '3', 'L', '2');
    EXPECT_EQ(second, TransactResult::Ack) << packet;
    EXPECT_EQ(second.answer.value(), 20) << packet;
    EXPECT_EQ(f.kept(), std::vector<std::string>{"<R3.A3,AL-08>"}) << packet;
  }
}

// On the packet interface a late answer waits in the interface's queue; it is
// taken off before the next request goes out, so the next answer is fresh.
TEST(AnswerRuleTest, AFrameWaitingBeforeTheRequestIsNotItsAnswer) {
  for (const bool packet : {false, true}) {
    ScriptedBus f(packet);
    f.play({{}, {{"<R1.A1,At-38>", 14}}});
    EXPECT_EQ(f.ask('A', '1', 't', '1'), TransactResult::NoAnswer);
    // Meter value of channel 1, come after its time-out and before the next request.
    f.feedAt("<R1.A1,Av-73>", f.clock.nowMs() + 20);
    f.clock.sleepMs(30);
    const Exchange e = f.ask('A', '1', 't', '2');
    EXPECT_EQ(e, TransactResult::Ack) << packet;
    EXPECT_EQ(e.answer.value(), 38) << packet;
  }
}

// A device that let its horizon pass without a word is silent, not slow: the
// next request waits for the rest of the horizon once, later ones not at all.
TEST(AnswerRuleTest, ASilentDeviceCostsOneHorizonThenNothing) {
  for (const bool packet : {false, true}) {
    ScriptedBus f(packet);
    std::vector<std::int64_t> sentAt;
    f.link.onWrite = [&](std::span<const std::uint8_t> bytes) {
      const bool request =
          packet ? bytes.size() == 1 && bytes[0] == kPacketEnd : bytes.size() == kFrameLength;
      if (request) sentAt.push_back(f.clock.nowMs());
    };
    const std::int64_t start = f.clock.nowMs();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.ask('Z', '4', 's', '1'), TransactResult::NoAnswer);
    ASSERT_EQ(sentAt.size(), 4u);
    EXPECT_EQ(sentAt[0] - start, 0);
    EXPECT_EQ(sentAt[1] - start, kOwedAnswerBoundMs) << packet;
    EXPECT_EQ(sentAt[2] - sentAt[1], 50) << packet;
    EXPECT_EQ(sentAt[3] - sentAt[2], 50) << packet;
    // The request lines are those of any silent bus.
    EXPECT_EQ(f.log.lines, std::vector<std::string>(4, "Request: <Z4.R4,s1-??>"));
  }
}

// On the direct adapter the purge before a request may cut a frame in two;
// what remains of a frame the zone's remote sent it makes the answer unclear.
TEST(AnswerRuleTest, TheEndOfARemotesFrameCutByThePurgeMakesTheAnswerUnclear) {
  ScriptedBus f(false);
  f.play({{{"0.R0,LA-20>", 2}, {"<R0.Z0,AM-22>", 30}, {"<R0.Z0,AL-20>", 44}},
          {{"<R0.Z0,AM-22>", 14}}});
  const Exchange e = f.ask('Z', '0', 'M', '2');
  EXPECT_EQ(e, TransactResult::Ack);
  EXPECT_EQ(e.answer.value(), 22);
  EXPECT_EQ(f.requests().size(), 2u);
}

TEST(AnswerRuleTest, CountersOfASession) {
  ScriptedBus f(true);
  f.play({{{"<R0.Z0,A1-00>", 14}},
          {{"<R1.Z1,N1-01>", 14}},
          {},
          {{"<R0.Z0,AL-15>", 10}},
          {{"<Z0.R0,LA-20>", 5}, {"<R0.Z0,AL-20>", 20}, {"<R0.Z0,AL-33>", 34}},
          {{"<R0.Z0,AL-33>", 14}}});
  f.ask('Z', '0', 's', '1');  // answered
  f.ask('Z', '1', 's', '1');  // refused
  f.ask('Z', '2', 's', '1');  // nothing
  f.ask('A', '0', 's', '1');  // another device's frame only
  f.ask('Z', '0', 'L', '1');  // unclear, asked again, answered
  BusCounters expected;
  expected.exchanges = 6;
  expected.answered = 2;
  expected.refused = 1;
  expected.timeouts = 1;
  expected.badAnswers = 2;
  expected.notTheAnswer = 4;
  expected.repeated = 1;
  EXPECT_EQ(f.bus.counters(), expected);
  EXPECT_EQ(busCountersText(f.bus.counters()),
            "bus: 6 exchanges, 2 answered, 1 refused, 1 time-outs, 2 bad answers, 4 frames not "
            "the answer, 1 repeated queries");
}

TEST(AnswerRuleTest, ABusyBusIsNamedInTheLogOnce) {
  ScriptedBus f(true);
  Script script;
  for (int i = 0; i < 30; ++i) script.push_back({{"<R3.Z3,AL-01>", 10}, {"<R0.Z0,A1-00>", 25}});
  f.play(script);
  for (int i = 0; i < 30; ++i) f.ask('Z', '0', 's', '1');
  std::vector<std::string> busy;
  for (const std::string& l : f.log.lines) {
    if (l.rfind("busy bus: ", 0) == 0) busy.push_back(l);
  }
  EXPECT_EQ(busy, std::vector<std::string>{"busy bus: 10 of 20 frames heard during exchanges "
                                           "(50 %) were not the answer to the request"});
}

TEST(ReportQueueTest, KeepsTheNewestAndDropsWhatARequestMakesOld) {
  ReportQueue q;
  const auto keep = [&q](std::string_view f) { q.keep(test::bytesOf(f)); };
  for (std::size_t i = 0; i < ReportQueue::kLimit + 2; ++i) keep("<Z1.R1,KA-00>");
  EXPECT_EQ(q.size(), ReportQueue::kLimit);
  q.clear();
  keep("<Z0.R0,LA-15>");  // the remote sets zone 0's level
  keep("<R0.Z0,L1-16>");  // zone 0 reports its level
  keep("<Z0.R0,M1-10>");  // mic
  keep("<Z0.R0,M2-10>");  // pgm
  keep("<ZA.R0,LA-09>");  // every zone's level
  keep("<Z2.R2,LA-15>");  // another zone
  q.dropAbout(BusFrame::request('Z', '0', 'L', '1', kQueryValue));
  q.dropAbout(BusFrame::request('Z', '0', 'M', '2', 5));
  std::vector<std::string> left;
  while (const auto f = q.take()) left.push_back(frameText(f->view()));
  EXPECT_EQ(left, (std::vector<std::string>{"<Z0.R0,M1-10>", "<Z2.R2,LA-15>"}));
}

TEST(LineFramesTest, SplitsTheLineIntoFramesBrokenFramesAndTails) {
  LineFrames line;
  std::vector<std::string> pieces;
  const auto feed = [&](std::string_view bytes) {
    for (const LineFrames::Piece& p : line.feed(test::bytesOf(bytes))) {
      const char kind = p.kind == LineFrames::Piece::Kind::Frame    ? 'F'
                        : p.kind == LineFrames::Piece::Kind::Broken ? 'B'
                                                                    : 'T';
      pieces.push_back(kind + std::string(p.bytes.begin(), p.bytes.end()));
    }
  };
  feed("R0,LA-20><R0.Z");
  feed("0,AL-20><Z0<R1.Z1,A1-21xyz");
  EXPECT_EQ(pieces,
            (std::vector<std::string>{"TR0,LA-20>", "F<R0.Z0,AL-20>", "B<Z0", "F<R1.Z1,A1-21x"}));
  EXPECT_EQ(line.partialSize(), 0u);
  feed("<R2");
  EXPECT_EQ(line.takePartial(), test::bytesOf("<R2"));
}

TEST(LineFramesTest, TheEndOfAFrameNamesWhatItStillHolds) {
  const TailParties whole = partiesOfTail(test::bytesOf("Z0.R0,LA-20>"));
  EXPECT_EQ(whole.sender, (DeviceAddress{'R', '0'}));
  EXPECT_EQ(whole.addressee, (DeviceAddress{'Z', '0'}));
  const TailParties half = partiesOfTail(test::bytesOf("R0,LA-20>"));
  EXPECT_EQ(half.sender, (DeviceAddress{'R', '0'}));
  EXPECT_FALSE(half.addressee);
  const TailParties little = partiesOfTail(test::bytesOf("-20>"));
  EXPECT_FALSE(little.sender);
  EXPECT_FALSE(little.addressee);
}

}  // namespace
}  // namespace mlink
