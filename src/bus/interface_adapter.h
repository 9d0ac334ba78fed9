#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "bus/frame_port.h"
#include "bus/log.h"
#include "bus/packets.h"
#include "bus/report_queue.h"
#include "link/link.h"

namespace mlink {

class FrameTap;

// Owns the one bus interface of the process: detects which kind is attached
// and makes the frame port that speaks to it.
class InterfaceAdapter {
 public:
  InterfaceAdapter(Link& link, Log& log);

  // One detection attempt. True when the device could be opened, whatever kind
  // was found (an incompatible interface stays open too).
  bool DetectInterface();
  // The same attempt for a link that was lost or closed: a device that is
  // still away is not logged (its loss was, once), so it can be asked again
  // and again while the technician plugs the adapter back in.
  bool DetectAgain();

  bool SendPacket(std::uint8_t command, const std::uint8_t* payload, std::uint16_t length) {
    return sendPacket(link_, command, payload, length);
  }
  PacketResult ReceivePacket(std::uint8_t command, std::uint8_t* destination,
                             std::size_t capacity) {
    return receivePacket(link_, command, destination, capacity);
  }
  // Closes the link; until the next detection the port carries nothing.
  void CloseInterface();

  // The port of the interface that detection found; a port that carries
  // nothing before detection, after a failed one, and for an incompatible
  // interface.
  FramePort& port() { return *port_; }
  InterfaceKind kind() const { return port_->kind(); }
  bool usable() const { return port_->usable(); }
  bool isOpen() const { return open_; }
  Link& link() { return link_; }
  // Frames that transactions heard and did not take, for the sniffer step.
  ReportQueue& reports() { return reports_; }
  // Who sees every whole frame the transactions and the sniffer step meet;
  // none (the default) costs nothing.
  void setFrameTap(FrameTap* tap) { tap_ = tap; }
  FrameTap* frameTap() const { return tap_; }

 private:
  // Detection after the open: identify, choose the port, set the line up.
  void detectOpened();

  Link& link_;
  Log& log_;
  std::unique_ptr<FramePort> port_;
  ReportQueue reports_;
  FrameTap* tap_ = nullptr;
  bool open_ = false;
};

}  // namespace mlink
