// Packets to and from the packet interface, and the detection of the interface kind.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/bus_fixture.h"

namespace mlink {
namespace {

using test::BusFixture;
using test::busFramePacket;
using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string kFrame = "<R0.Z0,A1-21>";

struct ReceiveCase {
  const char* name;
  Bytes stream;
  std::uint8_t command;
  std::size_t capacity;
  PacketResult result;
  std::string delivered;  // what lands in the destination; the rest keeps its '#' fill
};

void PrintTo(const ReceiveCase& c, std::ostream* os) {
  *os << c.name;
}

class ReceivePacketTest : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceivePacketTest, HuntsChecksAndCopies) {
  const ReceiveCase& c = GetParam();
  BusFixture f;
  f.link.setTimeouts(50, 100);
  f.link.feed(c.stream);
  std::array<std::uint8_t, 600> destination;
  destination.fill('#');
  EXPECT_EQ(f.adapter.ReceivePacket(c.command, destination.data(), c.capacity), c.result);
  const std::string got(destination.begin(), destination.begin() + c.delivered.size());
  EXPECT_EQ(got, c.delivered);
  EXPECT_EQ(destination[c.delivered.size()], '#');
}

Bytes payloadPacket(std::uint8_t command, std::size_t length, std::uint8_t fill) {
  Bytes p = {0x7E, command, static_cast<std::uint8_t>(length & 0xFF),
             static_cast<std::uint8_t>(length >> 8)};
  p.insert(p.end(), length, fill);
  p.push_back(0xE7);
  return p;
}

Bytes withEnd(Bytes packet, std::uint8_t end) {
  packet.back() = end;
  return packet;
}

Bytes firstBytes(Bytes packet, std::size_t n) {
  packet.resize(n);
  return packet;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReceivePacketTest,
    ::testing::Values(
        ReceiveCase{"NoiseAndDoubleStartMark", concat({{0x41, 0x7E}, busFramePacket(kFrame, 0x99)}),
                    5, 13, PacketResult::Received, kFrame},
        ReceiveCase{"OtherCommandIsSkipped",
                    concat({{0x7E, 0x0A, 0x02, 0x00, 0x00, 0x00, 0xE7}, busFramePacket(kFrame)}), 5,
                    13, PacketResult::Received, kFrame},
        ReceiveCase{"HuntResumesInsideAForeignPayload",
                    concat({{0x7E, 0x0A, 0x13, 0x00}, busFramePacket(kFrame), {0xE7}}), 5, 13,
                    PacketResult::Received, kFrame},
        ReceiveCase{"CapacityCutsTheFrame", busFramePacket(kFrame), 5, 6, PacketResult::Received,
                    "<R0.Z0"},
        ReceiveCase{"LongestPayload", payloadPacket(10, 512, 'p'), 10, 512, PacketResult::Received,
                    std::string(512, 'p')},
        ReceiveCase{"PayloadTooLong", payloadPacket(10, 513, 'p'), 10, 600, PacketResult::TooLong,
                    ""},
        ReceiveCase{"WrongEndMark", withEnd(busFramePacket(kFrame), 0xE6), 5, 13,
                    PacketResult::Nothing, ""},
        ReceiveCase{"CutShort", firstBytes(busFramePacket(kFrame), 10), 5, 13,
                    PacketResult::Nothing, ""},
        ReceiveCase{"EmptyBusFramePacket",
                    {0x7E, 0x05, 0x00, 0x00, 0xE7},
                    5,
                    13,
                    PacketResult::Nothing,
                    ""},
        ReceiveCase{"Silence", {}, 5, 13, PacketResult::Nothing, ""},
        ReceiveCase{"EndlessNoiseIsBounded", Bytes(20000, 0x55), 5, 13, PacketResult::Nothing, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceivePacketTest, EmptyBusFramePacketReadsNoPayload) {
  BusFixture f;
  f.link.setTimeouts(50, 100);
  f.link.feed(Bytes{0x7E, 0x05, 0x00, 0x00, 0xE7});
  std::array<std::uint8_t, 13> destination{};
  f.link.calls.clear();
  EXPECT_EQ(f.adapter.ReceivePacket(5, destination.data(), destination.size()),
            PacketResult::Nothing);
  EXPECT_EQ(f.link.calls, (std::vector<std::string>(4, "read 1")));
}

TEST(ReceivePacketTest, SilentLineFailsAfterOneReadTimeout) {
  BusFixture f;
  f.link.setTimeouts(50, 100);
  std::array<std::uint8_t, 13> destination{};
  EXPECT_EQ(f.adapter.ReceivePacket(5, destination.data(), destination.size()),
            PacketResult::Nothing);
  EXPECT_EQ(f.clock.nowMs(), 50);
}

TEST(SendPacketTest, WritesHeaderPayloadAndEndMark) {
  BusFixture f;
  const std::string frame = "<Z0.R0,s1-??>";
  EXPECT_TRUE(f.adapter.SendPacket(15, reinterpret_cast<const std::uint8_t*>(frame.data()), 13));
  EXPECT_EQ(f.link.calls,
            (std::vector<std::string>{"write 7E 0F 0D 00",
                                      "write 3C 5A 30 2E 52 30 2C 73 31 2D 3F 3F 3E", "write E7"}));
}

TEST(SendPacketTest, FailedWriteIsReported) {
  BusFixture f;
  f.link.setStatus(ScriptedLink::Op::Write, ft::kIoError);
  const std::array<std::uint8_t, 2> payload{};
  EXPECT_FALSE(f.adapter.SendPacket(10, payload.data(), payload.size()));
}

const std::vector<std::string> kDetectionPrologue = {
    "open 0",      "reset",    "purge 1", "purge 2", "timeouts 50 100", "write 7E 0A 02 00",
    "write 00 00", "write E7", "read 1"};

TEST(DetectInterfaceTest, OpenFailureIsOneLogLineAndNothingElse) {
  BusFixture f;
  f.link.setStatus(ScriptedLink::Op::Open, ft::kDeviceNotFound);
  EXPECT_FALSE(f.adapter.DetectInterface());
  EXPECT_EQ(f.log.lines, std::vector<std::string>{"no Interface found"});
  EXPECT_EQ(f.link.calls, std::vector<std::string>{"open 0"});
  EXPECT_EQ(f.adapter.kind(), InterfaceKind::NoInterface);
}

TEST(DetectInterfaceTest, SilenceMeansADirectSerialAdapterAt9600N81) {
  BusFixture f;
  EXPECT_TRUE(f.adapter.DetectInterface());
  std::vector<std::string> expected = kDetectionPrologue;
  expected.insert(expected.end(), {"baud 9600", "data 8 0 0", "flow 0 0 0", "timeouts 50 50"});
  EXPECT_EQ(f.link.calls, expected);
  EXPECT_EQ(f.adapter.kind(), InterfaceKind::SerialAdapter);
  EXPECT_EQ(f.log.lines, std::vector<std::string>{"Open Pelloway interface initialized"});
}

struct IdentifyCase {
  const char* name;
  Bytes reply;
  InterfaceKind kind;
  std::vector<std::string> log;
};

void PrintTo(const IdentifyCase& c, std::ostream* os) {
  *os << c.name;
}

class IdentifyTest : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyTest, KindAndSerialNumberLine) {
  const IdentifyCase& c = GetParam();
  BusFixture f;
  f.link.onWrite = [&](std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 1 && bytes[0] == kPacketEnd) f.link.feed(c.reply);
  };
  EXPECT_TRUE(f.adapter.DetectInterface());
  EXPECT_EQ(f.adapter.kind(), c.kind);
  EXPECT_EQ(f.log.lines, c.log);
  // The packet interface keeps the line state its reset gave it.
  for (const std::string& call : f.link.calls) {
    EXPECT_NE(call.rfind("baud", 0), 0u) << call;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, IdentifyTest,
    ::testing::Values(
        IdentifyCase{"Compatible",
                     {0x7E, 0x0A, 0x06, 0x00, 0x10, 0x32, 0x54, 0x76, 0x01, 0x41, 0xE7},
                     InterfaceKind::PacketInterface,
                     {"TESSAPORT QX-4 initialized", "   SN: 41 01 - 76 54 32 10"}},
        IdentifyCase{
            "SmallMarkIsIncompatible",
            {0x7E, 0x0A, 0x06, 0x00, 0x10, 0x32, 0x54, 0x76, 0x01, 'a', 0xE7},
            InterfaceKind::NoInterface,
            {"detected interface is not compatible - sorry...", "   SN: 61 01 - 76 54 32 10"}},
        IdentifyCase{
            "ShortReplyLeavesZeros",
            {0x7E, 0x0A, 0x03, 0x00, 0xAB, 0xCD, 0xEF, 0xE7},
            InterfaceKind::NoInterface,
            {"detected interface is not compatible - sorry...", "   SN: 00 00 - 00 EF CD AB"}},
        IdentifyCase{
            "OversizedReplyCopiesNothing",
            {0x7E, 0x0A, 0x01, 0x02},
            InterfaceKind::NoInterface,
            {"detected interface is not compatible - sorry...", "   SN: 00 00 - 00 00 00 00"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mlink
