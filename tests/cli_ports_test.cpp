// mlink ports on a fake device tree named by MLINK_SYSFS_ROOT and
// MLINK_DEV_ROOT: one tab-separated line per candidate, or a JSON list.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "link/d2xx_link.h"
#include "link/port_list.h"
#include "support/cli_runner.h"
#include "support/fake_port_tree.h"
#include "support/scoped_env.h"

namespace mlink {
namespace {

using nlohmann::json;

// Runs mlink with both roots in the fake tree and no D2XX library.
class CliPortsTest : public ::testing::Test {
 protected:
  test::CliOutcome run(std::vector<std::string> args) {
    test::ScopedEnv sys(kSysfsRootVariable, tree.roots().sysfs);
    test::ScopedEnv dev(kDevRootVariable, tree.roots().dev);
    test::ScopedEnv d2xx(kD2xxLibraryVariable, "/nonexistent/libftd2xx.so");
    return test::runCli(workdir, std::move(args));
  }
  // What libftdi finds on this machine beyond the tree: real adapters that
  // the tree cannot hide.
  bool usbAdaptersHere() const {
    test::ScopedEnv d2xx(kD2xxLibraryVariable, "/nonexistent/libftd2xx.so");
    return listPorts(tree.roots()).size() != listSerialPorts(tree.roots()).size();
  }

  test::TempDir workdir;
  test::FakePortTree tree;
};

// Nothing but the listing: no start-up search runs, so no log line comes first.
std::vector<std::string> portLines(const test::CliOutcome& r) {
  return r.lines();
}

TEST_F(CliPortsTest, OneTabSeparatedLinePerCandidate) {
  tree.addUsbTty("ttyUSB0", {"0403", "6001", "A10K1ABC", "FTDI", "FT232R USB UART"});
  tree.addUsbTty("ttyUSB1", {"10c4", "ea60", "0001", "Silicon Labs", "CP2102 USB to UART"});
  tree.addUsbTty("ttyUSB3", {"0403", "6015", "DN05XYZ7", "FTDI", "FT231X USB UART"});
  tree.addUsbTty("ttyACM0", {"2341", "0043", "", "", ""});
  tree.addVirtualTty("tty1");
  const std::string byId = tree.node("serial/by-id/usb-FTDI_FT231X_USB_UART_DN05XYZ7-if00-port0");

  const test::CliOutcome r = run({"ports"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = portLines(r);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1], "--port " + tree.node("ttyUSB3") +
                          "\tftdi-tty\tDN05XYZ7\tFTDI FT231X USB UART (" + byId + ")");
  EXPECT_EQ(lines[2], "--port " + tree.node("ttyACM0") + "\ttty\t\t");
  EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), "--port " + tree.node("ttyUSB0"));
  EXPECT_EQ(lines[3].substr(0, lines[3].find('\t')), "--port " + tree.node("ttyUSB1"));
  EXPECT_EQ(r.out.find("tty1\t"), std::string::npos) << r.out;

  const test::CliOutcome j = run({"--json", "ports"});
  EXPECT_EQ(j.status, 0) << j.err;
  const json ports = json::parse(j.out);
  ASSERT_TRUE(ports.is_array());
  ASSERT_GE(ports.size(), 4u);
  const std::set<std::string> keys = {"option",      "kind",   "path",   "serial",
                                      "description", "vendor", "product"};
  for (const json& p : ports) {
    std::set<std::string> has;
    for (const auto& [key, value] : p.items()) {
      has.insert(key);
      EXPECT_TRUE(value.is_string()) << key;
    }
    EXPECT_EQ(has, keys) << p.dump();
  }
  EXPECT_EQ(ports[1], (json{{"option", "--port " + tree.node("ttyUSB3")},
                            {"kind", "ftdi-tty"},
                            {"path", tree.node("ttyUSB3")},
                            {"serial", "DN05XYZ7"},
                            {"description", "FTDI FT231X USB UART (" + byId + ")"},
                            {"vendor", "0403"},
                            {"product", "6015"}}));
  EXPECT_EQ(ports[3].at("kind"), "tty");
  EXPECT_EQ(ports[3].at("vendor"), "10c4");
}

// USB strings come from the device: an escape sequence or a NUL byte in one
// is shown as text, never sent to the terminal, and an attribute far larger
// than the kernel's page is not read at all.
TEST_F(CliPortsTest, WhatADeviceSaysNeverReachesTheTerminalRaw) {
  tree.addUsbTty("ttyUSB0", {"0403", "6001", "", "Evil\x1b[2J", std::string("UART\0x\a", 7)});
  tree.addUsbTty("ttyUSB1", {"0403", "6001", "", "Big", std::string(1 << 20, 'x')});
  const test::CliOutcome r = run({"ports"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\0'), std::string::npos) << r.out;
  const std::vector<std::string> lines = portLines(r);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0],
            "--port " + tree.node("ttyUSB0") + "\tftdi-tty\t\tEvil\\x1B[2J UART\\x00x\\x07");
  EXPECT_EQ(lines[1], "--port " + tree.node("ttyUSB1") + "\tftdi-tty\t\tBig");
}

TEST_F(CliPortsTest, NoCandidatesIsStillSuccess) {
  if (usbAdaptersHere()) GTEST_SKIP() << "libftdi finds an FTDI adapter on this machine";
  tree.addVirtualTty("tty0");
  const test::CliOutcome r = run({"ports"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(portLines(r).empty()) << r.out;

  const test::CliOutcome j = run({"--json", "ports"});
  EXPECT_EQ(j.status, 0) << j.err;
  EXPECT_EQ(json::parse(j.out), json::array());
}

}  // namespace
}  // namespace mlink
