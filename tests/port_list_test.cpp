// The port listing on a fake device tree laid out as the kernel and udev lay
// it out: which nodes are offered, as what, in which order, and the lookups
// that find an adapter by its serial number wherever the kernel put it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/link_registry.h"
#include "link/d2xx_link.h"
#include "link/port_list.h"
#include "support/build_paths.h"
#include "support/fake_port_tree.h"
#include "support/scoped_env.h"

namespace mlink {
namespace {

using test::FakePortTree;

const FakePortTree::Usb kFtdiA{"0403", "6001", "A10K1ABC", "FTDI", "FT232R USB UART"};
const FakePortTree::Usb kFtdiB{"0403", "6015", "DN05XYZ7", "FTDI", "FT231X USB UART"};
const FakePortTree::Usb kCp210x{"10c4", "ea60", "0001", "Silicon Labs", "CP2102 USB to UART"};
const FakePortTree::Usb kAcm{"2341", "0043", "85736323", "Acme", "Uno"};

// Two FTDI adapters, a CP210x, a USB modem-class device, a real UART, the
// legacy driver's empty slot and the virtual terminals.
class PortListTest : public ::testing::Test {
 protected:
  PortListTest() {
    tree.addUsbTty("ttyUSB0", kFtdiA);
    tree.addUsbTty("ttyUSB1", kCp210x);
    tree.addUsbTty("ttyUSB3", kFtdiB);
    tree.addUsbTty("ttyACM0", kAcm);
    tree.addUart("ttyS0", 4);
    tree.addUart("ttyS1", 0);
    tree.addVirtualTty("tty0");
    tree.addVirtualTty("console");
  }

  std::string byId(const std::string& name) const { return tree.node("serial/by-id/" + name); }

  FakePortTree tree;
};

// One line per port with every field, so that a difference shows whole; the
// link as the command line names it.
std::vector<std::string> described(const std::vector<PortInfo>& ports) {
  std::vector<std::string> lines;
  for (const PortInfo& p : ports) {
    lines.push_back(std::string(portKindName(p.kind)) + "|" + linkText(p.link) + "|" + p.path +
                    "|" + p.serial + "|" + p.vendor + ":" + p.product + "|" + p.description + "|" +
                    p.byIdPath);
  }
  return lines;
}

TEST_F(PortListTest, ListsFtdiTtysFirstThenTheOtherSerialNodes) {
  const std::string idA = byId("usb-FTDI_FT232R_USB_UART_A10K1ABC-if00-port0");
  const std::string idB = byId("usb-FTDI_FT231X_USB_UART_DN05XYZ7-if00-port0");
  const std::string idCp = byId("usb-Silicon_Labs_CP2102_USB_to_UART_0001-if00-port0");
  const std::string idAcm = byId("usb-Acme_Uno_85736323-if00-port0");
  const std::string usb0 = tree.node("ttyUSB0");
  const std::string usb1 = tree.node("ttyUSB1");
  const std::string usb3 = tree.node("ttyUSB3");
  const std::string acm0 = tree.node("ttyACM0");
  const std::string s0 = tree.node("ttyS0");
  const std::vector<std::string> expected = {
      "ftdi-tty|--port " + usb0 + "|" + usb0 + "|A10K1ABC|0403:6001|FTDI FT232R USB UART (" + idA +
          ")|" + idA,
      "ftdi-tty|--port " + usb3 + "|" + usb3 + "|DN05XYZ7|0403:6015|FTDI FT231X USB UART (" + idB +
          ")|" + idB,
      "tty|--port " + acm0 + "|" + acm0 + "|85736323|2341:0043|Acme Uno (" + idAcm + ")|" + idAcm,
      "tty|--port " + s0 + "|" + s0 + "||:||",
      "tty|--port " + usb1 + "|" + usb1 + "|0001|10c4:ea60|Silicon Labs CP2102 USB to UART (" +
          idCp + ")|" + idCp,
  };
  EXPECT_EQ(described(listSerialPorts(tree.roots())), expected);
}

TEST_F(PortListTest, FullListingAddsTheD2xxDevicesLast) {
  test::ScopedEnv library(kD2xxLibraryVariable, mlink::test::d2xxStandin());
  test::ScopedEnv devices("MLINK_D2XX_STANDIN_DEVICES", "/dev/ttyX0:/dev/ttyX1");
  const std::vector<PortInfo> serial = listSerialPorts(tree.roots());
  const std::vector<PortInfo> all = listPorts(tree.roots());
  ASSERT_GE(all.size(), serial.size() + 2);
  EXPECT_EQ(described({all.begin(), all.begin() + static_cast<long>(serial.size())}),
            described(serial));
  // Between them only what libftdi finds on this machine that the kernel does not offer.
  for (std::size_t i = serial.size(); i + 2 < all.size(); ++i) {
    EXPECT_EQ(all[i].kind, PortKind::FtdiUsb) << linkText(all[i].link);
  }
  EXPECT_EQ(described({all.end() - 2, all.end()}),
            (std::vector<std::string>{"d2xx|--d2xx=0||STANDIN0|0403:6001|/dev/ttyX0|",
                                      "d2xx|--d2xx=1||STANDIN1|0403:6001|/dev/ttyX1|"}));
}

// A listed port stands for the link that reaches it, with the adapter's
// serial number, so that a device node is found again under another name.
TEST_F(PortListTest, EachPortCarriesTheLinkThatReachesIt) {
  test::ScopedEnv library(kD2xxLibraryVariable, mlink::test::d2xxStandin());
  test::ScopedEnv devices("MLINK_D2XX_STANDIN_DEVICES", "/dev/ttyX0:/dev/ttyX1");
  const std::vector<PortInfo> all = listPorts(tree.roots());
  const std::vector<PortInfo> serial = listSerialPorts(tree.roots());
  ASSERT_GE(all.size(), serial.size() + 2);
  const std::vector<LinkSpec> nodes = {
      {LinkType::Port, tree.node("ttyUSB0"), "A10K1ABC"},
      {LinkType::Port, tree.node("ttyUSB3"), "DN05XYZ7"},
      {LinkType::Port, tree.node("ttyACM0"), "85736323"},
      {LinkType::Port, tree.node("ttyS0"), ""},
      {LinkType::Port, tree.node("ttyUSB1"), "0001"},
  };
  ASSERT_EQ(serial.size(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(all[i].link, nodes[i]) << i;
  for (std::size_t i = serial.size(); i + 2 < all.size(); ++i) {
    // Whatever libftdi finds here: by its number, with its serial number.
    EXPECT_EQ(all[i].link,
              (LinkSpec{LinkType::Ftdi, std::to_string(i - serial.size()), all[i].serial}));
  }
  EXPECT_EQ(all[all.size() - 2].link, (LinkSpec{LinkType::D2xx, "0", "STANDIN0"}));
  EXPECT_EQ(all[all.size() - 1].link, (LinkSpec{LinkType::D2xx, "1", "STANDIN1"}));
}

TEST_F(PortListTest, WithoutAD2xxLibraryNothingIsListedFromIt) {
  test::ScopedEnv devices("MLINK_D2XX_STANDIN_DEVICES", "/dev/ttyX0");
  // Absent, and present but not able to list (no FT_CreateDeviceInfoList).
  for (const std::string library : {"/nonexistent/libftd2xx.so", "libm.so.6"}) {
    test::ScopedEnv env(kD2xxLibraryVariable, library);
    for (const PortInfo& p : listPorts(tree.roots())) {
      EXPECT_NE(p.kind, PortKind::D2xx) << library << ": " << linkText(p.link);
    }
  }
}

TEST_F(PortListTest, LookupsByNodeAndSerial) {
  const PortRoots roots = tree.roots();
  EXPECT_EQ(findFirstFtdiTty(roots), tree.node("ttyUSB0"));

  struct Case {
    std::string serial;
    std::string node;  // findTtyBySerial
  };
  const Case bySerial[] = {
      {"DN05XYZ7", tree.node("ttyUSB3")},
      {"A10K1ABC", tree.node("ttyUSB0")},
      {"0001", ""},  // a CP210x is no FTDI adapter
      {"NOSUCH", ""},
      {"", ""},
  };
  for (const Case& c : bySerial) EXPECT_EQ(findTtyBySerial(roots, c.serial), c.node) << c.serial;

  const Case ofNode[] = {
      {"DN05XYZ7", tree.node("ttyUSB3")},
      {"DN05XYZ7", byId("usb-FTDI_FT231X_USB_UART_DN05XYZ7-if00-port0")},
      {"0001", tree.node("ttyUSB1")},
      {"", tree.node("ttyS0")},
      {"", tree.node("tty0")},
      {"", "/dev/pts/0"},
      {"", ""},
  };
  for (const Case& c : ofNode) EXPECT_EQ(serialOfTty(roots, c.node), c.serial) << c.node;
}

TEST_F(PortListTest, RememberedAdapterIsFoundUnderItsNewNode) {
  tree.removeTty("ttyUSB3");
  EXPECT_EQ(findTtyBySerial(tree.roots(), "DN05XYZ7"), "");
  tree.addUsbTty("ttyUSB7", kFtdiB);
  EXPECT_EQ(findTtyBySerial(tree.roots(), "DN05XYZ7"), tree.node("ttyUSB7"));
  EXPECT_EQ(serialOfTty(tree.roots(), tree.node("ttyUSB7")), "DN05XYZ7");
  for (const PortInfo& p : listSerialPorts(tree.roots())) EXPECT_NE(p.path, tree.node("ttyUSB3"));
}

TEST_F(PortListTest, FirstFtdiAdapterFollowsWhatIsPluggedIn) {
  tree.removeTty("ttyUSB0");
  EXPECT_EQ(findFirstFtdiTty(tree.roots()), tree.node("ttyUSB3"));
  tree.addUsbTty("ttyUSB10", {"0403", "6001", "FT10", "FTDI", "FT232R USB UART"});
  tree.addUsbTty("ttyUSB2", {"0403", "6001", "FT2", "FTDI", "FT232R USB UART"});
  EXPECT_EQ(findFirstFtdiTty(tree.roots()), tree.node("ttyUSB2"));
  for (const std::string name : {"ttyUSB2", "ttyUSB3", "ttyUSB10"}) tree.removeTty(name);
  EXPECT_EQ(findFirstFtdiTty(tree.roots()), "");  // the CP210x and the rest are no FTDI adapter
}

TEST(PortListEmptyTest, MissingTreeListsNothing) {
  const PortRoots roots{"/nonexistent/sys", "/nonexistent/dev"};
  EXPECT_TRUE(listSerialPorts(roots).empty());
  EXPECT_EQ(findFirstFtdiTty(roots), "");
}

TEST(NaturalLessTest, DigitRunsCompareByValue) {
  struct Case {
    std::string a;
    std::string b;
    bool less;
  };
  const Case cases[] = {
      {"ttyUSB2", "ttyUSB10", true}, {"ttyUSB10", "ttyUSB2", false}, {"ttyUSB02", "ttyUSB10", true},
      {"ttyACM9", "ttyS0", true},    {"ttyUSB1", "ttyUSB1", false},  {"ttyS", "ttyS0", true},
  };
  for (const Case& c : cases) EXPECT_EQ(naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace mlink
