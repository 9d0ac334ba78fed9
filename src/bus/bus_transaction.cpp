#include "bus/bus_transaction.h"

#include <string>

namespace mlink {

std::string_view transactResultName(TransactResult result) {
  switch (result) {
    case TransactResult::Ack: return "Ack";
    case TransactResult::BadAnswer: return "BadAnswer";
    case TransactResult::NoAnswer: return "NoAnswer";
    case TransactResult::Refused: return "Refused";
    case TransactResult::LinkError: return "LinkError";
  }
  return "Unknown";
}

std::string frameText(std::span<const std::uint8_t> buffer) {
  std::string text;
  for (std::uint8_t b : buffer) {
    appendLogByte(text, b);
    if (b == '>') break;
  }
  return text;
}

void Bus::LogFrame(bool request) {
  const BusBuffer& buffer = request ? RequestBuffer : ResponseBuffer;
  std::string line = request ? "Request: " : "Response: ";
  line += frameText(buffer);
  if (!request && buffer[7] == 'N') {
    switch (buffer[11]) {
      case '1': line += " <-- PARAMETER NOT SUPPORTED"; break;
      case '2': line += " <-- INVALID CHANNEL"; break;
      case '3': line += " <-- INVALID VALUE"; break;
      default: break;
    }
  }
  log_.append(std::move(line));
}

TransactResult Bus::BusTransact(char type, char index, char parameter, char channel,
                                std::uint8_t value) {
  if (value > kQueryValue) {
    log_.append("Invalid value!");
    return TransactResult::Refused;
  }

  const auto byte = [](char c) { return static_cast<std::uint8_t>(c); };
  RequestBuffer[0] = '<';
  RequestBuffer[1] = byte(type);
  RequestBuffer[2] = byte(index);
  RequestBuffer[3] = '.';
  RequestBuffer[4] = 'R';
  RequestBuffer[5] = byte(index);
  RequestBuffer[6] = ',';
  RequestBuffer[7] = byte(parameter);
  RequestBuffer[8] = byte(channel);
  RequestBuffer[9] = '-';
  if (value == kQueryValue) {
    RequestBuffer[10] = '?';
    RequestBuffer[11] = '?';
  } else {
    RequestBuffer[10] = static_cast<std::uint8_t>('0' + value / 10);
    RequestBuffer[11] = static_cast<std::uint8_t>('0' + value % 10);
  }
  RequestBuffer[12] = '>';

  Link& link = adapter_.link();
  const InterfaceKind kind = adapter_.kind();
  if (kind == InterfaceKind::PacketInterface) {
    adapter_.SendPacket(kCmdBusFrameOut, RequestBuffer.data(), kFrameLength);
  } else if (kind == InterfaceKind::SerialAdapter) {
    link.purge(kPurgeRx);
    link.purge(kPurgeTx);
    std::size_t written = 0;
    const FtStatus status = link.write(RequestBuffer.data(), kFrameLength, written);
    if (status != ft::kOk) {
      if (std::string_view text = statusText(status); !text.empty()) log_.append(std::string(text));
      return TransactResult::LinkError;
    }
  }
  LogFrame(true);

  ResponseBuffer.fill(kResponseFill);
  if (kind == InterfaceKind::PacketInterface) {
    if (adapter_.ReceivePacket(kCmdBusFrameIn, ResponseBuffer.data(), kFrameLength) !=
        PacketResult::Received) {
      return TransactResult::NoAnswer;
    }
  } else if (kind == InterfaceKind::SerialAdapter) {
    std::size_t got = 0;
    if (link.read(ResponseBuffer.data(), kFrameLength, got) != ft::kOk) {
      return TransactResult::LinkError;
    }
    if (ResponseBuffer[0] == kResponseFill) return TransactResult::NoAnswer;
    if (ResponseBuffer[0] != '<') return TransactResult::BadAnswer;
  } else {
    return TransactResult::LinkError;
  }

  LogFrame(false);
  if (ResponseBuffer[5] != RequestBuffer[2]) return TransactResult::BadAnswer;
  if (ResponseBuffer[7] == 'A') return TransactResult::Ack;
  if (ResponseBuffer[7] == 'N') return TransactResult::Refused;
  return TransactResult::BadAnswer;
}

}  // namespace mlink
