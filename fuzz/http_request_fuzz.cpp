// Feeds arbitrary bytes to the metrics endpoint's request path as they would
// come over a connection, in pieces (the first byte chooses their size), and
// checks the response: always a status line of its own, a Content-Length
// that is the body's (none for HEAD), the metrics asked only for GET or
// HEAD of /metrics, and never more than the limit of the head kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  mlink::RequestHead head;
  for (std::size_t at = 0; at < input.size() && head.state() == mlink::RequestHead::State::More;
       at += piece) {
    head.take(input.substr(at, piece));
  }
  if (head.text().size() > mlink::kMaxRequestHeadBytes + 1) __builtin_trap();
  bool asked = false;
  const std::string response = mlink::responseTo(head, [&asked] {
    asked = true;
    return std::string("morvaline_link_up 1\n");
  });
  if (response.rfind("HTTP/1.1 ", 0) != 0) __builtin_trap();
  const std::size_t end = response.find("\r\n\r\n");
  if (end == std::string::npos) __builtin_trap();
  const std::string_view headers(response.data(), end + 2);
  const std::size_t length = headers.find("Content-Length: ");
  if (length == std::string_view::npos) __builtin_trap();
  const std::size_t body = response.size() - end - 4;
  const std::size_t said = std::stoul(std::string(headers.substr(length + 16)));
  const bool ok = response.rfind("HTTP/1.1 200 ", 0) == 0;
  // A HEAD request that was understood gets the headers alone.
  const bool head_ = head.text().rfind("HEAD ", 0) == 0;
  if (said != body && !(head_ && body == 0)) __builtin_trap();
  if (asked && !ok) __builtin_trap();
  if (asked && head.text().find(" /metrics") == std::string::npos) __builtin_trap();
  return 0;
}
