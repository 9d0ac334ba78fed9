#pragma once

#include <memory>
#include <string>

#include "link/clock.h"
#include "link/link.h"
#include "link/link_notice.h"

namespace mlink {

// The window's traffic capture, switched on and off while the program runs:
// when support asks for a capture, the technician starts it, shows the fault
// and stops it, without a restart that would lose the interface, the device
// list and often the fault itself. Every operation goes to the link, through
// a capture while one is on; the link stays open across the switch.
class CaptureSwitch final : public Link, public LinkNoticeSource {
 public:
  CaptureSwitch(Link& link, Clock& clock);
  ~CaptureSwitch() override;
  CaptureSwitch(const CaptureSwitch&) = delete;
  CaptureSwitch& operator=(const CaptureSwitch&) = delete;

  // Starts a capture into `path`, ending one that runs. Returns why the file
  // could not be created, or an empty text.
  std::string startCapture(const std::string& path);
  void stopCapture();
  bool capturing() const { return capture_ != nullptr; }
  const std::string& capturePath() const { return path_; }

  FtStatus open(int deviceNumber) override { return current().open(deviceNumber); }
  FtStatus close() override { return current().close(); }
  FtStatus read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) override {
    return current().read(buffer, wanted, got);
  }
  FtStatus write(const std::uint8_t* data, std::size_t length, std::size_t& written) override {
    return current().write(data, length, written);
  }
  FtStatus resetDevice() override { return current().resetDevice(); }
  FtStatus setBaudRate(std::uint32_t baud) override { return current().setBaudRate(baud); }
  FtStatus setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                  std::uint8_t parity) override {
    return current().setDataCharacteristics(dataBits, stopBits, parity);
  }
  FtStatus setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override {
    return current().setFlowControl(flow, xon, xoff);
  }
  FtStatus purge(std::uint32_t mask) override { return current().purge(mask); }
  FtStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override {
    return current().setTimeouts(readMs, writeMs);
  }
  std::string openProblem() const override { return link_.openProblem(); }
  void setNoticeSink(LinkNoticeSink sink) override;

 private:
  Link& current() { return capture_ ? *capture_ : link_; }

  Link& link_;
  Clock& clock_;
  std::unique_ptr<Link> capture_;
  std::string path_;
  LinkNoticeSink sink_;
};

}  // namespace mlink
