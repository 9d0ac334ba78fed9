/*
 * Decides whose frame was seen on the bus, which answers are still to come and how long to wait
 * for them. roleOf sets a frame against the request. OwedAnswers keeps a book of debts per device,
 * AnswerTimes the longest answer time per device, and LineFrames cuts received bytes into pieces,
 * whose tails partiesOfTail can read. The books change only when called with the current time or
 * an event; no timer runs here.
 */
#include "bus/answer_rule.h"

#include <algorithm>

#include "bus/frame_port.h"

namespace mlink {

FrameRole roleOf(const BusFrame& request, const BusFrame& frame) {
  const auto& q = request.bytes();
  const auto& f = frame.bytes();
  // Bytes 1 and 2 name the addressee, 4 and 5 the sender. An answer therefore has the request's
  // two pairs swapped, while a further request from the same sender has them in place. The marker
  // must agree as well, otherwise the frame is Other.
  const bool fromDevice = f[4] == q[1] && f[5] == q[2];
  const bool toSender = f[1] == q[4] && f[2] == q[5];
  if (fromDevice && toSender && isAnswerMark(frame.marker())) return FrameRole::Answer;
  const bool fromSender = f[4] == q[4] && f[5] == q[5];
  const bool toDevice = f[1] == q[1] && f[2] == q[2];
  if (fromSender && toDevice && !isAnswerMark(frame.marker())) return FrameRole::SameSender;
  return FrameRole::Other;
}

std::int64_t waitForLateDevice(std::int64_t tookMs) {
  // One and a half times the measured time, so 1000 ms gives 1500, then held between the normal
  // timeout and the longest wait.
  return std::clamp<std::int64_t>(tookMs + tookMs / 2, std::int64_t{kNormalReadTimeoutMs},
                                  kLongestAnswerWaitMs);
}

// --- OwedAnswers

void OwedAnswers::age(Book& book, std::int64_t nowMs) {
  // A debt lapses when its bound is reached. Another sender's debt goes at once; an own one stays,
  // lapsed, until twice the bound, so that pay can still match a very late answer to it.
  for (Debt& d : book.debts) {
    if (d.sinceMs + kOwedAnswerBoundMs <= nowMs) d.lapsed = true;
  }
  std::erase_if(book.debts, [nowMs](const Debt& d) {
    return d.lapsed && (!d.ownRequest || d.sinceMs + 2 * kOwedAnswerBoundMs <= nowMs);
  });
}

bool OwedAnswers::owes(const Book& book) {
  return std::any_of(book.debts.begin(), book.debts.end(), [](const Debt& d) { return !d.lapsed; });
}

void OwedAnswers::owe(DeviceAddress device, std::int64_t sinceMs, bool ownRequest) {
  Book& book = books_[device];
  // Once a device has let its debts run out without a word, own requests to it are no longer
  // booked until heard clears the mark.
  if (ownRequest && book.silent) return;
  // With nothing open a new run of debts begins, and heardSince tells whether the device spoke
  // during that run.
  if (!owes(book)) book.heardSince = false;
  book.debts.push_back({sinceMs, ownRequest, false});
}

std::optional<OwedAnswers::Paid> OwedAnswers::pay(DeviceAddress device, std::int64_t nowMs,
                                                  bool lapsed) {
  const auto it = books_.find(device);
  if (it == books_.end()) return std::nullopt;
  Book& book = it->second;
  age(book, nowMs);
  // A device answers in the order it was asked: the oldest debt is paid.
  const auto debt = std::find_if(book.debts.begin(), book.debts.end(),
                                 [lapsed](const Debt& d) { return lapsed || !d.lapsed; });
  if (debt == book.debts.end()) return std::nullopt;
  const Paid paid{debt->sinceMs, debt->ownRequest, debt->lapsed};
  // Older debts go too: with `lapsed` false, a lapsed debt from 0 ms ahead of an open one from 500
  // is dropped when the latter is paid, since answers come in order. The values were copied first
  // because erase ends the iterator.
  book.debts.erase(book.debts.begin(), debt + 1);
  return paid;
}

void OwedAnswers::heard(DeviceAddress device) {
  Book& book = books_[device];
  book.heardSince = true;
  book.heardEver = true;
  book.silent = false;
}

std::optional<std::int64_t> OwedAnswers::listenUntil(DeviceAddress device, std::int64_t nowMs) {
  const auto it = books_.find(device);
  if (it == books_.end()) return std::nullopt;
  Book& book = it->second;
  // Read before age, so that the last open debt lapsing in this very call is noticed and the
  // device can be marked silent.
  const bool owedBefore = owes(book);
  age(book, nowMs);
  if (owedBefore && !owes(book) && !book.heardSince) book.silent = true;
  std::optional<std::int64_t> latest;
  for (const Debt& d : book.debts) {
    // The latest deadline counts: open debts from 100 and 400 ms give 400 plus the bound. With
    // none open the result stays empty.
    if (!d.lapsed) latest = std::max(latest.value_or(0), d.sinceMs + kOwedAnswerBoundMs);
  }
  return latest;
}

void OwedAnswers::writeOff(DeviceAddress device) {
  const auto it = books_.find(device);
  if (it == books_.end()) return;
  Book& book = it->second;
  if (owes(book) && !book.heardSince) book.silent = true;
  // Ends the waiting now, not at the bound. Own debts stay as lapsed ones, still payable when pay
  // is asked to include those.
  for (Debt& d : book.debts) d.lapsed = true;
  std::erase_if(book.debts, [](const Debt& d) { return !d.ownRequest; });
}

std::size_t OwedAnswers::owed(DeviceAddress device, std::int64_t nowMs) {
  const auto it = books_.find(device);
  if (it == books_.end()) return 0;
  age(it->second, nowMs);
  return static_cast<std::size_t>(std::count_if(it->second.debts.begin(), it->second.debts.end(),
                                                [](const Debt& d) { return !d.lapsed; }));
}

std::vector<DeviceAddress> OwedAnswers::debtors(std::int64_t nowMs) {
  std::vector<DeviceAddress> devices;
  for (auto& [device, book] : books_) {
    age(book, nowMs);
    // A device that has never been heard is left out, even with debts open.
    if (owes(book) && book.heardEver) devices.push_back(device);
  }
  return devices;
}

// --- AnswerTimes

bool AnswerTimes::late(DeviceAddress device, std::int64_t tookMs) {
  const auto [it, first] = devices_.try_emplace(device);
  const bool wasBeyond = beyondWait(device);
  it->second.tookMs = std::max(it->second.tookMs, tookMs);
  // True only when there is news: the device's first entry, or the time that first takes it beyond
  // the longest wait. Times of 300 and then 200 ms keep 300, and the second call returns false.
  return first || (!wasBeyond && beyondWait(device));
}

bool AnswerTimes::tooLate(DeviceAddress device) {
  const bool wasBeyond = beyondWait(device);
  devices_[device].tooLate = true;
  return !wasBeyond;
}

std::int64_t AnswerTimes::waitFor(DeviceAddress device) const {
  const auto it = devices_.find(device);
  if (it == devices_.end()) return std::int64_t{kNormalReadTimeoutMs};
  return waitForLateDevice(it->second.tookMs);
}

std::optional<std::int64_t> AnswerTimes::took(DeviceAddress device) const {
  const auto it = devices_.find(device);
  // An entry made by tooLate alone carries no measured time, so 0 is reported as none.
  if (it == devices_.end() || it->second.tookMs == 0) return std::nullopt;
  return it->second.tookMs;
}

bool AnswerTimes::beyondWait(DeviceAddress device) const {
  const auto it = devices_.find(device);
  return it != devices_.end() && (it->second.tooLate || it->second.tookMs > kLongestAnswerWaitMs);
}

std::vector<DeviceAddress> AnswerTimes::unreadable() const {
  std::vector<DeviceAddress> devices;
  for (const auto& [device, entry] : devices_) {
    if (beyondWait(device)) devices.push_back(device);
  }
  return devices;
}

// --- LineFrames

std::vector<LineFrames::Piece> LineFrames::feed(std::span<const std::uint8_t> bytes) {
  std::vector<Piece> pieces;
  for (std::uint8_t b : bytes) {
    if (b == '<') {
      // A new '<' inside a frame means its end was lost: after "<AB" the next '<' hands out "<AB"
      // as Broken. frame_ and loose_ live on between calls, so a frame may arrive in several
      // reads.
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
    // A Frame piece may be shorter than kFrameLength, or full without a closing '>'; the receiver
    // has to check it.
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
  // The started frame is forgotten, so if its remaining bytes still arrive they are gathered as a
  // tail.
  frame_.clear();
  return partial;
}

TailParties partiesOfTail(std::span<const std::uint8_t> tail) {
  TailParties parties;
  if (tail.empty() || tail.back() != '>' || tail.size() > kFrameLength) return parties;
  // Byte i of the frame stands at tail[i - (13 - size)].
  const std::size_t missing = kFrameLength - tail.size();
  const auto at = [&](std::size_t i) { return static_cast<char>(tail[i - missing]); };
  // Nine bytes lack the first four, so tail[0] and tail[1] are the sender; eight bytes name
  // nobody. The addressee needs at least twelve.
  if (missing <= 4) parties.sender = DeviceAddress{static_cast<DeviceType>(at(4)), at(5)};
  if (missing <= 1) parties.addressee = DeviceAddress{static_cast<DeviceType>(at(1)), at(2)};
  return parties;
}

}  // namespace mlink
