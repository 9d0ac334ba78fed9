#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>

#include "app/timers.h"

namespace mlink::ui {

// The window's timers as QTimers on the event loop. A tick calls the
// handler given for its timer.
class QtTimers final : public QObject, public Timers {
  Q_OBJECT

 public:
  using Handler = std::function<void(TimerId)>;
  explicit QtTimers(Handler handler, QObject* parent = nullptr);

  void start(TimerId id) override;
  void stop(TimerId id) override;
  void setInterval(TimerId id, int ms) override;
  bool running(TimerId id) const override;
  int interval(TimerId id) const override;

  // The QTimer behind a timer, named StartUpTimer, ComTimer, UpdateTimer or ReconnectTimer.
  QTimer* timer(TimerId id) { return timers_[static_cast<std::size_t>(id)]; }

 private:
  std::array<QTimer*, kTimerCount> timers_{};
};

}  // namespace mlink::ui
