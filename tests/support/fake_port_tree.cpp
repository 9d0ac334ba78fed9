/*
 * Lays out a small sysfs tree and a device folder on disk, using real directories, attribute files
 * and relative symlinks. Each add method makes the tty's directory below sys/devices, links it
 * from sys/class/tty and then puts a node in dev. For USB ttys it also notes the device folder and
 * by-id link in two maps, from which removeTty() later learns what else to delete.
 */
#include "support/fake_port_tree.h"

namespace mlink::test {
namespace fs = std::filesystem;

namespace {

void writeAttribute(const fs::path& file, const std::string& value) {
  if (!value.empty()) writeFile(file, value + "\n");
}

// udev's by-id name: bus, maker, product and serial, blanks as underscores.
std::string byIdName(const FakePortTree::Usb& usb) {
  // Maker "Acme Co", product "Serial" and serial "X1" give "usb-Acme_Co_Serial_X1-if00-port0".
  std::string name = "usb-" + usb.manufacturer + "_" + usb.productName + "_" + usb.serial;
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name + "-if00-port0";
}

}  // namespace

// Both paths are built from dir_, so dir_ has to stay declared before them in the class.
FakePortTree::FakePortTree() : sys_(dir_ / "sys"), dev_(dir_ / "dev") {
  fs::create_directories(sys_ / "class/tty");
  fs::create_directories(dev_);
}

void FakePortTree::addNode(const std::string& name, const std::string& target) {
  if (target.empty()) {
    writeFile(dev_ / name, "");
  } else {
    fs::create_symlink(target, dev_ / name);
  }
}

void FakePortTree::addClassLink(const std::string& name, const fs::path& classDir) {
  fs::create_directories(classDir);
  // A relative link is resolved from the folder that holds it, so tty1 gets
  // "../../devices/virtual/tty/tty1".
  fs::create_directory_symlink(fs::relative(classDir, sys_ / "class/tty"),
                               sys_ / "class/tty" / name);
}

void FakePortTree::addUsbTty(const std::string& name, const Usb& usb, const std::string& target) {
  // Numbers are not reused: the first device is 1-1 with devnum 2, and a tty added again after
  // removal gets a new USB path.
  const int port = nextUsbPort_++;
  const std::string usbName = "1-" + std::to_string(port);
  const fs::path usbDevice = sys_ / "devices/pci0000:00/0000:00:14.0/usb1" / usbName;
  const fs::path interface = usbDevice / (usbName + ":1.0");
  writeAttribute(usbDevice / "idVendor", usb.vendor);
  writeAttribute(usbDevice / "idProduct", usb.product);
  writeAttribute(usbDevice / "serial", usb.serial);
  writeAttribute(usbDevice / "manufacturer", usb.manufacturer);
  writeAttribute(usbDevice / "product", usb.productName);
  writeAttribute(usbDevice / "busnum", "1");
  writeAttribute(usbDevice / "devnum", std::to_string(port + 1));
  // usb-serial drivers put a port device between the interface and the tty.
  const bool acm = name.rfind("ttyACM", 0) == 0;
  // ttyUSB0 ends up in 1-1:1.0/ttyUSB0/tty/ttyUSB0, ttyACM0 in 1-1:1.0/tty/ttyACM0; "device" is
  // "../.." in both.
  const fs::path parent = acm ? interface : interface / name;
  const fs::path classDir = parent / "tty" / name;
  addClassLink(name, classDir);
  fs::create_directory_symlink(fs::relative(parent, classDir), classDir / "device");
  removeOnUnplug_[name] = usbDevice;

  addNode(name, target);
  if (!usb.serial.empty()) {
    const fs::path link = dev_ / "serial/by-id" / byIdName(usb);
    fs::create_directories(link.parent_path());
    fs::create_symlink(fs::path("../..") / name, link);
    byId_[name] = link;
  }
}

void FakePortTree::addUart(const std::string& name, int type) {
  // A port with a chip hangs below the firmware's description of it; the
  // slots without one below the legacy driver's placeholder device.
  const fs::path parent = type != 0 ? sys_ / "devices/pnp0" / ("00:0" + name.substr(4))
                                    : sys_ / "devices/platform/serial8250";
  const fs::path classDir = parent / "tty" / name;
  addClassLink(name, classDir);
  fs::create_directory_symlink(fs::relative(parent, classDir), classDir / "device");
  writeAttribute(classDir / "type", std::to_string(type));
  // All slots without a chip share one parent, so only the first makes the driver link. exists()
  // follows links, so the link's target has to be created too.
  if (type == 0 && !fs::exists(parent / "driver")) {
    const fs::path driver = sys_ / "bus/platform/drivers/serial8250";
    fs::create_directories(driver);
    fs::create_directory_symlink(fs::relative(driver, parent), parent / "driver");
  }
  addNode(name, {});
}

void FakePortTree::addVirtualTty(const std::string& name) {
  addClassLink(name, sys_ / "devices/virtual/tty" / name);
  addNode(name, {});
}

void FakePortTree::removeTty(const std::string& name) {
  fs::remove(sys_ / "class/tty" / name);
  // UARTs and virtual ttys have no map entry and lose just their class link and node.
  if (const auto it = removeOnUnplug_.find(name); it != removeOnUnplug_.end()) {
    fs::remove_all(it->second);
    removeOnUnplug_.erase(it);
  }
  if (const auto it = byId_.find(name); it != byId_.end()) {
    fs::remove(it->second);
    byId_.erase(it);
  }
  fs::remove(dev_ / name);
}

}  // namespace mlink::test
