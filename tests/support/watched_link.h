// A link in front of another that keeps, in order, what was written to it
// and when its queues were purged: what a device on the line receives, and
// what a purge may have thrown away.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "link/hex_text.h"
#include "link/link.h"

namespace mlink::test {

class WatchedLink final : public Link {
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

  FtStatus open(int deviceNumber) override { return inner_.open(deviceNumber); }
  FtStatus close() override { return inner_.close(); }
  FtStatus read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) override {
    return inner_.read(buffer, wanted, got);
  }
  FtStatus write(const std::uint8_t* data, std::size_t length, std::size_t& written) override {
    const FtStatus status = inner_.write(data, length, written);
    if (!writing_) trace_ += " W";
    writing_ = true;
    for (std::size_t i = 0; i < written; ++i) trace_ += " " + hexByte(data[i]);
    return status;
  }
  FtStatus resetDevice() override { return inner_.resetDevice(); }
  FtStatus setBaudRate(std::uint32_t baud) override { return inner_.setBaudRate(baud); }
  FtStatus setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                  std::uint8_t parity) override {
    return inner_.setDataCharacteristics(dataBits, stopBits, parity);
  }
  FtStatus setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override {
    return inner_.setFlowControl(flow, xon, xoff);
  }
  FtStatus purge(std::uint32_t mask) override {
    trace_ += " P" + std::to_string(mask);
    writing_ = false;
    return inner_.purge(mask);
  }
  FtStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override {
    return inner_.setTimeouts(readMs, writeMs);
  }
  std::string openProblem() const override { return inner_.openProblem(); }

 private:
  Link& inner_;
  std::string trace_;
  bool writing_ = false;
};

}  // namespace mlink::test
