#include "ui/stop_signals.h"

#include <QSocketNotifier>

#include "system/stop_signal.h"

namespace mlink::ui {

void closeOnStopSignals(QWidget& window) {
  const int fd = stopSignalDescriptor();
  if (fd < 0) return;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &window);
  notifier->setObjectName("StopSignals");
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    drainStopSignal();
    window.close();
  });
}

}  // namespace mlink::ui
