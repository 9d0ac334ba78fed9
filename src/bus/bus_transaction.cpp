#include "bus/bus_transaction.h"

#include <algorithm>
#include <string>

namespace mlink {

std::string_view transactResultName(TransactResult result) {
  switch (result) {
    case TransactResult::Ack:
      return "Ack";
    case TransactResult::BadAnswer:
      return "BadAnswer";
    case TransactResult::NoAnswer:
      return "NoAnswer";
    case TransactResult::Refused:
      return "Refused";
    case TransactResult::LinkError:
      return "LinkError";
  }
  return "Unknown";
}

std::ostream& operator<<(std::ostream& out, const Exchange& exchange) {
  return out << transactResultName(exchange.result) << ' ' << exchange.answer.text();
}

void Bus::LogFrame(bool request) {
  const BusBuffer& buffer = request ? RequestBuffer_ : ResponseBuffer_;
  std::string line = request ? "Request: " : "Response: ";
  line += frameText(buffer);
  if (!request && buffer[7] == 'N') {
    switch (buffer[11]) {
      case '1':
        line += " <-- PARAMETER NOT SUPPORTED";
        break;
      case '2':
        line += " <-- INVALID CHANNEL";
        break;
      case '3':
        line += " <-- INVALID VALUE";
        break;
      default:
        break;
    }
  }
  log_.append(std::move(line));
}

Exchange Bus::BusTransact(char type, char index, char parameter, char channel, std::uint8_t value) {
  const auto done = [this](TransactResult result) {
    return Exchange{result, BusFrame::fromBytes(ResponseBuffer_)};
  };
  if (value > kQueryValue) {
    log_.append("Invalid value!");
    return done(TransactResult::Refused);
  }

  // A link whose device is gone has said so once; its exchanges fail at once
  // and quietly, so a poll cycle or a discovery does not fill the log.
  if (adapter_.link().gone()) return done(TransactResult::LinkError);

  const BusFrame request = BusFrame::request(type, index, parameter, channel, value);
  std::copy(request.bytes().begin(), request.bytes().end(), RequestBuffer_.begin());

  FramePort& port = adapter_.port();
  if (const FtStatus status = port.sendFrame(request.bytes()); status != ft::kOk) {
    std::string_view text = statusText(status);
    if (!text.empty() && !adapter_.link().gone()) log_.append(std::string(text));
    return done(TransactResult::LinkError);
  }
  // The interface may not tell whether the frame went out, but the link knows
  // when its device vanished on the way.
  if (adapter_.link().gone()) return done(TransactResult::LinkError);
  LogFrame(true);

  ResponseBuffer_.fill(kResponseFill);
  switch (port.receiveFrame(std::span(ResponseBuffer_).first(kFrameLength))) {
    case FrameIn::Frame:
      break;
    case FrameIn::Silence:
      return done(TransactResult::NoAnswer);
    case FrameIn::Unframed:
      return done(TransactResult::BadAnswer);
    case FrameIn::LinkError:
    case FrameIn::NoPort:
      return done(TransactResult::LinkError);
  }

  LogFrame(false);
  const BusFrame answer = BusFrame::fromBytes(ResponseBuffer_);
  if (answer.answeringIndex() != request.index()) return done(TransactResult::BadAnswer);
  if (answer.acknowledged()) return done(TransactResult::Ack);
  if (answer.refused()) return done(TransactResult::Refused);
  return done(TransactResult::BadAnswer);
}

RawCommandResult Bus::sendRawFrame(std::span<const std::uint8_t> frame,
                                   std::size_t answerCapacity) {
  if (adapter_.link().gone()) return RawCommandResult::NotSent;
  const std::size_t length = std::min(frame.size(), RequestBuffer_.size());
  std::copy_n(frame.begin(), length, RequestBuffer_.begin());

  FramePort& port = adapter_.port();
  if (port.sendFrame(std::span(RequestBuffer_).first(length)) != ft::kOk) {
    return RawCommandResult::WriteFailed;
  }
  LogFrame(true);

  ResponseBuffer_.fill(kResponseFill);
  const std::size_t capacity = std::min(answerCapacity, ResponseBuffer_.size());
  switch (port.receiveFrame(std::span(ResponseBuffer_).first(capacity))) {
    case FrameIn::Frame:
      break;
    case FrameIn::NoPort:
      return RawCommandResult::NotSent;
    case FrameIn::Silence:
    case FrameIn::Unframed:
    case FrameIn::LinkError:
      return RawCommandResult::NoAnswer;
  }
  LogFrame(false);
  return RawCommandResult::Answered;
}

}  // namespace mlink
