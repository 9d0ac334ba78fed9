#include "update/firmware_update.h"
#include "link/hex_text.h"

#include <algorithm>
#include <string>

namespace mlink {
namespace {}  // namespace

FirmwareUpdate::FirmwareUpdate(Bus& bus, Clock& clock, UpdateHost& host)
    : bus_(bus),
      link_(bus.adapter().link()),
      log_(bus.log()),
      clock_(clock),
      host_(host),
      image_(std::make_unique<FirmwareImage>()) {}

UpdateStartResult FirmwareUpdate::StartUpdate(const std::filesystem::path& imagePath) {
  // The buttons are off while an update runs, but the command line or a
  // handler run from the product-id wait could still call again; a second
  // update on the same link would interleave records.
  if (phase_ != Phase::Idle) return UpdateStartResult::AlreadyRunning;
  phase_ = Phase::Starting;

  host_.setUpdateButtonsEnabled(false);
  host_.setComTimerRunning(false);
  host_.setProgressPosition(0);

  if (!bus_.adapter().usable()) {
    log_.append("Device Updates not supported by this dongle. sorry...");
    return endBeforeUpload(UpdateStartResult::NotSupported);
  }

  lastLoad_ = LoadFirmwareImage(imagePath, *image_);
  log_.append(imageLoadLogLine(lastLoad_));
  if (lastLoad_.outcome != ImageLoadOutcome::Loaded) {
    return endBeforeUpload(UpdateStartResult::ImageNotLoaded);
  }
  // Decided before the link is touched: an image that names records it does
  // not hold, or none at all, would send bytes from beyond the file.
  if (const auto refusal = ImageRefusalOf(*image_)) {
    log_.append(imageRefusalLogLine(*image_, *refusal));
    return endBeforeUpload(UpdateStartResult::ImageRefused);
  }

  host_.setProgressMaximum(image_->pageCount());
  prepareLink();
  link_.setTimeouts(kUpdateReadTimeoutMs, kUpdateWriteTimeoutMs);
  link_.purge(kPurgeRx);
  link_.purge(kPurgeTx);

  log_.append("Page Size: " + std::to_string(image_->pageSize()));
  log_.append("expected Product-ID: " + std::to_string(image_->productId()));
  log_.append("Waiting for Product-ID...");

  switch (waitForProductId()) {
    case Wait::ProductId:
      break;
    case Wait::Other:
      host_.showMessageBox("firmware doesn't belong to product!");
      bus_.adapter().port().restoreAfterRefusedLoader();
      return endBeforeUpload(UpdateStartResult::WrongProductId);
    case Wait::LinkLost:
      // The link has said why; the message box is for a wrong product id.
      return endBeforeUpload(UpdateStartResult::LinkLost);
  }

  log_.append("valid PID received...");
  state_ = UpdateState{};
  sendRecord();
  phase_ = Phase::Uploading;
  host_.setUpdateTimerRunning(true);
  return UpdateStartResult::Uploading;
}

void FirmwareUpdate::prepareLink() {
  const bool interfaceFirmware = image_->productId() == kInterfaceProductId;
  bus_.prepareForLoader(interfaceFirmware ? LoaderTarget::Interface : LoaderTarget::Device, clock_);
}

FirmwareUpdate::Wait FirmwareUpdate::waitForProductId() {
  for (int reads = 1; reads <= kProductIdReads; ++reads) {
    bool received = false;
    state_.status = readStatus(received);
    if (link_.gone()) return Wait::LinkLost;
    if (received) {
      log_.append("PID: " + std::to_string(state_.status));
      // Only a byte that really came counts: a time-out leaves the 0xF0
      // marker, which must not pass for an image with product id 240.
      if (state_.status == image_->productId()) {
        host_.productIdWaitProgress(reads, kProductIdReads);
        return Wait::ProductId;
      }
    }
    host_.productIdWaitProgress(reads, kProductIdReads);
  }
  return Wait::Other;
}

UpdateTickResult FirmwareUpdate::UpdateTick() {
  if (phase_ != Phase::Uploading) return UpdateTickResult::Idle;

  log_.append(std::to_string(state_.attempt) + ". Attempt, Page" +
              std::to_string(state_.pageIndex));
  bool received = false;
  state_.status = readStatus(received);
  if (state_.status == kRecordAccepted) {
    ++state_.pageIndex;
    state_.attempt = 1;
  } else {
    ++state_.attempt;
  }

  // A link whose device is gone cannot bring an acknowledgement: the upload
  // fails now rather than after eight more sendings into nothing.
  if (state_.attempt > kMaxRecordSendings || link_.gone()) {
    log_.appendAs(kLineError, "upload failed! Err: 0x" + hexByte(state_.status));
    endAfterUpload();
    return UpdateTickResult::Failed;
  }
  if (state_.pageIndex < image_->pageCount()) {
    link_.setTimeouts(kUpdateReadTimeoutMs, kUpdateWriteTimeoutMs);
    sendRecord();
    host_.setProgressPosition(state_.pageIndex);
    return UpdateTickResult::Uploading;
  }
  log_.append("Update finished. Have fun!");
  host_.setProgressPosition(image_->pageCount());
  endAfterUpload();
  return UpdateTickResult::Finished;
}

void FirmwareUpdate::sendRecord() {
  link_.purge(kPurgeRx);
  link_.purge(kPurgeTx);
  write(kPagePreamble);
  write(image_->record(state_.pageIndex));
}

std::uint8_t FirmwareUpdate::readStatus(bool& received) {
  std::uint8_t byte = kNothingReceived;
  std::size_t got = 0;
  link_.read(&byte, 1, got);
  received = got == 1;
  return received ? byte : kNothingReceived;
}

void FirmwareUpdate::write(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  link_.write(bytes.data(), bytes.size(), written);
}

UpdateStartResult FirmwareUpdate::endBeforeUpload(UpdateStartResult result) {
  host_.setUpdateButtonsEnabled(true);
  host_.setComTimerRunning(true);
  phase_ = Phase::Idle;
  return result;
}

void FirmwareUpdate::endAfterUpload() {
  bus_.adapter().port().restoreAfterUpload();
  host_.setUpdateButtonsEnabled(true);
  host_.setComTimerRunning(true);
  host_.setUpdateTimerRunning(false);
  phase_ = Phase::Idle;
}

}  // namespace mlink
