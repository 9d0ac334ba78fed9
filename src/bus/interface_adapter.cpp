/*
 * Finds out which kind of interface is on the link and installs the matching port. Detection opens
 * the device, sends an identify packet and judges the reply: 'A' in its last byte selects the
 * packet port, another value the port that carries nothing, and silence the plain serial port.
 * Both detection calls share these steps and differ in how they treat a failed open. Closing puts
 * the empty port back and drops kept reports.
 */
#include "bus/interface_adapter.h"

#include <array>
#include <string>

#include "bus/packet_interface_port.h"
#include "bus/serial_adapter_port.h"
#include "link/hex_text.h"

namespace mlink {

InterfaceAdapter::InterfaceAdapter(Link& link, Log& log)
    : link_(link), log_(log), port_(makeNoInterfacePort()) {}

bool InterfaceAdapter::DetectInterface() {
  if (link_.open(0) != ft::kOk) {
    log_.appendAs(kLineError, "no Interface found");
    if (std::string problem = link_.openProblem(); !problem.empty()) {
      log_.appendAs(kLineError, problem);
    }
    return false;
  }
  detectOpened();
  return true;
}

bool InterfaceAdapter::DetectAgain() {
  port_ = makeNoInterfacePort();
  if (link_.open(0) != ft::kOk) return false;
  detectOpened();
  return true;
}

// Each outcome replaces port_ and destroys the previous port, so a reference taken from port()
// must not outlive a detection.
void InterfaceAdapter::detectOpened() {
  open_ = true;
  // What an earlier line said belongs to another bus, or to a line now reset.
  reports_.clear();
  link_.resetDevice();
  link_.purge(kPurgeRx);
  link_.purge(kPurgeTx);
  link_.setTimeouts(kNormalReadTimeoutMs, kPacketWriteTimeoutMs);

  const std::array<std::uint8_t, 2> identify = {0x00, 0x00};
  SendPacket(kCmdIdentify, identify.data(), identify.size());

  std::array<std::uint8_t, 6> reply{};
  // A TooLong reply also counts as an answer: it copies nothing, reply[5] stays 0, and the
  // interface is reported as incompatible.
  if (ReceivePacket(kCmdIdentify, reply.data(), reply.size()) != PacketResult::Nothing) {
    if (reply[5] == 'A') {
      port_ = std::make_unique<PacketInterfacePort>(link_);
      log_.append("TESSAPORT QX-4 initialized");
    } else {
      port_ = makeNoInterfacePort();
      log_.appendAs(kLineError, "detected interface is not compatible - sorry...");
    }
    std::string sn = "   SN: ";
    appendHexByte(sn, reply[5]);
    sn += ' ';
    appendHexByte(sn, reply[4]);
    sn += " - ";
    for (int i = 3; i >= 0; --i) {
      appendHexByte(sn, reply[static_cast<std::size_t>(i)]);
      if (i > 0) sn += ' ';
    }
    log_.append(std::move(sn));
    return;
  }

  link_.setBaudRate(kBusBaudRate);
  link_.setDataCharacteristics(8, kStopBits1, kParityNone);
  link_.setFlowControl(kFlowNone, 0, 0);
  link_.setTimeouts(kNormalReadTimeoutMs, kSerialWriteTimeoutMs);
  port_ = std::make_unique<SerialAdapterPort>(link_);
  log_.append("Open Pelloway interface initialized");
}

void InterfaceAdapter::CloseInterface() {
  link_.close();
  open_ = false;
  port_ = makeNoInterfacePort();
  reports_.clear();
}

}  // namespace mlink
