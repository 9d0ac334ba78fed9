#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "link/clock.h"
#include "link/forwarding_link.h"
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
class CaptureLink final : public ForwardingLink, public LinkNoticeSource {
 public:
  // Null with the reason in `error` when the file cannot be created. An old
  // file of that name is replaced whole by the new capture's first line.
  static std::unique_ptr<CaptureLink> create(std::unique_ptr<Link> inner, const std::string& path,
                                             Clock& clock, std::string& error);
  ~CaptureLink() override;
  CaptureLink(const CaptureLink&) = delete;
  CaptureLink& operator=(const CaptureLink&) = delete;

  void setNoticeSink(LinkNoticeSink sink) override;

  Link& inner() { return *inner_; }

 private:
  CaptureLink(std::unique_ptr<Link> inner, std::string path, int fd, Clock& clock);
  Link& target() override { return *inner_; }
  const Link& target() const override { return *inner_; }
  void operated(LinkOperation op, std::span<const std::uint32_t> args, FtStatus status) override;
  void afterRead(std::span<const std::uint8_t> bytes, std::size_t wanted, FtStatus status) override;
  void afterWrite(std::span<const std::uint8_t> bytes, std::size_t length,
                  FtStatus status) override;
  void burst(std::string_view direction, std::span<const std::uint8_t> bytes);
  void event(const std::string& what, FtStatus status);
  void put(std::string line);

  std::unique_ptr<Link> inner_;
  std::string path_;
  int fd_;
  Clock& clock_;
  std::int64_t start_;
  LinkNotices notices_;
};

}  // namespace mlink
