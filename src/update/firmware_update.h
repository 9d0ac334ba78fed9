#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "bus/bus_transaction.h"
#include "link/clock.h"
#include "update/firmware_image.h"
#include "update/update_host.h"

namespace mlink {

inline constexpr int kUpdateTimerIntervalMs = 50;
inline constexpr std::uint32_t kUpdateReadTimeoutMs = 750;
inline constexpr std::uint32_t kUpdateWriteTimeoutMs = 250;
inline constexpr int kProductIdReads = 200;
inline constexpr int kMaxRecordSendings = 8;
inline constexpr std::array<std::uint8_t, 4> kPagePreamble = {0xAA, 0x55, 0xAA, 0x50};
inline constexpr std::uint8_t kRecordAccepted = 0;
inline constexpr std::uint8_t kNothingReceived = 0xF0;
inline constexpr std::uint8_t kInterfaceProductId = 27;

// Where an update stands between two calls.
struct UpdateState {
  std::uint8_t pageIndex = 0;  // the record in flight; the page count once all are accepted
  int attempt = 1;             // sending of that record, 1..8
  std::uint8_t status = kNothingReceived;  // last byte from the loader
};

enum class UpdateStartResult : std::uint8_t {
  Uploading,       // record 0 is out and the update timer runs
  AlreadyRunning,  // an update is being prepared or runs; nothing was done
  NotSupported,    // no usable interface
  ImageNotLoaded,  // the file could not be read, or its checksum is wrong
  ImageRefused,    // the file is intact but cannot be sent
  WrongProductId,  // the loader did not announce the image's product id
  LinkLost,        // the link's device went away while the loader was awaited
};

enum class UpdateTickResult : std::uint8_t {
  Idle,       // no update runs; the tick did nothing
  Uploading,  // a record was sent (again); the timer keeps running
  Finished,   // every record was accepted
  Failed,     // a record was refused or unanswered eight times
};

// The firmware upload into a device's loader, through either kind of
// interface. StartUpdate runs inside the click of "Update"; UpdateTick runs on
// every tick of UpdateTimer until the update ends. Everything either does
// blocks the caller: the link belongs to the update until it ends.
class FirmwareUpdate {
 public:
  FirmwareUpdate(Bus& bus, Clock& clock, UpdateHost& host);

  UpdateStartResult StartUpdate(const std::filesystem::path& imagePath);
  UpdateTickResult UpdateTick();

  bool running() const { return phase_ != Phase::Idle; }
  const UpdateState& state() const { return state_; }
  const FirmwareImage& image() const { return *image_; }
  const ImageLoadResult& lastLoad() const { return lastLoad_; }

 private:
  enum class Phase : std::uint8_t { Idle, Starting, Uploading };

  UpdateStartResult endBeforeUpload(UpdateStartResult result);
  void endAfterUpload();
  void prepareLink();
  enum class Wait : std::uint8_t { ProductId, Other, LinkLost };
  Wait waitForProductId();
  void sendRecord();
  std::uint8_t readStatus(bool& received);
  void write(std::span<const std::uint8_t> bytes);

  Bus& bus_;
  Link& link_;
  Log& log_;
  Clock& clock_;
  UpdateHost& host_;
  std::unique_ptr<FirmwareImage> image_;
  ImageLoadResult lastLoad_;
  UpdateState state_;
  Phase phase_ = Phase::Idle;
};

}  // namespace mlink
