#include "bus/bus_transaction.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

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

std::string_view refusalReason(char code) {
  switch (code) {
    case '1':
      return "PARAMETER NOT SUPPORTED";
    case '2':
      return "INVALID CHANNEL";
    case '3':
      return "INVALID VALUE";
    default:
      return {};
  }
}

void Bus::LogFrame(bool request, LineKinds kinds) {
  const BusBuffer& buffer = request ? RequestBuffer_ : ResponseBuffer_;
  if (FrameTap* tap = adapter_.frameTap()) {
    tap->frame(request ? FrameWay::Request : FrameWay::Answer,
               std::span(buffer).first(kFrameLength));
  }
  if (!trafficLogged_) return;
  std::string line = request ? "Request: " : "Response: ";
  kinds |= kLineExchange | (request ? kLineRequest : kLineNote);
  if (request) requestLogged_ = true;
  if (!request && buffer[7] == 'N') kinds |= kLineError;
  line += frameText(buffer);
  if (!request && buffer[7] == 'N') {
    if (const std::string_view reason = refusalReason(static_cast<char>(buffer[11]));
        !reason.empty()) {
      line += " <-- ";
      line += reason;
    }
  }
  log_.appendAs(kinds, std::move(line));
}

// What one wait for an answer has seen so far.
struct Bus::Wait {
  Wait(const BusFrame& r, std::int64_t nowMs, std::int64_t waitMs)
      : request(r),
        device{static_cast<DeviceType>(r.type()), r.index()},
        sentMs(nowMs),
        deadline(nowMs + waitMs) {}

  const BusFrame& request;
  DeviceAddress device;
  std::int64_t sentMs = 0;
  std::int64_t deadline = 0;
  int extended = 0;
  bool finishedPartial = false;  // the wait was extended once to hear a frame to its end
  // The request's sender (the device's wall remote) talked to the device:
  // an answer of the device may be its reply to the remote.
  bool unclear = false;
  int sameSender = 0;  // such frames, each owed a reply
  int answersWhileUnclear = 0;
  bool acknowledgedWhileUnclear = false;  // one of those answers was an acknowledgement
  bool anything = false;
  std::optional<std::vector<std::uint8_t>> firstFrame;  // the first thing that began as a frame
  std::optional<std::vector<std::uint8_t>> firstBytes;  // the first bytes that came at all
};

namespace {

// A line that keeps delivering odd bytes without ever reaching the deadline
// (a clock that does not move) must not hold the caller for ever.
constexpr int kMaxReadsPerWait = 64;
// Packets that are not one frame are logged while fewer than this many have
// come; a broken interface must not bury the log.
constexpr std::uint64_t kNoiseLinesLogged = 5;

DeviceAddress senderOf(const BusFrame& f) {
  const auto& b = f.bytes();
  return {static_cast<DeviceType>(b[4]), static_cast<char>(b[5])};
}

DeviceAddress addresseeOf(const BusFrame& f) {
  const auto& b = f.bytes();
  return {static_cast<DeviceType>(b[1]), static_cast<char>(b[2])};
}

// The address the program speaks as towards a device: its wall remote's.
DeviceAddress programAddressFor(DeviceAddress device) {
  return {DeviceType::WallRemote, device.index};
}

}  // namespace

Exchange Bus::BusTransact(char type, char index, char parameter, char channel, std::uint8_t value) {
  const auto done = [this](TransactResult result) {
    return Exchange{result, BusFrame::fromBytes(ResponseBuffer_)};
  };
  if (value > kQueryValue) {
    log_.appendAs(kLineError, "Invalid value!");
    return done(TransactResult::Refused);
  }

  // A link whose device is gone has said so once; its exchanges fail at once
  // and quietly, so a poll cycle or a discovery does not fill the log.
  deviceAcknowledged_ = false;
  if (adapter_.link().gone()) return done(TransactResult::LinkError);

  const BusFrame request = BusFrame::request(type, index, parameter, channel, value);
  std::copy(request.bytes().begin(), request.bytes().end(), RequestBuffer_.begin());

  const DeviceAddress device{static_cast<DeviceType>(type), index};
  if (adapter_.usable()) {
    // An answer still owed by this device would look like the answer to
    // this request: let it come first.
    listenForOwedAnswers(device);
    adapter_.reports().dropAbout(request);
  }
  // Asking again changes nothing on the device; setting again is not ours
  // to decide, so an unclear acknowledgement of a set stays unclear.
  const bool query = value == kQueryValue;
  for (int attempt = 0;; ++attempt) {
    const bool last = !query || attempt > 0;
    TransactResult result = TransactResult::NoAnswer;
    const Outcome outcome = askOnce(request, result, last);
    if (outcome != Outcome::Taken && requestLogged_) log_.requestFailed();
    switch (outcome) {
      case Outcome::Taken:
        break;
      case Outcome::Nothing:
        result = TransactResult::NoAnswer;
        break;
      case Outcome::Unfit:
        result = TransactResult::BadAnswer;
        break;
      case Outcome::LinkError:
        result = TransactResult::LinkError;
        break;
      case Outcome::Unclear:
        if (FrameTap* tap = adapter_.frameTap()) tap->exchangeEnded(TransactResult::BadAnswer);
        count(TransactResult::BadAnswer);
        ++counters_.repeated;
        listenForOwedAnswers(device);
        continue;
    }
    if (outcome != Outcome::LinkError) count(result);
    if (FrameTap* tap = adapter_.frameTap()) tap->exchangeEnded(result);
    watchShare();
    return done(result);
  }
}

Bus::Outcome Bus::askOnce(const BusFrame& request, TransactResult& taken, bool last) {
  FramePort& port = adapter_.port();
  requestLogged_ = false;
  // The direct adapter's purge before the request throws away what waits on
  // the line. A frame of this zone's wall remote that ended just before
  // would go unseen, and the zone's acknowledgement of it would pass for the
  // answer: where the remote has been heard talking, what waits is taken
  // off and noted first.
  if (owed_.remoteTalking({request.type(), request.index()})) takeWaitingFrames();
  if (const FtStatus status = port.sendFrame(request.bytes()); status != ft::kOk) {
    std::string_view text = statusText(status);
    if (!text.empty() && !adapter_.link().gone()) log_.appendAs(kLineError, std::string(text));
    return Outcome::LinkError;
  }
  // The interface may not tell whether the frame went out, but the link knows
  // when its device vanished on the way.
  if (adapter_.link().gone()) return Outcome::LinkError;
  LogFrame(true);
  ResponseBuffer_.fill(kResponseFill);
  if (!port.usable()) return Outcome::LinkError;
  ++counters_.exchanges;
  return waitForAnswer(request, taken, last);
}

Bus::Outcome Bus::waitForAnswer(const BusFrame& request, TransactResult& taken, bool last) {
  FramePort& port = adapter_.port();
  const std::int64_t sentMs = clock_.nowMs();
  // A device heard answering late is waited for as long as it took; any
  // other gets the read time-out.
  Wait w(request, sentMs, times_.waitFor(addresseeOf(request)));
  LineFrames line;
  std::optional<std::vector<std::uint8_t>> answer;

  for (int reads = 0; reads < kMaxReadsPerWait && !answer; ++reads) {
    // The first read waits the whole wait (the line's own read time-out for
    // a device that is not late); the others what is left of it.
    std::int64_t left = w.deadline - (reads == 0 ? sentMs : clock_.nowMs());
    if (left <= 0 && !w.finishedPartial && line.partialSize() > 0) {
      // A frame is on the wire at the deadline: it is heard to its end, so
      // that it tells whose it is (a late answer teaches how long its device
      // takes) instead of being cut by the next request's purge.
      w.finishedPartial = true;
      w.deadline = clock_.nowMs() + kFrameTimeMs;
      left = kFrameTimeMs;
    }
    if (left <= 0) break;
    const auto waitMs = static_cast<std::uint32_t>(left);
    std::array<std::uint8_t, kFrameLength> chunk{};
    chunk.fill(kResponseFill);
    const std::size_t want =
        port.deliversWholeFrames() ? kFrameLength : kFrameLength - line.partialSize();
    const Received got = port.receiveWithin(std::span(chunk).first(want), waitMs);
    if (got.in == FrameIn::LinkError || got.in == FrameIn::NoPort) return Outcome::LinkError;
    if (got.in == FrameIn::Noise) {
      w.anything = true;
      noise(std::span(chunk).first(std::min(got.count, chunk.size())), got.length);
      continue;
    }
    // The link waited all the time there was: whatever its clock says.
    if (got.count == 0) break;
    w.anything = true;
    if (!w.firstBytes) w.firstBytes.emplace(chunk.begin(), chunk.begin() + got.count);
    if (port.deliversWholeFrames()) {
      if (consider(w, chunk)) answer.emplace(chunk.begin(), chunk.end());
      continue;
    }
    for (LineFrames::Piece& piece : line.feed(std::span(chunk).first(got.count))) {
      if (answer) break;
      switch (piece.kind) {
        case LineFrames::Piece::Kind::Frame:
          if (consider(w, piece.bytes)) answer = std::move(piece.bytes);
          break;
        case LineFrames::Piece::Kind::Broken:
          if (!w.firstFrame) w.firstFrame = std::move(piece.bytes);
          break;
        case LineFrames::Piece::Kind::Tail:
          considerTail(w, piece.bytes);
          break;
      }
    }
  }

  if (answer) {
    std::copy_n(answer->begin(), std::min(answer->size(), ResponseBuffer_.size()),
                ResponseBuffer_.begin());
    LogFrame(false);
    taken = BusFrame::fromBytes(ResponseBuffer_).acknowledged() ? TransactResult::Ack
                                                                : TransactResult::Refused;
    deviceAcknowledged_ = deviceAcknowledged_ || taken == TransactResult::Ack;
    return Outcome::Taken;
  }
  if (std::optional<std::vector<std::uint8_t>> partial = line.takePartial()) {
    if (!w.firstFrame) w.firstFrame = std::move(partial);
  }

  const std::int64_t now = clock_.nowMs();
  if (w.unclear) {
    deviceAcknowledged_ = deviceAcknowledged_ || w.acknowledgedWhileUnclear;
    // Still to come from the device: the answer to this request and a reply
    // to each frame its remote sent it, less the answers heard.
    const int owed = 1 + w.sameSender - w.answersWhileUnclear;
    for (int i = 0; i < owed; ++i) owed_.owe(w.device, now, false);
    if (!last) return Outcome::Unclear;
  } else {
    owed_.owe(w.device, w.sentMs, true);
  }
  // Nothing that fits: the first frame that came is shown, as it came. A
  // whole frame is one a device sent of its own accord (its report, its
  // reply to its remote); a broken one is a fault of the line.
  if (w.firstFrame) {
    std::copy_n(w.firstFrame->begin(), std::min(w.firstFrame->size(), ResponseBuffer_.size()),
                ResponseBuffer_.begin());
    const bool whole = w.firstFrame->size() >= kFrameLength && ResponseBuffer_[0] == '<' &&
                       ResponseBuffer_[kFrameLength - 1] == '>';
    LogFrame(false, whole ? kLineReport : kLineError);
    return Outcome::Unfit;
  }
  if (w.anything) {
    std::copy_n(w.firstBytes->begin(), std::min(w.firstBytes->size(), ResponseBuffer_.size()),
                ResponseBuffer_.begin());
    return Outcome::Unfit;
  }
  return Outcome::Nothing;
}

bool Bus::consider(Wait& w, std::span<const std::uint8_t> bytes) {
  if (!w.firstFrame) w.firstFrame.emplace(bytes.begin(), bytes.end());
  const BusFrame f = BusFrame::fromBytes(bytes);
  owed_.heard(senderOf(f));
  switch (roleOf(w.request, f)) {
    case FrameRole::Answer:
      if (w.unclear) {
        ++w.answersWhileUnclear;
        w.acknowledgedWhileUnclear = w.acknowledgedWhileUnclear || f.acknowledged();
      } else if (const std::optional<OwedAnswers::Paid> debt =
                     owed_.pay(w.device, clock_.nowMs(), times_.beyondWait(w.device))) {
        // It answers something asked before: a device found answering after
        // every bound answers nothing that is asked now.
        learnLateness(w.device, *debt);
      } else {
        return true;
      }
      keepAside(bytes, &w);
      return false;
    case FrameRole::SameSender:
      owed_.remoteTalks(w.device);
      w.unclear = true;
      ++w.sameSender;
      keepAside(bytes, &w);
      return false;
    case FrameRole::Other:
      noteTraffic(f);
      keepAside(bytes, &w);
      return false;
  }
  return false;
}

void Bus::considerTail(Wait& w, std::span<const std::uint8_t> tail) {
  w.anything = true;
  ++counters_.notTheAnswer;
  if (w.extended < kMaxFramesThatExtendTheWait) {
    ++w.extended;
    w.deadline += kFrameTimeMs;
  }
  const TailParties parties = partiesOfTail(tail);
  const std::size_t missing = kFrameLength - std::min(tail.size(), kFrameLength);
  const bool answerShaped = missing <= 7 && isAnswerMark(static_cast<char>(tail[7 - missing]));
  const DeviceAddress sender = programAddressFor(w.device);
  if (answerShaped) {
    // An answer that began before the request: it answers something asked
    // earlier, of this device or another.
    if (parties.sender &&
        (!parties.addressee || *parties.addressee == programAddressFor(*parties.sender))) {
      paid(*parties.sender, true);
    }
    return;
  }
  // What the purge cut off may have been the device's remote talking to it.
  const bool maybeSameSender = (!parties.sender || *parties.sender == sender) &&
                               (!parties.addressee || *parties.addressee == w.device);
  if (maybeSameSender) {
    owed_.remoteTalks(w.device);
    w.unclear = true;
    ++w.sameSender;
    return;
  }
  noteRemotesTail(parties);
}

void Bus::noteRemotesTail(const TailParties& parties) {
  // The end of a wall remote's frame to its zone: the zone acknowledges it,
  // to the address the program speaks as.
  if (!parties.sender || parties.sender->type != DeviceType::WallRemote) return;
  const DeviceAddress zone = parties.addressee.value_or(
      DeviceAddress{DeviceType::SourceController, parties.sender->index});
  if (zone.index == kEveryIndex || programAddressFor(zone) != *parties.sender) return;
  owed_.remoteTalks(zone);
  owed_.owe(zone, clock_.nowMs(), false);
}

void Bus::heardTailBetweenExchanges(std::span<const std::uint8_t> tail) {
  const std::size_t missing = kFrameLength - std::min(tail.size(), kFrameLength);
  const TailParties parties = partiesOfTail(tail);
  if (missing <= 7 && isAnswerMark(static_cast<char>(tail[7 - missing]))) {
    if (parties.sender &&
        (!parties.addressee || *parties.addressee == programAddressFor(*parties.sender))) {
      paid(*parties.sender, true);
    }
    return;
  }
  noteRemotesTail(parties);
}

void Bus::keepAside(std::span<const std::uint8_t> frame, Wait* wait) {
  // Seen when heard: the report path may drop it as old before the sniffer
  // step takes it.
  if (FrameTap* tap = adapter_.frameTap()) tap->frame(FrameWay::Heard, frame);
  adapter_.reports().keep(frame);
  ++counters_.notTheAnswer;
  if (wait && wait->extended < kMaxFramesThatExtendTheWait) {
    ++wait->extended;
    wait->deadline += kFrameTimeMs;
  }
}

void Bus::noteTraffic(const BusFrame& f) {
  const DeviceAddress addressee = addresseeOf(f);
  const DeviceAddress sender = senderOf(f);
  if (addressee.index == kEveryIndex) return;  // to every device of a type: nobody answers
  if (!isAnswerMark(f.marker())) {
    // Someone speaking as the program does towards that device: its reply
    // will look like an answer to the program.
    if (sender == programAddressFor(addressee)) {
      owed_.remoteTalks(addressee);
      owed_.owe(addressee, clock_.nowMs(), false);
    }
    return;
  }
  if (addressee == programAddressFor(sender)) paid(sender, true);
}

void Bus::paid(DeviceAddress device, bool lapsed) {
  if (const std::optional<OwedAnswers::Paid> debt = owed_.pay(device, clock_.nowMs(), lapsed)) {
    learnLateness(device, *debt);
  }
}

void Bus::learnLateness(DeviceAddress device, const OwedAnswers::Paid& debt) {
  if (!debt.ownRequest) return;
  const std::int64_t took = clock_.nowMs() - debt.sinceMs;
  const bool news = debt.lapsed ? times_.tooLate(device) : times_.late(device, took);
  if (!news) return;
  if (times_.beyondWait(device)) {
    log_.appendAs(kLineError,
                  device.key() + " answers too late to be read (" + std::to_string(took) + " ms)");
  } else {
    log_.append(device.key() + " answers late (" + std::to_string(took) + " ms): waiting up to " +
                std::to_string(times_.waitFor(device)) + " ms for it");
  }
}

Bus::LineRead Bus::readFrames(LineFrames& line, std::uint32_t waitMs) {
  FramePort& port = adapter_.port();
  std::array<std::uint8_t, kFrameLength> chunk{};
  chunk.fill(kResponseFill);
  const std::size_t want =
      port.deliversWholeFrames() ? kFrameLength : kFrameLength - line.partialSize();
  const Received got = port.receiveWithin(std::span(chunk).first(want), waitMs);
  LineRead read;
  if (got.in == FrameIn::LinkError || got.in == FrameIn::NoPort) {
    read.linkError = true;
    return read;
  }
  read.anything = got.count > 0 || got.in == FrameIn::Noise;
  std::vector<std::vector<std::uint8_t>>& frames = read.frames;
  if (got.in == FrameIn::Noise) {
    noise(std::span(chunk).first(std::min(got.count, chunk.size())), got.length);
  } else if (got.count > 0 && port.deliversWholeFrames()) {
    frames.emplace_back(chunk.begin(), chunk.end());
  } else if (got.count > 0) {
    for (LineFrames::Piece& piece : line.feed(std::span(chunk).first(got.count))) {
      if (piece.kind == LineFrames::Piece::Kind::Frame) frames.push_back(std::move(piece.bytes));
    }
  }
  return read;
}

void Bus::takeWaitingFrames() {
  FramePort& port = adapter_.port();
  LineFrames line;
  for (int reads = 0; reads < kMaxReadsPerWait; ++reads) {
    std::array<std::uint8_t, kFrameLength> chunk{};
    chunk.fill(kResponseFill);
    const std::size_t want = kFrameLength - line.partialSize();
    const std::size_t got = port.takeWaiting(std::span(chunk).first(want));
    for (LineFrames::Piece& piece : line.feed(std::span(chunk).first(got))) {
      switch (piece.kind) {
        case LineFrames::Piece::Kind::Frame: {
          const BusFrame f = BusFrame::fromBytes(piece.bytes);
          owed_.heard(senderOf(f));
          noteTraffic(f);
          keepAside(piece.bytes, nullptr);
          break;
        }
        case LineFrames::Piece::Kind::Tail:
          heardTailBetweenExchanges(piece.bytes);
          break;
        case LineFrames::Piece::Kind::Broken:
          break;
      }
    }
    // Less than asked: what waited is taken; what is still arriving is the
    // wait's to hear (or the purge's to cut, whose end the wait sees).
    if (got < want) return;
  }
}

void Bus::listenForOwedAnswers(DeviceAddress device) {
  if (!adapter_.port().usable()) return;
  LineFrames line;
  for (int reads = 0; reads < kMaxReadsPerWait; ++reads) {
    const std::int64_t now = clock_.nowMs();
    const std::optional<std::int64_t> until = owed_.listenUntil(device, now);
    if (!until) return;
    const LineRead read = readFrames(line, static_cast<std::uint32_t>(*until - now));
    if (read.linkError) return;
    if (!read.anything) break;  // nothing came until the bound
    for (const std::vector<std::uint8_t>& bytes : read.frames) {
      const BusFrame f = BusFrame::fromBytes(bytes);
      owed_.heard(senderOf(f));
      noteTraffic(f);
      keepAside(bytes, nullptr);
    }
  }
  owed_.writeOff(device);
}

void Bus::drainEarlierAnswers() {
  if (!adapter_.port().usable() || adapter_.link().gone()) return;
  LineFrames line;
  const std::int64_t until = clock_.nowMs() + kOwedAnswerBoundMs;
  for (int reads = 0; reads < kMaxReadsPerWait; ++reads) {
    const std::int64_t left = until - clock_.nowMs();
    if (left <= 0) return;
    const LineRead read = readFrames(
        line, static_cast<std::uint32_t>(std::min<std::int64_t>(left, kNormalReadTimeoutMs)));
    if (read.linkError || !read.anything) return;
    // Answers to someone else's requests, reports older than anything this
    // program will ask: noted, shown to the tap, but no report to mirror.
    for (const std::vector<std::uint8_t>& bytes : read.frames) {
      if (FrameTap* tap = adapter_.frameTap()) tap->frame(FrameWay::Heard, bytes);
      heardBetweenExchanges(bytes);
    }
  }
}

void Bus::settle() {
  if (!adapter_.port().usable() || adapter_.link().gone()) return;
  for (const DeviceAddress device : owed_.debtors(clock_.nowMs())) listenForOwedAnswers(device);
}

void Bus::heardBetweenExchanges(std::span<const std::uint8_t> frame) {
  const BusFrame f = BusFrame::fromBytes(frame);
  owed_.heard(senderOf(f));
  noteTraffic(f);
}

void Bus::noise(std::span<const std::uint8_t> bytes, std::size_t length) {
  ++counters_.noise;
  if (noiseLogged_ > kNoiseLinesLogged) return;
  if (noiseLogged_++ == kNoiseLinesLogged) {
    log_.appendAs(kLineError, "noise: further packets that are not one frame are counted only");
    return;
  }
  std::string line = "noise: a packet of " + std::to_string(length) + " bytes is not one frame: ";
  for (const std::uint8_t b : bytes) appendLogByte(line, b);
  if (length > bytes.size()) line += "...";
  log_.appendAs(kLineError, std::move(line));
}

void Bus::count(TransactResult result) {
  switch (result) {
    case TransactResult::Ack:
      ++counters_.answered;
      break;
    case TransactResult::Refused:
      ++counters_.refused;
      break;
    case TransactResult::NoAnswer:
      ++counters_.timeouts;
      break;
    case TransactResult::BadAnswer:
      ++counters_.badAnswers;
      break;
    case TransactResult::LinkError:
      break;
  }
}

void Bus::watchShare() {
  const std::uint64_t frames = counters_.notTheAnswer + counters_.answered + counters_.refused;
  const bool busy = frames >= kBusyBusMinFrames && counters_.notTheAnswerShare() > kBusyBusShare;
  if (busy && !shareReported_) {
    const auto percent = static_cast<int>(std::lround(100.0 * counters_.notTheAnswerShare()));
    log_.append("busy bus: " + std::to_string(counters_.notTheAnswer) + " of " +
                std::to_string(frames) + " frames heard during exchanges (" +
                std::to_string(percent) + " %) were not the answer to the request");
  }
  shareReported_ = busy;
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
  requestLogged_ = false;
  LogFrame(true);
  // A typed frame from a wall remote's address to its device makes the
  // device owe an answer like any request the program sends.
  if (length == kFrameLength) noteTraffic(BusFrame::fromBytes(RequestBuffer_));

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
    case FrameIn::Noise:
      if (requestLogged_) log_.requestFailed();
      return RawCommandResult::NoAnswer;
  }
  LogFrame(false);
  if (capacity >= kFrameLength && ResponseBuffer_[kFrameLength - 1] == '>') {
    heardBetweenExchanges(std::span(ResponseBuffer_).first(kFrameLength));
  }
  return RawCommandResult::Answered;
}

}  // namespace mlink
