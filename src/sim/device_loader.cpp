/*
 * Plays the receiving end of a firmware upload, driven by incoming bytes and by timed events.
 * After the power-on delay it announces itself until the first preamble, then switches between
 * hunting for a preamble and collecting a record; `finishRecord` judges the record, answers and
 * goes back to hunting. Scheduled events are not withdrawn. Instead they carry the session number,
 * and for record checks the byte count, from when they were set up, and do nothing once these have
 * changed.
 */
#include "sim/device_loader.h"
#include "link/hex_text.h"

#include <algorithm>

namespace mlink::sim {
namespace {

// How long the line must stay quiet before a record without a fixed page size
// counts as complete. The program writes a record in one piece, so a pause in
// it is the end; generous, so that a busy machine never splits a record.
constexpr std::int64_t kRecordGapUs = 20'000;
// A preamble whose record never comes is forgotten after this time.
constexpr std::int64_t kRecordStartUs = 200'000;
// The longest record an image can hold: 253 page bytes and the two sum bytes.
constexpr std::size_t kMaxRecordLength = 255;

}  // namespace

DeviceLoader::DeviceLoader(LoaderConfig config, std::string name, std::int64_t programUs,
                           EventQueue& events, Hooks hooks)
    : config_(std::move(config)),
      name_(std::move(name)),
      programUs_(programUs),
      events_(events),
      hooks_(std::move(hooks)) {}

void DeviceLoader::send(std::int64_t atUs, std::span<const std::uint8_t> bytes) {
  if (hooks_.send) hooks_.send(atUs, bytes);
}

void DeviceLoader::powerOn(std::int64_t nowUs) {
  if (running_ || poweringOn_) return;
  poweringOn_ = true;
  const std::int64_t at = nowUs + config_.powerOnDelayMs * 1000;
  // A `stop` during the delay changes the session, so this start does not happen even if the
  // device is powered on again meanwhile.
  events_.schedule(at, [this, at, session = session_] {
    if (session == session_ && poweringOn_) start(at);
  });
}

void DeviceLoader::stop() {
  // A new session number makes whatever is still scheduled for this one void.
  if (running_ || poweringOn_) ++session_;
  running_ = false;
  poweringOn_ = false;
}

void DeviceLoader::start(std::int64_t atUs) {
  poweringOn_ = false;
  running_ = true;
  // Events left over from before this start no longer match.
  ++session_;
  pageSeen_ = false;
  state_ = State::Hunting;
  windowFill_ = 0;
  record_.clear();
  attempts_.clear();
  accepted_.clear();
  receipts_.clear();
  lastByteUs_ = atUs;
  idleCheckPending_ = false;
  if (hooks_.note)
    hooks_.note(name_ + " loader started (product id " + std::to_string(config_.productId) + ")");
  announce(atUs, session_);
}

void DeviceLoader::announce(std::int64_t atUs, int session) {
  // The first preamble ends the announcements for this session: the pending repeat returns here
  // and schedules no other.
  if (!running_ || session != session_ || pageSeen_ || config_.silent) return;
  std::vector<std::uint8_t> bytes = config_.announcePrefix;
  bytes.push_back(config_.productId);
  send(atUs, bytes);
  if (config_.repeatMs > 0) {
    const std::int64_t next = atUs + config_.repeatMs * 1000;
    events_.schedule(next, [this, next, session] { announce(next, session); });
  }
}

void DeviceLoader::receive(std::uint8_t byte, std::int64_t atUs) {
  if (!running_) return;
  lastByteUs_ = atUs;
  // Makes each record check scheduled before this byte void.
  ++generation_;
  if (state_ == State::Hunting) {
    if (windowFill_ < window_.size()) {
      window_[windowFill_++] = byte;
    } else {
      // Slides by one byte, so a preamble is found at any offset: in AA 55 AA 55 AA 50 the last
      // four bytes match.
      std::rotate(window_.begin(), window_.begin() + 1, window_.end());
      window_.back() = byte;
    }
    if (windowFill_ == window_.size() && window_ == kPagePreamble) {
      state_ = State::Record;
      pageSeen_ = true;
      windowFill_ = 0;
      record_.clear();
      const int session = session_;
      const std::uint64_t generation = generation_;
      // Runs out only if no further byte arrives; `checkRecordEnd` then finds an empty record and
      // goes back to hunting.
      events_.schedule(atUs + kRecordStartUs,
                       [this, at = atUs + kRecordStartUs, session, generation] {
                         checkRecordEnd(at, session, generation);
                       });
    }
    return;
  }

  // One byte more than the maximum is kept, enough for `statusFor` to see that the record is too
  // long, while a host that keeps sending cannot grow it further.
  if (record_.size() < kMaxRecordLength + 1) record_.push_back(byte);
  const std::size_t wanted = config_.pageSize ? static_cast<std::size_t>(*config_.pageSize) + 2 : 0;
  // With a page size of 64 the record ends at byte 66, without waiting for a quiet line.
  if (wanted != 0 && record_.size() == wanted) {
    finishRecord(atUs);
    return;
  }
  const int session = session_;
  const std::uint64_t generation = generation_;
  // Also set up with a fixed page size: a record that breaks off early ends here and is answered
  // with a wrong length.
  events_.schedule(atUs + kRecordGapUs, [this, at = atUs + kRecordGapUs, session, generation] {
    checkRecordEnd(at, session, generation);
  });
}

void DeviceLoader::checkRecordEnd(std::int64_t atUs, int session, std::uint64_t generation) {
  // Only when nothing came since this check was set up.
  if (session != session_ || generation != generation_ || state_ != State::Record) return;
  if (record_.empty()) {
    state_ = State::Hunting;
    return;
  }
  finishRecord(atUs);
}

std::optional<std::uint8_t> DeviceLoader::statusFor(const std::vector<std::uint8_t>& record,
                                                    int page, int attempt) const {
  // Faults come before the real checks, so a scenario can have a correct record refused. The first
  // match for page and attempt wins.
  for (const LoaderFault& f : config_.faults) {
    if (f.page == page && f.attempt == attempt) return f.status;
  }
  if (record.size() < 2 || record.size() > kMaxRecordLength) return kRecordLengthWrong;
  if (config_.pageSize && record.size() != static_cast<std::size_t>(*config_.pageSize) + 2) {
    return kRecordLengthWrong;
  }
  if (config_.verifyRecords) {
    const std::size_t n = record.size() - 2;
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += record[i];
    // Page bytes FF 03 add up to 0x0102, so the record must end in 02 01.
    const unsigned stored = record[n] | (static_cast<unsigned>(record[n + 1]) << 8);
    if ((sum & 0xFFFF) != stored) return kRecordSumWrong;
  }
  return kRecordAccepted;
}

void DeviceLoader::finishRecord(std::int64_t atUs) {
  state_ = State::Hunting;
  // The page number is the count of accepted records, so a refused record is tried again under the
  // same number. After two accepted records the next is page 2, attempt 1; if refused, the one
  // after is page 2, attempt 2.
  const int page = static_cast<int>(accepted_.size());
  const int attempt = ++attempts_[page];
  std::optional<std::uint8_t> status = statusFor(record_, page, attempt);
  if (config_.silent) status.reset();
  receipts_.push_back({page, attempt, status, record_});
  if (hooks_.note) {
    hooks_.note(name_ + " loader: record " + std::to_string(page) + " attempt " +
                std::to_string(attempt) + " (" + std::to_string(record_.size()) +
                " bytes): " + (status ? "status " + hexByte(*status) : std::string("no answer")));
  }
  // A silent loader has no status, which does not equal `kRecordAccepted`, so its page does not
  // advance.
  if (status == kRecordAccepted) accepted_.push_back(record_);
  record_.clear();
  if (status) {
    const std::array<std::uint8_t, 1> answer = {*status};
    // Only an accepted record takes programming time; a refusal is answered at once.
    send(atUs + (*status == kRecordAccepted ? programUs_ : 0), answer);
  }
  // One idle check at a time is enough, since `checkIdle` renews itself while bytes keep coming.
  if (!accepted_.empty() && !idleCheckPending_) {
    idleCheckPending_ = true;
    const std::int64_t check = atUs + config_.exitIdleMs * 1000;
    const int session = session_;
    events_.schedule(check, [this, check, session] { checkIdle(check, session); });
  }
}

void DeviceLoader::checkIdle(std::int64_t atUs, int session) {
  if (session != session_) return;
  idleCheckPending_ = false;
  if (!running_ || accepted_.empty()) return;
  // With an idle time of 500 ms, a check at 1,500,000 us that finds the last byte at 1,200,000 us
  // moves to 1,700,000 us.
  if (lastByteUs_ + config_.exitIdleMs * 1000 > atUs) {
    idleCheckPending_ = true;
    const std::int64_t again = lastByteUs_ + config_.exitIdleMs * 1000;
    events_.schedule(again, [this, again, session] { checkIdle(again, session); });
    return;
  }
  // Cleared before the hooks run, so `running()` is already false inside `exited`.
  running_ = false;
  if (hooks_.note) {
    hooks_.note(name_ + " loader ended after " + std::to_string(accepted_.size()) +
                " records: the new firmware starts");
  }
  if (hooks_.exited) hooks_.exited();
}

}  // namespace mlink::sim
