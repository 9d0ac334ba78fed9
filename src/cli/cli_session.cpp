#include "cli/cli_session.h"

#include <limits>

#include "link/link_notice.h"
#include "session/timer_loop.h"

namespace mlink {

CliSession::CliSession(std::unique_ptr<Link> l, const CommonOptions& options, std::ostream& out,
                       std::ostream& err, Clock& c)
    : json(options.json),
      link(std::move(l)),
      clock(c),
      log(out, options.json),
      dialogs(err),
      timers(clock),
      core(*link, clock, log, timers, dialogs,
           SessionOptions{options.workdir.empty() ? "." : options.workdir, options.attempts}) {
  setLinkNoticeSink(*link, [this](const std::string& line) { log.append(line); });
}

bool CliSession::startUp() {
  core.open();
  core.startUpAttempt();
  runTimerLoop(core, timers, std::numeric_limits<std::int64_t>::max(),
               [this] { return !timers.running(TimerId::StartUp); });
  return core.adapter().isOpen();
}

}  // namespace mlink
