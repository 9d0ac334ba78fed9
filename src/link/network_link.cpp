#include "link/network_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "link/ftdi_status.h"
#include "link/hex_text.h"

namespace mlink {

namespace {

// Commands of the com port control option; the server answers each with the
// same number plus 100.
constexpr std::uint8_t kSignature = 0;
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kFlowControlSuspend = 8;
constexpr std::uint8_t kFlowControlResume = 9;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerAnswerOffset = 100;

constexpr std::uint8_t kParityValue[] = {1, 2, 3, 4, 5};  // none, odd, even, mark, space
constexpr const char* kParityName[] = {"no", "odd", "even", "mark", "space"};
constexpr std::uint8_t kStopOne = 1;
constexpr std::uint8_t kStopTwo = 2;
constexpr std::uint8_t kControlNoFlow = 1;
constexpr std::uint8_t kControlXonXoff = 2;
constexpr std::uint8_t kControlHardware = 3;
constexpr std::uint8_t kControlDsrFlow = 19;
constexpr std::uint8_t kPurgeReceive = 1;
constexpr std::uint8_t kPurgeTransmit = 2;

constexpr char kSignatureText[] = "Morvaline Link";

// A server that disappears without closing the connection (power cut,
// unplugged cable) must turn into an error within seconds, not the kernel's
// hours.
constexpr int kKeepAliveIdleS = 5;
constexpr int kKeepAliveIntervalS = 2;
constexpr int kKeepAliveCount = 3;
constexpr unsigned kUnacknowledgedLimitMs = 10000;

std::string errorText(int err) {
  return std::strerror(err);
}

}  // namespace

NetworkLink::NetworkLink(HostPort server, Protocol protocol)
    : server_(std::move(server)), protocol_(protocol) {}

NetworkLink::~NetworkLink() {
  if (fd_ >= 0) close();
}

FtStatus NetworkLink::open(int /*deviceNumber*/) {
  // A connection the server closed stays dead: only a new one reaches the
  // server if it came back. Until one does, the link stays lost.
  const bool wasLost = lost_;
  if (fd_ >= 0 && lost_) close();
  if (fd_ >= 0) return ft::kOk;
  lost_ = false;  // the new connection's own state
  const FtStatus status = connect();
  if (status != ft::kOk) lost_ = wasLost;
  return status;
}

FtStatus NetworkLink::connect() {
  problem_.clear();
  const FtStatus status = connectTo(problem_);
  if (status != ft::kOk) return status;
  if (protocol_ == Protocol::Rfc2217) negotiate();
  if (!lost_) confirmServing();
  if (lost_) {
    // A server that cannot give us its device says why in plain text (ser2net:
    // "Port already in use", "Device open failure: ...") and hangs up.
    std::string said;
    for (std::uint8_t b : received_) {
      if (b == '\r' || b == '\n') break;
      if (said.size() < 120) appendLogByte(said, b);
    }
    problem_ = "serial server " + server_.text() + " closed the connection" +
               (said.empty() ? ": its port may be in use by another client, or the server cannot "
                               "open its serial device"
                             : ": " + said);
    close();
    return ft::kDeviceNotOpened;
  }
  return ft::kOk;
}

void NetworkLink::confirmServing() {
  // A server accepts the connection before it knows that it can open its
  // device, and hangs up right after when it cannot. With the com port option
  // a query of the baud rate makes the round trip; a server without it gets a
  // moment to hang up.
  if (comPort_.enabled) {
    const std::uint32_t before = replies_[kSetBaudRate].count;
    std::vector<std::uint8_t> out;
    const std::array<std::uint8_t, 5> query = {kSetBaudRate, 0, 0, 0, 0};
    telnet::appendSubnegotiation(telnet::kOptionComPort, query, out);
    std::size_t sent = 0;
    if (!sendAll(out, clock_.nowMs() + kServerAnswerMs, sent)) return;
    const std::int64_t deadline = clock_.nowMs() + kServerAnswerMs;
    while (replies_[kSetBaudRate].count == before) {
      const std::int64_t left = deadline - clock_.nowMs();
      if (left <= 0) {
        serverConfirms_ = false;
        return;
      }
      if (!pump(left)) return;
    }
    return;
  }
  const std::int64_t deadline = clock_.nowMs() + kHangUpGraceMs;
  for (std::int64_t left = kHangUpGraceMs; left > 0; left = deadline - clock_.nowMs()) {
    if (!pump(left)) return;
  }
}

FtStatus NetworkLink::connectTo(std::string& problem) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(server_.port);
  if (const int rc = ::getaddrinfo(server_.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    problem = "cannot find serial server " + server_.host + ": " + ::gai_strerror(rc);
    return ft::kDeviceNotFound;
  }
  const std::int64_t deadline = clock_.nowMs() + kConnectTimeoutMs;
  int lastError = ECONNREFUSED;
  for (addrinfo* ai = found; ai != nullptr && fd_ < 0; ai = ai->ai_next) {
    const int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int err = 0;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      err = errno;
      while (err == EINPROGRESS || err == EINTR) {
        const std::int64_t left = deadline - clock_.nowMs();
        if (left <= 0) {
          err = ETIMEDOUT;
          break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) {
          err = errno;
        } else if (r > 0) {
          socklen_t len = sizeof(err);
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
      }
    }
    if (err != 0) {
      lastError = err;
      ::close(fd);
      continue;
    }
    fd_ = fd;
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) {
    problem = "cannot connect to serial server " + server_.text() + ": " + errorText(lastError);
    return lastError == ETIMEDOUT ? ft::kDeviceNotOpened : ft::kDeviceNotFound;
  }
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));  // a frame must not wait for more
  ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleS, sizeof(kKeepAliveIdleS));
  ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalS, sizeof(kKeepAliveIntervalS));
  ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveCount, sizeof(kKeepAliveCount));
  ::setsockopt(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedLimitMs,
               sizeof(kUnacknowledgedLimitMs));
  return ft::kOk;
}

void NetworkLink::negotiate() {
  // Binary mode both ways, so that every byte value passes (CR included); no
  // go-ahead; and the com port option that carries the line settings.
  std::vector<std::uint8_t> out;
  telnet::appendNegotiation(telnet::kWill, telnet::kOptionBinary, out);
  telnet::appendNegotiation(telnet::kDo, telnet::kOptionBinary, out);
  telnet::appendNegotiation(telnet::kWill, telnet::kOptionSuppressGoAhead, out);
  telnet::appendNegotiation(telnet::kDo, telnet::kOptionSuppressGoAhead, out);
  telnet::appendNegotiation(telnet::kWill, telnet::kOptionComPort, out);
  binaryOut_.asked = binaryIn_.asked = goAheadOut_.asked = goAheadIn_.asked = comPort_.asked = true;
  std::size_t sent = 0;
  if (!sendAll(out, clock_.nowMs() + kServerAnswerMs, sent)) return;
  const std::int64_t deadline = clock_.nowMs() + kServerAnswerMs;
  while ((comPort_.asked || binaryOut_.asked || binaryIn_.asked) && !lost_) {
    const std::int64_t left = deadline - clock_.nowMs();
    if (left <= 0 || !pump(left)) break;
  }
}

FtStatus NetworkLink::close() {
  if (fd_ < 0) return ft::kInvalidHandle;
  if (!lost_) {
    // Wait until the server has let go of its device, so that the next open
    // (ours or another program's) does not find the port still in use.
    ::shutdown(fd_, SHUT_WR);
    const std::int64_t deadline = clock_.nowMs() + kServerAnswerMs;
    std::array<std::uint8_t, 512> sink{};
    for (std::int64_t left = kServerAnswerMs; left > 0; left = deadline - clock_.nowMs()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = ::recv(fd_, sink.data(), sink.size(), MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
  }
  ::close(fd_);
  fd_ = -1;
  lost_ = false;
  suspended_ = false;
  serverConfirms_ = true;
  purgesPending_ = 0;
  received_.clear();
  decoder_ = telnet::Decoder{};
  binaryOut_ = binaryIn_ = goAheadOut_ = goAheadIn_ = comPort_ = OptionState{};
  replies_ = {};
  return ft::kOk;
}

bool NetworkLink::pump(std::int64_t waitMs) {
  if (fd_ < 0 || lost_) return false;
  pollfd p{fd_, POLLIN, 0};
  const int r = ::poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(waitMs, 0, 60000)));
  if (r < 0) {
    if (errno == EINTR) return true;
    lost(errorText(errno));
    return false;
  }
  if (r == 0) return true;
  std::array<std::uint8_t, 4096> chunk{};
  const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
  if (n == 0) {
    lost("closed by the server");
    return false;
  }
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
    lost(errorText(errno));
    return false;
  }
  const std::span<const std::uint8_t> bytes(chunk.data(), static_cast<std::size_t>(n));
  // Delayed acknowledgements would hold a server that sends small pieces
  // without TCP_NODELAY for 40 ms; the option lasts until the next read only.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
  if (purgesPending_ > 0 && clock_.nowMs() - purgeSentMs_ > kServerAnswerMs) {
    purgesPending_ = 0;
    serverConfirms_ = false;
    notices_.once("serial server " + server_.text() +
                  " does not confirm line settings; they are sent unconfirmed");
  }
  auto keep = [this](std::uint8_t b) {
    if (purgesPending_ > 0) return;  // sent before the server emptied its buffer
    if (received_.size() < kMaxBuffered) {
      received_.push_back(b);
    } else {
      notices_.once("serial server " + server_.text() +
                    ": more data came than was read; the excess was lost");
    }
  };
  if (protocol_ == Protocol::RawTcp) {
    for (std::uint8_t b : bytes) keep(b);
  } else {
    decoder_.feed(bytes, keep, [this](const telnet::Command& c) { onCommand(c); });
  }
  return !lost_;
}

void NetworkLink::onCommand(const telnet::Command& command) {
  if (command.verb != 0) {
    onNegotiation(command.verb, command.option);
  } else if (command.option == telnet::kOptionComPort) {
    onComPortAnswer(command.bytes());
  }
}

void NetworkLink::onNegotiation(std::uint8_t verb, std::uint8_t option) {
  OptionState* ours = nullptr;    // options we would do
  OptionState* theirs = nullptr;  // options we let the server do
  if (option == telnet::kOptionBinary) {
    ours = &binaryOut_;
    theirs = &binaryIn_;
  } else if (option == telnet::kOptionSuppressGoAhead) {
    ours = &goAheadOut_;
    theirs = &goAheadIn_;
  } else if (option == telnet::kOptionComPort) {
    ours = &comPort_;
  }
  // Answer only what changes an option's state, so two peers never echo each
  // other's answers back and forth.
  std::vector<std::uint8_t> out;
  switch (verb) {
    case telnet::kDo:
      if (ours == nullptr) {
        telnet::appendNegotiation(telnet::kWont, option, out);
      } else if (!ours->enabled) {
        ours->enabled = true;
        if (!ours->asked) telnet::appendNegotiation(telnet::kWill, option, out);
      }
      if (ours != nullptr) ours->asked = false;
      break;
    case telnet::kDont:
      if (ours != nullptr && (ours->enabled || ours->asked)) {
        if (!ours->asked) telnet::appendNegotiation(telnet::kWont, option, out);
        *ours = OptionState{};
      }
      break;
    case telnet::kWill:
      if (theirs == nullptr) {
        telnet::appendNegotiation(telnet::kDont, option, out);
      } else if (!theirs->enabled) {
        theirs->enabled = true;
        if (!theirs->asked) telnet::appendNegotiation(telnet::kDo, option, out);
      }
      if (theirs != nullptr) theirs->asked = false;
      break;
    case telnet::kWont:
      if (theirs != nullptr && (theirs->enabled || theirs->asked)) {
        if (!theirs->asked) telnet::appendNegotiation(telnet::kDont, option, out);
        *theirs = OptionState{};
      }
      break;
    default:
      break;
  }
  decoder_.setPeerBinary(binaryIn_.enabled);
  std::size_t sent = 0;
  if (!out.empty()) sendAll(out, clock_.nowMs() + kServerAnswerMs, sent);
}

void NetworkLink::onComPortAnswer(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes[0] < kServerAnswerOffset) return;
  const std::size_t command = bytes[0] - kServerAnswerOffset;
  const std::span<const std::uint8_t> value = bytes.subspan(1);
  if (command == kSignature && value.empty()) {
    // The server asks who we are.
    std::vector<std::uint8_t> payload{kSignature};
    payload.insert(payload.end(), kSignatureText, kSignatureText + sizeof(kSignatureText) - 1);
    std::vector<std::uint8_t> out;
    telnet::appendSubnegotiation(telnet::kOptionComPort, payload, out);
    std::size_t sent = 0;
    sendAll(out, clock_.nowMs() + kServerAnswerMs, sent);
    return;
  }
  if (command == kFlowControlSuspend) suspended_ = true;
  if (command == kFlowControlResume) suspended_ = false;
  if (command >= replies_.size()) return;
  // Everything the server sent before it confirmed a receive purge was in
  // its buffer or on the way when the purge was asked for.
  if (command == kPurgeData && !value.empty() && (value[0] & kPurgeReceive) != 0) {
    received_.clear();
    if (purgesPending_ > 0) --purgesPending_;
  }
  Reply& reply = replies_[command];
  reply.length = std::min(value.size(), reply.value.size());
  std::copy_n(value.begin(), reply.length, reply.value.begin());
  ++reply.count;
}

bool NetworkLink::sendAll(std::span<const std::uint8_t> bytes, std::int64_t deadline,
                          std::size_t& sent) {
  sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n =
        ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      lost(errorText(errno));
      return false;
    }
    const std::int64_t left = deadline - clock_.nowMs();
    if (left <= 0) return true;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
      lost(errorText(errno));
      return false;
    }
  }
  return true;
}

void NetworkLink::lost(const std::string& why) {
  if (lost_) return;
  lost_ = true;
  notices_.say("connection to serial server " + server_.text() + " lost: " + why);
}

FtStatus NetworkLink::read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return ft::kInvalidHandle;
  const std::int64_t deadline = clock_.nowMs() + readTimeoutMs_;
  while (true) {
    while (got < wanted && !received_.empty()) {
      buffer[got++] = received_.front();
      received_.pop_front();
    }
    if (got == wanted) return ft::kOk;
    if (lost_) return ft::kIoError;
    const std::int64_t left = std::max<std::int64_t>(0, deadline - clock_.nowMs());
    // Even with no time left, take what has already arrived.
    if (!pump(left)) continue;
    if (left == 0 && received_.empty()) return ft::kOk;
  }
}

FtStatus NetworkLink::write(const std::uint8_t* data, std::size_t length, std::size_t& written) {
  written = 0;
  if (fd_ < 0) return ft::kInvalidHandle;
  // A connection the server closed shows up here, before we write into it.
  if (lost_ || !pump(0)) return ft::kIoError;
  const std::int64_t deadline = clock_.nowMs() + writeTimeoutMs_;
  while (suspended_) {
    const std::int64_t left = deadline - clock_.nowMs();
    if (left <= 0) return ft::kOk;  // held back for the whole write time-out: nothing written
    if (!pump(left)) return ft::kIoError;
  }
  const std::span<const std::uint8_t> bytes(data, length);
  std::size_t sent = 0;
  if (protocol_ == Protocol::RawTcp) {
    if (!sendAll(bytes, deadline, sent)) return ft::kIoError;
    written = sent;
    return ft::kOk;
  }
  const bool binary = binaryOut_.enabled;
  std::vector<std::uint8_t> out;
  telnet::encodeData(bytes, binary, out);
  if (!sendAll(out, deadline, sent)) return ft::kIoError;
  if (sent == out.size()) {
    written = length;
    return ft::kOk;
  }
  // The write time-out ran out part way: count the bytes that went out whole.
  std::size_t onWire = 0;
  std::size_t whole = 0;
  while (whole < length && onWire + telnet::encodedSize(data[whole], binary) <= sent) {
    onWire += telnet::encodedSize(data[whole], binary);
    ++whole;
  }
  if (onWire < sent) {
    // Half of a doubled byte went out; without its other half the server
    // would read the next byte as a command.
    const std::size_t rest = onWire + telnet::encodedSize(data[whole], binary) - sent;
    std::size_t more = 0;
    if (!sendAll(std::span<const std::uint8_t>(out).subspan(sent, rest),
                 clock_.nowMs() + kServerAnswerMs, more)) {
      return ft::kIoError;
    }
    if (more < rest) {
      lost("the server stopped taking data");
      return ft::kIoError;
    }
    ++whole;
  }
  written = whole;
  return ft::kOk;
}

FtStatus NetworkLink::lineControl(std::uint8_t command, std::span<const std::uint8_t> value,
                                  const std::string& what, FtStatus refused, bool awaitAnswer) {
  if (fd_ < 0) return ft::kInvalidHandle;
  if (lost_) return ft::kIoError;
  if (!comPort_.enabled) return notControlled(refused);
  const std::uint32_t before = replies_[command].count;
  std::vector<std::uint8_t> payload{command};
  payload.insert(payload.end(), value.begin(), value.end());
  std::vector<std::uint8_t> out;
  telnet::appendSubnegotiation(telnet::kOptionComPort, payload, out);
  std::size_t sent = 0;
  if (!sendAll(out, clock_.nowMs() + kServerAnswerMs, sent)) return ft::kIoError;
  if (sent < out.size()) {
    lost("the server stopped taking data");
    return ft::kIoError;
  }
  if (!awaitAnswer || !serverConfirms_) return ft::kOk;
  const std::int64_t deadline = clock_.nowMs() + kServerAnswerMs;
  while (replies_[command].count == before) {
    const std::int64_t left = deadline - clock_.nowMs();
    if (left <= 0) {
      // Do not wait on every later setting for answers that never come.
      serverConfirms_ = false;
      notices_.once("serial server " + server_.text() +
                    " does not confirm line settings; they are sent unconfirmed");
      return ft::kOk;
    }
    if (!pump(left)) return ft::kIoError;
  }
  const Reply& reply = replies_[command];
  if (reply.length != value.size() ||
      !std::equal(value.begin(), value.end(), reply.value.begin())) {
    notices_.once("serial server " + server_.text() + " did not take " + what);
    return refused;
  }
  return ft::kOk;
}

FtStatus NetworkLink::notControlled(FtStatus status) {
  if (protocol_ == Protocol::RawTcp) {
    notices_.once("serial server " + server_.text() +
                  " is raw TCP: its line settings (baud rate, data bits, parity, flow control) "
                  "are fixed on the server and cannot be set from here; set them there, or use "
                  "--rfc2217");
  } else {
    notices_.once("serial server " + server_.text() +
                  " refused serial port control (RFC 2217): its line settings stay as set on "
                  "the server");
  }
  return status;
}

FtStatus NetworkLink::resetDevice() {
  if (fd_ < 0) return ft::kInvalidHandle;
  if (lost_) return ft::kIoError;
  // Nothing of the line is ours to reset unless the server lets us set it.
  if (!comPort_.enabled) return ft::kOk;
  // A chip reset brings the line back to 9600 8N1 without flow control.
  const FtStatus statuses[] = {setBaudRate(9600),
                               setDataCharacteristics(8, kStopBits1, kParityNone),
                               setFlowControl(kFlowNone, 0, 0)};
  for (FtStatus s : statuses) {
    if (s != ft::kOk) return s;
  }
  return ft::kOk;
}

FtStatus NetworkLink::setBaudRate(std::uint32_t baud) {
  if (fd_ < 0) return ft::kInvalidHandle;
  if (baud == 0) return ft::kInvalidBaudRate;  // 0 would only ask the server for its rate
  const std::array<std::uint8_t, 4> value = {
      static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
      static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
  return lineControl(kSetBaudRate, value, std::to_string(baud) + " baud", ft::kInvalidBaudRate);
}

FtStatus NetworkLink::setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                             std::uint8_t parity) {
  if (fd_ < 0) return ft::kInvalidHandle;
  if ((dataBits != 7 && dataBits != 8) || (stopBits != 0 && stopBits != 2) ||
      parity >= std::size(kParityValue)) {
    return ft::kInvalidParameter;
  }
  // Each on its own, so that one the server refuses leaves the others set.
  const std::array<std::uint8_t, 1> size = {dataBits};
  const std::array<std::uint8_t, 1> par = {kParityValue[parity]};
  const std::array<std::uint8_t, 1> stop = {stopBits == 2 ? kStopTwo : kStopOne};
  const FtStatus statuses[] = {
      lineControl(kSetDataSize, size, std::to_string(dataBits) + " data bits",
                  ft::kInvalidParameter),
      lineControl(kSetParity, par, std::string(kParityName[parity]) + " parity",
                  ft::kInvalidParameter),
      lineControl(kSetStopSize, stop, stopBits == 2 ? "2 stop bits" : "1 stop bit",
                  ft::kInvalidParameter)};
  for (FtStatus s : statuses) {
    if (s != ft::kOk) return s;
  }
  return ft::kOk;
}

FtStatus NetworkLink::setFlowControl(std::uint16_t flow, std::uint8_t /*xon*/,
                                     std::uint8_t /*xoff*/) {
  if (fd_ < 0) return ft::kInvalidHandle;
  // The option has no way to name the XON and XOFF characters; servers use
  // DC1 and DC3, as FTDI's defaults are.
  std::uint8_t control = 0;
  std::string what;
  switch (flow) {
    case kFlowNone:
      control = kControlNoFlow;
      what = "no flow control";
      break;
    case ft::kFlowRtsCts:
      control = kControlHardware;
      what = "RTS/CTS flow control";
      break;
    case ft::kFlowDtrDsr:
      control = kControlDsrFlow;
      what = "DTR/DSR flow control";
      break;
    case ft::kFlowXonXoff:
      control = kControlXonXoff;
      what = "XON/XOFF flow control";
      break;
    default:
      return ft::kInvalidParameter;
  }
  const std::array<std::uint8_t, 1> value = {control};
  return lineControl(kSetControl, value, what, ft::kInvalidParameter);
}

FtStatus NetworkLink::purge(std::uint32_t mask) {
  if (fd_ < 0) return ft::kInvalidHandle;
  if (lost_) return ft::kIoError;
  if ((mask & kPurgeRx) != 0) {
    // What has reached us already; the server's confirmation below also
    // drops what was still on the way.
    for (int i = 0; i < 64; ++i) {
      received_.clear();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      if (!pump(0)) return ft::kIoError;
    }
    received_.clear();
  }
  // Our own side keeps nothing queued for sending: a write hands everything to
  // the connection before it returns.
  const std::uint8_t value = static_cast<std::uint8_t>(
      ((mask & kPurgeRx) != 0 ? kPurgeReceive : 0) | ((mask & kPurgeTx) != 0 ? kPurgeTransmit : 0));
  if (value == 0 || !comPort_.enabled) return ft::kOk;
  // Not waited for: the server handles the purge before anything we send
  // after it, and what it sends before its confirmation is dropped as it
  // comes in. Two purges precede every request; a round trip each would eat
  // into the answer's 50 ms on a remote server.
  const std::array<std::uint8_t, 1> v = {value};
  const FtStatus s = lineControl(kPurgeData, v, "the purge", ft::kIoError, false);
  if (s == ft::kOk && (value & kPurgeReceive) != 0 && serverConfirms_) {
    ++purgesPending_;
    purgeSentMs_ = clock_.nowMs();
  }
  return s;
}

FtStatus NetworkLink::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  if (fd_ < 0) return ft::kInvalidHandle;
  readTimeoutMs_ = readMs;
  writeTimeoutMs_ = writeMs;
  return ft::kOk;
}

}  // namespace mlink
