#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/link_notice.h"

namespace mlink {

// The ten functions of FTDI's own D2XX library, declared here after its
// documented calling convention: its integers are 32-bit on every platform
// (not the platform's long) and its handle is a pointer. Its header is not
// used, and the library is never shipped: it is loaded at run time where the
// user installed it.
struct D2xxFunctions {
  using Handle = void*;
  using Status = std::uint32_t;

  Status (*open)(int deviceNumber, Handle* handle) = nullptr;
  Status (*close)(Handle) = nullptr;
  Status (*read)(Handle, void* buffer, std::uint32_t wanted, std::uint32_t* got) = nullptr;
  Status (*write)(Handle, void* data, std::uint32_t length, std::uint32_t* written) = nullptr;
  Status (*resetDevice)(Handle) = nullptr;
  Status (*setBaudRate)(Handle, std::uint32_t baud) = nullptr;
  Status (*setDataCharacteristics)(Handle, std::uint8_t dataBits, std::uint8_t stopBits,
                                   std::uint8_t parity) = nullptr;
  Status (*setFlowControl)(Handle, std::uint16_t flow, std::uint8_t xon,
                           std::uint8_t xoff) = nullptr;
  Status (*purge)(Handle, std::uint32_t mask) = nullptr;
  Status (*setTimeouts)(Handle, std::uint32_t readMs, std::uint32_t writeMs) = nullptr;
};

// Where the library is looked for: the file named by the environment variable
// MLINK_D2XX_LIBRARY, else "libftd2xx.so" on the loader's usual search path.
inline constexpr char kD2xxLibraryVariable[] = "MLINK_D2XX_LIBRARY";
inline constexpr char kD2xxLibraryName[] = "libftd2xx.so";
std::string d2xxLibraryPath();

// Loads the library at `path` once per process and finds the ten functions.
// Null with a message that says what to do when it cannot.
const D2xxFunctions* loadD2xxLibrary(const std::string& path, std::string& error);

// One device as the library lists it.
struct D2xxDeviceInfo {
  std::uint32_t id = 0;  // USB vendor id in the high half, product id in the low half
  std::string serial;
  std::string description;
};

// The devices the library at `path` finds, in the order its device numbers
// count them. Empty when the library is not installed or cannot list.
std::vector<D2xxDeviceInfo> listD2xxDevices(const std::string& path);

// FTDI device N through the vendor's library.
class D2xxLink final : public Link, public LinkNoticeSource {
 public:
  D2xxLink(const D2xxFunctions& functions, int deviceIndex);
  ~D2xxLink() override;
  D2xxLink(const D2xxLink&) = delete;
  D2xxLink& operator=(const D2xxLink&) = delete;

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
    return {"FTDI device " + std::to_string(deviceIndex_) + " (vendor library)", {}, false};
  }
  void setNoticeSink(LinkNoticeSink sink) override { notices_.setSink(std::move(sink)); }

 private:
  // Notes a status that means the device is gone.
  FtStatus checked(FtStatus status);
  const D2xxFunctions& f_;
  int deviceIndex_;
  D2xxFunctions::Handle handle_ = nullptr;
  std::string problem_;
  LinkNotices notices_;
  LinkLoss loss_;
};

}  // namespace mlink
