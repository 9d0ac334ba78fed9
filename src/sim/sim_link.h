#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/clock.h"
#include "link/link.h"
#include "link/link_notice.h"
#include "sim/line_settings.h"
#include "sim/scenario.h"
#include "sim/sim_bus.h"

namespace mlink::sim {

// The simulated bus as an in-process Link.
//
// On a VirtualClock it behaves like ScriptedLink: a read that is not
// satisfied advances the clock by its time-out, and bytes arrive at their
// times, so a test of minutes of bus time runs in microseconds. On a real
// clock with pace, bytes reach the reader when they would have crossed the
// 9600-baud line, so a window on it feels like hardware.
//
// bus() gives tests the world behind the link: inject a report, read or
// change a device's values, read the records a loader accepted.
class SimLink final : public Link, public LinkNoticeSource {
 public:
  // The bus is switched on now, by the clock given.
  SimLink(const Scenario& scenario, Clock& clock, bool pace);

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
  LinkPlace place() const override { return {"simulated bus", {}, false}; }
  void setNoticeSink(LinkNoticeSink sink) override { notices_.setSink(std::move(sink)); }

  // The bus as it is at the clock's present time.
  SimBus& bus() {
    bus_.advanceTo(clock_.nowMs());
    return bus_;
  }
  bool isOpen() const { return open_; }
  const LineSettings& line() const { return line_; }
  std::uint16_t flowControl() const { return flow_; }
  std::uint32_t readTimeoutMs() const { return readTimeoutMs_; }
  std::uint32_t writeTimeoutMs() const { return writeTimeoutMs_; }

 private:
  // The status of an operation on an open adapter, after the bus caught up.
  FtStatus ready();

  Clock& clock_;
  SimBus bus_;
  bool open_ = false;
  LineSettings line_;
  std::uint16_t flow_ = kFlowNone;
  std::uint32_t readTimeoutMs_ = 0;
  std::uint32_t writeTimeoutMs_ = 0;
  std::string problem_;
  LinkNotices notices_;
  LinkLoss loss_;
};

}  // namespace mlink::sim

namespace mlink {
using sim::SimBus;
using sim::SimLink;
}  // namespace mlink
