// The serial device node link end to end over a pseudo-terminal: the test
// plays the USB adapter on the master side. A pseudo-terminal carries neither
// parity nor baud timing, so nothing here depends on them.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "link/link_notice.h"
#include "link/serial_port_link.h"
#include "support/fake_port_tree.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::PtyPeer;
using Bytes = std::vector<std::uint8_t>;

const Bytes kIdentify = {0x7E, 0x0A, 0x02, 0x00, 0x00, 0x00, 0xE7};

// Answers every 13-byte request frame like a device with the given answer
// mark and value, and ignores everything else (the identify packet).
PtyPeer::Handler deviceAnswering(char mark, std::string value) {
  return PtyPeer::answeringFrames([=](const std::string& req) -> std::string {
    if (req[2] == '9') return {};  // nobody at index 9
    return std::string("<R") + req[2] + "." + req[1] + req[2] + "," + mark + req[8] + "-" + value +
           ">";
  });
}

struct PtyBus {
  explicit PtyBus(PtyPeer& peer) : link(peer.slavePath()) {}
  SerialPortLink link;
  SteadyClock clock;
  VectorLog log;
  InterfaceAdapter adapter{link, log};
  Bus bus{adapter, log, clock};
};

TEST(SerialPortLinkTest, SilentLineIsADirectAdapterAt9600N81WithoutFlowControl) {
  PtyPeer peer;
  peer.start();
  PtyBus b(peer);
  ASSERT_TRUE(b.adapter.DetectInterface());
  EXPECT_EQ(b.adapter.kind(), InterfaceKind::SerialAdapter);
  EXPECT_EQ(b.log.lines, std::vector<std::string>{"Open Pelloway interface initialized"});

  ASSERT_TRUE(peer.waitForReceived(kIdentify.size(), 2000));
  EXPECT_EQ(peer.received(), kIdentify);  // the identify packet went out first

  const termios tio = peer.lineSettings();
  EXPECT_EQ(cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(b.link.readTimeoutMs(), 50u);
  EXPECT_EQ(b.link.writeTimeoutMs(), 50u);
}

TEST(SerialPortLinkTest, IdentifyReplyMeansThePacketInterface) {
  PtyPeer peer;
  peer.start([](PtyPeer& p, std::span<const std::uint8_t> chunk) {
    if (!chunk.empty() && chunk.back() == 0xE7) {
      p.send(Bytes{0x7E, 0x0A, 0x06, 0x00, 0x10, 0x32, 0x54, 0x76, 0x01, 'A', 0xE7});
    }
  });
  PtyBus b(peer);
  ASSERT_TRUE(b.adapter.DetectInterface());
  EXPECT_EQ(b.adapter.kind(), InterfaceKind::PacketInterface);
  EXPECT_EQ(b.log.lines,
            (std::vector<std::string>{"TESSAPORT QX-4 initialized", "   SN: 41 01 - 76 54 32 10"}));
}

TEST(SerialPortLinkTest, TransactionsAckRefusedAndSilent) {
  struct Case {
    char mark;
    std::string value;
    char index;
    TransactResult result;
    std::string lastLine;
  };
  const Case cases[] = {
      {'A', "21", '0', TransactResult::Ack, "Response: <R0.Z0,A1-21>"},
      {'N', "01", '3', TransactResult::Refused,
       "Response: <R3.Z3,N1-01> <-- PARAMETER NOT SUPPORTED"},
      {'A', "21", '9', TransactResult::NoAnswer, "Request: <Z9.R9,s1-??>"},
  };
  for (const Case& c : cases) {
    PtyPeer peer;
    peer.start(deviceAnswering(c.mark, c.value));
    PtyBus b(peer);
    ASSERT_TRUE(b.adapter.DetectInterface());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(b.bus.BusTransact('Z', c.index, 's', '1', kQueryValue), c.result);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(b.log.lines.back(), c.lastLine);
    if (c.result == TransactResult::NoAnswer) {
      // Silence is only known once the whole read time-out has passed.
      EXPECT_GE(elapsed, std::chrono::milliseconds(49));
    }
  }
}

TEST(SerialPortLinkTest, ReadReturnsWhatArrivedWhenTheTimeoutRunsOut) {
  PtyPeer peer;
  peer.start();
  SerialPortLink link(peer.slavePath());
  ASSERT_EQ(link.open(0), ft::kOk);
  link.setTimeouts(60, 60);
  peer.send("<R0.Z");
  std::array<std::uint8_t, 13> buf{};
  std::size_t got = 99;
  EXPECT_EQ(link.read(buf.data(), buf.size(), got), ft::kOk);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 5), "<R0.Z");
}

TEST(SerialPortLinkTest, PurgeDiscardsWhatWaits) {
  PtyPeer peer;
  peer.start();
  SerialPortLink link(peer.slavePath());
  ASSERT_EQ(link.open(0), ft::kOk);
  link.setTimeouts(30, 30);
  peer.send("stale bytes");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(link.purge(kPurgeRx), ft::kOk);
  std::array<std::uint8_t, 4> buf{};
  std::size_t got = 99;
  EXPECT_EQ(link.read(buf.data(), buf.size(), got), ft::kOk);
  EXPECT_EQ(got, 0u);
}

TEST(SerialPortLinkTest, RefusedParityLeavesTheOtherSettingsInForce) {
  PtyPeer peer;
  peer.start();
  SerialPortLink link(peer.slavePath());
  ASSERT_EQ(link.open(0), ft::kOk);
  ASSERT_EQ(link.setBaudRate(19200), ft::kOk);
  link.setDataCharacteristics(8, kStopBits1, kParityEven);  // a pty may refuse parity
  const termios tio = peer.lineSettings();
  EXPECT_EQ(cfgetospeed(&tio), B19200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(link.setBaudRate(12345), ft::kInvalidBaudRate);
}

TEST(SerialPortLinkTest, SecondOpenOfTheSameDeviceIsRefused) {
  PtyPeer peer;
  peer.start();
  SerialPortLink first(peer.slavePath());
  ASSERT_EQ(first.open(0), ft::kOk);
  SerialPortLink second(peer.slavePath());
  EXPECT_NE(second.open(0), ft::kOk);
  EXPECT_NE(second.openProblem().find("in use"), std::string::npos) << second.openProblem();
  first.close();
  EXPECT_EQ(second.open(0), ft::kOk);
}

TEST(SerialPortLinkTest, UnpluggedAdapterTurnsIntoLinkErrorsWithoutHanging) {
  PtyPeer peer;
  peer.start();
  PtyBus b(peer);
  ASSERT_TRUE(b.adapter.DetectInterface());
  setLinkNoticeSink(b.link, [&b](const std::string& line) { b.log.append(line); });
  const std::size_t before = b.log.lines.size();
  peer.unplug();

  std::array<std::uint8_t, 13> buf{};
  std::size_t got = 0;
  b.link.setTimeouts(5000, 5000);  // a hang-up must not wait for these
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(b.link.read(buf.data(), buf.size(), got), ft::kOk);
  EXPECT_TRUE(b.link.gone());
  // Every exchange after the loss fails at once, and the log holds the one
  // line that says which device went and why.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::LinkError);
  }
  ASSERT_EQ(b.log.lines.size(), before + 1);
  EXPECT_EQ(b.log.lines.back().rfind("connection to " + peer.slavePath() + " lost: ", 0), 0u)
      << b.log.lines.back();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(SerialPortLinkTest, MissingDeviceIsNoInterfaceFound) {
  SerialPortLink link("/dev/does-not-exist-mlink");
  VectorLog log;
  InterfaceAdapter adapter(link, log);
  EXPECT_FALSE(adapter.DetectInterface());
  EXPECT_EQ(log.lines, std::vector<std::string>{"no Interface found"});
}

TEST(FindFirstFtdiTtyTest, PicksTheFirstFtdiTtyInNaturalOrder) {
  test::TempDir sys;
  namespace fs = std::filesystem;
  const auto addTty = [&](const std::string& tty, const std::string& vendor) {
    const fs::path usbDevice = sys / ("devices/usb1/" + tty + "-dev");
    const fs::path ttyDevice = usbDevice / "1-1:1.0" / tty;
    fs::create_directories(ttyDevice);
    if (!vendor.empty()) test::writeFile(usbDevice / "idVendor", vendor + "\n");
    fs::create_directories(sys / "class/tty" / tty);
    fs::create_symlink(ttyDevice, sys / "class/tty" / tty / "device");
  };
  const PortRoots roots{sys.path().string(), "/dev"};
  EXPECT_EQ(findFirstFtdiTty(roots), "");
  addTty("ttyS0", "");
  addTty("ttyACM0", "2341");
  EXPECT_EQ(findFirstFtdiTty(roots), "");
  addTty("ttyUSB10", "0403");
  addTty("ttyUSB2", "0403");
  EXPECT_EQ(findFirstFtdiTty(roots), "/dev/ttyUSB2");
}

TEST(FindFirstFtdiTtyTest, NoAdapterMeansNoInterfaceFound) {
  test::TempDir sys;
  SerialPortLink link("", PortRoots{sys.path().string(), "/dev"});
  VectorLog log;
  InterfaceAdapter adapter(link, log);
  EXPECT_FALSE(adapter.DetectInterface());
  EXPECT_EQ(log.lines, std::vector<std::string>{"no Interface found"});
}

const test::FakePortTree::Usb kAdapter{"0403", "6001", "A10K1ABC", "FTDI", "FT232R USB UART"};

// Pseudo-terminals stand in for the adapter's node before and after it was
// pulled and plugged in again as another ttyUSB.
TEST(SerialPortLinkFollowTest, ReopenAfterLossFollowsTheSerialToTheNewNode) {
  PtyPeer before;
  before.start();
  PtyPeer after;
  after.start();
  test::FakePortTree tree;
  tree.addUsbTty("ttyUSB0", kAdapter, before.slavePath());
  SerialPortLink link(tree.node("ttyUSB0"), tree.roots());
  ASSERT_EQ(link.open(0), ft::kOk);
  EXPECT_EQ(link.adapterSerial(), "A10K1ABC");

  before.unplug();
  tree.removeTty("ttyUSB0");
  std::array<std::uint8_t, 1> buf{};
  std::size_t got = 0;
  link.setTimeouts(1000, 1000);
  EXPECT_NE(link.read(buf.data(), buf.size(), got), ft::kOk);
  ASSERT_TRUE(link.gone());
  tree.addUsbTty("ttyUSB1", kAdapter, after.slavePath());

  ASSERT_EQ(link.open(0), ft::kOk) << link.openProblem();
  EXPECT_FALSE(link.gone());
  EXPECT_EQ(link.devicePath(), tree.node("ttyUSB1"));
  const std::uint8_t byte = 0x55;
  std::size_t written = 0;
  link.setTimeouts(1000, 1000);
  ASSERT_EQ(link.write(&byte, 1, written), ft::kOk);
  EXPECT_TRUE(after.waitForReceived(1, 2000));
}

// Pulled, and another adapter plugged in first takes the node: the link
// waits for its own adapter instead of reconnecting to the other one.
TEST(SerialPortLinkFollowTest, ReopenAfterLossLeavesAnotherAdapterOnTheOldNodeAlone) {
  for (const bool byPath : {true, false}) {  // --port ttyUSB0, and the default link
    SCOPED_TRACE(byPath ? "by path" : "the first FTDI adapter");
    PtyPeer before;
    before.start();
    PtyPeer other;
    other.start();
    PtyPeer after;
    after.start();
    test::FakePortTree tree;
    tree.addUsbTty("ttyUSB0", kAdapter, before.slavePath());
    SerialPortLink link(byPath ? tree.node("ttyUSB0") : "", tree.roots());
    ASSERT_EQ(link.open(0), ft::kOk);
    before.unplug();
    tree.removeTty("ttyUSB0");
    std::array<std::uint8_t, 1> buf{};
    std::size_t got = 0;
    link.setTimeouts(1000, 1000);
    EXPECT_NE(link.read(buf.data(), buf.size(), got), ft::kOk);
    ASSERT_TRUE(link.gone());

    tree.addUsbTty("ttyUSB0", {"0403", "6001", "OTHER001", "FTDI", "FT232R USB UART"},
                   other.slavePath());
    EXPECT_EQ(link.open(0), ft::kDeviceNotFound);
    EXPECT_TRUE(link.gone());
    tree.addUsbTty("ttyUSB1", kAdapter, after.slavePath());
    ASSERT_EQ(link.open(0), ft::kOk) << link.openProblem();
    EXPECT_EQ(link.devicePath(), tree.node("ttyUSB1"));
    EXPECT_EQ(link.adapterSerial(), "A10K1ABC");
  }
}

TEST(SerialPortLinkFollowTest, RememberedSerialWinsOverThePathWhilePresent) {
  PtyPeer other;
  other.start();
  PtyPeer remembered;
  remembered.start();
  PtyPeer elsewhere;  // a pseudo-terminal outside the tree, as mlink-sim offers
  elsewhere.start();
  test::FakePortTree tree;
  tree.addUsbTty("ttyUSB0", {"0403", "6001", "OTHER001", "FTDI", "FT232R USB UART"},
                 other.slavePath());
  tree.addUsbTty("ttyUSB4", kAdapter, remembered.slavePath());
  struct Case {
    std::string path;
    std::string serial;  // followed from the start
    std::string opened;
    std::string learned;
  };
  const Case cases[] = {
      {tree.node("ttyUSB0"), "A10K1ABC", tree.node("ttyUSB4"), "A10K1ABC"},
      {tree.node("ttyUSB0"), "NOT-HERE", tree.node("ttyUSB0"), "OTHER001"},  // falls back
      {tree.node("ttyUSB0"), "", tree.node("ttyUSB0"), "OTHER001"},
      {"", "", tree.node("ttyUSB0"), "OTHER001"},  // the first FTDI adapter
      {"", "A10K1ABC", tree.node("ttyUSB4"), "A10K1ABC"},
      {other.slavePath(), "", other.slavePath(), "OTHER001"},  // the same node by another name
      {remembered.slavePath(), "", remembered.slavePath(), "A10K1ABC"},
      {elsewhere.slavePath(), "", elsewhere.slavePath(), ""},
  };
  for (const Case& c : cases) {
    SerialPortLink link(c.path, tree.roots());
    link.followSerial(c.serial);
    ASSERT_EQ(link.open(0), ft::kOk) << c.path << " " << link.openProblem();
    EXPECT_EQ(link.devicePath(), c.opened) << c.path << " " << c.serial;
    EXPECT_EQ(link.adapterSerial(), c.learned) << c.path << " " << c.serial;
  }
}

}  // namespace
}  // namespace mlink
