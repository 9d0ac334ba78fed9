#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "link/link.h"
#include "link/link_notice.h"

namespace mlink {

// The operations of a link other than reading and writing.
enum class LinkOperation : std::uint8_t {
  Open,
  Close,
  Reset,
  BaudRate,
  DataCharacteristics,
  FlowControl,
  Purge,
  Timeouts,
};

// A link that passes every operation on to another one. Wrappers (a traffic
// capture, a switch that starts and stops one) choose the link and watch what
// passes through the hooks; the forwarding itself is written only here.
class ForwardingLink : public Link {
 public:
  FtStatus open(int deviceNumber) override {
    return after(LinkOperation::Open, {static_cast<std::uint32_t>(deviceNumber)},
                 target().open(deviceNumber));
  }
  FtStatus close() override { return after(LinkOperation::Close, {}, target().close()); }
  FtStatus read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) override {
    const FtStatus status = target().read(buffer, wanted, got);
    afterRead(std::span<const std::uint8_t>(buffer, std::min(got, wanted)), wanted, status);
    return status;
  }
  FtStatus write(const std::uint8_t* data, std::size_t length, std::size_t& written) override {
    const FtStatus status = target().write(data, length, written);
    afterWrite(std::span<const std::uint8_t>(data, std::min(written, length)), length, status);
    return status;
  }
  FtStatus resetDevice() override {
    return after(LinkOperation::Reset, {}, target().resetDevice());
  }
  FtStatus setBaudRate(std::uint32_t baud) override {
    return after(LinkOperation::BaudRate, {baud}, target().setBaudRate(baud));
  }
  FtStatus setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                  std::uint8_t parity) override {
    return after(LinkOperation::DataCharacteristics, {dataBits, stopBits, parity},
                 target().setDataCharacteristics(dataBits, stopBits, parity));
  }
  FtStatus setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override {
    return after(LinkOperation::FlowControl, {flow, xon, xoff},
                 target().setFlowControl(flow, xon, xoff));
  }
  FtStatus purge(std::uint32_t mask) override {
    return after(LinkOperation::Purge, {mask}, target().purge(mask));
  }
  FtStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override {
    return after(LinkOperation::Timeouts, {readMs, writeMs}, target().setTimeouts(readMs, writeMs));
  }
  std::string openProblem() const override { return target().openProblem(); }
  bool gone() const override { return target().gone(); }
  LinkPlace place() const override { return target().place(); }

 protected:
  // The link that every operation goes to now.
  virtual Link& target() = 0;
  virtual const Link& target() const = 0;

  // Hooks, called after the operation with what it did.
  virtual void operated(LinkOperation, std::span<const std::uint32_t>, FtStatus) {}
  virtual void afterRead(std::span<const std::uint8_t> bytes, std::size_t wanted, FtStatus) {
    (void)bytes;
    (void)wanted;
  }
  virtual void afterWrite(std::span<const std::uint8_t> bytes, std::size_t length, FtStatus) {
    (void)bytes;
    (void)length;
  }

 private:
  FtStatus after(LinkOperation op, std::array<std::uint32_t, 3> args, FtStatus status) {
    operated(op, args, status);
    return status;
  }
};

// A link that someone else keeps: every operation goes to it, closing
// included, but ending the borrower never closes or destroys it. A capture
// started and stopped while the program runs wraps one, and so does a run
// of mlink inside a test that keeps its simulated bus.
class BorrowedLink final : public ForwardingLink, public LinkNoticeSource {
 public:
  explicit BorrowedLink(Link& link) : link_(link) {}

  // What the borrowed link has to say reaches whoever uses it through this.
  void setNoticeSink(LinkNoticeSink sink) override { setLinkNoticeSink(link_, std::move(sink)); }

 protected:
  Link& target() override { return link_; }
  const Link& target() const override { return link_; }

 private:
  Link& link_;
};

}  // namespace mlink
