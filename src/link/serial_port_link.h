#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "link/clock.h"
#include "link/link.h"
#include "link/link_notice.h"
#include "link/port_list.h"

namespace mlink {

// A bus interface behind a serial device node: a USB adapter's /dev/ttyUSB*,
// or the pseudo-terminal of the simulator.
//
// It keeps to its adapter, not to the node's name: every open learns the USB
// serial number of the node it opened, and the next open (after the adapter
// was pulled and came back as ttyUSB1 instead of ttyUSB0, say) takes the node
// that now carries that serial. A node without one (a pseudo-terminal) is
// opened by its path.
class SerialPortLink final : public Link, public LinkNoticeSource {
 public:
  // An empty path means: the first FTDI adapter found at open time. The
  // device tree and nodes are looked up below `roots`.
  explicit SerialPortLink(std::string path, PortRoots roots = portRootsFromEnvironment());
  ~SerialPortLink() override;
  SerialPortLink(const SerialPortLink&) = delete;
  SerialPortLink& operator=(const SerialPortLink&) = delete;

  FtStatus open(int deviceNumber) override;
  FtStatus close() override;
  FtStatus read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) override;
  FtStatus write(const std::uint8_t* data, std::size_t length, std::size_t& written) override;
  FtStatus resetDevice() override;
  FtStatus setBaudRate(std::uint32_t baud) override;
  FtStatus setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                  std::uint8_t parity) override;
  FtStatus setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override;
  FtStatus purge(std::uint32_t mask) override;
  FtStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override;
  std::string openProblem() const override { return problem_; }
  bool gone() const override { return loss_.gone(); }
  LinkPlace place() const override {
    return {openedPath_.empty() ? path_ : openedPath_, serial_, false};
  }
  void setNoticeSink(LinkNoticeSink sink) override { notices_.setSink(std::move(sink)); }

  // Looks for the adapter with this USB serial number first at every open
  // (a remembered adapter, wherever the kernel put it this time); the path
  // given to the constructor stands when it is not plugged in, unless this
  // link had the adapter open and another one sits on that path now.
  void followSerial(std::string serial) { serial_ = std::move(serial); }
  // The serial number followed: the one given, or the one learned at the
  // last open of a node that has one.
  const std::string& adapterSerial() const { return serial_; }

  const std::string& devicePath() const { return openedPath_; }
  std::uint32_t readTimeoutMs() const { return readTimeoutMs_; }
  std::uint32_t writeTimeoutMs() const { return writeTimeoutMs_; }

 private:
  FtStatus applyRawDefaults();
  std::string nodeToOpen() const;
  FtStatus lose(const std::string& why) { return loss_.lose(notices_, openedPath_, why); }
  FtStatus loseWithErrno() { return lose(std::strerror(errno)); }

  std::string path_;
  PortRoots roots_;
  std::string serial_;
  bool hadSerial_ = false;  // an open of this link reached the adapter with serial_
  std::string openedPath_;
  std::string problem_;
  int fd_ = -1;
  std::uint32_t readTimeoutMs_ = 0;
  std::uint32_t writeTimeoutMs_ = 0;
  SteadyClock clock_;
  LinkNotices notices_;
  LinkLoss loss_;
};

}  // namespace mlink
