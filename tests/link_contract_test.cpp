// The contract that every link keeps, run against each kind of link with a
// device side the test controls: the serial device node over a
// pseudo-terminal; real ser2net (started here, in the foreground, on a
// loopback port) in front of a pseudo-terminal, in RFC 2217 and in raw TCP
// mode; the vendor-library loader with the stand-in library the tests build;
// the traffic capture wrapped around a link; the simulated bus in-process,
// behind mlink-sim's pseudo-terminal server, and behind ser2net in front of
// that server; and real hardware with a loopback plug (TX wired to RX) when
// MLINK_TEST_LOOPBACK names it ("ftdi:0", "d2xx:0" or a device node such as
// /dev/ttyUSB0).
//
// A pseudo-terminal carries neither parity nor baud timing, so nothing here
// depends on either.
#include <gtest/gtest.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bus/interface_adapter.h"
#include "link/capture_link.h"
#include "link/d2xx_link.h"
#include "link/extra_links.h"
#include "link/link_notice.h"
#include "link/network_link.h"
#include "link/serial_port_link.h"
#include "sim/pty_server.h"
#include "sim/scenario.h"
#include "sim/sim_link.h"
#include "support/build_paths.h"
#include "support/cli_runner.h"
#include "support/mlink_sim_process.h"
#include "support/pty_peer.h"
#include "support/ser2net_server.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::CliOutcome;
using test::MlinkSimProcess;
using test::PtyPeer;
using test::Ser2netServer;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kReadMs = 50;
constexpr std::uint32_t kWriteMs = 100;

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes everyByteValue() {
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  return all;
}

// The far side of a link under test.
class Rig {
 public:
  virtual ~Rig() = default;
  // Empty when the rig can run here; else why not (the test is skipped).
  virtual std::string unavailable() const { return {}; }
  virtual std::unique_ptr<Link> makeLink() = 0;
  // The device puts these bytes on the line towards the link.
  virtual void deviceSends(const Bytes& bytes) = 0;
  // The device sends each of `sends` its time from now, while the link may be
  // waiting in a read: by default from a thread of its own, which
  // deviceFinished() waits for.
  virtual void deviceSendsLater(std::vector<std::pair<milliseconds, Bytes>> sends) {
    later_ = std::thread([this, sends = std::move(sends)] {
      const auto start = Clock::now();
      for (const auto& [after, bytes] : sends) {
        std::this_thread::sleep_until(start + after);
        deviceSends(bytes);
      }
    });
  }
  void deviceFinished() {
    if (later_.joinable()) later_.join();
  }
  // The next n bytes the device got from the link (fewer if the wait ran
  // out); none when the device side cannot show raw bytes (a simulated bus).
  virtual std::optional<Bytes> deviceReceives(std::size_t n, int waitMs) = 0;
  // Empty when a device on this rig answers the frame "<Z0.R0,s1-??>"; else
  // why none does.
  virtual std::string withoutDevices() const { return {}; }
  // The device, or the server in front of it, is gone. False if the rig cannot.
  virtual bool vanish() = 0;
  // The line settings the device side sees; null when they do not reach it.
  virtual std::optional<termios> deviceLine() { return std::nullopt; }
  // Whether the link can set the line (false for a raw TCP server).
  virtual bool setsLine() const { return true; }
  // Empty when a purge of the transmit side leaves what came in; else why
  // this device side cannot show it.
  virtual std::string purgeGap() const { return {}; }

 private:
  std::thread later_;
};

// The source controller Z0 behind the test's own end of a line: it answers
// its status query and nothing else, so every other test sees only the bytes
// it sends itself.
std::string sourceControllerZ0(const std::string& request) {
  return request == "<Z0.R0,s1-??>" ? "<R0.Z0,As-00>" : "";
}

class PtyRig : public Rig {
 public:
  PtyRig() { peer_.start(PtyPeer::answeringFrames(sourceControllerZ0)); }
  void deviceSends(const Bytes& bytes) override { peer_.send(bytes); }
  std::optional<Bytes> deviceReceives(std::size_t n, int waitMs) override {
    peer_.waitForReceived(taken_ + n, waitMs);
    const Bytes all = peer_.received();
    const std::size_t end = std::min(all.size(), taken_ + n);
    Bytes next(all.begin() + static_cast<std::ptrdiff_t>(taken_),
               all.begin() + static_cast<std::ptrdiff_t>(end));
    taken_ = end;
    return next;
  }
  bool vanish() override {
    peer_.unplug();
    return true;
  }
  std::optional<termios> deviceLine() override { return peer_.lineSettings(); }

 protected:
  PtyPeer peer_;
  std::size_t taken_ = 0;
};

class SerialRig final : public PtyRig {
 public:
  std::unique_ptr<Link> makeLink() override {
    return std::make_unique<SerialPortLink>(peer_.slavePath());
  }
};

// What a ser2net rig needs besides the server: the device behind it.
class Ser2netFront {
 public:
  Ser2netFront(const std::string& device, bool rfc2217) : rfc2217_(rfc2217) {
    if (Ser2netServer::installed()) server_ = std::make_unique<Ser2netServer>(device, rfc2217);
  }
  std::string why() const {
    if (!server_) return "ser2net is not installed";
    return server_->running() ? "" : "ser2net did not start: " + server_->log();
  }
  std::unique_ptr<Link> makeLink() {
    std::string error;
    auto link = makeNetworkLink(server_->address(), rfc2217_, error);
    EXPECT_TRUE(link) << error;
    return link;
  }
  void kill() { server_->kill(); }
  bool rfc2217() const { return rfc2217_; }

 private:
  bool rfc2217_;
  std::unique_ptr<Ser2netServer> server_;
};

class Ser2netRig final : public PtyRig {
 public:
  explicit Ser2netRig(bool rfc2217) : front_(peer_.slavePath(), rfc2217) {}
  std::string unavailable() const override { return front_.why(); }
  std::unique_ptr<Link> makeLink() override { return front_.makeLink(); }
  bool vanish() override {
    front_.kill();
    return true;
  }
  // ser2net applies the settings it is sent to its device: the pty.
  std::optional<termios> deviceLine() override {
    if (!front_.rfc2217()) return std::nullopt;
    return PtyRig::deviceLine();
  }
  bool setsLine() const override { return front_.rfc2217(); }

 private:
  Ser2netFront front_;
};

std::optional<sim::Scenario> directBus() {
  std::string error;
  auto scenario = sim::loadScenarioFile(mlink::test::sourceDir() + "/data/sim/direct.json", error);
  EXPECT_TRUE(scenario) << error;
  return scenario;
}

// The simulated bus in-process, on the real clock: a direct adapter with
// devices that answer frames, and noise injected as the device side's bytes.
class SimRig final : public Rig {
 public:
  std::unique_ptr<Link> makeLink() override {
    const auto scenario = directBus();
    if (!scenario) return nullptr;
    auto link = std::make_unique<sim::SimLink>(*scenario, clock_, false);
    sim_ = link.get();
    return link;
  }
  void deviceSends(const Bytes& bytes) override { sim_->bus().injectNoise(bytes); }
  // The link and its bus belong to one thread: the bus brings the bytes at
  // their time of the link's clock.
  void deviceSendsLater(std::vector<std::pair<milliseconds, Bytes>> sends) override {
    for (auto& [after, bytes] : sends) {
      sim_->bus().injectNoiseAt(clock_.nowMs() + after.count(), std::move(bytes));
    }
  }
  std::optional<Bytes> deviceReceives(std::size_t, int) override { return std::nullopt; }
  bool vanish() override {
    sim_->bus().unplug();
    return true;
  }

 private:
  SteadyClock clock_;
  sim::SimLink* sim_ = nullptr;
};

// mlink-sim's pseudo-terminal server, with the serial device node link on
// its terminal, or ser2net in front of it.
class SimServerRig final : public Rig {
 public:
  explicit SimServerRig(std::optional<bool> ser2netRfc2217) {
    if (const auto scenario = directBus()) {
      server_ = std::make_unique<sim::PtyServer>(*scenario, false);
      if (!server_->start(error_)) return;
      if (ser2netRfc2217) front_.emplace(server_->slavePath(), *ser2netRfc2217);
    }
  }
  ~SimServerRig() override {
    if (server_) server_->stop();
  }
  std::string unavailable() const override {
    if (!error_.empty()) return error_;
    return front_ ? front_->why() : "";
  }
  std::unique_ptr<Link> makeLink() override {
    if (front_) return front_->makeLink();
    return std::make_unique<SerialPortLink>(server_->slavePath());
  }
  void deviceSends(const Bytes& bytes) override {
    server_->withBus([&bytes](sim::SimBus& bus) { bus.injectNoise(bytes); });
  }
  std::optional<Bytes> deviceReceives(std::size_t, int) override { return std::nullopt; }
  bool vanish() override {
    if (front_) {
      front_->kill();
    } else {
      server_->withBus([](sim::SimBus& bus) { bus.unplug(); });
    }
    return true;
  }
  bool setsLine() const override { return !front_ || front_->rfc2217(); }

 private:
  std::string error_;
  std::unique_ptr<sim::PtyServer> server_;
  std::optional<Ser2netFront> front_;
};

class D2xxRig final : public PtyRig {
 public:
  D2xxRig() { ::setenv("MLINK_D2XX_STANDIN_DEVICES", peer_.slavePath().c_str(), 1); }
  ~D2xxRig() override { ::unsetenv("MLINK_D2XX_STANDIN_DEVICES"); }
  std::unique_ptr<Link> makeLink() override {
    std::string error;
    const D2xxFunctions* functions = loadD2xxLibrary(mlink::test::d2xxStandin(), error);
    EXPECT_NE(functions, nullptr) << error;
    return functions != nullptr ? std::make_unique<D2xxLink>(*functions, 0) : nullptr;
  }
};

class CaptureRig final : public PtyRig {
 public:
  std::unique_ptr<Link> makeLink() override {
    std::string error;
    auto link = wrapWithCapture(std::make_unique<SerialPortLink>(peer_.slavePath()),
                                (dir_ / "capture.txt").string(), clock_, error);
    EXPECT_TRUE(link) << error;
    return link;
  }

 private:
  TempDir dir_;
  SteadyClock clock_;
};

// Real hardware with TX wired to RX: what the link writes is what the device
// "sends", and the link reads back what the device "received".
class LoopbackRig final : public Rig {
 public:
  LoopbackRig() {
    const char* named = std::getenv("MLINK_TEST_LOOPBACK");
    device_ = named != nullptr ? named : "";
  }
  std::string unavailable() const override {
    return device_.empty() ? "set MLINK_TEST_LOOPBACK (ftdi:N, d2xx:N or a device node) to run "
                             "on hardware with a loopback plug"
                           : "";
  }
  std::unique_ptr<Link> makeLink() override {
    std::string error;
    std::unique_ptr<Link> link;
    if (device_.rfind("ftdi:", 0) == 0) {
      link = makeFtdiLink(std::stoi(device_.substr(5)), error);
    } else if (device_.rfind("d2xx:", 0) == 0) {
      link = makeD2xxLink(std::stoi(device_.substr(5)), error);
    } else {
      link = std::make_unique<SerialPortLink>(device_);
    }
    EXPECT_TRUE(link) << error;
    last_ = link.get();
    return link;
  }
  void deviceSends(const Bytes& bytes) override {
    std::size_t written = 0;
    last_->write(bytes.data(), bytes.size(), written);
  }
  std::optional<Bytes> deviceReceives(std::size_t n, int waitMs) override {
    Bytes got(n);
    std::size_t count = 0;
    last_->setTimeouts(static_cast<std::uint32_t>(waitMs), kWriteMs);
    last_->read(got.data(), n, count);
    last_->setTimeouts(kReadMs, kWriteMs);
    got.resize(count);
    return got;
  }
  bool vanish() override { return false; }
  std::string withoutDevices() const override {
    return "a loopback plug has no devices: the link reads back what it wrote";
  }
  // The rig of tests/usb/ftdi-rig names its emulated chip.
  std::string purgeGap() const override {
    if (device_.rfind("ftdi:", 0) == 0 && std::getenv("MLINK_TEST_LOOPBACK_QEMU") != nullptr) {
      return "QEMU's FT232 model empties its queue towards the host on purge request 1, which "
             "libftdi sends for the transmit side";
    }
    return {};
  }

 private:
  std::string device_;
  Link* last_ = nullptr;
};

std::unique_ptr<Rig> makeRig(const std::string& name) {
  if (name == "serial") return std::make_unique<SerialRig>();
  if (name == "rfc2217") return std::make_unique<Ser2netRig>(true);
  if (name == "tcp") return std::make_unique<Ser2netRig>(false);
  if (name == "d2xx") return std::make_unique<D2xxRig>();
  if (name == "capture") return std::make_unique<CaptureRig>();
  if (name == "sim") return std::make_unique<SimRig>();
  if (name == "mlink_sim_pty") return std::make_unique<SimServerRig>(std::nullopt);
  if (name == "mlink_sim_rfc2217") return std::make_unique<SimServerRig>(true);
  if (name == "mlink_sim_tcp") return std::make_unique<SimServerRig>(false);
  return std::make_unique<LoopbackRig>();
}

class LinkContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    rig = makeRig(GetParam());
    if (const std::string why = rig->unavailable(); !why.empty()) GTEST_SKIP() << why;
    link = rig->makeLink();
    ASSERT_TRUE(link);
    ASSERT_EQ(link->open(0), ft::kOk) << link->openProblem();
    ASSERT_EQ(link->setTimeouts(kReadMs, kWriteMs), ft::kOk);
  }
  void TearDown() override {
    if (rig) rig->deviceFinished();
  }

  Bytes readBytes(std::size_t wanted, FtStatus& status) {
    Bytes buf(wanted);
    std::size_t got = 0;
    status = link->read(buf.data(), wanted, got);
    EXPECT_LE(got, wanted);
    buf.resize(std::min(got, wanted));
    return buf;
  }

  Bytes readBytes(std::size_t wanted) {
    FtStatus status = ft::kOk;
    Bytes got = readBytes(wanted, status);
    EXPECT_EQ(status, ft::kOk);
    return got;
  }

  // There is no way to see bytes waiting in a link without taking them, so
  // this allows the trip from the device (through a server) ample time.
  static void letBytesArrive() { std::this_thread::sleep_for(milliseconds(300)); }

  std::unique_ptr<Rig> rig;
  std::unique_ptr<Link> link;
};

TEST_P(LinkContract, ReadOfASilentLineWaitsTheWholeReadTimeOut) {
  for (const std::uint32_t timeoutMs : {30u, 200u}) {
    ASSERT_EQ(link->setTimeouts(timeoutMs, kWriteMs), ft::kOk);
    const auto start = Clock::now();
    EXPECT_TRUE(readBytes(13).empty());
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(timeoutMs - 1)) << timeoutMs;
    // Not seconds, not tenths of a second: milliseconds.
    EXPECT_LT(elapsed, milliseconds(timeoutMs + 1000)) << timeoutMs;
  }
}

TEST_P(LinkContract, PartialReadDeliversWhatCameWhenTheTimeOutRunsOut) {
  rig->deviceSends(bytesOf("<R0.Z"));
  ASSERT_EQ(link->setTimeouts(300, kWriteMs), ft::kOk);
  EXPECT_EQ(readBytes(13), bytesOf("<R0.Z"));
}

TEST_P(LinkContract, ReadJoinsBytesThatArriveWhileItWaits) {
  ASSERT_EQ(link->setTimeouts(3000, kWriteMs), ft::kOk);
  rig->deviceSendsLater(
      {{milliseconds(20), bytesOf("<R0.Z0,")}, {milliseconds(60), bytesOf("A1-21>")}});
  const auto start = Clock::now();
  const Bytes got = readBytes(13);
  const auto elapsed = Clock::now() - start;
  rig->deviceFinished();
  EXPECT_EQ(got, bytesOf("<R0.Z0,A1-21>"));
  EXPECT_LT(elapsed, milliseconds(3000));  // done when all bytes are in, not at the time-out
}

TEST_P(LinkContract, EveryByteValuePassesBothWays) {
  const Bytes all = everyByteValue();
  std::size_t written = 0;
  ASSERT_EQ(link->write(all.data(), all.size(), written), ft::kOk);
  EXPECT_EQ(written, all.size());
  if (const std::optional<Bytes> received = rig->deviceReceives(all.size(), 3000)) {
    EXPECT_EQ(*received, all);
  }

  rig->deviceSends(all);
  ASSERT_EQ(link->setTimeouts(3000, kWriteMs), ft::kOk);
  EXPECT_EQ(readBytes(all.size()), all);
}

TEST_P(LinkContract, PurgeDiscardsWhatWaitsAndLeavesTheLineWorking) {
  rig->deviceSends(bytesOf("stale answer"));
  letBytesArrive();
  EXPECT_EQ(link->purge(kPurgeRx), ft::kOk);
  EXPECT_EQ(link->purge(kPurgeTx), ft::kOk);
  EXPECT_TRUE(readBytes(12).empty());

  rig->deviceSends(bytesOf("fresh"));
  ASSERT_EQ(link->setTimeouts(1000, kWriteMs), ft::kOk);
  EXPECT_EQ(readBytes(5), bytesOf("fresh"));
}

TEST_P(LinkContract, EachSideIsPurgedOnItsOwn) {
  rig->deviceSends(bytesOf("stale"));
  letBytesArrive();
  EXPECT_EQ(link->purge(kPurgeRx), ft::kOk);
  EXPECT_TRUE(readBytes(5).empty());

  if (const std::string why = rig->purgeGap(); !why.empty()) GTEST_SKIP() << why;
  rig->deviceSends(bytesOf("kept!"));
  letBytesArrive();
  EXPECT_EQ(link->purge(kPurgeTx), ft::kOk);
  ASSERT_EQ(link->setTimeouts(1000, kWriteMs), ft::kOk);
  EXPECT_EQ(readBytes(5), bytesOf("kept!"));
}

TEST_P(LinkContract, LineSettingsReachTheDeviceOneByOne) {
  if (!rig->setsLine()) {
    // A raw TCP server keeps the settings it was given: say so, never pretend.
    EXPECT_NE(link->setBaudRate(9600), ft::kOk);
    EXPECT_NE(link->setDataCharacteristics(8, kStopBits1, kParityNone), ft::kOk);
    EXPECT_NE(link->setFlowControl(kFlowNone, 0, 0), ft::kOk);
    EXPECT_EQ(link->resetDevice(), ft::kOk);
    return;
  }
  // A pseudo-terminal keeps 8 data bits without parity whatever it is told,
  // so the data characteristics are seen by their stop bits.
  EXPECT_EQ(link->resetDevice(), ft::kOk);
  EXPECT_EQ(link->setBaudRate(19200), ft::kOk);
  EXPECT_EQ(link->setDataCharacteristics(8, 2, kParityNone), ft::kOk);
  EXPECT_EQ(link->setFlowControl(0x0100, 0, 0), ft::kOk);
  EXPECT_NE(link->setDataCharacteristics(9, kStopBits1, kParityNone), ft::kOk);
  if (const std::optional<termios> line = rig->deviceLine()) {
    // The refused data size left every earlier setting in force.
    EXPECT_EQ(cfgetospeed(&*line), B19200);
    EXPECT_NE(line->c_cflag & CSTOPB, 0u);
    EXPECT_NE(line->c_cflag & CRTSCTS, 0u);
  }
  // A reset brings the line back to 9600 8N1 without flow control.
  EXPECT_EQ(link->resetDevice(), ft::kOk);
  if (const std::optional<termios> line = rig->deviceLine()) {
    EXPECT_EQ(cfgetospeed(&*line), B9600);
    EXPECT_EQ(line->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line->c_cflag & CSTOPB, 0u);
    EXPECT_EQ(line->c_cflag & CRTSCTS, 0u);
  }
}

TEST_P(LinkContract, VanishedPeerIsAnErrorAtOnceNotAfterTheTimeOut) {
  ASSERT_EQ(link->setTimeouts(5000, 5000), ft::kOk);
  if (!rig->vanish()) GTEST_SKIP() << "this rig cannot pull its own plug";
  const auto start = Clock::now();
  FtStatus status = ft::kOk;
  readBytes(13, status);
  EXPECT_NE(status, ft::kOk);
  EXPECT_LT(Clock::now() - start, milliseconds(4000));
  const Bytes frame = bytesOf("<Z0.R0,s1-??>");
  std::size_t written = 0;
  EXPECT_NE(link->write(frame.data(), frame.size(), written), ft::kOk);
}

TEST_P(LinkContract, ClosedLinkRefusesEveryOperationAndOpensAgain) {
  ASSERT_EQ(link->close(), ft::kOk);
  std::array<std::uint8_t, 4> buf{};
  std::size_t n = 0;
  EXPECT_NE(link->read(buf.data(), buf.size(), n), ft::kOk);
  EXPECT_NE(link->write(buf.data(), buf.size(), n), ft::kOk);
  EXPECT_NE(link->purge(kPurgeRx), ft::kOk);
  EXPECT_NE(link->setTimeouts(kReadMs, kWriteMs), ft::kOk);
  EXPECT_NE(link->close(), ft::kOk);

  ASSERT_EQ(link->open(0), ft::kOk) << link->openProblem();
  ASSERT_EQ(link->setTimeouts(1000, kWriteMs), ft::kOk);
  rig->deviceSends(bytesOf("again"));
  EXPECT_EQ(readBytes(5), bytesOf("again"));
}

TEST_P(LinkContract, DeviceAnswersAFrameWithinTheReadTimeOut) {
  if (const std::string why = rig->withoutDevices(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(link->resetDevice(), ft::kOk);
  const Bytes query = bytesOf("<Z0.R0,s1-??>");
  std::size_t written = 0;
  ASSERT_EQ(link->write(query.data(), query.size(), written), ft::kOk);
  const Bytes answer = readBytes(20);  // the 13 bytes, then the time-out
  ASSERT_EQ(answer.size(), 13u);
  EXPECT_EQ(std::string(answer.begin(), answer.begin() + 8), "<R0.Z0,A");
  EXPECT_EQ(answer.back(), '>');
}

INSTANTIATE_TEST_SUITE_P(Links, LinkContract,
                         ::testing::Values("serial", "rfc2217", "tcp", "d2xx", "capture", "sim",
                                           "mlink_sim_pty", "mlink_sim_rfc2217", "mlink_sim_tcp",
                                           "loopback_hardware"),
                         [](const auto& info) { return info.param; });

TEST(MlinkSimBehindSer2netTest, TransactionThroughTheServerInBothModes) {
  if (!Ser2netServer::installed()) GTEST_SKIP() << "ser2net is not installed";
  for (const bool rfc2217 : {true, false}) {
    MlinkSimProcess sim(mlink::test::sourceDir() + "/data/sim/direct.json");
    if (sim.path().empty()) GTEST_SKIP() << "mlink-sim is not built or did not start";
    Ser2netServer server(sim.path(), rfc2217);
    ASSERT_TRUE(server.running()) << server.log();
    const CliOutcome r = test::runCli(
        {rfc2217 ? "--rfc2217" : "--tcp", server.address(), "transact", "Z", "0", "s", "1", "??"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Open Pelloway interface initialized"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Response: <R0.Z0,A"), std::string::npos) << r.out;
  }
}

// --- What only the network links show, against real ser2net.

TEST(Ser2netLinkTest, RawServerSaysOnceThatItsLineSettingsAreFixed) {
  Ser2netRig rig(false);
  if (const std::string why = rig.unavailable(); !why.empty()) GTEST_SKIP() << why;
  auto link = rig.makeLink();
  VectorLog log;
  setLinkNoticeSink(*link, [&log](const std::string& line) { log.append(line); });
  InterfaceAdapter adapter(*link, log);
  ASSERT_TRUE(adapter.DetectInterface());
  EXPECT_EQ(adapter.kind(), InterfaceKind::SerialAdapter);
  link->setDataCharacteristics(8, kStopBits1, kParityEven);  // as a firmware update would
  ASSERT_EQ(log.lines.size(), 2u) << ::testing::PrintToString(log.lines);
  EXPECT_NE(log.lines[0].find("raw TCP"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[0].find("127.0.0.1:"), std::string::npos) << log.lines[0];
  EXPECT_EQ(log.lines[1], "Open Pelloway interface initialized");
}

TEST(Ser2netLinkTest, SecondClientOfABusyPortIsRefusedWithAReason) {
  Ser2netRig rig(true);
  if (const std::string why = rig.unavailable(); !why.empty()) GTEST_SKIP() << why;
  auto first = rig.makeLink();
  ASSERT_EQ(first->open(0), ft::kOk);
  auto second = rig.makeLink();
  EXPECT_NE(second->open(0), ft::kOk);
  EXPECT_NE(second->openProblem().find("127.0.0.1:"), std::string::npos) << second->openProblem();
}

TEST(Ser2netLinkTest, DeviceThatCannotBeOpenedBehindTheServerFailsTheOpen) {
  if (!Ser2netServer::installed()) GTEST_SKIP() << "ser2net is not installed";
  Ser2netServer server("/dev/mlink-no-such-device", true);
  ASSERT_TRUE(server.running()) << server.log();
  std::string error;
  auto link = makeNetworkLink(server.address(), true, error);
  ASSERT_TRUE(link) << error;
  EXPECT_NE(link->open(0), ft::kOk);
  EXPECT_FALSE(link->openProblem().empty());
}

}  // namespace
}  // namespace mlink
