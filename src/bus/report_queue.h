#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "bus/bus_frame.h"

namespace mlink {

// A frame that came while a transaction waited and was not its answer.
struct KeptFrame {
  std::array<std::uint8_t, kFrameLength> bytes{};
  std::size_t length = 0;

  std::span<const std::uint8_t> view() const { return std::span(bytes).first(length); }
};

// The report path of frames that a transaction heard but did not take: the
// sniffer step hands them over before it reads the line again, so that the
// poll cycle mirrors a report that came in the middle of an exchange as if
// the line had brought it between two.
class ReportQueue {
 public:
  // A busy bus must not build up a backlog of old reports: the oldest go.
  static constexpr std::size_t kLimit = 16;

  void keep(std::span<const std::uint8_t> frame);
  std::optional<KeptFrame> take();
  // A request is about to read or set what these frames report: the device's
  // answer is newer than any of them, so they would only put an old value
  // back on the panel.
  void dropAbout(const BusFrame& request);
  std::size_t size() const { return frames_.size(); }
  void clear() { frames_.clear(); }

 private:
  std::deque<KeptFrame> frames_;
};

}  // namespace mlink
