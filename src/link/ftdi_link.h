#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/ftdi_stream.h"
#include "link/link.h"
#include "link/link_notice.h"

struct ftdi_context;

namespace mlink {

// The USB ids that --ftdi looks for: FTDI's vendor id with the product ids of
// its usual serial chips (FT232R/FT245R, FT2232, FT4232, FT232H, FT-X).
inline constexpr std::uint16_t kFtdiVendorId = 0x0403;
inline constexpr std::array<std::uint16_t, 5> kFtdiProductIds = {0x6001, 0x6010, 0x6011, 0x6014,
                                                                 0x6015};

#ifdef MLINK_HAVE_LIBFTDI

// What libftdi tells of one adapter it finds.
struct FtdiUsbDevice {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::uint8_t bus = 0;
  std::uint8_t address = 0;
  // The adapter's USB strings; empty where they could not be read (no
  // permission on its USB node).
  std::string manufacturer;
  std::string description;
  std::string serial;
};

// Every adapter with the ids above, in the order of --ftdi=N.
std::vector<FtdiUsbDevice> listFtdiUsbDevices();

// FTDI device N through libftdi1, for adapters that the kernel's serial
// driver does not serve (or should not: libftdi detaches it while the link
// is open and gives the adapter back to it at close). Devices are numbered in
// the order of their USB bus and port, so N stays with a socket.
class FtdiLink final : public Link, public LinkNoticeSource {
 public:
  explicit FtdiLink(int deviceIndex);
  ~FtdiLink() override;
  FtdiLink(const FtdiLink&) = delete;
  FtdiLink& operator=(const FtdiLink&) = delete;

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
  bool gone() const override { return loss_.gone(); }
  LinkPlace place() const override {
    return {"FTDI device " + std::to_string(deviceIndex_), {}, false};
  }
  void setNoticeSink(LinkNoticeSink sink) override { notices_.setSink(std::move(sink)); }

 private:
  FtStatus lose(const std::string& why);
  LinkNotices notices_;
  LinkLoss loss_;
  FtStatus applyDefaults();

  int deviceIndex_;
  ftdi_context* ctx_ = nullptr;
  // The bytes go through libusb on libftdi's device handle: libftdi's own
  // read turns a time-out into an error and loses what it had copied.
  std::unique_ptr<FtdiPipe> pipe_;
  std::unique_ptr<FtdiStream> stream_;
  std::string problem_;
  std::uint32_t readTimeoutMs_ = 0;
  std::uint32_t writeTimeoutMs_ = 0;
  SteadyClock clock_;
};

#endif

}  // namespace mlink
