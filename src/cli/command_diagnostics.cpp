// sniff and raw: the diagnostic tools of the "Update" page.
#include "app/timer_loop.h"
#include "cli/mlink_commands.h"

namespace mlink {

int runSniff(CliSession& session, int seconds) {
  App& app = session.app;
  if (!session.timers.running(TimerId::Com) || !session.usable()) return kExitFailed;
  app.Button4Click();
  const std::int64_t until = session.clock.nowMs() + std::int64_t{seconds} * 1000;
  runTimerLoop(app, session.timers, until);
  return kExitOk;
}

int runRaw(CliSession& session, const std::string& frame) {
  App& app = session.app;
  app.Edit12Change(frame);
  const RawCommandResult r = app.Button8Click();
  session.result["answered"] = r == RawCommandResult::Answered;
  if (r == RawCommandResult::Answered) {
    session.result["response"] = frameText(app.bus().ResponseBuffer());
  }
  return r == RawCommandResult::Answered ? kExitOk : kExitFailed;
}

}  // namespace mlink
