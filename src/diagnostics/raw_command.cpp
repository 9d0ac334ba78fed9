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
  for (std::size_t i = 0; i < *length; ++i) {
    bus.RequestBuffer[i] = static_cast<std::uint8_t>(chars[i] & 0xFF);
  }

  InterfaceAdapter& adapter = bus.adapter();
  Link& link = adapter.link();
  const InterfaceKind kind = adapter.kind();
  if (kind == InterfaceKind::PacketInterface) {
    adapter.SendPacket(kCmdBusFrameOut, bus.RequestBuffer.data(),
                       static_cast<std::uint16_t>(*length));
  } else if (kind == InterfaceKind::SerialAdapter) {
    link.purge(kPurgeRx);
    link.purge(kPurgeTx);
    std::size_t written = 0;
    if (link.write(bus.RequestBuffer.data(), *length, written) != ft::kOk) {
      return RawCommandResult::WriteFailed;
    }
  }
  bus.LogFrame(true);

  bus.ResponseBuffer.fill(kResponseFill);
  if (kind == InterfaceKind::PacketInterface) {
    if (adapter.ReceivePacket(kCmdBusFrameIn, bus.ResponseBuffer.data(), kRawCommandMaxLength) !=
        PacketResult::Received) {
      return RawCommandResult::NoAnswer;
    }
  } else if (kind == InterfaceKind::SerialAdapter) {
    std::size_t got = 0;
    if (link.read(bus.ResponseBuffer.data(), kRawCommandMaxLength, got) != ft::kOk ||
        bus.ResponseBuffer[0] != '<') {
      return RawCommandResult::NoAnswer;
    }
  } else {
    return RawCommandResult::NotSent;
  }
  bus.LogFrame(false);
  return RawCommandResult::Answered;
}

}  // namespace mlink
