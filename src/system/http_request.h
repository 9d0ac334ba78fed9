#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mlink {

// The metrics endpoint's side of one HTTP request, without sockets: what a
// connection brought, and the whole response to it. Anyone who can reach
// the port may send anything, so what is read is bounded and small: the
// request line and the headers together at most kMaxRequestHeadBytes and
// kMaxHeaderLines lines, and no body is ever read (only GET and HEAD are
// answered, and the connection is closed after each response).

inline constexpr std::size_t kMaxRequestHeadBytes = 8 * 1024;
inline constexpr int kMaxHeaderLines = 64;

// The bytes of a request head as they come, up to its blank line.
class RequestHead {
 public:
  enum class State : std::uint8_t { More, Whole, TooLarge };
  // Takes the bytes that came; what follows the head (a body) is not kept.
  State take(std::string_view bytes);
  State state() const { return state_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  State state_ = State::More;
};

// The response to a whole head (or to one too large): 200 with the metrics
// text for GET /metrics (its headers alone for HEAD), a line saying where
// they are for GET /, 404 for another path, 405 for another method, 400 for
// what is no HTTP/1.x request, 431 for a head beyond the limits. `metrics`
// is called only for a request of the metrics.
std::string responseTo(const RequestHead& head, const std::function<std::string()>& metrics);

}  // namespace mlink
