#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "link/clock.h"
#include "link/link.h"
#include "link/link_notice.h"

namespace mlink {

// Passes every operation on to another link and writes the traffic to a text
// file that a technician can hand to support: one line per burst (the bytes
// of one read or one write call), with the milliseconds since the capture
// began, the direction (TX to the bus, RX from it), hex and ASCII; the other
// operations and every failed status as lines of their own ("--"). Each line
// goes to the file as soon as it is known, so a capture survives a crash of
// the program.
class CaptureLink final : public Link, public LinkNoticeSource {
 public:
  // Null with the reason in `error` when the file cannot be created. An old
  // file of that name is replaced whole by the new capture's first line.
  static std::unique_ptr<CaptureLink> create(std::unique_ptr<Link> inner, const std::string& path,
                                             Clock& clock, std::string& error);
  ~CaptureLink() override;
  CaptureLink(const CaptureLink&) = delete;
  CaptureLink& operator=(const CaptureLink&) = delete;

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
  std::string openProblem() const override { return inner_->openProblem(); }
  void setNoticeSink(LinkNoticeSink sink) override;

  Link& inner() { return *inner_; }

 private:
  CaptureLink(std::unique_ptr<Link> inner, std::string path, int fd, Clock& clock);
  void burst(std::string_view direction, std::span<const std::uint8_t> bytes);
  FtStatus event(const std::string& what, FtStatus status);
  void put(std::string line);

  std::unique_ptr<Link> inner_;
  std::string path_;
  int fd_;
  Clock& clock_;
  std::int64_t start_;
  LinkNotices notices_;
};

}  // namespace mlink
