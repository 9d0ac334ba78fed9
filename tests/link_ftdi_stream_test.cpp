// The byte stream over an FTDI chip's bulk pipes, against a chip played on
// the virtual clock: a real one, which sends a packet of status bytes every
// latency period when it has nothing, and QEMU's model, which lets a
// transfer run into its time-out instead. libusb's results are scripted
// where a fault is the point.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "link/ftdi_stream.h"

namespace mlink {
namespace {

using Result = FtdiPipe::Result;

constexpr std::size_t kPacket = 64;
constexpr std::int64_t kLatencyMs = 2;

class FakeChip final : public FtdiPipe {
 public:
  FakeChip(VirtualClock& clock, bool statusWhenIdle) : clock_(clock), idleStatus_(statusWhenIdle) {}

  // Bytes that reach the chip from the line at virtual time `at`.
  void linePutsAt(std::int64_t at, const std::string& bytes) { line_[at] += bytes; }
  // The next transfer ends with `result` after `bytes` came in one packet.
  void nextTransfer(Result result, std::string bytes = {}) {
    scripted_.push_back({result, std::move(bytes)});
  }

  Result bulkIn(std::uint8_t* data, std::size_t size, int timeoutMs,
                std::size_t& transferred) override {
    timeouts.push_back(timeoutMs);
    transferred = 0;
    if (!scripted_.empty()) {
      const auto [result, bytes] = scripted_.front();
      scripted_.pop_front();
      if (!bytes.empty()) transferred = packet(data, bytes);
      return result;
    }
    const std::int64_t end = clock_.nowMs() + timeoutMs;
    for (;;) {
      arrive();
      std::int64_t next = clock_.nowMs();
      if (fifo_.empty()) {
        const std::int64_t bytesAt = line_.empty() ? end + 1 : line_.begin()->first;
        next = idleStatus_ ? clock_.nowMs() + kLatencyMs : bytesAt;
      }
      if (next > end) {
        clock_.advanceTo(end);
        return Result::TimedOut;
      }
      clock_.advanceTo(next);
      arrive();
      const std::string payload = fifo_.substr(0, kPacket - 2);
      fifo_.erase(0, payload.size());
      const std::size_t n = packet(data + transferred, payload);
      transferred += n;
      if (n < kPacket || transferred + kPacket > size) return Result::Ok;
    }
  }
  Result bulkOut(const std::uint8_t*, std::size_t size, int, std::size_t& transferred) override {
    if (!scripted_.empty()) {
      const Result result = scripted_.front().first;
      transferred = scripted_.front().second.size();
      scripted_.pop_front();
      return result;
    }
    transferred = size;
    return Result::Ok;
  }
  bool clearStall(bool) override { return clears; }
  bool answers() override { return answersControl; }
  std::string lastErrorName() const override { return "LIBUSB_ERROR_X"; }

  bool clears = true;
  bool answersControl = true;
  std::vector<int> timeouts;

 private:
  void arrive() {
    while (!line_.empty() && line_.begin()->first <= clock_.nowMs()) {
      fifo_ += line_.begin()->second;
      line_.erase(line_.begin());
    }
  }
  static std::size_t packet(std::uint8_t* data, const std::string& payload) {
    data[0] = 0x01;  // modem status: clear to send
    data[1] = 0x60;  // line status: transmitter empty
    std::copy(payload.begin(), payload.end(), data + 2);
    return payload.size() + 2;
  }

  VirtualClock& clock_;
  bool idleStatus_;
  std::map<std::int64_t, std::string> line_;
  std::string fifo_;
  std::deque<std::pair<Result, std::string>> scripted_;
};

struct Chip {
  explicit Chip(bool real) : pipe(clock, real) { stream.start(kPacket); }
  std::string read(std::size_t wanted, std::uint32_t timeoutMs, bool expectAlive = true) {
    std::vector<std::uint8_t> buf(wanted);
    std::size_t got = 0;
    EXPECT_EQ(stream.read(buf.data(), wanted, got, timeoutMs), expectAlive) << stream.why();
    return std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
  }
  VirtualClock clock;
  FakeChip pipe;
  FtdiStream stream{pipe, clock};
};

class FtdiStreamTest : public ::testing::TestWithParam<bool> {};

TEST_P(FtdiStreamTest, SilentLineIsAnEmptyReadOfTheWholeTimeOutNeverALoss) {
  Chip chip(GetParam());
  for (const std::uint32_t timeoutMs : {0u, 1u, 30u, 200u}) {
    const std::int64_t start = chip.clock.nowMs();
    EXPECT_EQ(chip.read(13, timeoutMs), "");
    EXPECT_GE(chip.clock.nowMs() - start, timeoutMs);
    // The read ends with the first transfer after its deadline.
    EXPECT_LE(chip.clock.nowMs() - start, timeoutMs + FtdiStream::kMinUsbTimeoutMs);
  }
  for (const int t : chip.pipe.timeouts) EXPECT_GE(t, FtdiStream::kMinUsbTimeoutMs);
}

TEST_P(FtdiStreamTest, BytesThatCameBeforeTheTimeOutAreDelivered) {
  Chip chip(GetParam());
  chip.pipe.linePutsAt(5, "<R0.Z");
  EXPECT_EQ(chip.read(13, 300), "<R0.Z");
  EXPECT_GE(chip.clock.nowMs(), 300);

  // Also when libusb ends the very transfer that brought them with its time-out.
  chip.pipe.nextTransfer(Result::TimedOut, "0,A1-");
  chip.pipe.linePutsAt(chip.clock.nowMs() + 20, "21>");
  EXPECT_EQ(chip.read(8, 300), "0,A1-21>");
}

TEST_P(FtdiStreamTest, StatusBytesOfEveryPacketAreTakenOutAndTheRestWaitsForTheNextRead) {
  Chip chip(GetParam());
  std::string all;
  for (int i = 0; i < 300; ++i) all += static_cast<char>(i);
  chip.pipe.linePutsAt(1, all);  // five packets' worth
  const std::string first = chip.read(100, 1000);
  const std::string rest = chip.read(400, 50);
  EXPECT_EQ(first + rest, all);
  EXPECT_EQ(first.size(), 100u);
}

TEST_P(FtdiStreamTest, DiscardDropsWhatWaitsOnBothSidesAndLaterBytesPass) {
  Chip chip(GetParam());
  chip.pipe.linePutsAt(1, std::string(100, 's'));
  EXPECT_EQ(chip.read(10, 50), std::string(10, 's'));  // 90 wait here or in the chip
  // An answer that is still coming in, a piece every latency period, goes too.
  const std::int64_t now = chip.clock.nowMs();
  chip.pipe.linePutsAt(now + 1, "stale");
  chip.pipe.linePutsAt(now + 3, " answ");
  chip.pipe.linePutsAt(now + 5, "er");
  chip.clock.sleepMs(2);
  ASSERT_TRUE(chip.stream.discardInput());
  EXPECT_EQ(chip.read(12, 50), "");
  chip.pipe.linePutsAt(chip.clock.nowMs() + 3, "fresh");
  EXPECT_EQ(chip.read(5, 1000), "fresh");
}

INSTANTIATE_TEST_SUITE_P(Chips, FtdiStreamTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "real" : "emulated"; });

// What libusb reports and whether the device is gone after it.
struct Fault {
  const char* name;
  Result result;
  bool answers;  // the chip answers a control request afterwards
  bool clears;   // a halt clears
  bool gone;
};

TEST(FtdiStreamFaultTest, OnlyADeviceThatIsReallyGoneEndsTheStream) {
  const Fault faults[] = {
      {"time-out", Result::TimedOut, true, true, false},
      {"no device", Result::NoDevice, true, true, true},
      {"I/O error, chip still there", Result::IoError, true, true, false},
      {"I/O error after a disconnect", Result::IoError, false, true, true},
      {"stall that clears", Result::Stalled, true, true, false},
      {"stall that stays", Result::Stalled, true, false, true},
      {"other error, chip still there", Result::Other, true, true, false},
      {"other error, chip gone", Result::Other, false, false, true},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    Chip chip(true);
    chip.pipe.answersControl = f.answers;
    chip.pipe.clears = f.clears;
    chip.pipe.nextTransfer(f.result, "<R0.Z");
    chip.pipe.linePutsAt(5, "0,A1-21>");
    // The bytes of the failed transfer are delivered even when the device is gone.
    EXPECT_EQ(chip.read(13, 100, !f.gone), f.gone ? "<R0.Z" : "<R0.Z0,A1-21>");
    EXPECT_EQ(chip.stream.why().empty(), !f.gone) << chip.stream.why();

    Chip writer(true);
    writer.pipe.answersControl = f.answers;
    writer.pipe.clears = f.clears;
    writer.pipe.nextTransfer(f.result, "<Z0.R");
    const std::string frame = "<Z0.R0,s1-??>";
    std::size_t written = 0;
    EXPECT_EQ(writer.stream.write(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(),
                                  written, 100),
              !f.gone);
    // A time-out is a short write; a passing fault is written past.
    EXPECT_EQ(written, f.gone || f.result == Result::TimedOut ? 5 : frame.size());
  }
}

}  // namespace
}  // namespace mlink
