#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "link/clock.h"
#include "link/link.h"
#include "link/link_notice.h"

namespace mlink {

// The first tty whose USB device has the FTDI vendor id, looking through
// <sysfsRoot>/class/tty in natural name order (ttyUSB2 before ttyUSB10).
// Empty when there is none.
std::string findFirstFtdiTty(const std::string& sysfsRoot = "/sys");

// A bus interface behind a serial device node: a USB adapter's /dev/ttyUSB*,
// or the pseudo-terminal of the simulator.
class SerialPortLink final : public Link, public LinkNoticeSource {
 public:
  // An empty path means: the first FTDI adapter found at open time.
  explicit SerialPortLink(std::string path, std::string sysfsRoot = "/sys");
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
    return {openedPath_.empty() ? path_ : openedPath_, {}, false};
  }
  void setNoticeSink(LinkNoticeSink sink) override { notices_.setSink(std::move(sink)); }

  const std::string& devicePath() const { return openedPath_; }
  std::uint32_t readTimeoutMs() const { return readTimeoutMs_; }
  std::uint32_t writeTimeoutMs() const { return writeTimeoutMs_; }

 private:
  FtStatus applyRawDefaults();
  FtStatus lose(const std::string& why) { return loss_.lose(notices_, openedPath_, why); }
  FtStatus loseWithErrno() { return lose(std::strerror(errno)); }

  std::string path_;
  std::string sysfsRoot_;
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
