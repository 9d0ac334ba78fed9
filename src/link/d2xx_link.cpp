#include "link/d2xx_link.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

namespace mlink {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MLINK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MLINK_SANITIZED 1
#endif
#endif

// The vendor's library carries its own libusb. With RTLD_DEEPBIND its calls
// reach that copy and not the system's libusb, which libftdi has already
// loaded into the process and which may be another version. The sanitizer
// runtime cannot work with RTLD_DEEPBIND (it aborts), so sanitizer builds
// load it plainly.
#ifdef MLINK_SANITIZED
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

constexpr FtStatus kInvalidParameter = ft::kInvalidParameter;

template <typename F>
bool find(void* library, const char* name, F& function, std::string& missing) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

}  // namespace

std::string d2xxLibraryPath() {
  const char* named = std::getenv(kD2xxLibraryVariable);
  return named != nullptr && *named != '\0' ? std::string(named) : std::string(kD2xxLibraryName);
}

const D2xxFunctions* loadD2xxLibrary(const std::string& path, std::string& error) {
  // Loaded once and never unloaded: the library runs threads of its own that
  // must not lose their code under them.
  static std::mutex mutex;
  static std::map<std::string, D2xxFunctions> loaded;
  std::lock_guard lock(mutex);
  if (const auto it = loaded.find(path); it != loaded.end()) return &it->second;

  void* library = ::dlopen(path.c_str(), kLoadFlags);
  if (library == nullptr) {
    const char* why = ::dlerror();
    error = "--d2xx: cannot load FTDI's D2XX library " + path + " (" +
            (why != nullptr ? why : "unknown reason") +
            "): install FTDI's D2XX driver for Linux, or name the library file with " +
            kD2xxLibraryVariable + "=/path/to/libftd2xx.so";
    return nullptr;
  }
  D2xxFunctions f;
  std::string missing;
  find(library, "FT_Open", f.open, missing);
  find(library, "FT_Close", f.close, missing);
  find(library, "FT_Read", f.read, missing);
  find(library, "FT_Write", f.write, missing);
  find(library, "FT_ResetDevice", f.resetDevice, missing);
  find(library, "FT_SetBaudRate", f.setBaudRate, missing);
  find(library, "FT_SetDataCharacteristics", f.setDataCharacteristics, missing);
  find(library, "FT_SetFlowControl", f.setFlowControl, missing);
  find(library, "FT_Purge", f.purge, missing);
  find(library, "FT_SetTimeouts", f.setTimeouts, missing);
  if (!missing.empty()) {
    error = "--d2xx: " + path + " has no " + missing + ": it is not FTDI's D2XX library";
    ::dlclose(library);
    return nullptr;
  }
  return &loaded.emplace(path, f).first->second;
}

std::vector<D2xxDeviceInfo> listD2xxDevices(const std::string& path) {
  std::vector<D2xxDeviceInfo> devices;
  // Kept loaded, as the loader keeps it: the library's threads outlive a call.
  void* library = ::dlopen(path.c_str(), kLoadFlags);
  if (library == nullptr) return devices;
  using CreateList = std::uint32_t (*)(std::uint32_t * count);
  using Detail = std::uint32_t (*)(std::uint32_t index, std::uint32_t * flags, std::uint32_t * type,
                                   std::uint32_t * id, std::uint32_t * location, void* serial,
                                   void* description, D2xxFunctions::Handle* handle);
  const auto createList = reinterpret_cast<CreateList>(::dlsym(library, "FT_CreateDeviceInfoList"));
  const auto detail = reinterpret_cast<Detail>(::dlsym(library, "FT_GetDeviceInfoDetail"));
  std::uint32_t count = 0;
  if (createList == nullptr || detail == nullptr || createList(&count) != ft::kOk) return devices;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t flags = 0;
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::uint32_t location = 0;
    // The library's documented sizes, with room for a missing terminator.
    std::array<char, 17> serial{};
    std::array<char, 65> description{};
    D2xxFunctions::Handle handle = nullptr;
    D2xxDeviceInfo info;
    if (detail(i, &flags, &type, &id, &location, serial.data(), description.data(), &handle) ==
        ft::kOk) {
      info.id = id;
      info.serial = serial.data();
      info.description = description.data();
    }
    devices.push_back(std::move(info));
  }
  return devices;
}

D2xxLink::D2xxLink(const D2xxFunctions& functions, int deviceIndex)
    : f_(functions), deviceIndex_(deviceIndex) {}

D2xxLink::~D2xxLink() {
  if (handle_ != nullptr) close();
}

FtStatus D2xxLink::open(int /*deviceNumber*/) {
  if (handle_ != nullptr && loss_.gone()) close();  // a vanished device needs a new open
  if (handle_ != nullptr) return ft::kOk;
  problem_.clear();
  D2xxFunctions::Handle handle = nullptr;
  const FtStatus s = f_.open(deviceIndex_, &handle);
  if (s == ft::kOk && handle != nullptr) {
    handle_ = handle;
    loss_.reset();
    return ft::kOk;
  }
  const std::string device = "FTDI device " + std::to_string(deviceIndex_);
  if (s == ft::kDeviceNotFound) {
    problem_ = "the D2XX library finds no " + device;
  } else {
    problem_ = "the D2XX library cannot open " + device + " (status " + std::to_string(s) +
               "): it may be in use, bound to the kernel's ftdi_sio driver (unload it with "
               "'sudo rmmod ftdi_sio'), or not permitted (install the udev rule, see README)";
  }
  return s == ft::kOk ? ft::kDeviceNotOpened : s;
}

FtStatus D2xxLink::checked(FtStatus status) {
  // The library reports a pulled adapter as an I/O error or a device not found.
  if (status != ft::kIoError && status != ft::kDeviceNotFound) return status;
  loss_.lose(notices_, "D2XX device " + std::to_string(deviceIndex_),
             std::string(statusText(status)));
  return status;
}

FtStatus D2xxLink::close() {
  if (handle_ == nullptr) return ft::kInvalidHandle;
  const FtStatus s = f_.close(handle_);
  handle_ = nullptr;
  return s;
}

// The library's own read already waits for all wanted bytes or the read
// time-out, in milliseconds, as every link must.
FtStatus D2xxLink::read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) {
  got = 0;
  if (handle_ == nullptr) return ft::kInvalidHandle;
  if (wanted > std::numeric_limits<std::uint32_t>::max()) return kInvalidParameter;
  std::uint32_t n = 0;
  const FtStatus s = f_.read(handle_, buffer, static_cast<std::uint32_t>(wanted), &n);
  got = std::min<std::size_t>(n, wanted);
  return checked(s);
}

FtStatus D2xxLink::write(const std::uint8_t* data, std::size_t length, std::size_t& written) {
  written = 0;
  if (handle_ == nullptr) return ft::kInvalidHandle;
  if (length > std::numeric_limits<std::uint32_t>::max()) return kInvalidParameter;
  std::uint32_t n = 0;
  // The library takes a non-const pointer but does not write through it.
  const FtStatus s =
      f_.write(handle_, const_cast<std::uint8_t*>(data), static_cast<std::uint32_t>(length), &n);
  written = std::min<std::size_t>(n, length);
  return checked(s);
}

FtStatus D2xxLink::resetDevice() {
  return handle_ == nullptr ? ft::kInvalidHandle : f_.resetDevice(handle_);
}

FtStatus D2xxLink::setBaudRate(std::uint32_t baud) {
  return handle_ == nullptr ? ft::kInvalidHandle : f_.setBaudRate(handle_, baud);
}

FtStatus D2xxLink::setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                          std::uint8_t parity) {
  return handle_ == nullptr ? ft::kInvalidHandle
                            : f_.setDataCharacteristics(handle_, dataBits, stopBits, parity);
}

FtStatus D2xxLink::setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) {
  return handle_ == nullptr ? ft::kInvalidHandle : f_.setFlowControl(handle_, flow, xon, xoff);
}

FtStatus D2xxLink::purge(std::uint32_t mask) {
  return handle_ == nullptr ? ft::kInvalidHandle : f_.purge(handle_, mask);
}

FtStatus D2xxLink::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  return handle_ == nullptr ? ft::kInvalidHandle : f_.setTimeouts(handle_, readMs, writeMs);
}

}  // namespace mlink
