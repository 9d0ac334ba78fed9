/*
 * Ties the Installation view to the monitor, which is used here only in jobs posted through the
 * main form. The view's signals become such jobs; what the monitor answers or reports comes back
 * through toWindow as calls that update the view. The monitor is asked for when the button is
 * first clicked or monitoring is first switched, and threshold and plot jobs that find no monitor
 * do nothing.
 */
#include "ui/installation_window.h"

#include "app/window_monitor.h"

namespace mlink::ui {

InstallationWindow::InstallationWindow(TForm1& form1) : QObject(&form1), form1_(form1) {
  setObjectName("InstallationWindow");
  button_ = new QPushButton(QStringLiteral("Monitor..."), &form1);
  button_->setObjectName("MonitorButton");
  button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  form1.addToStatusLine(button_);
  // Without a parent the view opens as a window of its own, and the destructor has to delete it.
  view_ = new InstallationView();
  view_->setWindowTitle(QStringLiteral("Installation"));
  view_->resize(900, 700);
  // Kept so that showAlarm can build each title from the plain one: the alarm text does not pile
  // up, and goes again when the alarm ends.
  title_ = form1.windowTitle();

  connect(button_, &QPushButton::clicked, this, [this] {
    ensureMonitor();
    view_->show();
    view_->raise();
    view_->activateWindow();
  });
  connect(view_, &InstallationView::monitoringSwitched, this, [this](bool on) {
    // Comes first, so that the job that makes the monitor is posted ahead of the one that switches
    // it.
    ensureMonitor();
    QPointer<InstallationView> view = view_;
    form1_.post([on, this](BusContext& c) {
      const std::string note = c.window.monitor()->setEnabled(on);
      c.toWindow([this, note] { view_->showHistoryNote(QString::fromStdString(note)); });
    });
  });
  connect(view_, &InstallationView::thresholdChanged, this, [this](QString device, int celsius) {
    form1_.post([device = device.toStdString(), celsius](BusContext& c) {
      if (WindowMonitor* monitor = c.window.monitor()) monitor->setThreshold(device, celsius);
    });
  });
  connect(view_, &InstallationView::samplesWanted, this, [this](QString device, qint64 span) {
    form1_.post([device = device.toStdString(), span, this](BusContext& c) {
      WindowMonitor* monitor = c.window.monitor();
      if (!monitor) return;
      std::vector<Sample> samples = monitor->plot(device, span);
      const std::int64_t now = c.session().clock().wallMs();
      c.toWindow([this, device, samples = std::move(samples), now]() mutable {
        view_->showSamples(device, std::move(samples), now);
      });
    });
  });
  connect(view_, &InstallationView::alarmChanged, this, &InstallationWindow::showAlarm);
}

InstallationWindow::~InstallationWindow() {
  delete view_;
}

void InstallationWindow::ensureMonitor() {
  if (made_) return;
  made_ = true;
  // The calls the monitor hands the window run on this thread, while the
  // window (and so this object) lives.
  form1_.post([this](BusContext& c) {
    // The sinks are called after this job has ended, so they hold a copy of the context, not the
    // reference.
    BusContext context = c;
    WindowMonitor::Sinks sinks;
    sinks.snapshot = [context, this](const MonitorSnapshot& s) mutable {
      context.toWindow([this, s] {
        view_->showDevices(s.devices, s.alarm, s.linkUp);
        view_->showMonitoring(s.enabled);
      });
    };
    sinks.samples = [context, this](const std::vector<Sample>& fresh, std::int64_t now) mutable {
      context.toWindow([this, fresh, now] { view_->addSamples(fresh, now); });
    };
    c.window.monitor(std::move(sinks));
  });
}

void InstallationWindow::showAlarm(bool active) {
  const QString alarm = QStringLiteral(" - ALARM: an amplifier is too hot");
  form1_.setWindowTitle(active ? title_ + alarm : title_);
  view_->setWindowTitle(active ? QStringLiteral("Installation") + alarm
                               : QStringLiteral("Installation"));
}

}  // namespace mlink::ui
