/*
 * Turns the raw bytes of one HTTP request into a complete response text, without touching a
 * socket. The caller feeds RequestHead::take until its state is no longer More or the input ends,
 * then hands the head to responseTo, which checks that state, parses the first line and picks the
 * answer by method and path. The header lines count towards the limits but are not interpreted.
 */
#include "system/http_request.h"

#include <algorithm>
#include <cstdint>

namespace mlink {
namespace {

struct RequestLine {
  // Starts as a refusal, so every early return of parseLine means 400 and only a line that passes
  // all the checks sets 0.
  int status = 400;  // 0: a request to answer
  std::string method;
  std::string path;
};

bool tokenCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "GET /metrics?x HTTP/1.1" with its line end taken off.
RequestLine parseLine(std::string_view line) {
  RequestLine r;
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos || first == 0) return r;
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || second == first + 1) return r;
  // In the example above the spaces are at 3 and 14, which gives GET, /metrics?x and HTTP/1.1. A
  // third space would land in the version and fail its comparison.
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!std::all_of(method.begin(), method.end(), tokenCharacter)) return r;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return r;
  if (target.empty() || target.front() != '/') return r;
  if (std::any_of(target.begin(), target.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b >= 0x7F;
      })) {
    return r;
  }
  r.status = 0;
  r.method = method;
  // Without a '?' the find gives npos and the whole target is kept; /metrics?x becomes /metrics.
  r.path = target.substr(0, target.find('?'));
  return r;
}

std::string response(int status, std::string_view reason, std::string_view extraHeaders,
                     std::string_view contentType, const std::string& body, bool withBody) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  if (!contentType.empty()) text += "Content-Type: " + std::string(contentType) + "\r\n";
  // The size is stated even when the body is left out, so a HEAD answer announces the length a GET
  // would bring.
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Inserted as it is: each header in it must bring its own line end, or the Connection header
  // would run into it.
  text += extraHeaders;
  text += "Connection: close\r\n\r\n";
  if (withBody) text += body;
  return text;
}

std::string plain(int status, std::string_view reason, const std::string& body,
                  std::string_view extraHeaders = {}) {
  return response(status, reason, extraHeaders, "text/plain; charset=utf-8", body, true);
}

}  // namespace

RequestHead::State RequestHead::take(std::string_view bytes) {
  // A decided head takes no more bytes. While the state is More, the text holds at most
  // kMaxRequestHeadBytes, so the subtraction below leaves room for at least one byte.
  if (state_ != State::More) return state_;
  // The blank line may begin in what came before: look from a little back.
  const std::size_t from = text_.size() < 3 ? 0 : text_.size() - 3;
  // One byte beyond the limit tells a head that is too large.
  text_.append(bytes.substr(0, kMaxRequestHeadBytes + 1 - text_.size()));
  std::size_t end = text_.find("\r\n\r\n", from);
  if (end != std::string::npos) end += 4;
  if (const std::size_t bare = text_.find("\n\n", from);
      bare != std::string::npos && (end == std::string::npos || bare + 2 < end)) {
    // Whichever blank line ends first closes the head, so a later one inside a body does not
    // extend it.
    end = bare + 2;
  }
  if (end != std::string::npos && end <= kMaxRequestHeadBytes) {
    text_.resize(end);
    state_ = State::Whole;
  } else if (text_.size() > kMaxRequestHeadBytes) {
    state_ = State::TooLarge;
  }
  // The request line, the headers and the blank line.
  if (std::count(text_.begin(), text_.end(), '\n') > kMaxHeaderLines + 2) {
    // Overrides Whole as well. The text was already cut at the blank line, so a body adds nothing:
    // 64 headers give 66 line ends and pass, 65 give 67 and are refused.
    state_ = State::TooLarge;
  }
  return state_;
}

std::string responseTo(const RequestHead& head, const std::function<std::string()>& metrics) {
  if (head.state() == RequestHead::State::TooLarge) {
    return plain(431, "Request Header Fields Too Large",
                 "request line and headers must fit in " +
                     std::to_string(kMaxRequestHeadBytes / 1024) + " KiB and " +
                     std::to_string(kMaxHeaderLines) + " lines\n");
  }
  if (head.state() != RequestHead::State::Whole) return plain(400, "Bad Request", "cut off\n");
  std::string_view line = head.text();
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const RequestLine r = parseLine(line);
  if (r.status != 0) return plain(400, "Bad Request", "not an HTTP/1.x request\n");
  const bool head_ = r.method == "HEAD";
  if (r.method != "GET" && !head_) {
    return plain(405, "Method Not Allowed", "only GET and HEAD\n", "Allow: GET, HEAD\r\n");
  }
  if (r.path == "/metrics") {
    // The metrics are built for HEAD too, because Content-Length needs their size.
    return response(200, "OK", {}, "text/plain; version=0.0.4; charset=utf-8", metrics(), !head_);
  }
  if (r.path == "/") {
    return response(200, "OK", {}, "text/plain; charset=utf-8",
                    "Morvaline Link monitor: the metrics are at /metrics\n", !head_);
  }
  return response(404, "Not Found", {}, "text/plain; charset=utf-8", "no such page\n", !head_);
}

}  // namespace mlink
