#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/link_registry.h"
#include "link/forwarding_link.h"
#include "link/link.h"
#include "link/link_notice.h"
#include "session/bus_session.h"

namespace mlink {

// The request for a link the technician chose, as if the command line had
// named it.
LinkRequest requestFor(const LinkSpec& link);
// What to remember of a link that found an interface: the link of the
// request, with the device it actually opened (the first FTDI adapter
// becomes that adapter's node and serial number).
LinkSpec linkToRemember(const LinkRequest& request, const LinkPlace& opened);

// What the window remembers for the user between runs.
struct ConnectionMemory {
  // The last connection that found an interface; used at the next start
  // when the command line names no link.
  std::optional<LinkSpec> last;
  // Serial servers used lately, newest first: a remote kind and host:port.
  std::vector<LinkSpec> servers;
  // Device nodes used lately, newest first: those typed in (a simulator's
  // terminal, a port the listing does not know), not the adapters with a
  // USB serial number, which the port listing finds wherever they are.
  std::vector<LinkSpec> nodes{};
};
inline constexpr std::size_t kRecentServers = 5;
inline constexpr std::size_t kRecentNodes = 5;

// $XDG_CONFIG_HOME/morvaline-link/connection.conf, or the same under
// $HOME/.config; none when neither is an absolute folder.
std::optional<std::filesystem::path> connectionMemoryPath(const char* xdgConfigHome,
                                                          const char* home);
// A missing or unreadable file is an empty memory: the window then searches
// for the first FTDI adapter, as without it. Lines it does not know are
// skipped.
ConnectionMemory loadConnectionMemory(const std::filesystem::path& file);
// Written whole under a temporary name and renamed, the folder made when
// missing. Returns why it failed, or none.
std::optional<std::string> saveConnectionMemory(const ConnectionMemory& memory,
                                                const std::filesystem::path& file);
// Puts a connection that found an interface first: as the last one, and for
// a serial server or a typed device node at the head of its recent ones.
void rememberConnection(ConnectionMemory& memory, const LinkSpec& link);

// Whether the link the window starts on is remembered once it finds an
// interface. A simulated bus named on the command line (the menu's demo
// action, scripts/run) is a look at the demo, not a choice of the way to the
// bus: it never takes the place of the adapter that the next plain start
// looks for. Every other start link is remembered, and so is every link
// chosen in the dialog, the simulated bus too.
bool remembersStartLink(const LinkRequest& start);

// The window's link, which the technician can replace while the program
// runs: every operation goes to the link it holds, and notices of every link
// it takes reach the same sink.
class SwitchableLink final : public ForwardingLink, public LinkNoticeSource {
 public:
  explicit SwitchableLink(std::unique_ptr<Link> link);
  // Closes the link it held and takes `link` in its place.
  void replace(std::unique_ptr<Link> link);
  void setNoticeSink(LinkNoticeSink sink) override;

 protected:
  Link& target() override { return *link_; }
  const Link& target() const override { return *link_; }

 private:
  std::unique_ptr<Link> link_;
  LinkNoticeSink sink_;
};

// The window's connections: switches its link to the one the technician
// chose and remembers, per user, the last one that found an interface.
class Connections {
 public:
  // `current` is the request the link was made from (remembered as
  // remembersStartLink says); without a memory file nothing is remembered
  // (a test, or a user without a home folder).
  Connections(BusSession& session, SwitchableLink& link, Clock& clock, LinkRequest current,
              std::optional<std::filesystem::path> memoryFile);

  // Closes the present link, makes the chosen one and runs the start-up
  // search on it. Returns why it could not (an update holds the link, a
  // scenario file that cannot be used); the present link is then kept.
  std::string connect(const LinkSpec& link);
  // To be called with every change of the link's state: a link that found
  // an interface is remembered. Returns why the memory could not be written.
  std::optional<std::string> stateChanged(const LinkState& state);

  const ConnectionMemory& memory() const { return memory_; }
  const LinkRequest& current() const { return current_; }

 private:
  BusSession& session_;
  SwitchableLink& link_;
  Clock& clock_;
  LinkRequest current_;
  std::optional<std::filesystem::path> memoryFile_;
  ConnectionMemory memory_;
  bool rememberCurrent_;
};

}  // namespace mlink
