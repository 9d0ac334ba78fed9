#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "bus/answer_rule.h"
#include "bus/bus_counters.h"
#include "bus/bus_frame.h"
#include "bus/interface_adapter.h"
#include "bus/log.h"
#include "link/clock.h"

namespace mlink {

inline constexpr std::size_t kBusBufferSize = 50;

using BusBuffer = std::array<std::uint8_t, kBusBufferSize>;

enum class TransactResult : std::uint8_t {
  Ack = 0,
  BadAnswer = 1,
  NoAnswer = 2,
  Refused = 3,
  LinkError = 4,
};

std::string_view transactResultName(TransactResult result);

// Why a device refused a frame, from byte 11 of its refusal ("1", "2", "3");
// empty for a code it does not name.
std::string_view refusalReason(char code);

// Which way a frame went, to the one who watches the bus.
enum class FrameWay : std::uint8_t {
  Request,  // the program sent it
  Answer,   // a transaction took it as its request's answer (or, failing one, the first that came)
  Heard,    // on the line, not an answer to the program's request: reports, other exchanges
};

// Who asks the program's exchanges: the technician's operations, or the
// installation monitor in the bus time they leave (its exchanges write no
// traffic lines, but they are on the wire all the same).
enum class FrameAsker : std::uint8_t { Program, Monitor };

// Sees the frames of the bus as the transactions and the sniffer step meet
// them, on the thread that runs them. It only watches: nothing it does goes
// on the wire.
class FrameTap {
 public:
  virtual ~FrameTap() = default;
  virtual void frame(FrameWay way, std::span<const std::uint8_t> bytes) = 0;
  // The transaction of the last request ended so (after a repeated query,
  // once per request sent).
  virtual void exchangeEnded(TransactResult result) = 0;
  // The requests from now on are asked by `asker` (the program's until said
  // otherwise); the one who asks says so around its exchanges.
  virtual void askedBy(FrameAsker asker) { (void)asker; }
};

// The outcome of one exchange: its result and the answer as it arrived (fill
// where no byte came).
struct Exchange {
  TransactResult result = TransactResult::NoAnswer;
  BusFrame answer;

  bool acknowledged() const { return result == TransactResult::Ack; }
  friend bool operator==(const Exchange& e, TransactResult r) { return e.result == r; }
};
std::ostream& operator<<(std::ostream& out, const Exchange& exchange);

// What became of a typed frame that the raw command sent.
enum class RawCommandResult : std::uint8_t {
  Answered,     // the request and the answer were logged
  NoAnswer,     // sent and logged; nothing (or nothing framed) came back
  NotSent,      // no usable interface (logged), or its device is gone (not logged)
  WriteFailed,  // the adapter refused the write; nothing is logged
  NoFrameEnd,   // no '>' in the first 40 characters: refused, nothing sent
};

// Request/answer exchanges with the devices on the bus, and the traffic log.
// The two buffers keep the last request and the last answer, as the log
// shows them.
//
// A transaction takes as its answer only the addressed device's answer to
// the program (see answer_rule.h); what else the line brings meanwhile goes
// to the report path (InterfaceAdapter::reports()). The wait for the answer
// ends at the read time-out after the request, later by one frame time for
// each frame that was not the answer (at most kMaxFramesThatExtendTheWait).
// Where the answer cannot be told from another frame of the device, a query
// is asked once more. Before a request to a device that may still send a
// late answer to an earlier one, the line is listened to until that answer
// has come or kOwedAnswerBoundMs after its request has passed. A device
// whose answer came after its wait is waited for as long as it took
// (AnswerTimes), at most kLongestAnswerWaitMs.
//
// The bookkeeping of who owes the program an answer (OwedAnswers) is the
// bus's one for every reader of the line: the transactions, the raw command,
// the sniffer step between them (heardBetweenExchanges), the drain after an
// open and the settling before a close.
class Bus {
 public:
  Bus(InterfaceAdapter& adapter, Log& log, Clock& clock)
      : adapter_(adapter), log_(log), clock_(clock) {
    RequestBuffer_.fill(0);
    ResponseBuffer_.fill(kResponseFill);
  }

  // One exchange: value 0..99 sets, 100 queries, anything above is refused
  // before anything is sent.
  Exchange BusTransact(char type, char index, char parameter, char channel, std::uint8_t value);
  Exchange BusTransact(DeviceType type, char index, char parameter, char channel,
                       std::uint8_t value) {
    return BusTransact(letterOf(type), index, parameter, channel, value);
  }
  Exchange BusTransact(DeviceAddress device, char parameter, char channel, std::uint8_t value) {
    return BusTransact(letterOf(device.type), device.index, parameter, channel, value);
  }

  // Sends a typed frame exactly as given and takes an answer of up to
  // `answerCapacity` bytes, logging both as any exchange.
  RawCommandResult sendRawFrame(std::span<const std::uint8_t> frame, std::size_t answerCapacity);

  // Puts the interface into its loader's mode for a firmware update.
  void prepareForLoader(LoaderTarget target, Clock& clock) {
    adapter_.port().prepareForLoader(target, RequestBuffer_, log_, clock);
  }

  // Appends the request or the response line of the traffic log; `kinds`
  // adds to what the line is (a response that was not the answer).
  void LogFrame(bool request, LineKinds kinds = kLineNote);
  // Whether exchanges write their request and response lines (on unless a
  // background reader, such as the installation monitor, turns them off for
  // its own exchanges: a line pair every tick would bury the technician's).
  void setTrafficLogged(bool logged) { trafficLogged_ = logged; }
  bool trafficLogged() const { return trafficLogged_; }

  const BusBuffer& RequestBuffer() const { return RequestBuffer_; }
  const BusBuffer& ResponseBuffer() const { return ResponseBuffer_; }

  // What the transactions of this session met on the bus.
  const BusCounters& counters() const { return counters_; }

  // Before the first exchange on a link just opened: what the line still
  // brings (a late answer to a program that used it before) is taken off and
  // noted, until a read time-out has passed in silence, at most
  // kOwedAnswerBoundMs.
  void drainEarlierAnswers();
  // Before the link closes: listens for the answers that devices still owe
  // (at most kOwedAnswerBoundMs after what they answer), so that none of
  // them reaches whoever uses the line next.
  void settle();
  // A frame that the sniffer step took off the line between two exchanges:
  // the answer rule notes who talked to whom, as for a frame heard during
  // one. A report of a wall remote to its zone makes the zone owe it an
  // acknowledgement, which must not pass for the answer to the next request.
  void heardBetweenExchanges(std::span<const std::uint8_t> frame);
  // The same for the end of a frame whose beginning another reader took (or
  // the purge before a request threw away).
  void heardTailBetweenExchanges(std::span<const std::uint8_t> tail);
  // A packet of the interface that was not one whole frame: counted, and
  // logged while few have come.
  void noise(std::span<const std::uint8_t> bytes, std::size_t length);

  // How long the devices heard answering late took.
  const AnswerTimes& answerTimes() const { return times_; }
  // Devices heard answering whose answers come too late to be taken: on the
  // bus, but they cannot be read.
  std::vector<DeviceAddress> unreadableDevices() const { return times_.unreadable(); }

  // Whether the addressed device itself acknowledged something during the
  // last transaction: its answer, or, when its wall remote talked to it
  // meanwhile and the answer could not be told from its reply to the remote,
  // one of those acknowledgements. Either shows that it is on the bus.
  bool deviceAcknowledged() const { return deviceAcknowledged_; }

  InterfaceAdapter& adapter() { return adapter_; }
  Log& log() { return log_; }
  Clock& clock() { return clock_; }

 private:
  enum class Outcome : std::uint8_t { Taken, Nothing, Unfit, Unclear, LinkError };
  struct Wait;

  // Sends the request and waits for its answer. `last`: no repetition
  // follows, so an unclear wait ends as an unfit one.
  Outcome askOnce(const BusFrame& request, TransactResult& taken, bool last);
  Outcome waitForAnswer(const BusFrame& request, TransactResult& taken, bool last);
  // Whether a frame that came during the wait is the answer to take.
  bool consider(Wait& wait, std::span<const std::uint8_t> frame);
  // The end of a frame whose beginning the purge before the request took.
  void considerTail(Wait& wait, std::span<const std::uint8_t> tail);
  // A frame that is not the answer: to the report path; it held the bus, so
  // the answer may come that much later.
  void keepAside(std::span<const std::uint8_t> frame, Wait* wait);
  // Notes which device a frame shows owing an answer to the program's
  // address, or paying one.
  void noteTraffic(const BusFrame& frame);
  // A frame of `device` to the program's address pays what the device owed;
  // an answer to a request of the program that came late teaches how long
  // to wait for the device.
  void paid(DeviceAddress device, bool lapsed);
  void learnLateness(DeviceAddress device, const OwedAnswers::Paid& paid);
  void listenForOwedAnswers(DeviceAddress device);
  // Before a purge: what waits on the line, read without waiting and noted.
  void takeWaitingFrames();
  // A wall remote's frame, seen only by its end, makes its zone owe an
  // acknowledgement.
  void noteRemotesTail(const TailParties& parties);
  // One read of the line within `waitMs` and the whole frames it brought.
  struct LineRead {
    bool linkError = false;
    bool anything = false;  // bytes came (or a packet that was no frame)
    std::vector<std::vector<std::uint8_t>> frames;
  };
  LineRead readFrames(LineFrames& line, std::uint32_t waitMs);
  void count(TransactResult result);
  void watchShare();

  InterfaceAdapter& adapter_;
  Log& log_;
  Clock& clock_;
  BusBuffer RequestBuffer_{};
  BusBuffer ResponseBuffer_{};
  OwedAnswers owed_;
  AnswerTimes times_;
  BusCounters counters_;
  std::uint64_t noiseLogged_ = 0;
  bool deviceAcknowledged_ = false;
  bool requestLogged_ = false;  // the present attempt's request line is in the log
  bool shareReported_ = false;
  bool trafficLogged_ = true;
};

// A bus on which more than this share of the frames heard during exchanges
// were not their answer is named in the log (once each time it gets there),
// after at least kBusyBusMinFrames frames.
inline constexpr double kBusyBusShare = 0.10;
inline constexpr std::uint64_t kBusyBusMinFrames = 20;

}  // namespace mlink
