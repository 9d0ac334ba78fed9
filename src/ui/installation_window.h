#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>

#include "ui/Unit1.h"
#include "ui/installation_view.h"

namespace mlink::ui {

// The window's way to the installation monitor: a "Monitor..." button
// on the status line opens the Installation view in a window of its own; its
// monitor switch, thresholds and plot requests go to the monitor that the
// window's session keeps on the bus thread as jobs, and the monitor's
// snapshots and new samples come back as calls on this thread. An active
// alarm shows in the main window's title.
class InstallationWindow final : public QObject {
  Q_OBJECT

 public:
  explicit InstallationWindow(TForm1& form1);
  ~InstallationWindow() override;

  InstallationView* view() const { return view_; }
  QPushButton* button() const { return button_; }

 private:
  void ensureMonitor();
  void showAlarm(bool active);

  TForm1& form1_;
  QPushButton* button_;
  InstallationView* view_;
  bool made_ = false;
  QString title_;
};

}  // namespace mlink::ui
