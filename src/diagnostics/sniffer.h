#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "bus/log.h"

namespace mlink {

// Takes the frames that devices put on the bus: every tick of the poll cycle
// asks for one, and while the sniffer is switched on each frame is also
// logged as "Sniff: " and its characters.
class Sniffer {
 public:
  // At most one frame per call: first those that transactions heard and did
  // not take (the adapter's report path), then the line. False when no
  // complete frame came within the read time-out; bytes of a frame begun in
  // one call are joined with the rest in the next. A frame taken from the
  // line goes to the bus's bookkeeping as well, as one that an exchange
  // heard would (a wall remote's report makes its zone owe an
  // acknowledgement).
  bool SnifferStep(Bus& bus);

  // The sniffer button: switches the log lines on or off.
  void Button4Click(InterfaceAdapter& adapter);

  bool SnifferEnabled() const { return enabled_; }
  const BusBuffer& CaptureBuffer() const { return capture_; }
  const std::string& SniffLine() const { return line_; }
  std::size_t captureLength() const { return captureLength_; }

 private:
  // The frame in chunk_ becomes the capture (the tap and the bookkeeping
  // have seen it).
  bool takeWholeFrame(Log& log);
  // A frame that the line brought, to the tap and to the bookkeeping.
  void heardOnLine(Bus& bus, std::span<const std::uint8_t> frame);

  bool enabled_ = false;
  BusBuffer capture_{};
  // What the interface last handed over; a whole frame is copied from here.
  std::array<std::uint8_t, 25> chunk_{};
  std::size_t captureLength_ = 0;
  bool captureTapped_ = false;  // the frame tap has seen the capture
  std::string line_ = "Sniff: ";
  std::size_t lineBytes_ = 0;
};

// The caption of the sniffer button for its state.
const char* snifferButtonCaption(bool enabled);

}  // namespace mlink
