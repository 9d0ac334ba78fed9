#include "diagnostics/raw_command.h"

#include <string>
#include <vector>

#include "devices/text_codec.h"

namespace mlink {

std::optional<std::size_t> rawFrameLength(std::string_view typedText) {
  // Characters, not bytes: the text field holds UTF-8, but each character is
  // one byte of the frame.
  const std::u32string chars = codePoints(typedText);
  for (std::size_t i = 0; i < chars.size() && i < kRawCommandMaxLength; ++i) {
    if (chars[i] == U'>') return i + 1;
  }
  return std::nullopt;
}

RawCommandResult SendRawCommand(Bus& bus, std::string_view typedText) {
  const std::optional<std::size_t> length = rawFrameLength(typedText);
  if (!length) {
    // Sending the text unchanged would put a frame without its end mark on
    // the bus, which every device would take as the start of the next one.
    bus.log().append(std::string(kRawCommandRefused));
    return RawCommandResult::NoFrameEnd;
  }
  const std::u32string chars = codePoints(typedText);
  std::vector<std::uint8_t> frame(*length);
  for (std::size_t i = 0; i < *length; ++i) frame[i] = static_cast<std::uint8_t>(chars[i] & 0xFF);
  return bus.sendRawFrame(frame, kRawCommandMaxLength);
}

}  // namespace mlink
