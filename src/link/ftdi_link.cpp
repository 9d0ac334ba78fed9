/*
 * Runs an FTDI adapter from user space: libftdi finds, opens and configures the chip, while the
 * data bytes travel in libusb bulk transfers on the same device handle. open() picks the adapter
 * by its place in a sorted list, then puts a pipe on the context and a stream on the pipe, and
 * close() takes them down in reverse. Apart from open() and close(), the operations answer
 * kInvalidHandle without a context and kIoError once the adapter is lost. A stream failure goes to
 * lose(), which leaves the context in place until close() or the next open().
 */
#include "link/ftdi_link.h"

#ifdef MLINK_HAVE_LIBFTDI

#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

namespace mlink {

namespace {

// The chip sends what it has received when its buffer fills or when this
// many milliseconds pass; its default of 16 would eat a third of a 50 ms
// answer time-out.
constexpr unsigned char kLatencyTimerMs = 2;

// `device` carries a libusb reference that nothing here drops by itself: whoever receives the list
// must unref each entry once, and copying an entry adds no reference.
struct UsbDevice {
  libusb_device* device;
  std::uint16_t product;
  std::uint8_t bus;
  std::vector<std::uint8_t> ports;
};

// libftdi searches for one vendor and product pair at a time, so the ids are tried in turn and the
// results merged before sorting.
std::vector<UsbDevice> findFtdiDevices(ftdi_context* ctx) {
  std::vector<UsbDevice> found;
  for (std::uint16_t product : kFtdiProductIds) {
    ftdi_device_list* list = nullptr;
    if (ftdi_usb_find_all(ctx, &list, kFtdiVendorId, product) > 0) {
      for (ftdi_device_list* node = list; node != nullptr; node = node->next) {
        // ftdi_list_free drops the list's own references, so without this extra one the pointer
        // could dangle after the loop.
        UsbDevice d{libusb_ref_device(node->dev), product, libusb_get_bus_number(node->dev), {}};
        std::array<std::uint8_t, 8> ports{};
        // The result is the chain of hub ports that leads to the adapter. On an error n is
        // negative and `ports` stays empty, which sorts first on its bus.
        const int n = libusb_get_port_numbers(node->dev, ports.data(), ports.size());
        if (n > 0) d.ports.assign(ports.begin(), ports.begin() + n);
        found.push_back(std::move(d));
      }
    }
    ftdi_list_free(&list);
  }
  // Ports compare element by element: on one bus {2} comes before {2,1}, and that before {3}. The
  // USB address is left out because it changes with every plugging in, which would renumber the
  // adapters.
  std::sort(found.begin(), found.end(), [](const UsbDevice& a, const UsbDevice& b) {
    return a.bus != b.bus ? a.bus < b.bus : a.ports < b.ports;
  });
  return found;
}

// Bus 1 with address 7 gives /dev/bus/usb/001/007. The path holds only until the adapter is
// plugged in again, as it then gets a new address.
std::string usbNode(libusb_device* device) {
  char node[40] = {};
  std::snprintf(node, sizeof(node), "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                libusb_get_device_address(device));
  return node;
}

// The chip's bulk pipes through libusb on the handle libftdi opened. libftdi
// names the endpoints from the chip's side: it reads from out_ep.
class LibusbPipe final : public FtdiPipe {
 public:
  explicit LibusbPipe(ftdi_context* ctx) : ctx_(ctx) {}

  Result bulkIn(std::uint8_t* data, std::size_t size, int timeoutMs,
                std::size_t& transferred) override {
    return transfer(ctx_->out_ep, data, size, timeoutMs, transferred);
  }
  Result bulkOut(const std::uint8_t* data, std::size_t size, int timeoutMs,
                 std::size_t& transferred) override {
    // libusb takes the buffer as writable for both ways; it only reads it here.
    return transfer(ctx_->in_ep, const_cast<std::uint8_t*>(data), size, timeoutMs, transferred);
  }
  bool clearStall(bool in) override {
    return libusb_clear_halt(ctx_->usb_dev,
                             static_cast<unsigned char>(in ? ctx_->out_ep : ctx_->in_ep)) == 0;
  }
  // This request uses the control endpoint, not the bulk pipes, so it can succeed right after a
  // failed bulk transfer. FtdiStream relies on that to tell a disturbed bus from an adapter that
  // was pulled.
  bool answers() override {
    unsigned short status = 0;
    return ftdi_poll_modem_status(ctx_, &status) == 0;
  }
  std::string lastErrorName() const override { return libusb_error_name(lastError_); }

 private:
  // libusb takes a time-out of 0 as "wait without end"; FtdiStream keeps its values at
  // kMinUsbTimeoutMs or above, so a call from there always returns.
  Result transfer(int endpoint, std::uint8_t* data, std::size_t size, int timeoutMs,
                  std::size_t& transferred) {
    int actual = 0;
    const int rc = libusb_bulk_transfer(ctx_->usb_dev, static_cast<unsigned char>(endpoint), data,
                                        static_cast<int>(std::min<std::size_t>(size, INT_MAX)),
                                        &actual, static_cast<unsigned>(timeoutMs));
    // Counted whatever rc says, because a transfer that times out can still have moved bytes.
    transferred = actual > 0 ? static_cast<std::size_t>(actual) : 0;
    // A success does not clear the stored code, so the name stays that of the latest failure.
    if (rc != 0) lastError_ = rc;
    switch (rc) {
      case 0:
        return Result::Ok;
      case LIBUSB_ERROR_TIMEOUT:
        return Result::TimedOut;
      case LIBUSB_ERROR_PIPE:
        return Result::Stalled;
      case LIBUSB_ERROR_IO:
        return Result::IoError;
      case LIBUSB_ERROR_NO_DEVICE:
        return Result::NoDevice;
      default:
        return Result::Other;
    }
  }

  ftdi_context* ctx_;
  int lastError_ = 0;
};

}  // namespace

// Uses the same search as FtdiLink::open, so an entry's position here is the index that opens it.
// Without a libftdi context the list is empty, just as when no adapter is plugged in.
std::vector<FtdiUsbDevice> listFtdiUsbDevices() {
  std::vector<FtdiUsbDevice> listed;
  ftdi_context* ctx = ftdi_new();
  if (ctx == nullptr) return listed;
  for (const UsbDevice& d : findFtdiDevices(ctx)) {
    FtdiUsbDevice info;
    info.vendor = kFtdiVendorId;
    info.product = d.product;
    info.bus = d.bus;
    info.address = libusb_get_device_address(d.device);
    constexpr int kLength = 128;
    std::array<char, kLength> manufacturer{};
    std::array<char, kLength> description{};
    std::array<char, kLength> serial{};
    // Reading the strings opens the device for a moment; without permission
    // it is listed all the same.
    if (ftdi_usb_get_strings(ctx, d.device, manufacturer.data(), kLength, description.data(),
                             kLength, serial.data(), kLength) == 0) {
      info.manufacturer = manufacturer.data();
      info.description = description.data();
      info.serial = serial.data();
    }
    listed.push_back(std::move(info));
    // The last use of this entry is over; the reference has to go before ftdi_free ends the libusb
    // context it belongs to.
    libusb_unref_device(d.device);
  }
  ftdi_free(ctx);
  return listed;
}

FtdiLink::FtdiLink(int deviceIndex) : deviceIndex_(deviceIndex) {}

FtdiLink::~FtdiLink() {
  if (ctx_ != nullptr) close();
}

// The argument is ignored, since the constructor's index decides. Opening an open link changes
// nothing and keeps its settings. ctx_ is set only once the USB open has succeeded, so a failure
// leaves the link closed, with the reason in problem_.
FtStatus FtdiLink::open(int /*deviceNumber*/) {
  if (ctx_ != nullptr && loss_.gone()) close();  // a vanished chip needs a new open
  if (ctx_ != nullptr) return ft::kOk;
  problem_.clear();
  ftdi_context* ctx = ftdi_new();
  if (ctx == nullptr) {
    problem_ = "libftdi cannot reach the USB devices of this machine (libusb did not start)";
    return ft::kDeviceNotFound;
  }
  std::vector<UsbDevice> devices = findFtdiDevices(ctx);
  // Has to run on every way out, success included: an open handle holds its own reference to the
  // device.
  auto release = [&devices] {
    for (UsbDevice& d : devices) libusb_unref_device(d.device);
  };
  // With two adapters the indexes 0 and 1 are valid; 2 ends here with a message that gives the
  // count.
  if (deviceIndex_ < 0 || static_cast<std::size_t>(deviceIndex_) >= devices.size()) {
    problem_ = devices.empty()
                   ? "libftdi finds no FTDI adapter (USB vendor 0403)"
                   : "libftdi finds " + std::to_string(devices.size()) +
                         " FTDI adapter(s), so there is no device " + std::to_string(deviceIndex_);
    release();
    ftdi_free(ctx);
    return ft::kDeviceNotFound;
  }
  libusb_device* device = devices[static_cast<std::size_t>(deviceIndex_)].device;
  // Take the adapter from the kernel's serial driver while we use it, and
  // give it back at close so that its /dev/ttyUSB node returns.
  ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
  if (ftdi_usb_open_dev(ctx, device) < 0) {
    const std::string node = usbNode(device);
    // Only a node that exists but refuses access leads to the udev advice; a missing or busy one
    // gets libftdi's own error text, which must be read before ftdi_free.
    if (::access(node.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
      problem_ = "no permission to open " + node + " (FTDI adapter " +
                 std::to_string(deviceIndex_) +
                 "): install the udev rule with scripts/install-udev-rule (see README), then "
                 "unplug and plug in the adapter";
    } else {
      problem_ = "libftdi cannot open FTDI adapter " + std::to_string(deviceIndex_) + " (" + node +
                 "): " + ftdi_get_error_string(ctx) + "; another program may be using it";
    }
    release();
    ftdi_free(ctx);
    return ft::kDeviceNotOpened;
  }
  release();
  ctx_ = ctx;
  // From here the order matters: the stream keeps a reference to the pipe, and the setters in
  // applyDefaults() need ctx_ set and the old loss cleared.
  pipe_ = std::make_unique<LibusbPipe>(ctx_);
  stream_ = std::make_unique<FtdiStream>(*pipe_, clock_);
  stream_->start(ctx_->max_packet_size);
  loss_.reset();
  // Until setTimeouts() is called, a read asks the chip once and returns what that brought.
  readTimeoutMs_ = 0;
  writeTimeoutMs_ = 0;
  ftdi_set_latency_timer(ctx_, kLatencyTimerMs);
  applyDefaults();
  return ft::kOk;
}

// All three settings are sent before any result is looked at, so one refusal does not hold back
// the others; the first failure in this order is returned.
FtStatus FtdiLink::applyDefaults() {
  const FtStatus statuses[] = {setBaudRate(9600),
                               setDataCharacteristics(8, kStopBits1, kParityNone),
                               setFlowControl(kFlowNone, 0, 0)};
  for (FtStatus s : statuses) {
    if (s != ft::kOk) return s;
  }
  return ft::kOk;
}

FtStatus FtdiLink::lose(const std::string& why) {
  return loss_.lose(notices_, "FTDI device " + std::to_string(deviceIndex_), why);
}

// The stream uses the pipe and the pipe uses the context, hence this order. loss_ is left as it
// is, so gone() keeps its answer until an open succeeds.
FtStatus FtdiLink::close() {
  if (ctx_ == nullptr) return ft::kInvalidHandle;
  stream_.reset();
  pipe_.reset();
  ftdi_usb_close(ctx_);
  ftdi_free(ctx_);
  ctx_ = nullptr;
  return ft::kOk;
}

// kOk can come with fewer bytes than wanted when the time runs out, and bytes counted in `got` are
// valid even when the link is lost during the call.
FtStatus FtdiLink::read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) {
  got = 0;
  if (ctx_ == nullptr) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  return stream_->read(buffer, wanted, got, readTimeoutMs_) ? ft::kOk : lose(stream_->why());
}

// A time-out gives a short write that still returns kOk, so callers have to compare `written` with
// `length`.
FtStatus FtdiLink::write(const std::uint8_t* data, std::size_t length, std::size_t& written) {
  written = 0;
  if (ctx_ == nullptr) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  return stream_->write(data, length, written, writeTimeoutMs_) ? ft::kOk : lose(stream_->why());
}

FtStatus FtdiLink::resetDevice() {
  if (ctx_ == nullptr) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  if (ftdi_usb_reset(ctx_) < 0) return ft::kIoError;
  // Drops bytes fetched before the reset, so that a later read cannot return them. The time-outs
  // live in this object and survive.
  stream_->start(ctx_->max_packet_size);
  // The chip comes back from a reset at 9600 8N1 without flow control; say
  // so to it, in case the reset did not reach it.
  return applyDefaults();
}

FtStatus FtdiLink::setBaudRate(std::uint32_t baud) {
  if (ctx_ == nullptr) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  if (baud == 0 || baud > INT_MAX) return ft::kInvalidBaudRate;
  const int r = ftdi_set_baudrate(ctx_, static_cast<int>(baud));
  // libftdi answers -1 for a rate the chip cannot come close enough to; other negative values mean
  // that the request itself failed.
  if (r == -1) return ft::kInvalidBaudRate;
  return r < 0 ? ft::kIoError : ft::kOk;
}

FtStatus FtdiLink::setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                          std::uint8_t parity) {
  if (ctx_ == nullptr) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  // The casts below need these limits: libftdi numbers its stop bits 0 to 2 and its parities 0 to
  // 4.
  if ((dataBits != 7 && dataBits != 8) || stopBits > 2 || parity > 4) {
    return ft::kInvalidParameter;
  }
  const auto bits = dataBits == 7 ? BITS_7 : BITS_8;
  const auto stop = static_cast<ftdi_stopbits_type>(stopBits);
  const auto par = static_cast<ftdi_parity_type>(parity);
  return ftdi_set_line_property(ctx_, bits, stop, par) < 0 ? ft::kIoError : ft::kOk;
}

FtStatus FtdiLink::setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) {
  if (ctx_ == nullptr) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  int r = 0;
  // The words are matched whole, so a combination such as 0x0300 is refused. xon and xoff matter
  // only for kFlowXonXoff.
  switch (flow) {
    case kFlowNone:
      r = ftdi_setflowctrl(ctx_, SIO_DISABLE_FLOW_CTRL);
      break;
    case ft::kFlowRtsCts:
      r = ftdi_setflowctrl(ctx_, SIO_RTS_CTS_HS);
      break;
    case ft::kFlowDtrDsr:
      r = ftdi_setflowctrl(ctx_, SIO_DTR_DSR_HS);
      break;
    case ft::kFlowXonXoff:
      r = ftdi_setflowctrl_xonxoff(ctx_, xon, xoff);
      break;
    default:
      return ft::kInvalidParameter;
  }
  return r < 0 ? ft::kIoError : ft::kOk;
}

FtStatus FtdiLink::purge(std::uint32_t mask) {
  if (ctx_ == nullptr) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  // libftdi's tciflush sends the request that empties a real chip's queue
  // towards the host; QEMU's FT232 model reads the same value as the other
  // queue and keeps what came in. So the receive side is also read empty:
  // what the chip had queued or had already sent is dropped on either.
  int r = 0;
  // A failed flush is noted in r and the transmit side still gets its turn; only a lost adapter
  // returns early. A mask with neither bit does nothing and gives kOk.
  if ((mask & kPurgeRx) != 0) {
    r |= ftdi_tciflush(ctx_) < 0 ? 1 : 0;
    if (!stream_->discardInput()) return lose(stream_->why());
  }
  if ((mask & kPurgeTx) != 0) r |= ftdi_tcoflush(ctx_) < 0 ? 1 : 0;
  return r == 0 ? ft::kOk : ft::kIoError;
}

FtStatus FtdiLink::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  if (ctx_ == nullptr) return ft::kInvalidHandle;
  if (loss_.gone()) return ft::kIoError;
  // Nothing is sent to the chip: the values apply from the next read or write.
  readTimeoutMs_ = readMs;
  writeTimeoutMs_ = writeMs;
  return ft::kOk;
}

}  // namespace mlink

#endif  // MLINK_HAVE_LIBFTDI
