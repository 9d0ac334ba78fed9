#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace mlink::sim {

// Things that happen on the simulated bus at a given time, in microseconds on
// the link's clock. Events at the same time run in the order they were added.
class EventQueue {
 public:
  void schedule(std::int64_t atUs, std::function<void()> action) {
    events_.emplace(atUs, std::move(action));
  }

  std::optional<std::int64_t> nextTime() const {
    if (events_.empty()) return std::nullopt;
    return events_.begin()->first;
  }

  // Takes the earliest event if it is due by `untilUs`; the caller runs it, so
  // that an event may schedule further events.
  std::optional<std::function<void()>> takeDue(std::int64_t untilUs, std::int64_t& atUs) {
    if (events_.empty() || events_.begin()->first > untilUs) return std::nullopt;
    auto node = events_.extract(events_.begin());
    atUs = node.key();
    return std::move(node.mapped());
  }

  void clear() { events_.clear(); }

 private:
  std::multimap<std::int64_t, std::function<void()>> events_;
};

}  // namespace mlink::sim
