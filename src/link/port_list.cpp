#include "link/port_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "link/d2xx_link.h"
#include "link/ftdi_link.h"
#include "system/file_io.h"

namespace mlink {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFtdiVendor = "0403";

// A sysfs attribute fits in one page; anything larger (or a FIFO in a tree
// that is not the kernel's) is not one.
constexpr std::uintmax_t kMaxAttributeBytes = 4096;

// The first line of a sysfs attribute, without surrounding blanks; empty
// when it cannot be read.
std::string attribute(const fs::path& file) {
  const FileContent content = readRegularFile(file, kMaxAttributeBytes);
  if (content.status != ReadStatus::Ok) return {};
  const std::string text(content.bytes.begin(), content.bytes.end());
  const std::string line = text.substr(0, text.find('\n'));
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// A path as the kernel resolves it, also when the node itself is missing.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : p;
}

bool within(const fs::path& path, const fs::path& root) {
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// A serial device node as the device tree describes it.
struct TtyEntry {
  PortInfo info;
  std::string busnum;  // of its USB device, to know it again among libftdi's
  std::string devnum;
};

// The USB device above a tty: the first directory with idVendor on the way
// up from the tty's device, not leaving the device tree.
fs::path usbDeviceOf(const fs::path& device, const fs::path& sysfs) {
  for (fs::path dir = device; within(dir, sysfs) && dir != sysfs; dir = dir.parent_path()) {
    std::error_code ec;
    if (fs::exists(dir / "idVendor", ec)) return dir;
    if (!dir.has_relative_path()) break;
  }
  return {};
}

// Whether a tty with a device behind it is a port to offer. A UART port
// tells its chip in `type`: 0 means the legacy driver reserved a ttyS slot
// with no UART behind it. Without `type`, the legacy driver's placeholder
// device (serial8250) stands for such slots as well.
bool hasHardware(const fs::path& classEntry, const fs::path& device) {
  const std::string type = attribute(classEntry / "type");
  if (!type.empty()) return std::strtol(type.c_str(), nullptr, 10) != 0;
  std::error_code ec;
  const fs::path driver = fs::canonical(device / "driver", ec);
  return ec || driver.filename() != "serial8250";
}

std::string joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " " + b;
}

std::string withByIdName(std::string text, const std::string& byId) {
  if (byId.empty()) return text;
  return joined(text, "(" + byId + ")");
}

// The names in <dev>/serial/by-id, each with the node it resolves to.
std::vector<std::pair<std::string, fs::path>> byIdLinks(const fs::path& dev) {
  std::vector<std::pair<std::string, fs::path>> links;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dev / "serial" / "by-id", ec)) {
    std::error_code rc;
    const fs::path target = fs::canonical(entry.path(), rc);
    if (!rc) links.emplace_back(entry.path().string(), target);
  }
  std::sort(links.begin(), links.end(),
            [](const auto& a, const auto& b) { return naturalLess(a.first, b.first); });
  return links;
}

std::vector<TtyEntry> ttyEntries(const PortRoots& roots) {
  std::error_code ec;
  const fs::path sysfs = resolved(roots.sysfs);
  const fs::path dev = roots.dev;
  const auto links = byIdLinks(dev);
  std::vector<TtyEntry> entries;
  for (const auto& entry : fs::directory_iterator(sysfs / "class" / "tty", ec)) {
    std::error_code dc;
    // Virtual terminals, ptmx and the console have no device behind them.
    const fs::path device = fs::canonical(entry.path() / "device", dc);
    if (dc || !hasHardware(entry.path(), device)) continue;

    const std::string name = entry.path().filename().string();
    TtyEntry e;
    PortInfo& p = e.info;
    p.path = (dev / name).string();
    const fs::path usb = usbDeviceOf(device, sysfs);
    if (!usb.empty()) {
      p.vendor = attribute(usb / "idVendor");
      p.product = attribute(usb / "idProduct");
      p.serial = attribute(usb / "serial");
      p.name = joined(attribute(usb / "manufacturer"), attribute(usb / "product"));
      e.busnum = attribute(usb / "busnum");
      e.devnum = attribute(usb / "devnum");
    }
    p.kind = p.vendor == kFtdiVendor ? PortKind::FtdiTty : PortKind::Tty;
    const fs::path node = resolved(p.path);
    for (const auto& [link, target] : links) {
      if (target == node) {
        p.byIdPath = link;
        break;
      }
    }
    p.description = withByIdName(p.name, p.byIdPath);
    p.link = {LinkType::Port, p.path, p.serial};
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const TtyEntry& a, const TtyEntry& b) {
    if (a.info.kind != b.info.kind) return a.info.kind < b.info.kind;
    return naturalLess(a.info.path, b.info.path);
  });
  return entries;
}

std::string hex4(std::uint32_t id) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04x", static_cast<unsigned>(id & 0xFFFF));
  return text;
}

// Adapters that libftdi reaches and the kernel's driver does not already
// offer as a tty: known again by serial number, or by USB bus and address
// where the serial could not be read (no permission on the USB node).
void addFtdiUsb([[maybe_unused]] const std::vector<TtyEntry>& ttys,
                [[maybe_unused]] std::vector<PortInfo>& ports) {
#ifdef MLINK_HAVE_LIBFTDI
  const std::vector<FtdiUsbDevice> devices = listFtdiUsbDevices();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const FtdiUsbDevice& d = devices[i];
    const bool asTty = std::any_of(ttys.begin(), ttys.end(), [&d](const TtyEntry& t) {
      if (t.info.kind != PortKind::FtdiTty) return false;
      if (!d.serial.empty() && t.info.serial == d.serial) return true;
      return !t.busnum.empty() && std::strtol(t.busnum.c_str(), nullptr, 10) == d.bus &&
             std::strtol(t.devnum.c_str(), nullptr, 10) == d.address;
    });
    if (asTty) continue;
    PortInfo p;
    p.kind = PortKind::FtdiUsb;
    p.serial = d.serial;
    p.link = {LinkType::Ftdi, std::to_string(i), d.serial};
    p.name = joined(d.manufacturer, d.description);
    p.description = p.name;
    p.vendor = hex4(d.vendor);
    p.product = hex4(d.product);
    ports.push_back(std::move(p));
  }
#endif
}

void addD2xx(std::vector<PortInfo>& ports) {
  const std::vector<D2xxDeviceInfo> devices = listD2xxDevices(d2xxLibraryPath());
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const D2xxDeviceInfo& d = devices[i];
    PortInfo p;
    p.kind = PortKind::D2xx;
    p.serial = d.serial;
    p.link = {LinkType::D2xx, std::to_string(i), d.serial};
    p.name = d.description;
    p.description = p.name;
    if (d.id != 0) {
      p.vendor = hex4(d.id >> 16);
      p.product = hex4(d.id);
    }
    ports.push_back(std::move(p));
  }
}

}  // namespace

std::string_view portKindName(PortKind kind) {
  switch (kind) {
    case PortKind::FtdiTty:
      return "ftdi-tty";
    case PortKind::Tty:
      return "tty";
    case PortKind::FtdiUsb:
      return "ftdi-usb";
    case PortKind::D2xx:
      return "d2xx";
  }
  return "tty";
}

PortRoots portRootsFromEnvironment() {
  PortRoots roots;
  if (const char* s = std::getenv(kSysfsRootVariable); s != nullptr && *s != '\0') roots.sysfs = s;
  if (const char* d = std::getenv(kDevRootVariable); d != nullptr && *d != '\0') roots.dev = d;
  return roots;
}

std::vector<PortInfo> listSerialPorts(const PortRoots& roots) {
  std::vector<PortInfo> ports;
  for (TtyEntry& e : ttyEntries(roots)) ports.push_back(std::move(e.info));
  return ports;
}

std::vector<PortInfo> listPorts(const PortRoots& roots) {
  const std::vector<TtyEntry> ttys = ttyEntries(roots);
  std::vector<PortInfo> ports;
  for (const TtyEntry& e : ttys) ports.push_back(e.info);
  addFtdiUsb(ttys, ports);
  addD2xx(ports);
  return ports;
}

std::string findFirstFtdiTty(const PortRoots& roots) {
  for (const PortInfo& p : listSerialPorts(roots)) {
    if (p.kind == PortKind::FtdiTty) return p.path;
  }
  return {};
}

std::string findTtyBySerial(const PortRoots& roots, const std::string& serial) {
  if (serial.empty()) return {};
  for (const PortInfo& p : listSerialPorts(roots)) {
    if (p.kind == PortKind::FtdiTty && p.serial == serial) return p.path;
  }
  return {};
}

std::string serialOfTty(const PortRoots& roots, const std::string& path) {
  if (path.empty()) return {};
  const fs::path node = resolved(path);
  for (const PortInfo& p : listSerialPorts(roots)) {
    if (resolved(p.path) == node) return p.serial;
  }
  return {};
}

bool naturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ie = i;
      std::size_t je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      const std::string na = a.substr(i, ie - i);
      const std::string nb = b.substr(j, je - j);
      const std::string ta = na.substr(std::min(na.find_first_not_of('0'), na.size()));
      const std::string tb = nb.substr(std::min(nb.find_first_not_of('0'), nb.size()));
      if (ta.size() != tb.size()) return ta.size() < tb.size();
      if (ta != tb) return ta < tb;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

}  // namespace mlink
