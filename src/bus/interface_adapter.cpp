#include "bus/interface_adapter.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace mlink {
namespace {

// A line that delivers bytes without ever forming the wanted header (a device
// stuck sending noise) would keep the hunt going for ever and freeze the
// caller. Legitimate traffic skips at most one foreign packet of 4 + 512 + 1
// bytes between two wanted ones, so this bound never cuts a real packet.
constexpr std::size_t kMaxHuntBytes = 4096;

void appendHexByte(std::string& line, std::uint8_t b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  line.push_back(kHex[b >> 4]);
  line.push_back(kHex[b & 0x0F]);
}

}  // namespace

bool InterfaceAdapter::readByte(std::uint8_t& byte) {
  std::size_t got = 0;
  link_.read(&byte, 1, got);
  return got == 1;
}

bool InterfaceAdapter::DetectInterface() {
  if (link_.open(0) != ft::kOk) {
    log_.append("no Interface found");
    if (std::string problem = link_.openProblem(); !problem.empty()) log_.append(problem);
    return false;
  }
  open_ = true;
  link_.resetDevice();
  link_.purge(kPurgeRx);
  link_.purge(kPurgeTx);
  link_.setTimeouts(kNormalReadTimeoutMs, kPacketWriteTimeoutMs);

  const std::array<std::uint8_t, 2> identify = {0x00, 0x00};
  SendPacket(kCmdIdentify, identify.data(), identify.size());

  std::array<std::uint8_t, 6> reply{};
  if (ReceivePacket(kCmdIdentify, reply.data(), reply.size()) != PacketResult::Nothing) {
    if (reply[5] == 'A') {
      kind_ = InterfaceKind::PacketInterface;
      log_.append("TESSAPORT QX-4 initialized");
    } else {
      kind_ = InterfaceKind::NoInterface;
      log_.append("detected interface is not compatible - sorry...");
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
    return true;
  }

  link_.setBaudRate(kBusBaudRate);
  link_.setDataCharacteristics(8, kStopBits1, kParityNone);
  link_.setFlowControl(kFlowNone, 0, 0);
  link_.setTimeouts(kNormalReadTimeoutMs, kSerialWriteTimeoutMs);
  kind_ = InterfaceKind::SerialAdapter;
  log_.append("Open Pelloway interface initialized");
  return true;
}

bool InterfaceAdapter::SendPacket(std::uint8_t command, const std::uint8_t* payload,
                                  std::uint16_t length) {
  const std::array<std::uint8_t, 4> header = {kPacketStart, command,
                                              static_cast<std::uint8_t>(length & 0xFF),
                                              static_cast<std::uint8_t>(length >> 8)};
  std::size_t written = 0;
  link_.write(header.data(), header.size(), written);
  if (written != header.size()) return false;
  written = 0;
  link_.write(payload, length, written);
  if (written != length) return false;
  const std::uint8_t end = kPacketEnd;
  written = 0;
  const FtStatus status = link_.write(&end, 1, written);
  return written == 1 && status == ft::kOk;
}

PacketResult InterfaceAdapter::ReceivePacket(std::uint8_t command, std::uint8_t* destination,
                                             std::size_t capacity) {
  // Hunt for 0x7E followed by the command; a second 0x7E starts a new candidate.
  std::uint8_t byte = 0;
  std::size_t hunted = 0;
  bool haveStart = false;
  for (;;) {
    if (++hunted > kMaxHuntBytes || !readByte(byte)) return PacketResult::Nothing;
    if (!haveStart) {
      haveStart = byte == kPacketStart;
      continue;
    }
    if (byte == command) break;
    haveStart = byte == kPacketStart;
  }

  std::uint8_t low = 0;
  std::uint8_t high = 0;
  if (!readByte(low) || !readByte(high)) return PacketResult::Nothing;
  std::size_t length = static_cast<std::size_t>(high) * 256 + low;
  if (length > kMaxPacketPayload) return PacketResult::TooLong;

  if (command == kCmdBusFrameIn) {
    // The length counts a leading byte; a packet that declares none is
    // malformed and is rejected before any payload is read.
    if (length == 0) return PacketResult::Nothing;
    std::uint8_t leading = 0;
    if (!readByte(leading)) return PacketResult::Nothing;
    --length;
  }

  std::array<std::uint8_t, kMaxPacketPayload> payload{};
  std::size_t got = 0;
  if (length > 0) link_.read(payload.data(), length, got);
  if (got < length) return PacketResult::Nothing;

  std::uint8_t end = 0;
  if (!readByte(end) || end != kPacketEnd) return PacketResult::Nothing;

  std::copy_n(payload.begin(), std::min(length, capacity), destination);
  return PacketResult::Received;
}

void InterfaceAdapter::CloseInterface() {
  link_.close();
  open_ = false;
}

}  // namespace mlink
