// A link in front of another that keeps, in order, what was written to it
// and when its queues were purged: what a device on the line receives, and
// what a purge may have thrown away.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "link/forwarding_link.h"
#include "link/hex_text.h"

namespace mlink::test {

class WatchedLink final : public ForwardingLink {
 public:
  explicit WatchedLink(Link& inner) : inner_(inner) {}

  // Bytes written in a row as one "W" item of their hex values, each purge
  // as "P" and its mask: "P1 P2 W 41 42 P1".
  const std::string& trace() const { return trace_; }
  void clearTrace() {
    trace_.clear();
    writing_ = false;
  }

  // The trace that writing `bytes` in a row adds after what came before.
  static std::string writeItem(std::span<const std::uint8_t> bytes) {
    std::string item = " W";
    for (std::uint8_t b : bytes) item += " " + hexByte(b);
    return item;
  }

 protected:
  Link& target() override { return inner_; }
  const Link& target() const override { return inner_; }
  void afterWrite(std::span<const std::uint8_t> bytes, std::size_t, FtStatus) override {
    if (!writing_) trace_ += " W";
    writing_ = true;
    for (std::uint8_t b : bytes) trace_ += " " + hexByte(b);
  }
  void operated(LinkOperation op, std::span<const std::uint32_t> args, FtStatus) override {
    if (op != LinkOperation::Purge) return;
    trace_ += " P" + std::to_string(args[0]);
    writing_ = false;
  }

 private:
  Link& inner_;
  std::string trace_;
  bool writing_ = false;
};

}  // namespace mlink::test
