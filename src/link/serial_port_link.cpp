#include "link/serial_port_link.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mlink {

namespace {

// Returns 0 for a rate outside the list. That is also the value of B0, which hangs up the line, so
// a caller must test for it before applying the speed.
speed_t speedFor(std::uint32_t baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      return 0;
  }
}

// Clamped at 0 because poll() takes a negative time-out as "wait forever".
std::int64_t remainingMs(std::int64_t deadline, SteadyClock& clock) {
  return std::max<std::int64_t>(0, deadline - clock.nowMs());
}

}  // namespace

SerialPortLink::SerialPortLink(std::string path, PortRoots roots)
    : path_(std::move(path)), roots_(std::move(roots)) {}

SerialPortLink::~SerialPortLink() {
  close();
}

FtStatus SerialPortLink::open(int /*deviceNumber*/) {
  problem_.clear();
  // A device node that hung up stays dead: only a new open reaches the
  // adapter if it came back.
  if (fd_ >= 0 && loss_.gone()) close();
  if (fd_ >= 0) return ft::kOk;
  openedPath_ = nodeToOpen();
  if (openedPath_.empty()) return ft::kDeviceNotFound;

  const int fd = ::open(openedPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM) {
      problem_ = "no permission to open " + openedPath_ +
                 ": add your user to the 'dialout' group or install the udev rule "
                 "(see README), then log in again";
    } else if (err != ENOENT) {
      problem_ = "cannot open " + openedPath_ + ": " + std::strerror(err);
    }
    return err == ENOENT ? ft::kDeviceNotFound : ft::kDeviceNotOpened;
  }
  // TIOCEXCL does not keep root out; an advisory lock stops a second copy of
  // this program (or any tool that locks) from sharing the bus.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    problem_ = openedPath_ + " is in use by another program";
    ::close(fd);
    return ft::kDeviceNotOpened;
  }
  if (!::isatty(fd)) {
    problem_ = openedPath_ + " is not a serial device";
    ::close(fd);
    return ft::kDeviceNotOpened;
  }
  fd_ = fd;
  loss_.reset();
  readTimeoutMs_ = 0;
  writeTimeoutMs_ = 0;

  // At 9600 baud an exchange leaves little of a 50 ms read time-out; the FTDI
  // driver would otherwise hold received bytes for up to 16 ms. Drivers that
  // do not know the flag refuse it, which changes nothing.
  serial_struct serial{};
  if (::ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd_, TIOCSSERIAL, &serial);
  }
  applyRawDefaults();
  if (std::string serial = serialOfTty(roots_, openedPath_); !serial.empty()) {
    serial_ = std::move(serial);
    hadSerial_ = true;
  }
  return ft::kOk;
}

std::string SerialPortLink::nodeToOpen() const {
  if (std::string node = findTtyBySerial(roots_, serial_); !node.empty()) return node;
  std::string node = path_.empty() ? findFirstFtdiTty(roots_) : path_;
  // The kernel gives a pulled adapter's node to the next one plugged in: a
  // link that lost its adapter waits for it rather than take another.
  if (hadSerial_) {
    const std::string there = serialOfTty(roots_, node);
    if (!there.empty() && there != serial_) return {};
  }
  return node;
}

FtStatus SerialPortLink::applyRawDefaults() {
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return ft::kIoError;
  ::cfmakeraw(&tio);
  // CLOCAL makes the driver ignore the modem control lines, so a missing carrier does not matter;
  // CREAD turns the receiver on.
  tio.c_cflag |= CLOCAL | CREAD;
  // CSIZE is a field of several bits, so it has to be cleared before CS8 is set.
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB | PARODD | CSIZE);
  tio.c_cflag |= CS8;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  // With VMIN 1 a non-blocking read of an empty queue fails with EAGAIN, so a
  // read of 0 bytes can only mean a hung-up line (the adapter was pulled).
  tio.c_cc[VMIN] = 1;
  // No timer in the driver: waiting is left to poll() and the deadline in read().
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  return ::tcsetattr(fd_, TCSANOW, &tio) == 0 ? ft::kOk : ft::kIoError;
}

FtStatus SerialPortLink::close() {
  // A lost link still holds its descriptor and lock, so closing it works as usual; a second close
  // reports an invalid handle.
  if (fd_ < 0) return ft::kInvalidHandle;
  ::close(fd_);  // releases the lock too
  fd_ = -1;
  return ft::kOk;
}

// Running out of time is not an error: the result is kOk with got below wanted. If 13 bytes are
// wanted and 5 come within the time-out, got is 5, so callers must check the count.
FtStatus SerialPortLink::read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  // One deadline covers the whole call and does not restart with each byte, so a slow trickle
  // cannot stretch the read.
  const std::int64_t deadline = clock_.nowMs() + readTimeoutMs_;
  while (got < wanted) {
    const ssize_t n = ::read(fd_, buffer + got, wanted - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return lose("the line hung up");  // the adapter was pulled
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return loseWithErrno();

    const std::int64_t left = remainingMs(deadline, clock_);
    if (left == 0) break;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    // An interrupted poll goes round the loop again, where the time left is computed anew.
    if (r < 0 && errno != EINTR) return loseWithErrno();
    // While POLLIN is set, a hang-up is not reported yet, so bytes that arrived before it are
    // still read.
    if (r > 0 && (p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      return lose("the line hung up");
    }
  }
  return ft::kOk;
}

// Success means the driver took the bytes, not that they have left the wire. As in read(), a
// time-out gives kOk with a short count in written.
FtStatus SerialPortLink::write(const std::uint8_t* data, std::size_t length, std::size_t& written) {
  written = 0;
  if (fd_ < 0) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  const std::int64_t deadline = clock_.nowMs() + writeTimeoutMs_;
  while (written < length) {
    const ssize_t n = ::write(fd_, data + written, length - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return loseWithErrno();
    const std::int64_t left = remainingMs(deadline, clock_);
    if (left == 0) break;
    pollfd p{fd_, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return loseWithErrno();
    // Here a hang-up counts even if POLLOUT is set too, because nothing sent now could arrive.
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return lose("the line hung up");
  }
  return ft::kOk;
}

// Only the line settings go back to their defaults; the time-outs stay.
FtStatus SerialPortLink::resetDevice() {
  if (fd_ < 0) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  // A chip reset brings the line back to 9600 8N1 without flow control.
  return applyRawDefaults();
}

FtStatus SerialPortLink::setBaudRate(std::uint32_t baud) {
  if (fd_ < 0) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  const speed_t speed = speedFor(baud);
  if (speed == 0) return ft::kInvalidBaudRate;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return ft::kIoError;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return ft::kIoError;
  return ft::kOk;
}

// Takes 7 or 8 data bits, 0 for one stop bit or 2 for two, and no, odd (1) or even parity. For 7,
// 0 and kParityEven the flags become CS7 and PARENB, without CSTOPB and PARODD.
FtStatus SerialPortLink::setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                                std::uint8_t parity) {
  if (fd_ < 0) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  tcflag_t size = 0;
  switch (dataBits) {
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return ft::kInvalidParameter;
  }
  if (stopBits != 0 && stopBits != 2) return ft::kInvalidParameter;
  if (parity != kParityNone && parity != 1 && parity != kParityEven) return ft::kInvalidParameter;

  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return ft::kIoError;
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
  tio.c_cflag |= size;
  if (stopBits == 2) tio.c_cflag |= CSTOPB;
  if (parity != kParityNone) tio.c_cflag |= PARENB;
  if (parity == 1) tio.c_cflag |= PARODD;
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return ft::kInvalidParameter;
  // tcsetattr succeeds when any part was taken; check that parity really was.
  termios now{};
  if (::tcgetattr(fd_, &now) != 0) return ft::kIoError;
  const tcflag_t mask = CSIZE | CSTOPB | PARENB | PARODD;
  return (now.c_cflag & mask) == (tio.c_cflag & mask) ? ft::kOk : ft::kInvalidParameter;
}

FtStatus SerialPortLink::setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) {
  if (fd_ < 0) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return ft::kIoError;
  // Both kinds are cleared first, so changing from one to the other never leaves both on. Any
  // value other than the two below means no flow control, and xon and xoff are then ignored.
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  constexpr std::uint16_t kRtsCts = 0x0100;
  constexpr std::uint16_t kXonXoff = 0x0400;
  if (flow == kRtsCts) tio.c_cflag |= CRTSCTS;
  if (flow == kXonXoff) {
    tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VSTART] = xon;
    tio.c_cc[VSTOP] = xoff;
  }
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return ft::kIoError;
  return ft::kOk;
}

FtStatus SerialPortLink::purge(std::uint32_t mask) {
  if (fd_ < 0) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  // The results are combined so that a failed receive flush does not skip the transmit flush. A
  // mask with neither bit does nothing and succeeds.
  int rc = 0;
  if ((mask & kPurgeRx) != 0) rc |= ::tcflush(fd_, TCIFLUSH);
  if ((mask & kPurgeTx) != 0) rc |= ::tcflush(fd_, TCOFLUSH);
  return rc == 0 ? ft::kOk : ft::kIoError;
}

// Needs an open link, and open() sets both values to 0, so this has to follow each new open.
FtStatus SerialPortLink::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  if (fd_ < 0) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  readTimeoutMs_ = readMs;
  writeTimeoutMs_ = writeMs;
  return ft::kOk;
}

}  // namespace mlink
