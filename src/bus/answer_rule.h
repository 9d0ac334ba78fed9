#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bus/bus_frame.h"
#include "bus/device_address.h"

namespace mlink {

// Telling a transaction's answer from the other traffic of the bus.
//
// The program speaks as the wall remote of the addressed device ("R" and the
// device's index), and many devices talk on the same line: wall remotes
// report to their zones, zones acknowledge them, an answer may come after its
// time-out. A frame is the answer only when it comes from the addressed
// device (bytes 4 and 5 equal bytes 1 and 2 of the request), is addressed to
// the request's sender (bytes 1 and 2 equal bytes 4 and 5 of the request) and
// acknowledges or refuses (byte 7). Byte 8 of an answer is not looked at: the
// devices' use of it is unknown.

// How long after its request an answer may still come, and a zone's
// acknowledgement after the frame of its wall remote: until then it is owed,
// and a frame of that device to the program's address pays it rather than
// answering a later request. A frame later than this answers nothing, and a
// device that let this pass without a word counts as silent rather than slow.
inline constexpr std::int64_t kOwedAnswerBoundMs = 1000;
// The longest a transaction waits for the answer of a device that has been
// heard answering late. Its first exchange waits the read time-out, as every
// device's does.
inline constexpr std::int64_t kLongestAnswerWaitMs = 300;
// A device heard answering late is waited for half as long again as it took.
std::int64_t waitForLateDevice(std::int64_t tookMs);
// One frame on the 9600-baud bus: 13 bytes of 10 bits.
inline constexpr std::int64_t kFrameTimeMs = 14;
// A frame that is not the answer holds the bus for a frame time, and the
// answer comes after it: the wait grows by one frame time for each of them,
// but by no more than this many.
inline constexpr int kMaxFramesThatExtendTheWait = 4;

enum class FrameRole : std::uint8_t {
  Answer,      // from the addressed device to the request's sender, "A" or "N" in byte 7
  SameSender,  // to the addressed device from the request's sender: its wall remote talking
  Other,       // anything else: another device, a report, noise
};

// What a frame that arrived while `request` waited is to that request.
FrameRole roleOf(const BusFrame& request, const BusFrame& frame);

// Whether byte 7 of a frame marks an answer ("A" acknowledged, "N" refused).
inline bool isAnswerMark(char c) {
  return c == 'A' || c == 'N';
}

// The answers that devices still owe to the address the program speaks as:
// the answer to a request that ran into its time-out (it may come late), and
// the acknowledgement of a frame that the device's wall remote sent it (the
// remote speaks as the program does). Until they have come or
// kOwedAnswerBoundMs has passed, a frame of that device to the program's
// address may be one of them, so it cannot be the answer to a new request.
class OwedAnswers {
 public:
  // What a frame that paid a debt paid.
  struct Paid {
    std::int64_t sinceMs = 0;  // when the request (or the remote's frame) went out
    bool ownRequest = false;   // the answer to a request of the program
    bool lapsed = false;       // it came after kOwedAnswerBoundMs
  };
  // The device owes one more answer, for what went out at `sinceMs`. An
  // answer to a request of the program is not expected from a device found
  // silent.
  void owe(DeviceAddress device, std::int64_t sinceMs, bool ownRequest);
  // A frame of the device to the program's address arrived: what it pays,
  // oldest first; none when it owed nothing (any more). With `lapsed`, an
  // answer to one of the program's requests whose bound has passed (for at
  // most another bound) counts too: the device answers after every bound.
  std::optional<Paid> pay(DeviceAddress device, std::int64_t nowMs, bool lapsed);
  // Any frame of the device: it is not silent.
  void heard(DeviceAddress device);
  // Until when to listen before asking the device again; none when it owes
  // nothing (any more).
  std::optional<std::int64_t> listenUntil(DeviceAddress device, std::int64_t nowMs);
  // The listen ran out: what the device still owed will not come in time. A
  // device that said nothing at all since then is silent: asking it again
  // needs no listening first, until it is heard again.
  void writeOff(DeviceAddress device);
  std::size_t owed(DeviceAddress device, std::int64_t nowMs);
  // The device's wall remote was heard talking to it: its acknowledgements
  // of the remote will look like answers to the program from now on.
  void remoteTalks(DeviceAddress device) { books_[device].remoteTalks = true; }
  bool remoteTalking(DeviceAddress device) const {
    const auto it = books_.find(device);
    return it != books_.end() && it->second.remoteTalks;
  }
  // Every device that owes something now and has been heard at all: one
  // never heard (an address nobody answers from) has nothing to send.
  std::vector<DeviceAddress> debtors(std::int64_t nowMs);

 private:
  struct Debt {
    std::int64_t sinceMs = 0;
    bool ownRequest = false;
    bool lapsed = false;
  };
  struct Book {
    std::vector<Debt> debts;  // oldest first
    bool heardSince = false;
    bool heardEver = false;
    bool remoteTalks = false;
    bool silent = false;
  };
  // Debts past their bound lapse (answers to the program's requests, for
  // another bound) or go.
  static void age(Book& book, std::int64_t nowMs);
  static bool owes(const Book& book);
  std::map<DeviceAddress, Book> books_;
};

// How long the devices heard answering late took: a transaction waits for
// such a device as long as it took the last time (bounded), where every other
// device gets the read time-out. A device whose answers come later than the
// longest wait, or after kOwedAnswerBoundMs, is on the bus but cannot be read.
class AnswerTimes {
 public:
  // An answer of the device came `tookMs` after its request, after its wait.
  // True the first time the device is found late, and when it is found later
  // than the longest wait: so that each is said once.
  bool late(DeviceAddress device, std::int64_t tookMs);
  // An answer of the device came after kOwedAnswerBoundMs. True the first
  // time.
  bool tooLate(DeviceAddress device);
  // The wait for the device's answer; the read time-out unless it is late.
  std::int64_t waitFor(DeviceAddress device) const;
  // The longest it was seen to take; none when it never came late.
  std::optional<std::int64_t> took(DeviceAddress device) const;
  // Whether its answers come later than any wait: heard, but unreadable.
  bool beyondWait(DeviceAddress device) const;
  // The devices whose answers come later than any wait, in address order.
  std::vector<DeviceAddress> unreadable() const;

 private:
  struct Entry {
    std::int64_t tookMs = 0;
    bool tooLate = false;
  };
  std::map<DeviceAddress, Entry> devices_;
};

// Splits what the direct adapter's line brings into frames. A frame begins
// with "<" and ends with ">" or after 13 bytes; a "<" starts a new one.
// Bytes outside a frame are noise, or the end of a frame whose beginning the
// purge before the request took away.
class LineFrames {
 public:
  struct Piece {
    enum class Kind : std::uint8_t { Frame, Broken, Tail } kind;
    std::vector<std::uint8_t> bytes;
  };
  // Frame: a whole frame. Broken: the beginning of a frame that a new "<"
  // cut off. Tail: bytes before any "<" up to and including a ">".
  std::vector<Piece> feed(std::span<const std::uint8_t> bytes);
  // The beginning of a frame still waiting for its end, taken out.
  std::optional<std::vector<std::uint8_t>> takePartial();
  std::size_t partialSize() const { return frame_.size(); }

 private:
  std::vector<std::uint8_t> frame_;
  std::vector<std::uint8_t> loose_;
};

// What the end of a frame without its beginning tells, read back from its
// ">" at byte 12: its sender once bytes 4 and 5 are there, its addressee once
// bytes 1 and 2 are. None where the bytes are missing.
struct TailParties {
  std::optional<DeviceAddress> sender;
  std::optional<DeviceAddress> addressee;
};
TailParties partiesOfTail(std::span<const std::uint8_t> tail);

}  // namespace mlink
