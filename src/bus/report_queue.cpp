#include "bus/report_queue.h"

#include <algorithm>

#include "bus/device_address.h"

namespace mlink {
namespace {

// A zone's source, level and mute are set on channel "A" and asked on "1".
bool sameChannel(char a, char b) {
  return a == b || (a == 'A' && b == '1') || (a == '1' && b == 'A');
}

}  // namespace

void ReportQueue::keep(std::span<const std::uint8_t> frame) {
  if (frame.empty()) return;
  if (frames_.size() == kLimit) frames_.pop_front();
  KeptFrame kept;
  kept.length = std::min(frame.size(), kept.bytes.size());
  std::copy_n(frame.begin(), kept.length, kept.bytes.begin());
  frames_.push_back(kept);
}

std::optional<KeptFrame> ReportQueue::take() {
  if (frames_.empty()) return std::nullopt;
  KeptFrame kept = frames_.front();
  frames_.pop_front();
  return kept;
}

void ReportQueue::dropAbout(const BusFrame& request) {
  std::erase_if(frames_, [&](const KeptFrame& kept) {
    if (kept.length < kFrameLength) return false;
    const BusFrame f = BusFrame::fromBytes(kept.view());
    // As the poll cycle reads a report: one to a wall remote counts for the
    // device that sent it, one to index "A" for every device of the type.
    const char type =
        f.type() == letterOf(DeviceType::WallRemote) ? static_cast<char>(kept.bytes[4]) : f.type();
    const bool device =
        type == request.type() && (f.index() == request.index() || f.index() == kEveryIndex);
    return device && f.parameter() == request.parameter() &&
           sameChannel(f.channel(), request.channel());
  });
}

}  // namespace mlink
