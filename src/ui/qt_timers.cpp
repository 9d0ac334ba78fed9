/*
 * Creates one named QTimer per TimerId and routes each timeout to a shared handler with that id.
 * The timers are children of this object and none runs until start() is called.
 */
#include "ui/qt_timers.h"

namespace mlink::ui {

QtTimers::QtTimers(Handler handler, QObject* parent) : QObject(parent) {
  const struct {
    TimerId id;
    const char* name;
    int interval;
  } timers[] = {{TimerId::StartUp, "StartUpTimer", kStartUpFirstIntervalMs},
                {TimerId::Com, "ComTimer", kComIntervalMs},
                {TimerId::Update, "UpdateTimer", kUpdateIntervalMs},
                {TimerId::Reconnect, "ReconnectTimer", kReconnectIntervalMs}};
  for (const auto& t : timers) {
    auto* timer = new QTimer(this);
    timer->setObjectName(t.name);
    timer->setInterval(t.interval);
    // The id is copied into the lambda because the table is gone when the constructor returns.
    connect(timer, &QTimer::timeout, this, [handler, id = t.id] { handler(id); });
    timers_[static_cast<std::size_t>(t.id)] = timer;
  }
}

void QtTimers::start(TimerId id) {
  // QTimer::start() on a running timer would begin its interval again and delay the tick.
  if (!timer(id)->isActive()) timer(id)->start();
}

void QtTimers::stop(TimerId id) {
  timer(id)->stop();
}

void QtTimers::setInterval(TimerId id, int ms) {
  // On a running timer Qt restarts the countdown with the new interval.
  timer(id)->setInterval(ms);
}

bool QtTimers::running(TimerId id) const {
  return timers_[static_cast<std::size_t>(id)]->isActive();
}

int QtTimers::interval(TimerId id) const {
  return timers_[static_cast<std::size_t>(id)]->interval();
}

}  // namespace mlink::ui
