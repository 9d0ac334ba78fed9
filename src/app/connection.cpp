/*
 * Turns the technician's choice of link into a request, swaps the running link for the one made
 * from it, and keeps a small per-user settings file of connections that found an interface.
 * Connections drives it: connect makes and installs a link, and stateChanged, once that link
 * reports Connected, folds it into the memory and writes the file. The request in current_ ties
 * the two together, so it must describe the installed link before any state change arrives. The
 * load and save functions share one key=value format, with recent entries stored newest first.
 */
#include "app/connection.h"

#include <algorithm>
#include <sstream>
#include <system_error>

#include "devices/whole_file.h"

namespace mlink {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "# Morvaline Link: the connection the window uses at start\n";

bool isServer(LinkType type) {
  const LinkKind* kind = linkKindOf(type);
  return kind != nullptr && kind->remote;
}

// A device node as the dialog's field takes it, without an adapter's serial
// number.
bool isTypedNode(const LinkSpec& link) {
  // An adapter with a serial number fails this test, so it never takes a place among the recent
  // nodes.
  const LinkKind* node = typedLinkKind(LinkGroup::Port);
  return node != nullptr && node->type == link.type && link.serial.empty();
}

// Puts `link` at the head of `recent`, once, keeping at most `most`.
void putFirst(std::vector<LinkSpec>& recent, const LinkSpec& link, std::size_t most) {
  // Erasing first moves a known entry instead of doubling it. With a limit of 5, using C from A B
  // C D E gives C A B D E, while a new F gives F A B C D and drops E, the oldest.
  std::erase(recent, link);
  recent.insert(recent.begin(), link);
  if (recent.size() > most) recent.resize(most);
}

// The kind's name in the file: its option, as every version wrote it.
std::string optionOf(LinkType type) {
  const LinkKind* kind = linkKindOf(type);
  return kind == nullptr ? std::string() : std::string(kind->option);
}

// A value written to a line of the file: a line break would start a new key.
bool fitsOnALine(const std::string& text) {
  return text.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

LinkRequest requestFor(const LinkSpec& link) {
  LinkRequest request;
  request.link = link;
  request.chosen = link.type == LinkType::FirstAdapter ? 0 : 1;
  return request;
}

LinkSpec linkToRemember(const LinkRequest& request, const LinkPlace& opened) {
  // The serial number comes from the device that was opened, not from the request.
  LinkSpec link{request.link.type, request.link.value, opened.serial};
  // The first adapter is opened as a device node link on the node it found.
  if (link.type == LinkType::FirstAdapter && !opened.where.empty()) {
    // A first-adapter request opened on /dev/ttyUSB0 is thus kept as a Port link with that node as
    // its value. With no node reported, it stays a first-adapter link.
    link.type = LinkType::Port;
    link.value = opened.where;
  }
  return link;
}

std::optional<fs::path> connectionMemoryPath(const char* xdgConfigHome, const char* home) {
  // An unset or relative folder is passed over here, and the home folder is tried next.
  if (xdgConfigHome != nullptr && fs::path(xdgConfigHome).is_absolute()) {
    return fs::path(xdgConfigHome) / "morvaline-link" / "connection.conf";
  }
  if (home != nullptr && fs::path(home).is_absolute()) {
    return fs::path(home) / ".config" / "morvaline-link" / "connection.conf";
  }
  return std::nullopt;
}

ConnectionMemory loadConnectionMemory(const fs::path& file) {
  ConnectionMemory memory;
  const FileContent content = readWholeFile(file);
  if (content.status != ReadStatus::Ok) return memory;
  LinkSpec last;
  // Held as text until the loop ends, so option, value and serial may stand in any order; a
  // repeated key keeps its last value.
  std::string lastOption;
  for (const auto& [key, value] : settingLines(content.bytes)) {
    if (key == "option") {
      lastOption = value;
    } else if (key == "value") {
      last.value = value;
    } else if (key == "serial") {
      last.serial = value;
    } else if (key == "server") {
      // "--rfc2217 host:port"
      const std::size_t space = value.find(' ');
      if (space == std::string::npos) continue;
      const LinkKind* kind = linkKindOfOption(value.substr(0, space));
      if (kind == nullptr) continue;
      const LinkSpec server{kind->type, value.substr(space + 1), {}};
      // The file lists the newest first, so entries beyond the limit are the oldest ones.
      if (isServer(server.type) && !server.value.empty() &&
          memory.servers.size() < kRecentServers &&
          std::find(memory.servers.begin(), memory.servers.end(), server) == memory.servers.end()) {
        memory.servers.push_back(server);
      }
    } else if (key == "node") {
      const LinkKind* kind = typedLinkKind(LinkGroup::Port);
      if (kind == nullptr || value.empty()) continue;
      const LinkSpec node{kind->type, value, {}};
      if (memory.nodes.size() < kRecentNodes &&
          std::find(memory.nodes.begin(), memory.nodes.end(), node) == memory.nodes.end()) {
        memory.nodes.push_back(node);
      }
    }
  }
  // An option this build does not have (a file from a newer version) is
  // not a connection to try.
  if (const LinkKind* kind = linkKindOfOption(lastOption)) {
    last.type = kind->type;
    memory.last = last;
  }
  return memory;
}

std::optional<std::string> saveConnectionMemory(const ConnectionMemory& memory,
                                                const fs::path& file) {
  std::string text(kHeader);
  // The three lines describe one connection, so a line break in either value leaves out all of
  // them rather than a part.
  if (memory.last && fitsOnALine(memory.last->value) && fitsOnALine(memory.last->serial)) {
    text += "option=" + optionOf(memory.last->type) + "\n";
    text += "value=" + memory.last->value + "\n";
    text += "serial=" + memory.last->serial + "\n";
  }
  for (const LinkSpec& server : memory.servers) {
    if (isServer(server.type) && fitsOnALine(server.value)) {
      text += "server=" + optionOf(server.type) + " " + server.value + "\n";
    }
  }
  for (const LinkSpec& node : memory.nodes) {
    if (isTypedNode(node) && fitsOnALine(node.value)) text += "node=" + node.value + "\n";
  }
  return writeSettingsFile(file, text);
}

void rememberConnection(ConnectionMemory& memory, const LinkSpec& link) {
  memory.last = link;
  // The serial number is left empty, as the loader leaves it, so that an entry read from the file
  // compares equal and is moved, not doubled.
  if (isServer(link.type)) putFirst(memory.servers, {link.type, link.value, {}}, kRecentServers);
  if (isTypedNode(link) && !link.value.empty()) putFirst(memory.nodes, link, kRecentNodes);
}

bool remembersStartLink(const LinkRequest& start) {
  const LinkKind* kind = linkKindOf(start.link.type);
  return kind == nullptr || kind->group != LinkGroup::Simulator;
}

SwitchableLink::SwitchableLink(std::unique_ptr<Link> link) : link_(std::move(link)) {}

void SwitchableLink::replace(std::unique_ptr<Link> link) {
  // The held link is dereferenced without a check, here and in every forwarded call, so the new
  // one must not be null.
  link_->close();
  link_ = std::move(link);
  // The sink is kept here because a new link knows nothing of the one given to its predecessor.
  if (sink_) setLinkNoticeSink(*link_, sink_);
}

void SwitchableLink::setNoticeSink(LinkNoticeSink sink) {
  sink_ = std::move(sink);
  setLinkNoticeSink(*link_, sink_);
}

// rememberCurrent_ is worked out from the member current_, since the parameter has been moved from
// by then; current_ must stay declared before it.
Connections::Connections(BusSession& session, SwitchableLink& link, Clock& clock,
                         LinkRequest current, std::optional<fs::path> memoryFile)
    : session_(session),
      link_(link),
      clock_(clock),
      current_(std::move(current)),
      memoryFile_(std::move(memoryFile)),
      rememberCurrent_(remembersStartLink(current_)) {
  if (memoryFile_) memory_ = loadConnectionMemory(*memoryFile_);
}

std::string Connections::connect(const LinkSpec& chosen) {
  if (session_.updateHoldsLink()) return "an update holds the link; connect when it has ended";
  LinkRequest request = requestFor(chosen);
  // The choice names only a link, so the pace carries over from the present request.
  request.pace = current_.pace;
  std::string error;
  // Made before anything is closed: on failure the present link, its request and the session are
  // untouched.
  std::unique_ptr<Link> link = makeLink(request, clock_, error);
  if (!link) return error.empty() ? "cannot make the link " + linkText(chosen) : error;
  session_.log().append("connecting to " + linkText(chosen));
  // The interface is closed while the old link is still in place. The request and the flag are
  // then set before linkReplaced, because stateChanged reads both when the new link connects.
  session_.closeInterface();
  link_.replace(std::move(link));
  current_ = std::move(request);
  rememberCurrent_ = true;
  session_.linkReplaced();
  return {};
}

std::optional<std::string> Connections::stateChanged(const LinkState& state) {
  if (state.phase != LinkPhase::Connected || !memoryFile_ || !rememberCurrent_) {
    return std::nullopt;
  }
  // Compared afterwards, so that connecting again to the connection already at the head does not
  // rewrite the file.
  const ConnectionMemory before = memory_;
  rememberConnection(memory_, linkToRemember(current_, state.place));
  if (memory_.last == before.last && memory_.servers == before.servers &&
      memory_.nodes == before.nodes) {
    return std::nullopt;
  }
  return saveConnectionMemory(memory_, *memoryFile_);
}

}  // namespace mlink
