#pragma once

#include <ostream>

#include "session/dialogs.h"

namespace mlink {

// The command line asks nobody: a file dialog is cancelled (so the name list
// stays "devnames.lst" under USE_PROJECTS) and messages go to standard error.
class CliDialogs final : public Dialogs {
 public:
  explicit CliDialogs(std::ostream& err) : err_(err) {}
  std::optional<std::string> chooseFile(FileDialogId, const std::string&) override {
    return std::nullopt;
  }
  void showMessage(const std::string& text) override {
    err_ << text << '\n';
    spoke_ = true;
  }
  void showError(const std::string& text) override {
    err_ << "mlink: " << text << '\n';
    spoke_ = true;
  }
  // Whether a message has gone to standard error.
  bool spoke() const { return spoke_; }

 private:
  std::ostream& err_;
  bool spoke_ = false;
};

}  // namespace mlink
