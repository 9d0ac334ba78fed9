#pragma once

#include <string>

namespace mlink {

// What an update needs from the window around it. The window implements it
// with its widgets and timers; the command line with a progress bar on
// standard error; tests record the calls.
class UpdateHost {
 public:
  virtual ~UpdateHost() = default;

  // Button1 ("Discover Devices"), Button3 ("Update") and Button8 ("send CMD"),
  // which always change together: off while an update is prepared or runs.
  virtual void setUpdateButtonsEnabled(bool enabled) = 0;
  virtual void setComTimerRunning(bool running) = 0;
  virtual void setUpdateTimerRunning(bool running) = 0;
  virtual void setProgressMaximum(int maximum) = 0;
  virtual void setProgressPosition(int position) = 0;
  // The one message box; returns when the user has closed it.
  virtual void showMessageBox(const std::string& text) = 0;
  // Called after every read while the update waits for the loader to announce
  // itself, which may hold the thread for 150 s. The window repaints here and
  // shows the count, without letting other handlers run (no user input).
  virtual void productIdWaitProgress(int readsDone, int readsAllowed) = 0;
};

}  // namespace mlink
