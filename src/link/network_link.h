#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "link/clock.h"
#include "link/host_port.h"
#include "link/link.h"
#include "link/link_notice.h"
#include "link/telnet_codec.h"

namespace mlink {

// A bus interface behind a serial server on the network (ser2net and alike),
// over TCP: either raw, where the server keeps the line settings it was given,
// or as a telnet client of the com port control option (RFC 2217), where baud
// rate, data bits, parity, stop bits, flow control and purges go to the server.
class NetworkLink final : public Link, public LinkNoticeSource {
 public:
  enum class Protocol { RawTcp, Rfc2217 };

  // Bounds for the server's side of things, which the link's read and write
  // time-outs do not cover: reaching it, and its answer to a control command.
  static constexpr int kConnectTimeoutMs = 3000;
  static constexpr int kServerAnswerMs = 1000;
  // How long a raw TCP server gets to hang up after it accepted us, which is
  // how it says that it cannot open its device.
  static constexpr int kHangUpGraceMs = 200;

  NetworkLink(HostPort server, Protocol protocol);
  ~NetworkLink() override;
  NetworkLink(const NetworkLink&) = delete;
  NetworkLink& operator=(const NetworkLink&) = delete;

  FtStatus open(int deviceNumber) override;
  FtStatus close() override;
  FtStatus read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) override;
  FtStatus write(const std::uint8_t* data, std::size_t length, std::size_t& written) override;
  FtStatus resetDevice() override;
  FtStatus setBaudRate(std::uint32_t baud) override;
  FtStatus setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                  std::uint8_t parity) override;
  FtStatus setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override;
  FtStatus purge(std::uint32_t mask) override;
  FtStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override;
  std::string openProblem() const override { return problem_; }
  void setNoticeSink(LinkNoticeSink sink) override { notices_.setSink(std::move(sink)); }
  bool gone() const override { return lost_; }
  // Named as its notices name it, so "lost" and "back" speak of the same thing.
  LinkPlace place() const override { return {"serial server " + server_.text(), {}, true}; }

  // Whether the server took on the com port control option (false for raw TCP).
  bool controlsLine() const { return comPort_.enabled; }

 private:
  struct OptionState {
    bool enabled = false;
    bool asked = false;  // we asked for it and wait for the answer
  };
  struct Reply {
    std::uint32_t count = 0;
    std::array<std::uint8_t, 4> value{};
    std::size_t length = 0;
  };
  static constexpr std::size_t kCommandCount = 13;
  // A server that floods the link while nobody reads loses the excess, as a
  // USB adapter's receive buffer would overflow.
  static constexpr std::size_t kMaxBuffered = 64 * 1024;

  // Connects and negotiates; a server that hangs up at once is a failed open.
  FtStatus connect();
  FtStatus connectTo(std::string& problem);
  void negotiate();
  void confirmServing();
  // Takes what the server sent, waiting up to waitMs for something to come.
  // False once the connection is gone.
  bool pump(std::int64_t waitMs);
  void onCommand(const telnet::Command& command);
  void onNegotiation(std::uint8_t verb, std::uint8_t option);
  void onComPortAnswer(std::span<const std::uint8_t> bytes);
  bool sendAll(std::span<const std::uint8_t> bytes, std::int64_t deadline, std::size_t& sent);
  void lost(const std::string& why);
  FtStatus lineControl(std::uint8_t command, std::span<const std::uint8_t> value,
                       const std::string& what, FtStatus refused, bool awaitAnswer = true);
  // Says once that the line cannot be set from here; returns `status`.
  FtStatus notControlled(FtStatus status);

  HostPort server_;
  Protocol protocol_;
  SteadyClock clock_;
  LinkNotices notices_;
  std::string problem_;
  int fd_ = -1;
  bool lost_ = false;
  bool suspended_ = false;      // the server asked us to hold our data back
  bool serverConfirms_ = true;  // false after a control command went unanswered
  int purgesPending_ = 0;       // receive purges sent and not yet confirmed
  std::int64_t purgeSentMs_ = 0;
  std::uint32_t readTimeoutMs_ = 0;
  std::uint32_t writeTimeoutMs_ = 0;
  std::deque<std::uint8_t> received_;
  telnet::Decoder decoder_;
  OptionState binaryOut_;  // we send in binary mode
  OptionState binaryIn_;   // the server sends in binary mode
  OptionState goAheadOut_;
  OptionState goAheadIn_;
  OptionState comPort_;
  std::array<Reply, kCommandCount> replies_{};
};

}  // namespace mlink
