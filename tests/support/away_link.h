// The demo bus in this process, with an adapter that is pulled out for a
// while on the virtual clock: from `awayAtMs` every operation fails and the
// loss is said once, as a pulled USB adapter does; from `backAtMs` (if any)
// an open finds it again, on a fresh bus. Commands that run for minutes of
// virtual time across an unplug take microseconds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "link/clock.h"
#include "link/forwarding_link.h"
#include "link/link_notice.h"
#include "sim/default_scenario.h"
#include "sim/sim_link.h"

namespace mlink::test {

class AwayLink final : public ForwardingLink, public LinkNoticeSource {
 public:
  AwayLink(VirtualClock& clock, std::int64_t awayAtMs, std::optional<std::int64_t> backAtMs)
      : clock_(clock), awayAtMs_(awayAtMs), backAtMs_(backAtMs) {
    fresh();
  }

  FtStatus open(int deviceNumber) override {
    if (away()) return ft::kDeviceNotFound;
    if (loss_.gone()) {
      fresh();
      loss_.reset();
    }
    return sim_->open(deviceNumber);
  }
  bool gone() const override { return loss_.gone(); }
  // The bus behind the adapter now (a fresh one after each comeback).
  sim::SimBus& bus() { return sim_->bus(); }
  LinkPlace place() const override { return sim_->place(); }
  void setNoticeSink(LinkNoticeSink sink) override { notices_.setSink(std::move(sink)); }

 protected:
  Link& target() override {
    if (away() || loss_.gone()) {
      loss_.lose(notices_, "the simulated adapter", "unplugged");
      return nowhere_;
    }
    return *sim_;
  }
  const Link& target() const override { return *sim_; }

 private:
  // Fails every operation, as the device node of a pulled adapter does.
  class Nowhere final : public Link {
   public:
    FtStatus open(int) override { return ft::kDeviceNotFound; }
    FtStatus close() override { return ft::kOk; }
    FtStatus read(std::uint8_t*, std::size_t, std::size_t& got) override {
      got = 0;
      return ft::kIoError;
    }
    FtStatus write(const std::uint8_t*, std::size_t, std::size_t& written) override {
      written = 0;
      return ft::kIoError;
    }
    FtStatus resetDevice() override { return ft::kIoError; }
    FtStatus setBaudRate(std::uint32_t) override { return ft::kIoError; }
    FtStatus setDataCharacteristics(std::uint8_t, std::uint8_t, std::uint8_t) override {
      return ft::kIoError;
    }
    FtStatus setFlowControl(std::uint16_t, std::uint8_t, std::uint8_t) override {
      return ft::kIoError;
    }
    FtStatus purge(std::uint32_t) override { return ft::kIoError; }
    FtStatus setTimeouts(std::uint32_t, std::uint32_t) override { return ft::kIoError; }
    bool gone() const override { return true; }
  };

  bool away() const {
    const std::int64_t now = clock_.nowMs();
    return now >= awayAtMs_ && (!backAtMs_ || now < *backAtMs_);
  }
  void fresh() { sim_ = std::make_unique<SimLink>(sim::defaultScenario(), clock_, false); }

  VirtualClock& clock_;
  std::int64_t awayAtMs_;
  std::optional<std::int64_t> backAtMs_;
  std::unique_ptr<SimLink> sim_;
  Nowhere nowhere_;
  LinkNotices notices_;
  LinkLoss loss_;
};

}  // namespace mlink::test
