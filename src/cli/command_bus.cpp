// detect and transact: one detection, one exchange.
#include "cli/mlink_commands.h"

namespace mlink {

int runDetect(CliSession& session, bool opened) {
  session.result["kind"] = static_cast<int>(session.app.adapter().kind());
  return opened && session.usable() ? kExitOk : kExitFailed;
}

int runTransact(CliSession& session, bool opened, char type, char index, char parameter,
                char channel, std::uint8_t value, std::ostream& out) {
  if (!opened) return kExitFailed;
  Bus& bus = session.app.bus();
  const TransactResult r = bus.BusTransact(type, index, parameter, channel, value).result;
  session.result["result"] = std::string(transactResultName(r));
  if (r == TransactResult::Ack || r == TransactResult::Refused || r == TransactResult::BadAnswer) {
    session.result["response"] = frameText(bus.ResponseBuffer());
  }
  if (!session.json) out << transactResultName(r) << '\n';
  return r == TransactResult::Ack ? kExitOk : kExitFailed;
}

}  // namespace mlink
