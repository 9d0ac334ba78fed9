/*
 * Wires the App to the chosen link, the clock, the log and the dialogs, then runs the interface
 * search until it ends.
 */
#include "cli/cli_session.h"

#include <limits>

#include "app/timer_loop.h"
#include "link/link_notice.h"

namespace mlink {

CliSession::CliSession(std::unique_ptr<Link> l, const CommonOptions& options, std::ostream& out,
                       std::ostream& err, Clock* sessionClock)
    : json(options.json),
      link(std::move(l)),
      clock(sessionClock ? *sessionClock : steadyClock),
      log(out, options.json),
      dialogs(err),
      timers(clock),
      app(*link, clock, log, timers, dialogs,
          AppOptions{options.workdir.empty() ? "." : options.workdir, options.attempts}) {
  setLinkNoticeSink(*link, [this](const std::string& line) { log.append(line); });
}

bool CliSession::startUp() {
  app.FormCreate();
  app.StartUpTimerTimer();
  // No deadline is set: the loop runs until the start-up timer has stopped, and only then does
  // isOpen() give the outcome.
  runTimerLoop(app, timers, std::numeric_limits<std::int64_t>::max(),
               [this] { return !timers.running(TimerId::StartUp); });
  return app.adapter().isOpen();
}

}  // namespace mlink
