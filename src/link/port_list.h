#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_spec.h"

namespace mlink {

// How a candidate link is reached.
enum class PortKind : std::uint8_t {
  FtdiTty,  // an FTDI adapter served by the kernel's serial driver: a device node link
  Tty,      // any other serial device node with hardware behind it: a device node link
  FtdiUsb,  // an FTDI adapter reached through libftdi1 only: by its device number
  D2xx,     // a device of FTDI's D2XX library: by its device number
};

// "ftdi-tty", "tty", "ftdi-usb", "d2xx".
std::string_view portKindName(PortKind kind);

// Where the kernel's device tree and the device nodes are. Tests move both
// to a fake tree.
struct PortRoots {
  std::string sysfs = "/sys";
  std::string dev = "/dev";
};

inline constexpr char kSysfsRootVariable[] = "MLINK_SYSFS_ROOT";
inline constexpr char kDevRootVariable[] = "MLINK_DEV_ROOT";
// The roots named by MLINK_SYSFS_ROOT and MLINK_DEV_ROOT; /sys and /dev
// where a variable is unset or empty.
PortRoots portRootsFromEnvironment();

// One candidate link of this machine.
struct PortInfo {
  PortKind kind = PortKind::Tty;
  // The link that reaches it, with the adapter's serial number: a device
  // node ({Port, "/dev/ttyUSB0"}), or a device number ({Ftdi, "1"}).
  LinkSpec link;
  std::string path;         // the device node; empty for ftdi-usb and d2xx
  std::string serial;       // the USB serial number; empty where unknown
  std::string name;         // maker and product as the device tells them; empty where unknown
  std::string description;  // the name, and the stable by-id name where one exists
  std::string vendor;       // USB vendor id, four hex digits ("0403"); empty where unknown
  std::string product;      // USB product id, four hex digits ("6001"); empty where unknown
  std::string byIdPath;     // <dev>/serial/by-id/... that resolves to the node; empty when none
};

// Every candidate link: FTDI adapters of the kernel's serial driver, other
// serial device nodes, FTDI adapters that only libftdi1 reaches (in a build
// with it) and devices of the D2XX library (when it is installed), in that
// order, each kind in natural name or device number order.
std::vector<PortInfo> listPorts(const PortRoots& roots = portRootsFromEnvironment());

// Only the serial device nodes (ftdi-tty, then tty): read from the device
// tree alone, without touching any USB device or library.
std::vector<PortInfo> listSerialPorts(const PortRoots& roots = portRootsFromEnvironment());

// The node of the first FTDI adapter of the kernel's serial driver, in
// natural name order (ttyUSB2 before ttyUSB10). Empty when there is none.
std::string findFirstFtdiTty(const PortRoots& roots = portRootsFromEnvironment());

// The node of the FTDI adapter with this USB serial number, wherever the
// kernel put it this time. Empty when it is not plugged in (or serial is empty).
std::string findTtyBySerial(const PortRoots& roots, const std::string& serial);

// The USB serial number of the adapter behind a device node (given by its
// name, a by-id link or any other path to it). Empty for a node without one,
// such as a pseudo-terminal.
std::string serialOfTty(const PortRoots& roots, const std::string& path);

// Orders "ttyUSB2" before "ttyUSB10": runs of digits compare by value.
bool naturalLess(const std::string& a, const std::string& b);

}  // namespace mlink
