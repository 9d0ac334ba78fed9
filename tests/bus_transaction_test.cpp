// Bus transactions and the traffic log, on both interface kinds and without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

}  // namespace
}  // namespace mlink
