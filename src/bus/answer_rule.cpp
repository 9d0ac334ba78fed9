/*
 * Sorts what is heard on the bus around a request. LineFrames cuts the incoming bytes into pieces
 * and keeps an unfinished frame between calls, roleOf compares a whole frame with the waiting
 * request, and partiesOfTail recovers addresses from a frame that lost its beginning. OwedAnswers
 * keeps a book per device of answers that may still come late, so that one of them is not taken
 * for the answer to a newer request.
 */
#include "bus/answer_rule.h"

#include <algorithm>

namespace mlink {

FrameRole roleOf(const BusFrame& request, const BusFrame& frame) {
  const auto& q = request.bytes();
  const auto& f = frame.bytes();
  // For a request that begins "<X1.R1," the answer begins "<R1.X1,": the two address pairs change
  // places.
  const bool fromDevice = f[4] == q[1] && f[5] == q[2];
  const bool toSender = f[1] == q[4] && f[2] == q[5];
  if (fromDevice && toSender && isAnswerMark(frame.marker())) return FrameRole::Answer;
  const bool fromSender = f[4] == q[4] && f[5] == q[5];
  const bool toDevice = f[1] == q[1] && f[2] == q[2];
  if (fromSender && toDevice && !isAnswerMark(frame.marker())) return FrameRole::SameSender;
  return FrameRole::Other;
}

// --- OwedAnswers

void OwedAnswers::dropExpired(Book& book, std::int64_t nowMs) {
  std::erase_if(book.until, [nowMs](std::int64_t until) { return until <= nowMs; });
}

void OwedAnswers::owe(BusAddress device, std::int64_t untilMs, bool ownRequest) {
  Book& book = books_[device];
  if (ownRequest && book.silent) return;
  // A new run of debts starts here, so only frames heard from now on count against calling the
  // device silent in writeOff.
  if (book.until.empty()) book.heardSince = false;
  book.until.push_back(untilMs);
}

bool OwedAnswers::pay(BusAddress device, std::int64_t nowMs) {
  const auto it = books_.find(device);
  if (it == books_.end()) return false;
  dropExpired(it->second, nowMs);
  if (it->second.until.empty()) return false;
  // One frame pays one debt, the oldest that has not expired; the others stay owed.
  it->second.until.erase(it->second.until.begin());
  return true;
}

void OwedAnswers::heard(BusAddress device) {
  const auto it = books_.find(device);
  if (it == books_.end()) return;
  it->second.heardSince = true;
  it->second.silent = false;
}

std::optional<std::int64_t> OwedAnswers::listenUntil(BusAddress device, std::int64_t nowMs) {
  const auto it = books_.find(device);
  if (it == books_.end() || it->second.until.empty()) return std::nullopt;
  const std::int64_t latest = *std::max_element(it->second.until.begin(), it->second.until.end());
  // The latest entry decides: with entries for 150 and 180, a call at 160 returns 180, and a call
  // at 180 writes both off.
  if (latest <= nowMs) {
    writeOff(device);
    return std::nullopt;
  }
  return latest;
}

void OwedAnswers::writeOff(BusAddress device) {
  const auto it = books_.find(device);
  if (it == books_.end()) return;
  Book& book = it->second;
  // An empty book proves nothing, so silence is concluded only when an answer was still listed and
  // no frame came since the first debt.
  if (!book.until.empty() && !book.heardSince) book.silent = true;
  book.until.clear();
}

std::size_t OwedAnswers::owed(BusAddress device, std::int64_t nowMs) {
  const auto it = books_.find(device);
  if (it == books_.end()) return 0;
  dropExpired(it->second, nowMs);
  return it->second.until.size();
}

// --- LineFrames

std::vector<LineFrames::Piece> LineFrames::feed(std::span<const std::uint8_t> bytes) {
  std::vector<Piece> pieces;
  for (std::uint8_t b : bytes) {
    if (b == '<') {
      if (!frame_.empty()) pieces.push_back({Piece::Kind::Broken, std::move(frame_)});
      loose_.clear();
      frame_.assign(1, b);
      continue;
    }
    if (frame_.empty()) {
      // Never more than a frame's worth: only the end of a tail tells anything.
      if (loose_.size() == kFrameLength) loose_.erase(loose_.begin());
      loose_.push_back(b);
      if (b == '>') {
        pieces.push_back({Piece::Kind::Tail, std::move(loose_)});
        loose_.clear();
      }
      continue;
    }
    frame_.push_back(b);
    // A frame cut at 13 bytes without ">" is still handed out as a Frame; the bytes after it count
    // as loose until the next "<".
    if (b == '>' || frame_.size() == kFrameLength) {
      pieces.push_back({Piece::Kind::Frame, std::move(frame_)});
      frame_.clear();
    }
  }
  return pieces;
}

std::optional<std::vector<std::uint8_t>> LineFrames::takePartial() {
  if (frame_.empty()) return std::nullopt;
  std::vector<std::uint8_t> partial = std::move(frame_);
  frame_.clear();
  return partial;
}

TailParties partiesOfTail(std::span<const std::uint8_t> tail) {
  TailParties parties;
  if (tail.empty() || tail.back() != '>' || tail.size() > kFrameLength) return parties;
  // Byte i of the frame stands at tail[i - (13 - size)].
  const std::size_t missing = kFrameLength - tail.size();
  const auto at = [&](std::size_t i) { return static_cast<char>(tail[i - missing]); };
  // A tail of 9 bytes lacks 4, so byte 4 is tail[0] and the sender can be read; the addressee
  // needs at least 12 bytes.
  if (missing <= 4) parties.sender = BusAddress{at(4), at(5)};
  if (missing <= 1) parties.addressee = BusAddress{at(1), at(2)};
  return parties;
}

}  // namespace mlink
