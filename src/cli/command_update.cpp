// update: the firmware upload, paced by the same UpdateTimer as in the window.
#include "cli/mlink_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <limits>

#include "session/timer_loop.h"
#include "system/file_io.h"
#include "update/firmware_image.h"

namespace mlink {
namespace {

constexpr int kBarWidth = 30;

// One line on standard error, redrawn in place while it changes, so the log
// on standard output stays clean for a file or a pipe.
class ProgressLine {
 public:
  explicit ProgressLine(std::ostream& err) : err_(err) {}
  ~ProgressLine() { end(); }

  void waiting(int readsDone, int readsAllowed) {
    show("waiting for the device: " + std::to_string(readsDone) + " of " +
         std::to_string(readsAllowed));
  }
  void page(int done, int pages, int attempt) {
    const int filled = pages > 0 ? done * kBarWidth / pages : 0;
    std::string text = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
    // The page in flight, counted from 1; all of them once the last is in.
    const int current = done < pages ? done + 1 : pages;
    text += "page " + std::to_string(current) + " of " + std::to_string(pages) + ", attempt " +
            std::to_string(attempt);
    show(text);
  }
  void end() {
    if (!shown_.empty()) err_ << '\n' << std::flush;
    shown_.clear();
  }

 private:
  void show(const std::string& text) {
    if (text == shown_) return;
    // Pad over the rest of a longer line before it.
    std::string line = text;
    if (line.size() < shown_.size()) line.append(shown_.size() - line.size(), ' ');
    err_ << '\r' << line << std::flush;
    shown_ = text;
  }

  std::ostream& err_;
  std::string shown_;
};

// mlink update FILE: the window's firmware update without the window. The log
// lines go to standard output, a progress bar to standard error; the status
// is 0 only when the device acknowledged every record.
class UpdateCommand final : public MlinkCommand {
 public:
  void add(CLI::App& app) override {
    command_ = app.add_subcommand("update", "upload a firmware image into a device's loader");
    command_->add_option("image", image_, "the image file (.bin)")->required();
  }
  bool parsed() const override { return command_->parsed(); }
  int run(CliSession& session, bool opened, std::ostream& out, std::ostream& err) override;

 private:
  std::string whyNotStarted(const BusSession& core, UpdateStartResult started) const;

  CLI::App* command_ = nullptr;
  std::string image_;
};

}  // namespace

std::unique_ptr<MlinkCommand> makeUpdateCommand() {
  return std::make_unique<UpdateCommand>();
}

std::string UpdateCommand::whyNotStarted(const BusSession& core, UpdateStartResult started) const {
  const FirmwareUpdate& update = core.firmwareUpdate();
  switch (started) {
    case UpdateStartResult::NotSupported:
      return "the interface cannot carry a firmware update";
    case UpdateStartResult::ImageNotLoaded: {
      const ImageLoadResult& load = update.lastLoad();
      if (load.outcome != ImageLoadOutcome::CannotOpen) {
        return image_ + ": not loaded: " + imageLoadLogLine(load);
      }
      // Why the file could not be opened, in the words of the file reader.
      const FileContent file = readRegularFile(image_, kMaxImageFileLength);
      if (file.status == ReadStatus::Missing) return image_ + ": no such file";
      return image_ + ": " + (file.error.empty() ? std::string("cannot be opened") : file.error);
    }
    case UpdateStartResult::ImageRefused:
      return image_ + ": cannot be sent (the log says why)";
    case UpdateStartResult::WrongProductId:
      return "the device's loader did not announce product id " +
             std::to_string(update.image().productId());
    case UpdateStartResult::AlreadyRunning:
      return "an update runs already";
    case UpdateStartResult::LinkLost:
    case UpdateStartResult::Uploading:
      break;
  }
  return "the connection to the bus was lost";
}

int UpdateCommand::run(CliSession& session, bool opened, std::ostream&, std::ostream& err) {
  if (!opened) return kExitFailed;
  BusSession& core = session.core;
  ProgressLine bar(err);
  core.setUpdateWaitHook([&bar](int done, int allowed) { bar.waiting(done, allowed); });
  const UpdateStartResult started = core.startUpdate(image_);
  core.setUpdateWaitHook({});
  session.result["start"] = static_cast<int>(started);
  if (started != UpdateStartResult::Uploading) return session.fail(whyNotStarted(core, started));

  const FirmwareUpdate& update = core.firmwareUpdate();
  const int pages = update.image().pageCount();
  bar.page(0, pages, 1);
  runTimerLoop(core, session.timers, std::numeric_limits<std::int64_t>::max(), [&] {
    // A failed record leaves the count one past the last sending.
    bar.page(update.state().pageIndex, pages, std::min(update.state().attempt, kMaxRecordSendings));
    return !update.running();
  });
  bar.end();
  // A record counts only once the loader acknowledged it, so the count of
  // records passed is the proof that the whole image went in.
  const bool complete = update.state().pageIndex == pages;
  session.result["pages"] = pages;
  session.result["acknowledged"] = update.state().pageIndex;
  return complete ? kExitOk : kExitFailed;
}

}  // namespace mlink
