/*
 * Simulates a serial bus with its devices, loaders and adapter as a discrete-event model in
 * microseconds. Callers hand in the present time in milliseconds; advanceTo then works off host
 * bytes and scheduled events in time order, and what the devices send is queued for hostRead with
 * the time it arrives. Host bytes go straight to the devices on a direct adapter, or through a
 * packet parser or a loader as mode_ says on a packet interface. Complete frames pass
 * deliverHostFrame and deliverFrame to a device, whose answer returns through transmitFromDevice.
 * The send paths share busFreeUs_, the moment the bus falls quiet, which keeps frames from
 * overlapping.
 */
#include "sim/sim_bus.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "bus/interface_adapter.h"
#include "bus/log.h"
#include "link/hex_text.h"

namespace mlink::sim {
namespace {

// Stands for "nothing pending", so that an empty queue loses each comparison of times without a
// case of its own.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// A USB-serial chip holds a few kilobytes for a program that does not read;
// what comes after is lost, as on a real adapter.
constexpr std::size_t kHostBufferLimit = 64 * 1024;
// A device that wants to send waits until the bus has been quiet this many
// byte times, so it never talks into a request or its answer.
constexpr std::int64_t kQuietBytesBeforeReport = 3;
// The program writes a packet in one go; a pause this long ends it.
constexpr std::int64_t kPacketGapUs = 100'000;
// Compared with the last seven raw bytes while a loader has the line, when no packet parser is
// running.
constexpr std::array<std::uint8_t, 7> kIdentifyRequest = {0x7E, 0x0A, 0x02, 0x00, 0x00, 0x00, 0xE7};
constexpr std::array<std::uint8_t, 3> kPassThroughPayload = {0x01, 0x65, 0x32};
constexpr std::array<std::uint8_t, 3> kResetPayload = {0x75, 0x00, 0x00};

std::string text(std::span<const std::uint8_t> bytes) {
  std::string line;
  appendLogBytes(line, bytes);
  return line;
}

std::vector<std::uint8_t> bytesOf(std::string_view s) {
  return {s.begin(), s.end()};
}

// Checks the five fixed characters and leaves the other eight alone. Positions 1 and 2 hold the
// receiver, 4 and 5 the sender, 7 the parameter, 8 the channel, 10 and 11 the value.
bool wellFormed(const std::array<std::uint8_t, 13>& f) {
  return f[0] == '<' && f[3] == '.' && f[6] == ',' && f[9] == '-' && f[12] == '>';
}

}  // namespace

// The clocks start together at startMs, so nothing counts as busy before the bus exists. The
// callbacks set up below capture this, so the object has to stay at its address while they can
// run.
SimBus::SimBus(const Scenario& scenario, bool pace, std::int64_t startMs, LineView view)
    : scenario_(scenario),
      pace_(pace),
      view_(view),
      startUs_(startMs * 1000),
      nowUs_(startMs * 1000),
      hostTxFreeUs_(startMs * 1000),
      busFreeUs_(startMs * 1000),
      passFreeUs_(startMs * 1000) {
  // The kind of settings decides which device is built; the type letter is not consulted here.
  // configOf later finds the entry by that letter, so the two have to agree for delays and
  // refusals to apply.
  for (const DeviceConfig& d : scenario_.devices) {
    if (const auto* z = std::get_if<SourceControllerConfig>(&d.settings)) {
      devices_.push_back(std::make_unique<SourceController>(d.index, *z));
      // The remote takes its controller's index, and the two are told apart by type letter.
      if (z->remote) devices_.push_back(std::make_unique<WallRemote>(d.index, *z->remote));
    } else if (const auto* a = std::get_if<AmplifierConfig>(&d.settings)) {
      devices_.push_back(std::make_unique<Amplifier>(d.index, *a));
    } else if (const auto* s = std::get_if<SequencerConfig>(&d.settings)) {
      devices_.push_back(std::make_unique<PowerSequencer>(d.index, *s));
    }
  }

  const std::int64_t programUs = pace_ ? scenario_.timing.programMs * 1000 : 0;
  const auto note = [this](const std::string& line) { trace(nowUs_, line); };
  if (scenario_.loader) {
    const std::string name = scenario_.loader->device.empty() ? "device" : scenario_.loader->device;
    deviceLoader_ = std::make_unique<DeviceLoader>(
        *scenario_.loader, name, programUs, events_,
        DeviceLoader::Hooks{
            [this](std::int64_t at, std::span<const std::uint8_t> b) { loaderSend(at, b); },
            [this] {
              // Leaves the mode alone if an identify request has already brought the interface
              // back. The parser is reset because a packet begun before the pass-through must not
              // be continued by bytes that come after it.
              if (mode_ == InterfaceMode::PassThrough) {
                mode_ = InterfaceMode::Packets;
                parser_.reset();
              }
            },
            note});
    // Update schedules nothing here: setHostLine on a direct adapter, or the pass-through command
    // on a packet interface, powers the device up later.
    switch (scenario_.loader->powerOn) {
      case LoaderPowerOn::Start:
        deviceLoader_->powerOn(startUs_);
        break;
      case LoaderPowerOn::At:
        events_.schedule(startUs_ + scenario_.loader->powerOnAtMs * 1000,
                         [this] { deviceLoader_->powerOn(nowUs_); });
        break;
      case LoaderPowerOn::Update:
        break;
    }
  }
  interfaceLoader_ = std::make_unique<DeviceLoader>(
      scenario_.interface.loader, "interface", programUs, events_,
      DeviceLoader::Hooks{
          [this](std::int64_t at, std::span<const std::uint8_t> b) { interfaceLoaderSend(at, b); },
          [this] {
            if (mode_ == InterfaceMode::OwnLoader) {
              mode_ = InterfaceMode::Packets;
              parser_.reset();
            }
          },
          note});

  // Seeded once, so the same calls in the same order draw the same numbers. An added or moved draw
  // shifts the outcome of those after it.
  chance_.seed(scenario_.seed);
  reportTurn_.assign(scenario_.reports.size(), 0);
  for (std::size_t i = 0; i < scenario_.reports.size(); ++i) {
    const ReportConfig& r = scenario_.reports[i];
    // A report without frames is left out because nextReportFrame divides by the number of frames.
    if (r.frames.empty() || !r.timed) continue;
    schedulePeriodic(startUs_ + r.atMs * 1000, r.everyMs * 1000, [this, i](std::int64_t at) {
      emitReport(nextReportFrame(i), scenario_.reports[i].answered, at);
    });
  }
  for (const NoiseConfig& n : scenario_.lineFaults.noise) {
    // The callback owns a copy of the noise entry, since it runs long after this loop has ended.
    schedulePeriodic(startUs_ + n.atMs * 1000, n.everyMs * 1000,
                     [this, n](std::int64_t) { injectNoise(n.bytes); });
  }
  // One counter per fault rule, at the same index as the rule.
  answerFaultHits_.assign(scenario_.lineFaults.answers.size(), 0);
  if (scenario_.lineFaults.unplugAtMs) {
    events_.schedule(startUs_ + *scenario_.lineFaults.unplugAtMs * 1000, [this] { unplug(); });
  }
}

void SimBus::schedulePeriodic(std::int64_t atUs, std::int64_t everyUs,
                              std::function<void(std::int64_t)> what) {
  // The next occurrence is set from the planned time, not from the clock, so the period does not
  // drift. Starting at 1000 ms with a period of 500 ms, one advance to 2100 ms runs the
  // occurrences of 1000, 1500 and 2000. A period of 0 runs once.
  events_.schedule(atUs, [this, atUs, everyUs, what] {
    what(atUs);
    if (everyUs > 0) schedulePeriodic(atUs + everyUs, everyUs, what);
  });
}

// The stamp is the time of the action, in seconds since the start, and may lie ahead of the clock:
// an answer is traced when it is worked out, not when it is sent. Lines can therefore appear out
// of time order.
void SimBus::trace(std::int64_t atUs, const std::string& line) {
  if (!trace_) return;
  std::array<char, 32> stamp{};
  const double seconds = static_cast<double>(atUs - startUs_) / 1e6;
  std::snprintf(stamp.data(), stamp.size(), "%10.3f ", seconds);
  trace_(stamp.data() + line);
}

// Zero when not paced, so a frame then takes no bus time and its bytes share one arrival time.
std::int64_t SimBus::busByteUs() const {
  return pace_ ? kBusFraming.byteTimeUs() : 0;
}

bool SimBus::hostHears(const LineSettings& framing) const {
  return view_ == LineView::AlwaysRight || hostLine_.sameFraming(framing);
}

// The first match wins and null means no such device; deliverFrame turns that into silence on the
// bus.
SimDevice* SimBus::find(char type, char index) {
  for (const auto& d : devices_) {
    if (d->type() == type && d->index() == index) return d.get();
  }
  return nullptr;
}

const DeviceConfig* SimBus::configOf(const SimDevice& device) const {
  // A wall remote comes with its source controller's entry.
  const char type = device.type() == 'R' ? 'Z' : device.type();
  for (const DeviceConfig& d : scenario_.devices) {
    if (d.type == type && d.index == device.index()) return &d;
  }
  return nullptr;
}

// Compares the loader's configured device with the address, so a running loader takes that one
// device off the bus and leaves the others answering.
bool SimBus::inLoader(const SimDevice& device) const {
  return deviceLoader_ && deviceLoader_->running() &&
         deviceLoader_->config().device == device.address();
}

// --- time

void SimBus::advanceTo(std::int64_t nowMs) {
  const std::int64_t target = nowMs * 1000;
  // Both queues are looked at afresh in each round, because handling a byte or an event can add
  // new events or unplug the adapter.
  while (!unplugged_) {
    const std::int64_t nextByte = toDevices_.empty() ? kNever : toDevices_.front().atUs;
    const std::int64_t nextEvent = events_.nextTime().value_or(kNever);
    if (std::min(nextByte, nextEvent) > target) break;
    // At equal times the byte goes first, so a request that arrives together with a scheduled
    // event is seen before it.
    if (nextByte <= nextEvent) {
      // Copied and removed before it is handled, since handling it may unplug the adapter and
      // clear this queue.
      const TimedByte b = toDevices_.front();
      toDevices_.pop_front();
      nowUs_ = std::max(nowUs_, b.atUs);
      onHostByte(b.byte, b.atUs);
    } else {
      std::int64_t at = 0;
      auto event = events_.takeDue(target, at);
      if (!event) break;
      nowUs_ = std::max(nowUs_, at);
      (*event)();
    }
  }
  // The clock reaches the target even when nothing was due or the adapter is unplugged, and it
  // does not run backwards if a caller passes an earlier time.
  nowUs_ = std::max(nowUs_, target);
}

std::optional<std::int64_t> SimBus::nextActivityMs() const {
  if (unplugged_) return std::nullopt;
  std::int64_t next = kNever;
  if (!toHost_.empty()) next = std::min(next, toHost_.front().atUs);
  if (!toDevices_.empty()) next = std::min(next, toDevices_.front().atUs);
  if (const auto e = events_.nextTime()) next = std::min(next, *e);
  if (next == kNever) return std::nullopt;
  // A byte that is already due but unread must not yield the present moment, or a caller that
  // sleeps until this time would spin.
  next = std::max(next, nowUs_ + 1);
  // Rounded up to whole milliseconds: something due at 12300 us gives 13, because advancing to 12
  // would stop short of it.
  return (next + 999) / 1000;
}

// --- the host's end

void SimBus::hostWrite(std::span<const std::uint8_t> bytes, std::int64_t nowMs) {
  // What was due before the write happens first, so the new bytes meet the mode and the bus as
  // they are at that moment.
  advanceTo(nowMs);
  if (unplugged_ || bytes.empty()) return;
  // USB carries packets at once; a direct adapter sends at the line's pace.
  // Where the line cannot be seen it is right for whoever listens: the loader
  // while it runs, else the devices.
  std::int64_t byteUs = 0;
  if (pace_ && interfaceType() == InterfaceType::Direct) {
    const bool loaderListens = deviceLoader_ && deviceLoader_->running();
    byteUs = view_ == LineView::Checked ? hostLine_.byteTimeUs()
             : loaderListens            ? kLoaderFraming.byteTimeUs()
                                        : kBusFraming.byteTimeUs();
  }
  trace(nowUs_,
        "host> " + (interfaceType() == InterfaceType::Packet ? hexBytes(bytes) : text(bytes)));
  // Sending resumes where the previous write ended or now, whichever is later. This keeps
  // toDevices_ sorted by time, and advanceTo relies on that when it looks at the front alone.
  hostTxFreeUs_ = std::max(hostTxFreeUs_, nowUs_);
  for (std::uint8_t b : bytes) {
    // A byte arrives when its last bit does. At 1000 us per byte and a line free at 5000, three
    // bytes arrive at 6000, 7000 and 8000.
    hostTxFreeUs_ += byteUs;
    toDevices_.push_back({hostTxFreeUs_, b});
  }
}

// Hands over the bytes that have arrived by now and does not wait, so 0 can mean that more are
// still on their way.
std::size_t SimBus::hostRead(std::uint8_t* buffer, std::size_t wanted, std::int64_t nowMs) {
  advanceTo(nowMs);
  std::size_t got = 0;
  while (got < wanted && !toHost_.empty() && toHost_.front().atUs <= nowUs_) {
    buffer[got++] = toHost_.front().byte;
    toHost_.pop_front();
  }
  return got;
}

// Drops what has arrived by now. Bytes with a later time stay queued and are read afterwards, such
// as the rest of an answer still being sent.
void SimBus::purgeHostReceive(std::int64_t nowMs) {
  advanceTo(nowMs);
  while (!toHost_.empty() && toHost_.front().atUs <= nowUs_) toHost_.pop_front();
}

void SimBus::purgeHostTransmit(std::int64_t nowMs) {
  advanceTo(nowMs);
  // What is left has not left the adapter yet.
  toDevices_.clear();
  // Gives back the line time reserved for the dropped bytes; otherwise the next write would wait
  // for them.
  hostTxFreeUs_ = nowUs_;
}

void SimBus::setHostLine(const LineSettings& line, std::int64_t nowMs) {
  advanceTo(nowMs);
  // Read before the new setting replaces the old one: the change to the loader's framing is what
  // powers the device up, and setting the same framing again must not do so twice.
  const bool wasLoaderFraming = hostLine_.sameFraming(kLoaderFraming);
  hostLine_ = line;
  // The program switches to even parity and asks the technician to power the
  // device up with its encoder held.
  if (interfaceType() == InterfaceType::Direct && deviceLoader_ &&
      deviceLoader_->config().powerOn == LoaderPowerOn::Update && !wasLoaderFraming &&
      hostLine_.sameFraming(kLoaderFraming)) {
    deviceLoader_->powerOn(nowUs_);
  }
}

void SimBus::pushToHost(std::int64_t atUs, std::uint8_t byte) {
  // When the buffer is full the new byte is lost and the older ones stay.
  if (unplugged_ || toHost_.size() >= kHostBufferLimit) return;
  // Bytes are not queued in time order: a late identify reply or noise can be pushed before
  // something that arrives sooner. Equal times go behind those already there, which keeps the
  // bytes of an unpaced frame in sequence.
  const auto later =
      std::upper_bound(toHost_.begin(), toHost_.end(), atUs,
                       [](std::int64_t t, const TimedByte& b) { return t < b.atUs; });
  toHost_.insert(later, {atUs, byte});
}

// --- the far end

void SimBus::onHostByte(std::uint8_t byte, std::int64_t atUs) {
  if (interfaceType() == InterfaceType::Direct) {
    // The program's own bytes occupy the bus too, so no answer starts before the request has
    // ended.
    busFreeUs_ = std::max(busFreeUs_, atUs);
    if (deviceLoader_ && deviceLoader_->running() && hostHears(kLoaderFraming)) {
      deviceLoader_->receive(byte, atUs);
    }
    // A frame sent at another framing is garbage to the devices.
    if (hostHears(kBusFraming)) feedDevices(byte, atUs);
    return;
  }
  if (mode_ == InterfaceMode::Packets) {
    // A packet whose bytes stopped coming is given up, so that a burst of
    // junk cannot hold the interface in the middle of a packet for ever.
    if (atUs - lastPacketByteUs_ > kPacketGapUs) parser_.reset();
    lastPacketByteUs_ = atUs;
    // Yields a packet when this byte completes one, and the packet is acted on at that byte's
    // time.
    if (auto packet = parser_.feed(byte)) onPacket(*packet, atUs);
    return;
  }
  if (mode_ == InterfaceMode::PassThrough) {
    // The interface passes the byte on at the loader's pace.
    const std::int64_t byteUs = pace_ ? kLoaderFraming.byteTimeUs() : 0;
    // Bytes from USB arrive together, but each waits for the one before it. Three bytes at time 0
    // with a byte time of B reach the loader at B, 2B and 3B.
    passFreeUs_ = std::max(passFreeUs_, atUs) + byteUs;
    if (deviceLoader_) deviceLoader_->receive(byte, passFreeUs_);
  } else {
    interfaceLoader_->receive(byte, atUs);
  }
  // Every program starts with the identify request; it brings the interface
  // back to packets whatever a loader was left doing, so that a failed update
  // does not leave the bus unusable until the interface is unplugged.
  std::rotate(identifyWatch_.begin(), identifyWatch_.begin() + 1, identifyWatch_.end());
  identifyWatch_.back() = byte;
  // The loader has been given these bytes as well, since a match is known only at the seventh. The
  // device's own loader is not stopped; loaderSend discards its output once the mode has changed.
  if (identifyWatch_ == kIdentifyRequest) {
    trace(atUs, "interface: identify request, back to packets");
    if (mode_ == InterfaceMode::OwnLoader) interfaceLoader_->stop();
    mode_ = InterfaceMode::Packets;
    parser_.reset();
    // Emptied so that the next match needs seven new bytes.
    identifyWatch_.fill(0);
    answerIdentify(atUs);
  }
}

void SimBus::answerIdentify(std::int64_t atUs) {
  std::vector<std::uint8_t> reply(scenario_.interface.serial.begin(),
                                  scenario_.interface.serial.end());
  reply.push_back(scenario_.interface.mark);
  const InterfaceConfig::LateIdentify& late = scenario_.interface.lateIdentify;
  // Counts requests from both callers, in packets and in raw bytes. With first 2 and count 3,
  // replies 2, 3 and 4 are late.
  ++identifies_;
  if (late.first > 0 && identifies_ >= late.first && identifies_ < late.first + late.count) {
    atUs += late.delayMs * 1000;
  }
  trace(atUs, "interface> identify reply " + hexBytes(reply));
  for (std::uint8_t b : encodePacket(kCmdIdentify, reply)) pushToHost(atUs, b);
}

void SimBus::feedDevices(std::uint8_t byte, std::int64_t atUs) {
  // A '<' starts afresh even in the middle of a frame, so a cut-off frame does not spoil the one
  // behind it. A '>' that comes too early, or thirteen bytes without one at the end, drops what
  // was collected.
  if (byte == '<') {
    inFrame_ = true;
    frameFill_ = 0;
  }
  if (!inFrame_) return;
  if (frameFill_ < frame_.size()) frame_[frameFill_++] = byte;
  if (byte == '>' || frameFill_ == frame_.size()) {
    inFrame_ = false;
    if (frameFill_ == frame_.size() && byte == '>') {
      const auto& after = scenario_.lineFaults.unplugAfterFrames;
      // With a limit of 3, frames one to three are delivered; the fourth pulls the adapter and
      // reaches no device.
      if (after && hostFrames_ >= *after) {
        unplug();
        return;
      }
      ++hostFrames_;
      deliverHostFrame(frame_, atUs);
    }
  }
}

void SimBus::onPacket(const PacketParser::Packet& packet, std::int64_t atUs) {
  const std::span<const std::uint8_t> payload(packet.payload);
  switch (packet.command) {
    case kCmdIdentify:
      answerIdentify(atUs);
      break;
    case kCmdBusFrameOut: {
      trace(atUs, "interface> bus " + text(payload));
      const std::int64_t byteUs = busByteUs();
      // The frame waits until the bus is quiet. The devices are fed in this same call with times
      // that may lie ahead of the clock, so their answers are worked out at once and queued for
      // later.
      std::int64_t t = std::max(atUs, busFreeUs_);
      for (std::uint8_t b : payload) {
        t += byteUs;
        feedDevices(b, t);
      }
      // Delivering the frame may already have moved busFreeUs_ past the answer. Setting it to t
      // alone would let the next frame overlap that answer.
      busFreeUs_ = std::max(busFreeUs_, t);
      break;
    }
    case kCmdLoaderPassThrough:
      if (std::ranges::equal(payload, kPassThroughPayload)) {
        trace(atUs, "interface: passing the line through to the device's loader");
        // Set before the power-up, because loaderSend lets bytes through to the host in this mode
        // alone.
        mode_ = InterfaceMode::PassThrough;
        passFreeUs_ = atUs;
        if (deviceLoader_ && deviceLoader_->config().powerOn == LoaderPowerOn::Update) {
          deviceLoader_->powerOn(atUs);
        }
      } else if (std::ranges::equal(payload, kResetPayload)) {
        trace(atUs, "interface: resetting into its own loader");
        mode_ = InterfaceMode::OwnLoader;
        interfaceLoader_->powerOn(atUs);
      } else {
        trace(atUs, "interface: command 1 with unknown payload " + hexBytes(payload) + " ignored");
      }
      break;
    default:
      trace(atUs, "interface: command " + std::to_string(packet.command) + " ignored");
      break;
  }
}

void SimBus::deliverFrame(const std::array<std::uint8_t, 13>& f, std::int64_t atUs, bool answered) {
  if (!wellFormed(f)) return;
  const auto c = [&f](std::size_t i) { return static_cast<char>(f[i]); };
  const DeviceRequest request{c(4), c(5), c(7), c(8), c(10), c(11)};
  const std::int64_t since = (atUs - startUs_) / 1000;

  // An 'A' in the index position addresses the whole type, and the replies are discarded because
  // several answers at once would collide.
  if (c(2) == 'A') {  // every device of the type; nobody answers
    for (const auto& d : devices_) {
      if (d->type() == c(1) && !inLoader(*d)) d->handle(request, since);
    }
    return;
  }
  SimDevice* device = find(c(1), c(2));
  if (!device || inLoader(*device)) return;
  const DeviceConfig* config = configOf(*device);
  const std::vector<AwayTime>& away = scenario_.lineFaults.away;
  if (std::any_of(away.begin(), away.end(), [&](const AwayTime& a) {
        return a.device == device->address() && a.covers(since);
      })) {
    trace(atUs, device->address() + "  (away: answers nothing)");
    return;
  }
  // A refused request does not reach the device, so its state stays as it was. The type check
  // keeps a wall remote out, as configOf gives it the entry of its controller.
  const bool refused = config && config->type == device->type() &&
                       config->refuses.find(request.parameter) != std::string::npos;
  const DeviceReply reply =
      refused ? DeviceReply::refuse(Refusal::NotSupported) : device->handle(request, since);
  // The request has taken effect by now; this suppresses the answer and nothing else.
  if (!answered) return;

  // Receiver and sender swap places, and the channel is not returned. A request "<A1.Z0,v2-16>"
  // acknowledged with the digits 1 and 6 gives "<Z0.A1,Av-16>".
  std::vector<std::uint8_t> answer = {'<',
                                      f[4],
                                      f[5],
                                      '.',
                                      f[1],
                                      f[2],
                                      ',',
                                      static_cast<std::uint8_t>(reply.ack ? 'A' : 'N'),
                                      f[7],
                                      '-',
                                      static_cast<std::uint8_t>(reply.tens),
                                      static_cast<std::uint8_t>(reply.ones),
                                      '>'};
  const std::optional<std::int64_t> delayMs = config ? config->answerDelayMs : std::nullopt;
  // A delay configured for the device holds even without pacing; the general reaction time counts
  // only when paced.
  std::int64_t delayUs = delayMs.value_or(pace_ ? scenario_.timing.answerDelayMs : 0) * 1000;
  const auto lateFor = [&](const LateAnswers& late) {
    return late.parameters.empty() || late.parameters.find(c(7)) != std::string::npos;
  };
  if (config && config->lateAnswers && config->type == device->type() &&
      lateFor(*config->lateAnswers)) {
    // Counted per device and only for the listed parameters, including answers later lost to a
    // fault. With first 2 and every 3, answers 2, 5 and 8 are late. The late delay replaces the
    // usual one.
    if (config->lateAnswers->hits(++answersSent_[device->address()])) {
      delayUs = config->lateAnswers->delayMs * 1000;
      trace(atUs, device->address() + "  (answers late, after " +
                      std::to_string(config->lateAnswers->delayMs) + " ms)");
    }
  }
  auto sent = applyAnswerFaults(std::move(answer), device->address(), c(7));
  if (!sent) {
    trace(atUs, device->address() + "  (answer lost on the line)");
    return;
  }
  transmitFromDevice(std::move(*sent), atUs + delayUs, device->address());
}

std::optional<std::vector<std::uint8_t>> SimBus::applyAnswerFaults(std::vector<std::uint8_t> answer,
                                                                   const std::string& device,
                                                                   char parameter) {
  const auto& rules = scenario_.lineFaults.answers;
  std::optional<AnswerFault> hit;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const AnswerFault& r = rules[i];
    if (!r.device.empty() && r.device != device) continue;
    if (r.parameter != 0 && r.parameter != parameter) continue;
    // Each matching rule counts the answer, even when an earlier rule has already hit, so the
    // rules keep independent counts. The first hit in list order decides. With first 2 and count
    // 3, a rule covers answers 2, 3 and 4.
    const int n = ++answerFaultHits_[i];
    if (!hit && n >= r.first && (r.count == 0 || n < r.first + r.count)) hit = r;
  }
  if (!hit) return answer;
  switch (hit->kind) {
    case AnswerFaultKind::Drop:
      return std::nullopt;
    // Positions 4 to 11 change, separators included: a '1' becomes '5' and the ',' becomes '('.
    case AnswerFaultKind::Garble:
      // Flipped bits inside the frame; its ends stay, so it still looks like one.
      for (std::size_t i = 4; i + 1 < answer.size(); ++i) answer[i] ^= 0x04;
      return answer;
    case AnswerFaultKind::Cut:
      // Keeping 6 bytes of "<Z0.A1,Av-16>" leaves "<Z0.A1"; a value beyond the length leaves the
      // answer whole.
      answer.resize(std::min(answer.size(), static_cast<std::size_t>(hit->keep)));
      return answer;
  }
  return answer;
}

void SimBus::transmitFromDevice(std::vector<std::uint8_t> bytes, std::int64_t startUs,
                                const std::string& who) {
  const std::int64_t byteUs = busByteUs();
  // Whoever asks to send earlier than the bus is free is moved back, and busFreeUs_ then covers
  // this transmission for the next sender.
  const std::int64_t start = std::max(startUs, busFreeUs_);
  const std::int64_t end = start + static_cast<std::int64_t>(bytes.size()) * byteUs;
  busFreeUs_ = end;
  trace(start, who + "> " + text(bytes));
  if (interfaceType() == InterfaceType::Direct) {
    const bool clear = hostHears(kBusFraming);
    std::int64_t t = start;
    for (std::uint8_t b : bytes) {
      t += byteUs;
      pushToHost(t, clear ? b : misframed(b));
    }
    return;
  }
  // The packet interface forwards what it heard on the bus once it is over;
  // while it passes the line through to a loader it forwards nothing.
  if (mode_ != InterfaceMode::Packets || bytes.empty()) return;
  std::vector<std::uint8_t> payload;
  payload.reserve(bytes.size() + 1);
  // This byte goes ahead of the frame and rises by one with each frame forwarded; the host gets
  // the whole packet at the moment the frame ends.
  payload.push_back(leadingByte_++);
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  for (std::uint8_t b : encodePacket(kCmdBusFrameIn, payload)) pushToHost(end, b);
}

// The frame must have 13 characters, which the callers check. The change belongs to the sender at
// positions 4 and 5, not to the receiver.
void SimBus::applyOwnChange(const std::string& frame) {
  // A controller reports a change made on its own front panel; an amplifier
  // or a sequencer a change of its status.
  const DeviceRequest change{frame[4], frame[5], frame[7], frame[8], frame[10], frame[11]};
  if (frame[4] == 'Z') {
    if (auto* z = dynamic_cast<SourceController*>(find('Z', frame[5]))) {
      // A copy, because the next call may change the status it is compared with.
      const std::string before = z->state().status;
      z->applyOwnChange(change);
      noteStatus('Z', frame[5], before, z->state().status);
    }
    return;
  }
  // For an amplifier or a sequencer, other parameters leave its state untouched; the report still
  // goes out on the bus.
  if (change.parameter != 's' || change.channel != '1') return;
  const std::string code{change.tens, change.ones};
  if (frame[4] == 'A') {
    if (auto* a = amplifier(frame[5])) {
      noteStatus('A', frame[5], a->state().status, code);
      a->state().status = code;
    }
  } else if (frame[4] == 'S') {
    if (auto* s = powerSequencer(frame[5])) {
      noteStatus('S', frame[5], s->state().status, code);
      s->state().status = code;
    }
  }
}

// Records real changes only and keeps the latest 16 per device. Callers pass the old status, so it
// has to be read before it is overwritten.
void SimBus::noteStatus(char type, char index, const std::string& from, const std::string& to) {
  if (from == to) return;
  std::deque<StatusChange>& changes = statusChanges_[{type, index}];
  changes.push_back({sinceStartMs(), from, to});
  constexpr std::size_t kKept = 16;
  if (changes.size() > kKept) changes.pop_front();
}

std::deque<SimBus::StatusChange> SimBus::statusChanges(char type, char index) const {
  const auto it = statusChanges_.find({type, index});
  return it == statusChanges_.end() ? std::deque<StatusChange>{} : it->second;
}

void SimBus::emitReport(const std::string& frame, bool answered, std::int64_t atUs) {
  if (frame.size() != 13) return;
  std::array<std::uint8_t, 13> f{};
  std::copy(frame.begin(), frame.end(), f.begin());
  if (!wellFormed(f)) return;
  // The sender changes before its report goes out, so its state already agrees with the frame when
  // the receiver handles it.
  applyOwnChange(frame);
  const std::int64_t start = std::max(atUs, busFreeUs_ + kQuietBytesBeforeReport * busByteUs());
  transmitFromDevice(bytesOf(frame), start, std::string{frame[4], frame[5]});
  // transmitFromDevice has just set busFreeUs_ to the end of this report, which is when the
  // receiver has it complete.
  deliverFrame(f, busFreeUs_, answered);
}

const std::string& SimBus::nextReportFrame(std::size_t i) {
  const std::vector<std::string>& frames = scenario_.reports[i].frames;
  // Timed reports and those inside exchanges advance the same turn, so together they walk through
  // one list and start over at its end.
  return frames[reportTurn_[i]++ % frames.size()];
}

bool SimBus::chance(double rate) {
  if (rate <= 0) return false;
  constexpr std::uint32_t kSteps = 1'000'000;
  // A rate of 0.25 hits for 250000 of the 1000000 possible remainders, and a rate of 1 hits for
  // each of them. A rate of 0 returns earlier and draws no number.
  return chance_() % kSteps < static_cast<std::uint32_t>(rate * kSteps);
}

void SimBus::deliverHostFrame(const std::array<std::uint8_t, 13>& f, std::int64_t atUs) {
  // Which reports land inside this exchange, and where: right after the
  // request, before the device could answer (the device answers after it),
  // or right after the answer, while the program may still be listening.
  std::vector<std::size_t> beforeAnswer;
  std::vector<std::size_t> afterAnswer;
  const std::string addressed{static_cast<char>(f[1]), static_cast<char>(f[2])};
  for (std::size_t i = 0; i < scenario_.reports.size(); ++i) {
    const ReportConfig& r = scenario_.reports[i];
    if (r.frames.empty() || r.insideRate <= 0) continue;
    if (!r.insideOf.empty() && r.insideOf != addressed) continue;
    if (!chance(r.insideRate)) continue;
    const bool before =
        r.insideAt == InsideAt::Either ? chance(0.5) : r.insideAt == InsideAt::Request;
    (before ? beforeAnswer : afterAnswer).push_back(i);
  }
  // The reports before the answer hold the bus first; the devices they are
  // sent to take them after the program's request.
  std::vector<std::pair<std::array<std::uint8_t, 13>, bool>> toDeliver;
  for (std::size_t i : beforeAnswer) {
    const std::string& frame = nextReportFrame(i);
    if (frame.size() != 13) continue;
    std::array<std::uint8_t, 13> r{};
    std::copy(frame.begin(), frame.end(), r.begin());
    if (!wellFormed(r)) continue;
    applyOwnChange(frame);
    // Sent before the request is delivered, so that busFreeUs_ makes the device's answer wait
    // behind these reports.
    transmitFromDevice(bytesOf(frame), atUs + busByteUs(), std::string{frame[4], frame[5]});
    toDeliver.emplace_back(r, scenario_.reports[i].answered);
  }
  // Remembered now because the answer to the request moves busFreeUs_ on, while the receivers had
  // these reports before it.
  const std::int64_t reportsEndUs = busFreeUs_;
  deliverFrame(f, atUs, true);
  for (const auto& [r, answered] : toDeliver) deliverFrame(r, reportsEndUs, answered);
  // By now busFreeUs_ includes the answer, so emitReport places these after it and the quiet time;
  // if no answer came, they follow what was last on the bus.
  for (std::size_t i : afterAnswer)
    emitReport(nextReportFrame(i), scenario_.reports[i].answered, atUs);
}

// Sends at the bus's present time without advancing it. False means that nothing was sent: wrong
// length, wrong separators or an unplugged adapter.
bool SimBus::injectFrame(std::string_view frame, bool answered) {
  if (frame.size() != 13) return false;
  std::array<std::uint8_t, 13> f{};
  std::copy(frame.begin(), frame.end(), f.begin());
  if (!wellFormed(f) || unplugged_) return false;
  emitReport(std::string(frame), answered, nowUs_);
  return true;
}

void SimBus::injectNoise(std::span<const std::uint8_t> bytes) {
  // Noise goes to the host alone and does not occupy the bus, so on a direct adapter its bytes can
  // fall between those of an answer. On a packet interface they arrive at once and outside a
  // packet.
  const std::int64_t byteUs = interfaceType() == InterfaceType::Direct ? busByteUs() : 0;
  trace(nowUs_, "noise> " + hexBytes(bytes));
  std::int64_t t = nowUs_;
  for (std::uint8_t b : bytes) {
    t += byteUs;
    pushToHost(t, b);
  }
}

void SimBus::injectNoiseAt(std::int64_t atMs, std::vector<std::uint8_t> bytes) {
  // The time is on the callers' clock, not counted from the start as in a scenario, and a moment
  // already past means now.
  events_.schedule(std::max(atMs * 1000, nowUs_),
                   [this, bytes = std::move(bytes)] { injectNoise(bytes); });
}

void SimBus::loaderSend(std::int64_t atUs, std::span<const std::uint8_t> bytes) {
  trace(atUs, deviceLoader_->name() + " loader> " + hexBytes(bytes));
  const std::int64_t byteUs = pace_ ? kLoaderFraming.byteTimeUs() : 0;
  if (interfaceType() == InterfaceType::Direct) {
    // On a direct adapter the loader shares the wire with the devices, so it waits for the bus and
    // occupies it in turn.
    const std::int64_t start = std::max(atUs, busFreeUs_);
    const bool clear = hostHears(kLoaderFraming);
    std::int64_t t = start;
    for (std::uint8_t b : bytes) {
      t += byteUs;
      pushToHost(t, clear ? b : misframed(b));
    }
    busFreeUs_ = t;
    return;
  }
  if (mode_ != InterfaceMode::PassThrough) return;
  std::int64_t t = atUs;
  for (std::uint8_t b : bytes) {
    t += byteUs;
    pushToHost(t, b);
  }
}

void SimBus::interfaceLoaderSend(std::int64_t atUs, std::span<const std::uint8_t> bytes) {
  trace(atUs, "interface loader> " + hexBytes(bytes));
  // Output is traced even when the mode keeps it from the host.
  if (mode_ != InterfaceMode::OwnLoader) return;
  for (std::uint8_t b : bytes) pushToHost(atUs, b);
}

void SimBus::unplug() {
  if (unplugged_) return;
  trace(nowUs_, "adapter unplugged");
  // From here on hostWrite and pushToHost take nothing more and advanceTo only moves the clock.
  // Bytes that had arrived but were not read are lost with the rest.
  unplugged_ = true;
  toHost_.clear();
  toDevices_.clear();
  events_.clear();
}

// --- access for tests

SourceController* SimBus::sourceController(char index) {
  // Null when there is no such device, since the cast passes a null from find on. The bus keeps
  // ownership of the device.
  return dynamic_cast<SourceController*>(find('Z', index));
}
WallRemote* SimBus::wallRemote(char index) {
  return dynamic_cast<WallRemote*>(find('R', index));
}
Amplifier* SimBus::amplifier(char index) {
  return dynamic_cast<Amplifier*>(find('A', index));
}
PowerSequencer* SimBus::powerSequencer(char index) {
  return dynamic_cast<PowerSequencer*>(find('S', index));
}

}  // namespace mlink::sim
