#include "app/connection.h"

#include <algorithm>
#include <sstream>
#include <system_error>

#include "devices/whole_file.h"

namespace mlink {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "# Morvaline Link: the connection the window uses at start\n";

bool isServer(const std::string& option) {
  return option == "--rfc2217" || option == "--tcp";
}

bool knownOption(const std::string& option) {
  return std::any_of(linkKinds().begin(), linkKinds().end(),
                     [&option](const LinkKind& k) { return k.option == option; });
}

// A value written to a line of the file: a line break would start a new key.
bool fitsOnALine(const std::string& text) {
  return text.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::string choiceText(const ConnectionChoice& choice) {
  if (choice.option.empty()) return "the first FTDI adapter";
  for (const LinkKind& kind : linkKinds()) {
    if (kind.option != choice.option) continue;
    if (choice.value.empty()) return choice.option;
    return choice.option + (kind.value == LinkValue::Required ? " " : "=") + choice.value;
  }
  return choice.option + " " + choice.value;
}

LinkRequest requestFor(const ConnectionChoice& choice) {
  LinkRequest request;
  request.option = choice.option;
  request.value = choice.value;
  request.chosen = choice.option.empty() ? 0 : 1;
  request.serial = choice.serial;
  return request;
}

ConnectionChoice choiceFor(const LinkRequest& request, const LinkPlace& opened) {
  ConnectionChoice choice{request.option, request.value, opened.serial};
  if (choice.option.empty() && !opened.where.empty()) {
    choice.option = "--port";
    choice.value = opened.where;
  }
  return choice;
}

std::optional<fs::path> connectionMemoryPath(const char* xdgConfigHome, const char* home) {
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
  std::istringstream in(std::string(content.bytes.begin(), content.bytes.end()));
  ConnectionChoice last;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "option") {
      last.option = value;
    } else if (key == "value") {
      last.value = value;
    } else if (key == "serial") {
      last.serial = value;
    } else if (key == "server") {
      // "--rfc2217 host:port"
      const std::size_t space = value.find(' ');
      if (space == std::string::npos) continue;
      ConnectionChoice server{value.substr(0, space), value.substr(space + 1), {}};
      if (isServer(server.option) && !server.value.empty() &&
          memory.servers.size() < kRecentServers &&
          std::find(memory.servers.begin(), memory.servers.end(), server) == memory.servers.end()) {
        memory.servers.push_back(server);
      }
    }
  }
  // An option this build does not have (a file from a newer version) is
  // not a connection to try.
  if (knownOption(last.option)) memory.last = last;
  return memory;
}

std::optional<std::string> saveConnectionMemory(const ConnectionMemory& memory,
                                                const fs::path& file) {
  std::string text(kHeader);
  if (memory.last && fitsOnALine(memory.last->value) && fitsOnALine(memory.last->serial)) {
    text += "option=" + memory.last->option + "\n";
    text += "value=" + memory.last->value + "\n";
    text += "serial=" + memory.last->serial + "\n";
  }
  for (const ConnectionChoice& server : memory.servers) {
    if (fitsOnALine(server.value)) text += "server=" + server.option + " " + server.value + "\n";
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return "cannot make the folder " + file.parent_path().string() + ": " + ec.message();
  return replaceFileAtomically(
      file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void rememberConnection(ConnectionMemory& memory, const ConnectionChoice& choice) {
  memory.last = choice;
  if (!isServer(choice.option)) return;
  const ConnectionChoice server{choice.option, choice.value, {}};
  std::erase(memory.servers, server);
  memory.servers.insert(memory.servers.begin(), server);
  if (memory.servers.size() > kRecentServers) memory.servers.resize(kRecentServers);
}

bool remembersStartLink(const LinkRequest& start) {
  return start.option != "--sim";
}

SwitchableLink::SwitchableLink(std::unique_ptr<Link> link) : link_(std::move(link)) {}

void SwitchableLink::replace(std::unique_ptr<Link> link) {
  link_->close();
  link_ = std::move(link);
  if (sink_) setLinkNoticeSink(*link_, sink_);
}

void SwitchableLink::setNoticeSink(LinkNoticeSink sink) {
  sink_ = std::move(sink);
  setLinkNoticeSink(*link_, sink_);
}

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

std::string Connections::connect(const ConnectionChoice& choice) {
  if (session_.updateHoldsLink()) return "an update holds the link; connect when it has ended";
  LinkRequest request = requestFor(choice);
  request.pace = current_.pace;
  std::string error;
  std::unique_ptr<Link> link = makeLink(request, clock_, error);
  if (!link) return error.empty() ? "cannot make the link " + choiceText(choice) : error;
  session_.log().append("connecting to " + choiceText(choice));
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
  const ConnectionMemory before = memory_;
  rememberConnection(memory_, choiceFor(current_, state.place));
  if (memory_.last == before.last && memory_.servers == before.servers) return std::nullopt;
  return saveConnectionMemory(memory_, *memoryFile_);
}

}  // namespace mlink
