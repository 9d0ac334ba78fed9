/*
 * Runs firmware uploads through FirmwareUpdate against a scripted link, a simulated loader and a
 * clock that moves without real waiting. A test detects the interface kind, writes an image file,
 * sets up the loader if it needs one, and calls StartUpdate, which waits for the product id before
 * it returns. The pages then go out from UpdateTick, which runTicks calls until the host's update
 * timer flag drops. Loader, link and update share one clock, so timeouts and replies fall at exact
 * times. The results are read from the link's call list, the log lines, the recorded window events
 * and the records the loader accepted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "bus/log.h"
#include "link/clock.h"
#include "link/scripted_link.h"
#include "support/temp_dir.h"
#include "update/firmware_image_builder.h"
#include "update/firmware_update.h"

namespace mlink {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// Records what the update does to the window, in order.
class RecordingHost final : public UpdateHost {
 public:
  explicit RecordingHost(Clock& clock) : clock_(clock) {}

  void setUpdateButtonsEnabled(bool enabled) override {
    buttonsEnabled = enabled;
    events.push_back(enabled ? "buttons on" : "buttons off");
  }
  void setComTimerRunning(bool running) override {
    comTimer = running;
    events.push_back(running ? "ComTimer start" : "ComTimer stop");
  }
  void setUpdateTimerRunning(bool running) override {
    updateTimer = running;
    events.push_back(running ? "UpdateTimer start" : "UpdateTimer stop");
  }
  void setProgressMaximum(int maximum) override {
    progressMaximum = maximum;
    events.push_back("max " + std::to_string(maximum));
  }
  // Positions stay out of `events`, so the event lists compared below need no entry for progress
  // steps. Tests read the last position from `progress`.
  void setProgressPosition(int position) override { progress = position; }
  void showMessageBox(const std::string& text) override {
    messageBoxes.push_back(text);
    events.push_back("box");
  }
  // Keeps the read count together with the clock time of the call, which lets a test work out how
  // long the pause and the first read took.
  void productIdWaitProgress(int readsDone, int readsAllowed) override {
    waitCalls.push_back(readsDone);
    waitTimes.push_back(clock_.nowMs());
    EXPECT_EQ(readsAllowed, 200);
  }

  // These start as the window looks before an update. The -1 values tell "not set" from 0: a
  // refused start must leave `progress` at 0, so StartUpdate has to set it.
  bool buttonsEnabled = true;
  bool comTimer = true;
  bool updateTimer = false;
  int progressMaximum = -1;
  int progress = -1;
  Lines events;
  Lines messageBoxes;
  std::vector<int> waitCalls;
  std::vector<std::int64_t> waitTimes;

 private:
  Clock& clock_;
};

// Plays a device's loader behind the link. It announces its product id once
// it is powered (on the direct adapter: a while after the test begins; on the
// packet interface: a while after command 1 opened the way), takes a preamble
// and a record, and answers one status byte chosen by `answer`.
class TestLoader {
 public:
  // nullopt keeps the loader silent for that sending.
  using Answer = std::function<std::optional<std::uint8_t>(int page, int attempt)>;

  // The hook captures `this`, so a loader must stay at its address while the link can still be
  // written to. A later loader on the same link replaces the hook.
  TestLoader(ScriptedLink& link, VirtualClock& clock, InterfaceKind kind, std::size_t recordLength)
      : link_(link), clock_(clock), kind_(kind), recordLength_(recordLength) {
    link_.onWrite = [this](std::span<const std::uint8_t> bytes) { take(bytes); };
  }

  // What the loader sends when it starts.
  Bytes announcement;
  // With read timeouts of 750 ms the first read of the wait runs out and the second gets the byte:
  // on the direct adapter it spans 750 to 1500 ms, on the packet interface, after the 200 ms
  // pause, 950 to 1700 ms.
  std::int64_t powerUpAfterMs = 1000;
  // By default a record is accepted at its first sending, with status 0.
  Answer answer = [](int, int) { return std::optional<std::uint8_t>(0); };
  // Must stay well below the 750 ms read timeout, or an answer would count as silence.
  std::int64_t answerDelayMs = 30;

  // Its size is also the number of the page the loader expects next.
  std::vector<Bytes> accepted;
  // Counts refused and unanswered sendings too, not just accepted ones.
  std::map<int, int> sendings;  // per page
  Bytes command;                // the command-1 packet seen on the packet interface

  void powerUp() { link_.feed(announcement, clock_.nowMs() + powerUpAfterMs); }

 private:
  // Collects bytes over several writes, because a command or a record does not arrive in one
  // piece. It runs inside the link's write, so a reply is put on the link with a later time
  // instead of being returned.
  void take(std::span<const std::uint8_t> bytes) {
    if (kind_ == InterfaceKind::PacketInterface && !passThrough_) {
      // The command comes as writes of 4, 3 and 1 bytes and is recognised when exactly 8 have
      // gathered. Bytes 4 to 6 are not checked, so the pass-through command and the interface
      // reset both open the way.
      command.insert(command.end(), bytes.begin(), bytes.end());
      if (command.size() == 8 && command[0] == 0x7E && command[1] == 0x01 && command[7] == 0xE7) {
        passThrough_ = true;
        powerUp();
      }
      // Command bytes do not enter `pending_`; the loader sees what is written after the way is
      // open.
      return;
    }
    // On the direct adapter the loader speaks 9600 8E1; anything else is noise to it.
    if (kind_ == InterfaceKind::SerialAdapter &&
        (link_.baud != 9600 || link_.dataBits != 8 || link_.parity != kParityEven)) {
      return;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // Drops bytes from the front, one at a time, until the buffer begins with the preamble or is
    // empty. Stray bytes before a page are lost this way.
    while (!pending_.empty() &&
           !std::equal(kPagePreamble.begin(), kPagePreamble.end(), pending_.begin(),
                       pending_.begin() + std::min(pending_.size(), kPagePreamble.size()))) {
      pending_.erase(pending_.begin());
    }
    // The preamble and the record are separate writes, so the first of them ends here. A page size
    // of 4 gives a record of 6, and 4 + 6 = 10 bytes must be present.
    if (pending_.size() < kPagePreamble.size() + recordLength_) return;
    const Bytes record(pending_.begin() + kPagePreamble.size(),
                       pending_.begin() + kPagePreamble.size() + recordLength_);
    // Takes the record out before answering, so that a repeated sending starts from its own
    // preamble.
    pending_.erase(pending_.begin(), pending_.begin() + kPagePreamble.size() + recordLength_);

    // The page is derived from the number of accepted records, so a refused record comes back as
    // the same page with a higher attempt. operator[] starts a new page at 0, which makes the
    // first attempt 1.
    const int page = static_cast<int>(accepted.size());
    const auto status = answer(page, ++sendings[page]);
    // The sending has been counted, but nothing is accepted or fed, so the update's read runs into
    // its timeout.
    if (!status) return;
    // Status 0 alone moves the loader on to the next page.
    if (*status == 0) accepted.push_back(record);
    link_.feed(Bytes{*status}, clock_.nowMs() + answerDelayMs);
  }

  ScriptedLink& link_;
  VirtualClock& clock_;
  InterfaceKind kind_;
  std::size_t recordLength_;
  bool passThrough_ = false;
  Bytes pending_;
};

// Cuts the page records out of an image: byte 1 is the page size, byte 2 the page count, and the
// records start at byte 3, each 2 longer than a page. For page size 4 and 2 pages they start at 3
// and 9. Padding and checksum after the last record are left out. The file must be long enough for
// its own header.
std::vector<Bytes> recordsOf(const Bytes& file) {
  std::vector<Bytes> records;
  const std::size_t length = std::size_t{file[1]} + 2;
  for (std::size_t k = 0; k < file[2]; ++k) {
    const auto start = file.begin() + 3 + static_cast<std::ptrdiff_t>(k * length);
    records.emplace_back(start, start + static_cast<std::ptrdiff_t>(length));
  }
  return records;
}

// Gives lines.size() when the line is missing; tests compare with that to show that something was
// not logged.
std::size_t indexOf(const Lines& lines, const std::string& line) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// Serves both TEST_F, where the test names its interface kind, and TEST_P, which runs once per
// kind. GetParam may be called in TEST_P bodies only, since a TEST_F has no parameter.
class UpdateTest : public ::testing::TestWithParam<InterfaceKind> {
 protected:
  // Detects the interface kind the way the program does at start-up.
  void detect(InterfaceKind kind) {
    // Silence is what makes the adapter count as SerialAdapter, so nothing is fed for it. The mark
    // 'a' leads to NoInterface.
    if (kind != InterfaceKind::SerialAdapter) {
      // An identify reply; byte 5 "A" marks the packet interface.
      const std::uint8_t mark = kind == InterfaceKind::PacketInterface ? 'A' : 'a';
      link.feed(Bytes{0x7E, 0x0A, 0x06, 0x00, 1, 2, 3, 4, 5, mark, 0xE7}, clock.nowMs() + 1);
    }
    adapter.DetectInterface();
    ASSERT_EQ(adapter.kind(), kind);
    // Detection leaves its own traffic and log lines behind. Without this the exact call lists in
    // the tests would begin with them.
    link.calls.clear();
    link.written.clear();
    log.lines.clear();
  }

  Bytes writeImage(const FirmwareImageLayout& layout) {
    // value() throws if the layout gives no image, so a bad layout ends the test here. The bytes
    // are returned as well, because loaderFor and recordsOf work from them.
    const Bytes file = buildFirmwareImage(layout).value();
    test::writeFile(path, std::string(file.begin(), file.end()));
    return file;
  }

  // The loader for the image in `file`, starting with `announcement`.
  TestLoader& loaderFor(InterfaceKind kind, const Bytes& file, Bytes announcement) {
    // emplace destroys the loader of an earlier upload, so counts, accepted records and the opened
    // pass-through start afresh. Call it after detect and before StartUpdate.
    loader.emplace(link, clock, kind, std::size_t{file[1]} + 2);
    loader->announcement = std::move(announcement);
    // Needs the announcement set first. On the direct adapter the 1000 ms begin here; on the
    // packet interface they begin when take() has seen the command.
    if (kind == InterfaceKind::SerialAdapter) loader->powerUp();
    return *loader;
  }

  // Drives UpdateTimer until the update stops it.
  UpdateTickResult runTicks() {
    // Stays Idle if the update timer was not running to begin with.
    UpdateTickResult last = UpdateTickResult::Idle;
    // The limit turns an upload that does not end into a failed expectation instead of a hanging
    // test.
    for (int i = 0; i < 10000 && host.updateTimer; ++i) {
      clock.sleepMs(kUpdateTimerIntervalMs);
      last = update.UpdateTick();
    }
    return last;
  }

  // After any end: the window and the poll cycle are back, and so is the line.
  void expectRestored(InterfaceKind kind) {
    EXPECT_TRUE(host.buttonsEnabled);
    EXPECT_TRUE(host.comTimer);
    EXPECT_FALSE(host.updateTimer);
    EXPECT_FALSE(update.running());
    // Just the direct adapter has its line settings changed for the loader, so there is nothing to
    // compare for the packet interface.
    if (kind == InterfaceKind::SerialAdapter) {
      EXPECT_EQ(link.baud, 9600u);
      EXPECT_EQ(link.dataBits, 8);
      EXPECT_EQ(link.stopBits, kStopBits1);
      EXPECT_EQ(link.parity, kParityNone);
      EXPECT_EQ(link.flow, kFlowNone);
    }
    // The write timeout is left to the tests because it differs: 100 after a finished upload, but
    // 50 on the direct adapter after a wrong product id.
    EXPECT_EQ(link.readTimeoutMs, 50u);
  }

  // The order of these members matters: the later ones take references to earlier ones, and
  // members are built in the order of declaration and destroyed in reverse.
  VirtualClock clock;
  ScriptedLink link{clock};
  VectorLog log;
  InterfaceAdapter adapter{link, log};
  Bus bus{adapter, log, clock};
  RecordingHost host{clock};
  FirmwareUpdate update{bus, clock, host};
  test::TempDir dir;
  std::filesystem::path path = dir / "image.bin";
  // Filled by loaderFor, since the record length is not known until the image exists.
  std::optional<TestLoader> loader;
};

TEST_F(UpdateTest, DirectAdapterUploadMakesExactlyTheseLinkCalls) {
  detect(InterfaceKind::SerialAdapter);
  // Padding before the checksum is covered by it but must never reach the loader.
  const Bytes file = writeImage({.productId = 12, .pageSize = 4, .pageCount = 2, .extraBytes = 3});
  auto& l = loaderFor(InterfaceKind::SerialAdapter, file, {12});

  ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
  EXPECT_FALSE(host.buttonsEnabled);
  EXPECT_FALSE(host.comTimer);
  EXPECT_EQ(runTicks(), UpdateTickResult::Finished);

  const std::string rec0 = hexBytes(recordsOf(file)[0]);
  const std::string rec1 = hexBytes(recordsOf(file)[1]);
  // Comparing the whole list also shows what is absent. The image has 3 header bytes, two records
  // of 6, 3 padding bytes and 2 checksum bytes, and just the 12 record bytes may follow the
  // preambles. The last number of the "data" line goes from 2 to 0 as parity returns from even to
  // none.
  EXPECT_EQ(link.calls, (Lines{
                            "baud 9600",
                            "data 8 0 2",
                            "timeouts 750 250",
                            "purge 1",
                            "purge 2",
                            // the loader announces at 1000 ms: one read runs out first
                            "read 1",
                            "read 1",
                            "purge 1",
                            "purge 2",
                            "write AA 55 AA 50",
                            "write " + rec0,
                            "read 1",
                            "timeouts 750 250",
                            "purge 1",
                            "purge 2",
                            "write AA 55 AA 50",
                            "write " + rec1,
                            "read 1",
                            "baud 9600",
                            "data 8 0 0",
                            "flow 0 0 0",
                            "timeouts 50 100",
                        }));
  EXPECT_EQ(log.lines, (Lines{
                           "Firmware opened successfully...",
                           "Page Size: 4",
                           "expected Product-ID: 12",
                           "Waiting for Product-ID...",
                           "PID: 12",
                           "valid PID received...",
                           "1. Attempt, Page0",
                           "1. Attempt, Page1",
                           "Update finished. Have fun!",
                       }));
  EXPECT_EQ(l.accepted, recordsOf(file));
  // "UpdateTimer stop" comes last, so when runTicks leaves its loop the window has already been
  // given back.
  EXPECT_EQ(host.events, (Lines{"buttons off", "ComTimer stop", "max 2", "UpdateTimer start",
                                "buttons on", "ComTimer start", "UpdateTimer stop"}));
  EXPECT_EQ(host.progress, 2);
  EXPECT_EQ(link.writeTimeoutMs, 100u);
  expectRestored(InterfaceKind::SerialAdapter);

  // A stray tick after the end must not touch the link.
  const std::size_t callCount = link.calls.size();
  EXPECT_EQ(update.UpdateTick(), UpdateTickResult::Idle);
  EXPECT_EQ(link.calls.size(), callCount);
}

TEST_F(UpdateTest, PacketInterfaceOpensThePassThroughAndPausesBeforeWaiting) {
  detect(InterfaceKind::PacketInterface);
  const Bytes file = writeImage({.productId = 12, .pageSize = 4, .pageCount = 1});
  auto& l = loaderFor(InterfaceKind::PacketInterface, file, {12});

  const std::int64_t start = clock.nowMs();
  ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
  EXPECT_EQ(runTicks(), UpdateTickResult::Finished);

  // The three writes of the command, joined again by the loader.
  EXPECT_EQ(l.command, (Bytes{0x7E, 0x01, 0x03, 0x00, 0x01, 0x65, 0x32, 0xE7}));
  EXPECT_TRUE(std::equal(kPassThroughPayload.begin(), kPassThroughPayload.end(),
                         bus.RequestBuffer().begin()));
  const std::string rec0 = hexBytes(recordsOf(file)[0]);
  // No baud, data or flow call appears, as the line settings are left alone on this interface.
  EXPECT_EQ(link.calls, (Lines{
                            "purge 1",
                            "purge 2",
                            "write 7E 01 03 00",
                            "write 01 65 32",
                            "write E7",
                            "timeouts 750 250",
                            "purge 1",
                            "purge 2",
                            "read 1",
                            "read 1",
                            "purge 1",
                            "purge 2",
                            "write AA 55 AA 50",
                            "write " + rec0,
                            "read 1",
                            "timeouts 50 100",
                        }));
  // The first read of the wait starts after the 200 ms pause.
  ASSERT_FALSE(host.waitTimes.empty());
  // The wait reports after a read has ended, so the first time is the pause plus one full timeout,
  // 950 ms. The loader's byte, due at 1000 ms, falls into the second read.
  EXPECT_EQ(host.waitTimes[0] - start, 200 + 750);
  // Nothing stands between the file and the page size for a device image.
  EXPECT_EQ(indexOf(log.lines, "Page Size: 4"),
            indexOf(log.lines, "Firmware opened successfully...") + 1);
  EXPECT_EQ(l.accepted, recordsOf(file));
  EXPECT_EQ(link.writeTimeoutMs, 100u);
  expectRestored(InterfaceKind::PacketInterface);
}

TEST_F(UpdateTest, InterfaceFirmwareResetsThePacketInterface) {
  detect(InterfaceKind::PacketInterface);
  const Bytes file = writeImage({.productId = 27, .pageSize = 8, .pageCount = 2});
  auto& l = loaderFor(InterfaceKind::PacketInterface, file, {27});

  ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
  EXPECT_EQ(runTicks(), UpdateTickResult::Finished);

  // `written` holds the bytes of the writes in one row, so the command is its first 8. The size
  // check keeps the iterators below in range.
  ASSERT_GE(link.written.size(), 8u);
  EXPECT_EQ(Bytes(link.written.begin(), link.written.begin() + 8),
            (Bytes{0x7E, 0x01, 0x03, 0x00, 0x75, 0x00, 0x00, 0xE7}));
  const std::size_t opened = indexOf(log.lines, "Firmware opened successfully...");
  // Also fails when the line is missing, because `opened` is then lines.size().
  ASSERT_LT(opened + 2, log.lines.size());
  EXPECT_EQ(log.lines[opened + 1], "Resetting QX-4 interface...");
  EXPECT_EQ(log.lines[opened + 2], "Page Size: 8");
  EXPECT_EQ(l.accepted, recordsOf(file));
}

TEST_F(UpdateTest, DirectAdapterSendsNoPacketEvenForTheInterfaceProductId) {
  detect(InterfaceKind::SerialAdapter);
  const Bytes file = writeImage({.productId = 27, .pageSize = 8, .pageCount = 1});
  loaderFor(InterfaceKind::SerialAdapter, file, {27});

  ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
  EXPECT_EQ(runTicks(), UpdateTickResult::Finished);
  ASSERT_GE(link.written.size(), 4u);
  // The first bytes sent are already the preamble of page 0, so no command went out before it.
  EXPECT_EQ(Bytes(link.written.begin(), link.written.begin() + 4),
            Bytes(kPagePreamble.begin(), kPagePreamble.end()));
  EXPECT_EQ(indexOf(log.lines, "Resetting QX-4 interface..."), log.lines.size());
}

// Both interface kinds run the same loader protocol once the link is prepared.
INSTANTIATE_TEST_SUITE_P(BothKinds, UpdateTest,
                         ::testing::Values(InterfaceKind::SerialAdapter,
                                           InterfaceKind::PacketInterface),
                         [](const auto& info) {
                           return info.param == InterfaceKind::SerialAdapter ? "Direct" : "Packet";
                         });

// Keeps lines such as "2. Attempt, Page1", so retries can be compared without the rest of the log.
Lines attemptLines(const Lines& lines) {
  Lines out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [](const std::string& l) { return l.find(". Attempt, Page") != std::string::npos; });
  return out;
}

TEST_P(UpdateTest, ErrorThenAcceptSendsEveryRecordTwice) {
  detect(GetParam());
  const Bytes file = writeImage({.productId = 12, .pageSize = 6, .pageCount = 3});
  auto& l = loaderFor(GetParam(), file, {12});
  // Attempts are counted per page, so each of the three pages is refused once and then taken, six
  // sendings in all. The update's own attempt number must go back to 1 with a new page.
  l.answer = [](int, int attempt) { return std::optional<std::uint8_t>(attempt == 1 ? 0x15 : 0); };

  ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
  EXPECT_EQ(runTicks(), UpdateTickResult::Finished);
  EXPECT_EQ(attemptLines(log.lines),
            (Lines{"1. Attempt, Page0", "2. Attempt, Page0", "1. Attempt, Page1",
                   "2. Attempt, Page1", "1. Attempt, Page2", "2. Attempt, Page2"}));
  EXPECT_EQ(l.sendings, (std::map<int, int>{{0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(l.accepted, recordsOf(file));
  EXPECT_EQ(log.lines.back(), "Update finished. Have fun!");
  expectRestored(GetParam());
}

TEST_P(UpdateTest, LastRecordFailingOnceStillFinishes) {
  detect(GetParam());
  const Bytes file = writeImage({.productId = 12, .pageSize = 6, .pageCount = 3});
  auto& l = loaderFor(GetParam(), file, {12});
  // Page 2 is the last of three. The upload may end when that page is accepted, not when it has
  // been sent.
  l.answer = [](int page, int attempt) {
    return std::optional<std::uint8_t>(page == 2 && attempt == 1 ? 0x07 : 0);
  };

  ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
  EXPECT_EQ(runTicks(), UpdateTickResult::Finished);
  EXPECT_EQ(attemptLines(log.lines).back(), "2. Attempt, Page2");
  EXPECT_EQ(log.lines.back(), "Update finished. Have fun!");
  EXPECT_EQ(l.accepted, recordsOf(file));
  EXPECT_EQ(host.progress, 3);
  expectRestored(GetParam());
}

// One way for page 1 to fail for good. Without a status the update reports 0xF0, the value a
// timed-out read leaves behind.
struct FailureCase {
  const char* name;
  std::optional<std::uint8_t> status;  // the loader's answer to every sending of page 1
  const char* logLine;
};

TEST_P(UpdateTest, RecordRefusedEightTimesFailsTheUpload) {
  const std::vector<FailureCase> cases = {
      {"silent loader", std::nullopt, "upload failed! Err: 0xF0"},
      {"error code", 0x0A, "upload failed! Err: 0x0A"},
  };
  detect(GetParam());
  const Bytes file = writeImage({.productId = 12, .pageSize = 6, .pageCount = 3});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks below look at the attempts and the last line of this case alone.
    log.lines.clear();
    auto& l = loaderFor(GetParam(), file, {12});
    l.answer = [&c](int page, int) {
      return page == 1 ? c.status : std::optional<std::uint8_t>(0);
    };

    ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
    EXPECT_EQ(runTicks(), UpdateTickResult::Failed);
    const Lines attempts = attemptLines(log.lines);
    // Skips the single sending of page 0, which is accepted at once.
    EXPECT_EQ(Lines(attempts.begin() + 1, attempts.end()),
              (Lines{"1. Attempt, Page1", "2. Attempt, Page1", "3. Attempt, Page1",
                     "4. Attempt, Page1", "5. Attempt, Page1", "6. Attempt, Page1",
                     "7. Attempt, Page1", "8. Attempt, Page1"}));
    EXPECT_EQ(l.sendings[1], 8);
    // count() is used because operator[] would create the entry it is meant to find missing.
    EXPECT_EQ(l.sendings.count(2), 0u);
    EXPECT_EQ(log.lines.back(), c.logLine);
    // Page 0 is the one page that was accepted, so progress stays at 1 of 3.
    EXPECT_EQ(host.progress, 1);
    EXPECT_EQ(update.state().status, c.status.value_or(0xF0));
    expectRestored(GetParam());
  }
}

TEST_P(UpdateTest, WrongProductIdEndsWithTheMessageBoxAfter200Reads) {
  detect(GetParam());
  const Bytes file = writeImage({.productId = 13, .pageSize = 6, .pageCount = 2});
  // Other bytes first, then a wrong id.
  auto& l = loaderFor(GetParam(), file, {0x00, 0x41, 12});

  const std::int64_t start = clock.nowMs();
  EXPECT_EQ(update.StartUpdate(path), UpdateStartResult::WrongProductId);

  EXPECT_EQ(host.messageBoxes, Lines{"firmware doesn't belong to product!"});
  // Reads that got a byte count towards the 200 as well, so wrong bytes do not prolong the wait.
  ASSERT_EQ(host.waitCalls.size(), 200u);
  EXPECT_EQ(host.waitCalls.front(), 1);
  EXPECT_EQ(host.waitCalls.back(), 200);
  EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "read 1"), 200);
  // Three reads got a byte; the other 197 each waited the full 750 ms.
  EXPECT_GE(clock.nowMs() - start, 197 * 750);
  const std::size_t waiting = indexOf(log.lines, "Waiting for Product-ID...");
  EXPECT_EQ(Lines(log.lines.begin() + static_cast<std::ptrdiff_t>(waiting) + 1, log.lines.end()),
            (Lines{"PID: 0", "PID: 65", "PID: 12"}));
  EXPECT_TRUE(l.accepted.empty());
  EXPECT_EQ(std::count_if(link.calls.begin(), link.calls.end(),
                          [](const std::string& c) { return c.starts_with("write AA"); }),
            0);
  // The box comes before the line is set back and the buttons return.
  EXPECT_EQ(host.events, (Lines{"buttons off", "ComTimer stop", "max 2", "box", "buttons on",
                                "ComTimer start"}));
  // On the direct adapter this end sets no flow control and a write timeout of 50, whereas a
  // finished upload ends with "flow 0 0 0" and "timeouts 50 100".
  const Lines tail(link.calls.end() - 2, link.calls.end());
  if (GetParam() == InterfaceKind::SerialAdapter) {
    EXPECT_EQ(tail, (Lines{"data 8 0 0", "timeouts 50 50"}));
  } else {
    EXPECT_EQ(tail, (Lines{"read 1", "timeouts 50 100"}));
  }
  expectRestored(GetParam());
}

TEST_P(UpdateTest, OtherBytesBeforeTheProductIdAreLoggedAndTheWaitGoesOn) {
  detect(GetParam());
  const Bytes file = writeImage({.productId = 12, .pageSize = 6, .pageCount = 1});
  loaderFor(GetParam(), file, {0x00, 0xF0, 12});

  ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
  const std::size_t waiting = indexOf(log.lines, "Waiting for Product-ID...");
  // 0xF0 really received is logged as "PID: 240", while a read that timed out logs nothing.
  EXPECT_EQ(Lines(log.lines.begin() + static_cast<std::ptrdiff_t>(waiting) + 1, log.lines.end()),
            (Lines{"PID: 0", "PID: 240", "PID: 12", "valid PID received..."}));
  EXPECT_EQ(runTicks(), UpdateTickResult::Finished);
}

TEST_P(UpdateTest, SilenceIsNoProductIdEvenForProductId240) {
  // A read that times out leaves 0xF0 behind; that must not pass for an
  // announcement of product id 240 and start an upload into nothing.
  detect(GetParam());
  const Bytes file = writeImage({.productId = 240, .pageSize = 6, .pageCount = 1});
  // With an empty announcement the loader sends nothing at power-up, so the 200 reads run out one
  // after the other: 200 * 750 = 150000 ms.
  loaderFor(GetParam(), file, {});

  EXPECT_EQ(update.StartUpdate(path), UpdateStartResult::WrongProductId);
  EXPECT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.waitCalls.size(), 200u);
  EXPECT_GE(clock.nowMs(), 200 * 750);
  EXPECT_EQ(indexOf(log.lines, "valid PID received..."), log.lines.size());
  expectRestored(GetParam());
}

TEST_P(UpdateTest, AFailingLinkEndsTheUploadInsteadOfHanging) {
  detect(GetParam());
  const Bytes file = writeImage({.productId = 12, .pageSize = 6, .pageCount = 2});
  loaderFor(GetParam(), file, {12});
  ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
  // Set after StartUpdate has read the product id, so the failure hits the status reads. Writes
  // still succeed.
  link.setStatus(ScriptedLink::Op::Read, 4);  // unplugged: every read fails at once
  EXPECT_EQ(runTicks(), UpdateTickResult::Failed);
  EXPECT_EQ(log.lines.back(), "upload failed! Err: 0xF0");
  expectRestored(GetParam());
}

TEST_P(UpdateTest, EveryStartReadsTheFileAgain) {
  detect(GetParam());
  const Bytes first = writeImage({.productId = 12, .pageSize = 6, .pageCount = 2});
  loaderFor(GetParam(), first, {12});
  ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
  ASSERT_EQ(runTicks(), UpdateTickResult::Finished);

  // Same path, but another page count and other page bytes, so data kept from the first start
  // would show in the accepted records and in the maximum.
  const Bytes second = writeImage(
      {.productId = 12, .pageSize = 6, .pageCount = 3, .pattern = PagePattern::Random, .seed = 9});
  auto& l = loaderFor(GetParam(), second, {12});
  ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
  EXPECT_EQ(runTicks(), UpdateTickResult::Finished);
  EXPECT_EQ(l.accepted, recordsOf(second));
  EXPECT_EQ(host.progressMaximum, 3);
}

TEST_P(UpdateTest, SecondStartWhileUploadingIsIgnored) {
  detect(GetParam());
  const Bytes file = writeImage({.productId = 12, .pageSize = 6, .pageCount = 2});
  auto& l = loaderFor(GetParam(), file, {12});
  ASSERT_EQ(update.StartUpdate(path), UpdateStartResult::Uploading);
  const std::size_t callCount = link.calls.size();
  const std::size_t lineCount = log.lines.size();
  EXPECT_EQ(update.StartUpdate(path), UpdateStartResult::AlreadyRunning);
  EXPECT_EQ(link.calls.size(), callCount);
  EXPECT_EQ(log.lines.size(), lineCount);
  // Other refusals switch the buttons back on. This one must not, or the window would be usable in
  // the middle of an upload.
  EXPECT_FALSE(host.buttonsEnabled);
  EXPECT_EQ(runTicks(), UpdateTickResult::Finished);
  EXPECT_EQ(l.accepted, recordsOf(file));
}

// A file that StartUpdate must turn down, with the result and the complete log expected for it.
struct StartRefusal {
  const char* name;
  std::optional<Bytes> file;  // nullopt: no file at that path
  UpdateStartResult result;
  Lines log;
};

// Appends the checksum with the low byte first: a sum of 0x1234 becomes 34 12. Files made this way
// pass the checksum test, so a refusal must come from a later check.
Bytes checksummed(Bytes body) {
  const std::uint16_t sum = imageChecksum(body);
  body.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  body.push_back(static_cast<std::uint8_t>(sum >> 8));
  return body;
}

TEST_P(UpdateTest, RefusalsSendNothingAndGiveTheWindowBack) {
  Bytes damaged = buildFirmwareImage({.productId = 12, .pageSize = 6, .pageCount = 2}).value();
  damaged[5] ^= 0x01;
  // The log names the sum computed over the damaged bytes, not the one stored in the last two,
  // which are therefore left out here.
  const std::uint16_t damagedSum = imageChecksum(std::span(damaged).first(damaged.size() - 2));
  Bytes oversized(kMaxImageFileLength + 1, 0);

  // ImageNotLoaded covers files that fail on reading, length or checksum. ImageRefused comes after
  // "Firmware opened successfully...", when the header does not fit. In the last case 3 + 2 * 8 +
  // 2 = 21 bytes are needed, but 11 plus the checksum make 13.
  const std::vector<StartRefusal> cases = {
      {"missing file",
       std::nullopt,
       UpdateStartResult::ImageNotLoaded,
       {"Cannot open the binary file!"}},
      {"damaged file",
       damaged,
       UpdateStartResult::ImageNotLoaded,
       {"checksum error of binary file!  " + std::to_string(damagedSum)}},
      {"too short",
       Bytes{12, 0, 1, 13},
       UpdateStartResult::ImageNotLoaded,
       {"binary file too short! 4 bytes, at least 5 needed"}},
      {"too large",
       oversized,
       UpdateStartResult::ImageNotLoaded,
       {"binary file too large! 131075 bytes, at most 131074 allowed"}},
      {"page size 254",
       checksummed({12, 254, 1}),
       UpdateStartResult::ImageRefused,
       {"Firmware opened successfully...",
        "page size 254 of binary file not supported! at most 253 allowed"}},
      {"no pages",
       checksummed({12, 6, 0}),
       UpdateStartResult::ImageRefused,
       {"Firmware opened successfully...", "binary file holds no pages!"}},
      {"records missing",
       checksummed({12, 6, 2, 1, 2, 3, 4, 5, 6, 7, 8}),
       UpdateStartResult::ImageRefused,
       {"Firmware opened successfully...",
        "binary file too short for its pages! 2 pages of 8 bytes need 21 bytes with the "
        "checksum, the file has 13"}},
  };
  detect(GetParam());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the previous case's file, so the missing-file case holds wherever it stands in
    // the list.
    std::filesystem::remove(path);
    if (c.file) test::writeFile(path, std::string(c.file->begin(), c.file->end()));
    log.lines.clear();
    host.events.clear();

    EXPECT_EQ(update.StartUpdate(path), c.result);
    EXPECT_EQ(log.lines, c.log);
    // The calls are not cleared between cases, so one refused start that touches the link fails
    // the later cases too.
    EXPECT_TRUE(link.calls.empty());
    EXPECT_EQ(host.events, (Lines{"buttons off", "ComTimer stop", "buttons on", "ComTimer start"}));
    EXPECT_EQ(host.progress, 0);
    EXPECT_TRUE(host.messageBoxes.empty());
  }
}

TEST_F(UpdateTest, NoUsableInterfaceIsRefusedBeforeTheFileIsRead) {
  detect(InterfaceKind::NoInterface);
  // A valid image is in place, so the refusal can come from the interface alone. The log, with no
  // line about the file, shows the order of the checks.
  writeImage({.productId = 12, .pageSize = 6, .pageCount = 1});

  EXPECT_EQ(update.StartUpdate(path), UpdateStartResult::NotSupported);
  EXPECT_EQ(log.lines, Lines{"Device Updates not supported by this dongle. sorry..."});
  EXPECT_TRUE(link.calls.empty());
  EXPECT_EQ(host.events, (Lines{"buttons off", "ComTimer stop", "buttons on", "ComTimer start"}));
}

}  // namespace
}  // namespace mlink
