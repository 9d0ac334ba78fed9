// The traffic capture: what a technician hands to support. The link below it
// is scripted on a virtual clock, so the timestamps are exact.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "link/extra_links.h"
#include "link/link_notice.h"
#include "link/scripted_link.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::TempDir;

// The capture's lines without its '#' header.
std::vector<std::string> captureLines(const std::filesystem::path& path) {
  std::istringstream text(test::readFile(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

struct Captured {
  explicit Captured(const std::filesystem::path& path, std::int64_t startMs = 0) {
    clock.advanceTo(startMs);
    auto owned = std::make_unique<ScriptedLink>(clock);
    scripted = owned.get();
    std::string error;
    link = wrapWithCapture(std::move(owned), path.string(), clock, error);
    EXPECT_TRUE(link) << error;
  }
  VirtualClock clock;
  ScriptedLink* scripted = nullptr;
  std::unique_ptr<Link> link;
};

TEST(CaptureLinkTest, OneLinePerBurstWithTimeDirectionHexAndAscii) {
  TempDir dir;
  Captured c(dir / "bus.cap", 1000);  // times count from the start of the capture
  c.scripted->onWrite = [&](std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 13) c.scripted->feed("<R0.Z0,A1-21>", c.clock.nowMs() + 20);
  };
  VectorLog log;
  InterfaceAdapter adapter(*c.link, log);
  Bus bus(adapter, log, c.clock);
  ASSERT_TRUE(adapter.DetectInterface());
  EXPECT_EQ(bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::Ack);

  // The capture sees exactly what the program did, and the program saw
  // exactly what it would have seen without the capture.
  EXPECT_EQ(log.lines.back(), "Response: <R0.Z0,A1-21>");
  const std::vector<std::string> lines = captureLines(dir / "bus.cap");
  const std::vector<std::string> expected = {
      "       0 --  open 0: ok",
      "       0 --  reset: ok",
      "       0 --  purge 1: ok",
      "       0 --  purge 2: ok",
      "       0 --  timeouts 50 100: ok",
      "       0 TX  7E 0A 02 00  |~...|",  // the identify packet, in its three writes
      "       0 TX  00 00  |..|",
      "       0 TX  E7  |.|",
      "      50 --  baud 9600: ok",  // no reply within the read time-out: a direct adapter
      "      50 --  data 8 0 0: ok",
      "      50 --  flow 0 0 0: ok",
      "      50 --  timeouts 50 50: ok",
      "      50 --  purge 1: ok",
      "      50 --  purge 2: ok",
      "      50 TX  3C 5A 30 2E 52 30 2C 73 31 2D 3F 3F 3E  |<Z0.R0,s1-??>|",
      "      70 RX  3C 52 30 2E 5A 30 2C 41 31 2D 32 31 3E  |<R0.Z0,A1-21>|",
  };
  EXPECT_EQ(lines, expected);
}

TEST(CaptureLinkTest, LineBreaksInTheDataNeverSplitALineAndFailuresAreShown) {
  TempDir dir;
  Captured c(dir / "bus.cap");
  ASSERT_EQ(c.link->open(0), ft::kOk);
  c.link->setTimeouts(50, 50);
  c.scripted->feed(std::string("ok\r\n\xFF", 5));
  std::array<std::uint8_t, 8> buf{};
  std::size_t got = 0;
  c.link->read(buf.data(), buf.size(), got);
  c.scripted->setStatus(ScriptedLink::Op::Write, ft::kIoError);
  std::size_t written = 0;
  EXPECT_EQ(c.link->write(buf.data(), 2, written), ft::kIoError);
  const std::vector<std::string> lines = captureLines(dir / "bus.cap");
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  // Stamped when the read handed the bytes over, at its time-out.
  EXPECT_EQ(lines[2], "      50 RX  6F 6B 0D 0A FF  |ok...|");
  EXPECT_EQ(lines[3], "      50 --  write 2: status 4 (interface err: io error)");
}

TEST(CaptureLinkTest, LinesAreInTheFileEvenWhenTheProgramCrashes) {
  TempDir dir;
  const std::filesystem::path path = dir / "crash.cap";
  const pid_t child = ::fork();
  if (child == 0) {
    Captured c(path);
    c.link->open(0);
    const std::uint8_t frame[] = {'<', 'Z', '0'};
    std::size_t written = 0;
    c.link->write(frame, sizeof(frame), written);
    std::abort();  // no destructor, no flush at exit
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> lines = captureLines(path);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[1], "       0 TX  3C 5A 30  |<Z0|");
}

TEST(CaptureLinkTest, OldCaptureIsReplacedWholeAndNothingElseIsLeftInTheFolder) {
  TempDir dir;
  test::writeFile(dir / "bus.cap", "an old capture\nwith two lines\n");
  {
    Captured c(dir / "bus.cap");
    c.link->open(0);
  }
  EXPECT_EQ(captureLines(dir / "bus.cap"), std::vector<std::string>{"       0 --  open 0: ok"});
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"bus.cap"});
}

TEST(CaptureLinkTest, FileThatCannotBeWrittenIsAnErrorNamingIt) {
  TempDir dir;
  VirtualClock clock;
  for (const std::string& path :
       {(dir / "missing-folder/bus.cap").string(), std::string("/dev/full")}) {
    std::string error;
    EXPECT_EQ(wrapWithCapture(std::make_unique<ScriptedLink>(clock), path, clock, error), nullptr);
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A special file is written to as it is, never replaced.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// Notices of the link inside reach the program through the capture.
class NoticingLink final : public Link, public LinkNoticeSource {
 public:
  FtStatus open(int) override {
    if (sink_) sink_("inner link notice");
    return ft::kOk;
  }
  FtStatus close() override { return ft::kOk; }
  FtStatus read(std::uint8_t*, std::size_t, std::size_t& got) override {
    got = 0;
    return ft::kOk;
  }
  FtStatus write(const std::uint8_t*, std::size_t n, std::size_t& written) override {
    written = n;
    return ft::kOk;
  }
  FtStatus resetDevice() override { return ft::kOk; }
  FtStatus setBaudRate(std::uint32_t) override { return ft::kOk; }
  FtStatus setDataCharacteristics(std::uint8_t, std::uint8_t, std::uint8_t) override {
    return ft::kOk;
  }
  FtStatus setFlowControl(std::uint16_t, std::uint8_t, std::uint8_t) override { return ft::kOk; }
  FtStatus purge(std::uint32_t) override { return ft::kOk; }
  FtStatus setTimeouts(std::uint32_t, std::uint32_t) override { return ft::kOk; }
  std::string openProblem() const override { return "why the open failed"; }
  void setNoticeSink(LinkNoticeSink sink) override { sink_ = std::move(sink); }

 private:
  LinkNoticeSink sink_;
};

TEST(CaptureLinkTest, PassesNoticesAndOpenProblemsOfTheLinkInside) {
  TempDir dir;
  VirtualClock clock;
  std::string error;
  auto link =
      wrapWithCapture(std::make_unique<NoticingLink>(), (dir / "c.cap").string(), clock, error);
  ASSERT_TRUE(link) << error;
  std::vector<std::string> notices;
  setLinkNoticeSink(*link, [&](const std::string& line) { notices.push_back(line); });
  link->open(0);
  EXPECT_EQ(notices, std::vector<std::string>{"inner link notice"});
  EXPECT_EQ(link->openProblem(), "why the open failed");
}

}  // namespace
}  // namespace mlink
