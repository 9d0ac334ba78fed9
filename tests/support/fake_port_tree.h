#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "link/port_list.h"
#include "support/temp_dir.h"

namespace mlink::test {

// A device tree and a /dev in a temporary folder, laid out as the kernel and
// udev lay them out (directories, attribute files, relative symlinks), for
// the port listing and everything built on it.
class FakePortTree {
 public:
  // What the USB device above a tty tells in its attribute files; an empty
  // string leaves the file out.
  struct Usb {
    std::string vendor;
    std::string product;
    std::string serial;
    std::string manufacturer;
    std::string productName;
  };

  FakePortTree();

  PortRoots roots() const { return {sys_.string(), dev_.string()}; }
  std::string node(const std::string& name) const { return (dev_ / name).string(); }
  const std::filesystem::path& sys() const { return sys_; }

  // The tty of a USB serial device: ttyUSB* below the driver's port device,
  // ttyACM* on the USB interface itself. Its node is a symlink to `target`
  // (say a pseudo-terminal that plays the adapter) or else a plain file; a
  // device with a serial number also gets udev's /dev/serial/by-id link.
  void addUsbTty(const std::string& name, const Usb& usb, const std::string& target = {});
  // A port of the legacy UART driver; type 0 is a slot without a chip.
  void addUart(const std::string& name, int type);
  // A tty with no device behind it: a virtual terminal, the console.
  void addVirtualTty(const std::string& name);
  // The device of a tty went away (unplugged): its tree, node and by-id link.
  void removeTty(const std::string& name);

 private:
  void addNode(const std::string& name, const std::string& target);
  void addClassLink(const std::string& name, const std::filesystem::path& classDir);

  TempDir dir_;
  std::filesystem::path sys_;
  std::filesystem::path dev_;
  int nextUsbPort_ = 1;
  std::map<std::string, std::filesystem::path> removeOnUnplug_;  // tty name: its USB device
  std::map<std::string, std::filesystem::path> byId_;            // tty name: its by-id link
};

}  // namespace mlink::test
