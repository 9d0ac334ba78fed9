// The sniffer step and the sniffer switch, on the direct serial adapter and
// on the packet interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/sniffer.h"
#include "support/bus_fixture.h"

namespace mlink {
namespace {

using Lines = std::vector<std::string>;
using test::BusFixture;

// Takes the first n bytes of the capture buffer. n is not checked against captureLength(), so the
// caller gives the length it expects and must stay within the buffer.
std::string captured(const Sniffer& s, std::size_t n) {
  return std::string(s.CaptureBuffer().begin(), s.CaptureBuffer().begin() + static_cast<long>(n));
}

// A sniffer on the serial adapter, already switched on. The adapter is detected before
// Button4Click is given it, and forget() comes last so that the set-up leaves no trace in what a
// test compares.
struct SerialSniffer : BusFixture {
  Sniffer sniffer;
  SerialSniffer() {
    detectSerialAdapter();
    sniffer.Button4Click(adapter);
    forget();
  }
  bool step() { return sniffer.SnifferStep(bus); }
};

TEST(SnifferTest, AFrameSplitAcrossTwoStepsIsLoggedAsOneLine) {
  SerialSniffer f;
  // These 7 of the frame's 13 bytes hold no end mark, so the step reports no frame and keeps them
  // for the 6 bytes that follow.
  f.link.feed("<Z0.R0,");
  EXPECT_FALSE(f.step());
  EXPECT_TRUE(f.log.lines.empty());
  f.link.feed("LA-12>");
  EXPECT_TRUE(f.step());
  EXPECT_EQ(f.log.lines, Lines{"Sniff: <Z0.R0,LA-12>"});
  // A frame a device put on the bus on its own: a report.
  EXPECT_EQ(f.log.kinds, std::vector<LineKinds>{kLineReport});
  EXPECT_EQ(captured(f.sniffer, 13), "<Z0.R0,LA-12>");
}

TEST(SnifferTest, BytesBeforeTheStartMarkJoinTheCurrentLine) {
  SerialSniffer f;
  f.link.feed("<Z0.R0,LA-12>");
  ASSERT_TRUE(f.step());
  // Bytes without a '<' continue the last capture and the last line...
  f.link.feed("ab>");
  EXPECT_TRUE(f.step());
  EXPECT_EQ(captured(f.sniffer, 16), "<Z0.R0,LA-12>ab>");
  // ...while a '<' starts both afresh.
  f.link.feed("xy<Z1.R1,KA-00>");
  EXPECT_TRUE(f.step());
  EXPECT_EQ(f.log.lines,
            (Lines{"Sniff: <Z0.R0,LA-12>", "Sniff: <Z0.R0,LA-12>ab>", "Sniff: <Z1.R1,KA-00>"}));
  // 13 and not 15: the "xy" ahead of the '<' stays in neither the capture nor the line.
  EXPECT_EQ(f.sniffer.captureLength(), 13u);
}

TEST(SnifferTest, AFrameOverFiftyBytesIsLoggedWholeButCapturedInPart) {
  SerialSniffer f;
  // 62 bytes with both marks. The capture stops at 50 of them while the line takes them all, so
  // the two must not share a limit.
  const std::string frame = "<" + std::string(60, 'x') + ">";
  f.link.feed(frame);
  EXPECT_TRUE(f.step());
  EXPECT_EQ(f.log.lines, Lines{"Sniff: " + frame});
  EXPECT_EQ(captured(f.sniffer, 50), frame.substr(0, 50));
  EXPECT_EQ(f.sniffer.captureLength(), 50u);
}

TEST(SnifferTest, SwitchedOffItStillCapturesButLogsNothing) {
  SerialSniffer f;
  f.sniffer.Button4Click(f.adapter);
  EXPECT_FALSE(f.sniffer.SnifferEnabled());
  f.link.feed("<Z0.R0,LA-12>");
  // A true result means that a frame ended, not that a line was logged.
  EXPECT_TRUE(f.step());
  EXPECT_TRUE(f.log.lines.empty());
  EXPECT_EQ(captured(f.sniffer, 13), "<Z0.R0,LA-12>");
}

TEST(SnifferTest, SwitchingOnEmptiesTheLinkAndStartsAFreshLine) {
  BusFixture f;
  f.detectSerialAdapter();
  Sniffer sniffer;
  // Half a frame is taken while the sniffer is still off, so there is an old line for the switch
  // to clear.
  f.link.feed("<Z0.R0,");
  EXPECT_FALSE(sniffer.SnifferStep(f.bus));
  f.forget();

  sniffer.Button4Click(f.adapter);
  EXPECT_TRUE(sniffer.SnifferEnabled());
  EXPECT_STREQ(snifferButtonCaption(sniffer.SnifferEnabled()), "disable Sniffer");
  EXPECT_EQ(f.link.calls, (Lines{"purge 1", "purge 2"}));
  // The line is back to its bare prefix, but the 7 captured bytes of "<Z0.R0," remain: switching
  // on resets the line and not the capture.
  EXPECT_EQ(sniffer.SniffLine(), "Sniff: ");
  EXPECT_EQ(sniffer.captureLength(), 7u);

  sniffer.Button4Click(f.adapter);
  EXPECT_STREQ(snifferButtonCaption(sniffer.SnifferEnabled()), "enable Sniffer");
  // Still the two purges from switching on; switching off does not touch the link.
  EXPECT_EQ(f.link.calls.size(), 2u);
}

TEST(SnifferTest, NoiseWithoutAnEndMarkNeitherHoldsTheStepNorGrowsTheLine) {
  SerialSniffer f;
  f.link.feed(std::string(5000, 'x'));
  // One step reads a bounded amount and returns even though no '>' came, which leaves bytes
  // pending for the loop below to drain.
  EXPECT_FALSE(f.step());
  EXPECT_GT(f.link.pendingBytes(), 0u);  // the rest waits for the next tick
  while (f.link.pendingBytes() > 0) EXPECT_FALSE(f.step());
  EXPECT_LE(f.sniffer.SniffLine().size(), 1100u);
  EXPECT_TRUE(f.log.lines.empty());
}

TEST(SnifferTest, ControlBytesCannotSplitOrForgeALine) {
  SerialSniffer f;
  // Written out raw, the CR and LF would put "Request: >" on a line of its own, looking like the
  // raw command's log entry. The log shows them as \x0D and \x0A instead.
  f.link.feed("<Z0\r\nRequest: >");
  EXPECT_TRUE(f.step());
  EXPECT_EQ(f.log.lines, Lines{"Sniff: <Z0\\x0D\\x0ARequest: >"});
}

TEST(SnifferTest, PacketInterfaceTakesOneFramePerPacket) {
  BusFixture f;
  f.detectPacketInterface();
  Sniffer sniffer;
  sniffer.Button4Click(f.adapter);
  f.forget();

  // With no packet waiting, the step returns false rather than waiting for one.
  EXPECT_FALSE(sniffer.SnifferStep(f.bus));
  f.link.feed(test::busFramePacket("<R2.Z2,s1-10>"));
  EXPECT_TRUE(sniffer.SnifferStep(f.bus));
  EXPECT_EQ(f.log.lines, Lines{"Sniff: <R2.Z2,s1-10>"});
  EXPECT_EQ(f.log.kinds, std::vector<LineKinds>{kLineReport});
  EXPECT_EQ(captured(sniffer, 13), "<R2.Z2,s1-10>");
}

TEST(SnifferTest, WithoutAnInterfaceThereIsNothingToTake) {
  BusFixture f;
  Sniffer sniffer;
  EXPECT_FALSE(sniffer.SnifferStep(f.bus));
  EXPECT_TRUE(f.link.calls.empty());
}

// A frame that came while a transaction waited, and was not its answer, is
// handed over before the line is read again, as if the line had brought it.
TEST(SnifferTest, FramesHeardDuringAnExchangeComeFirst) {
  for (const bool packet : {false, true}) {
    BusFixture f;
    if (packet) {
      f.detectPacketInterface();
    } else {
      f.detectSerialAdapter();
    }
    Sniffer sniffer;
    sniffer.Button4Click(f.adapter);
    f.forget();
    // Both frames are kept after forget() and before the link is fed, so the order of the log
    // shows which source a step turns to first.
    f.adapter.reports().keep(test::bytesOf("<Z0.R0,LA-15>"));
    f.adapter.reports().keep(test::bytesOf("<R0.Z0,AL-15>"));
    const std::string onLine = "<R2.Z2,s1-21>";
    f.link.feed(packet ? test::busFramePacket(onLine) : test::bytesOf(onLine));
    // Each step hands over one frame: the two kept ones in the order they were kept, then the one
    // on the link, which is therefore what the capture holds at the end.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sniffer.SnifferStep(f.bus)) << packet;
    EXPECT_EQ(f.log.lines,
              (Lines{"Sniff: <Z0.R0,LA-15>", "Sniff: <R0.Z0,AL-15>", "Sniff: <R2.Z2,s1-21>"}))
        << packet;
    EXPECT_EQ(captured(sniffer, 13), onLine);
  }
}

}  // namespace
}  // namespace mlink
