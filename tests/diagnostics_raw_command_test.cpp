// The raw command: what goes on the link, and what the log shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/raw_command.h"
#include "support/bus_fixture.h"

namespace mlink {
namespace {

using Lines = std::vector<std::string>;
using test::BusFixture;

std::string writtenText(const BusFixture& f) {
  return {f.link.written.begin(), f.link.written.end()};
}

// A direct serial adapter on which the answer comes 14 ms after every write.
struct AnsweringSerial : BusFixture {
  explicit AnsweringSerial(std::string answer) {
    detectSerialAdapter();
    link.onWrite = [this, answer](std::span<const std::uint8_t>) {
      if (!answer.empty()) link.feed(answer, clock.nowMs() + 14);
    };
  }
};

TEST(RawCommandTest, SendsUpToTheFirstEndMarkAndLogsBothFrames) {
  AnsweringSerial f("<R0.Z0,A1-21>");
  EXPECT_EQ(SendRawCommand(f.bus, "<Z0.R0,s1-??>and more>"), RawCommandResult::Answered);
  EXPECT_EQ(f.link.calls[0], "purge 1");
  EXPECT_EQ(f.link.calls[1], "purge 2");
  EXPECT_EQ(writtenText(f), "<Z0.R0,s1-??>");
  EXPECT_EQ(f.log.lines, (Lines{"Request: <Z0.R0,s1-??>", "Response: <R0.Z0,A1-21>"}));
}

TEST(RawCommandTest, ARefusalCarriesItsReason) {
  AnsweringSerial f("<R0.Z0,N1-?2>");
  EXPECT_EQ(SendRawCommand(f.bus, "<Z0.R0,L9-10>"), RawCommandResult::Answered);
  EXPECT_EQ(f.log.lines.back(), "Response: <R0.Z0,N1-?2> <-- INVALID CHANNEL");
}

TEST(RawCommandTest, TheEndMarkMustComeWithinFortyCharacters) {
  struct Case {
    std::string text;
    std::size_t sent;  // 0: refused
  };
  const Case cases[] = {
      {"", 0},
      {"<Z0.R0,s1-??", 0},
      {std::string(39, 'x') + ">", 40},
      {std::string(40, 'x') + ">", 0},
      {">", 1},
      // Characters, not bytes, count: 39 two-byte characters and the mark.
      {[] {
         std::string s;
         for (int i = 0; i < 39; ++i) s += "\xC3\xA9";
         return s + ">";
       }(),
       40},
  };
  for (const Case& c : cases) {
    AnsweringSerial f("");
    const RawCommandResult r = SendRawCommand(f.bus, c.text);
    if (c.sent == 0) {
      EXPECT_EQ(r, RawCommandResult::NoFrameEnd) << c.text;
      EXPECT_EQ(f.log.lines, Lines{std::string(kRawCommandRefused)}) << c.text;
      EXPECT_TRUE(f.link.written.empty()) << c.text;
    } else {
      EXPECT_EQ(r, RawCommandResult::NoAnswer) << c.text;
      EXPECT_EQ(f.link.written.size(), c.sent) << c.text;
    }
  }
}

TEST(RawCommandTest, EachCharacterIsOneByteOfTheFrame) {
  AnsweringSerial f("");
  SendRawCommand(f.bus,
                 "<Z0.R0,\xC3\xA9"
                 "1-??>");  // é is U+00E9
  EXPECT_EQ(f.link.written, (std::vector<std::uint8_t>{'<', 'Z', '0', '.', 'R', '0', ',', 0xE9, '1',
                                                       '-', '?', '?', '>'}));
  EXPECT_EQ(f.log.lines, Lines{"Request: <Z0.R0,\\xE91-??>"});
}

TEST(RawCommandTest, OnlyAnAnswerThatStartsAFrameIsLogged) {
  for (const char* answer : {"", "R0.Z0,A1-21>"}) {
    AnsweringSerial f(answer);
    EXPECT_EQ(SendRawCommand(f.bus, "<Z0.R0,s1-??>"), RawCommandResult::NoAnswer);
    EXPECT_EQ(f.log.lines, Lines{"Request: <Z0.R0,s1-??>"});
  }
}

TEST(RawCommandTest, AFailedWriteLogsNothing) {
  AnsweringSerial f("<R0.Z0,A1-21>");
  f.link.setStatus(ScriptedLink::Op::Write, ft::kIoError);
  EXPECT_EQ(SendRawCommand(f.bus, "<Z0.R0,s1-??>"), RawCommandResult::WriteFailed);
  EXPECT_TRUE(f.log.lines.empty());
}

TEST(RawCommandTest, WithoutAnInterfaceOnlyTheRequestIsLogged) {
  BusFixture f;
  EXPECT_EQ(SendRawCommand(f.bus, "<Z0.R0,s1-??>"), RawCommandResult::NotSent);
  EXPECT_EQ(f.log.lines, Lines{"Request: <Z0.R0,s1-??>"});
  EXPECT_TRUE(f.link.calls.empty());
}

TEST(RawCommandTest, PacketInterfaceSendsOnePacketAndTakesTheAnswerPacket) {
  BusFixture f;
  f.detectPacketInterface();
  f.link.onWrite = [&f](std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 1 && bytes[0] == kPacketEnd)
      f.link.feed(test::busFramePacket("<R3.A3,A1-42>"));
  };
  EXPECT_EQ(SendRawCommand(f.bus, "<A3.R3,t1-??>"), RawCommandResult::Answered);
  EXPECT_EQ(hexBytes(f.link.written), "7E 0F 0D 00 3C 41 33 2E 52 33 2C 74 31 2D 3F 3F 3E E7");
  EXPECT_EQ(f.log.lines, (Lines{"Request: <A3.R3,t1-??>", "Response: <R3.A3,A1-42>"}));
}

}  // namespace
}  // namespace mlink
