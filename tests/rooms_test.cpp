// The rooms of src/ and what each may include (docs/architecture.md): a
// room's files include only their own room and the rooms listed for it, no
// two units of a room below the window need each other, Qt stays in ui/,
// and only the rooms that talk to the system open descriptors of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>
#include "support/build_paths.h"

namespace {

namespace fs = std::filesystem;

// Each room and the rooms it may include besides itself.
const std::map<std::string, std::set<std::string>>& allowedRooms() {
  static const std::map<std::string, std::set<std::string>> rooms = {
      {"system", {}},
      {"link", {"system"}},
      {"bus", {"link"}},
      {"devices", {"bus", "link", "system"}},
      {"control", {"bus", "devices"}},
      {"config", {"bus", "control", "devices", "link", "system"}},
      {"update", {"bus", "link", "system"}},
      {"diagnostics", {"bus", "devices"}},
      {"monitor", {"bus", "control", "devices", "link", "system"}},
      {"sim", {"bus", "link", "system"}},
      {"session",
       {"system", "link", "bus", "devices", "control", "config", "update", "diagnostics", "monitor",
        "sim"}},
      {"app",
       {"system", "link", "bus", "devices", "control", "config", "update", "diagnostics", "monitor",
        "sim", "session"}},
      {"ui",
       {"system", "link", "bus", "devices", "control", "config", "update", "diagnostics", "monitor",
        "sim", "session", "app"}},
      {"cli",
       {"system", "link", "bus", "devices", "control", "config", "update", "diagnostics", "monitor",
        "sim", "session", "app"}},
  };
  return rooms;
}

// System headers that give a descriptor of the process's own (a device
// node, a socket, a pseudo-terminal), and the rooms that may use them.
const std::set<std::string> kDescriptorHeaders = {"fcntl.h", "sys/socket.h", "termios.h",
                                                  "pty.h",   "sys/ioctl.h",  "poll.h",
                                                  "netdb.h", "netinet/in.h", "sys/select.h"};
const std::set<std::string> kDescriptorRooms = {"link", "system", "sim"};

// The other headers of the system's edge, each with the rooms that may use
// it: files through system/ (the simulator's pseudo-terminal server closes
// descriptors of its own), the USB libraries in link/, SQLite and the HTTP
// server in system/.
const std::map<std::string, std::set<std::string>> kEdgeHeaders = {
    {"fstream", {"system"}},   {"unistd.h", {"link", "system", "sim"}},
    {"sqlite3.h", {"system"}}, {"ftdi.h", {"link"}},
    {"httplib.h", {"system"}}, {"dlfcn.h", {"link"}},
};

struct Include {
  std::string file;  // relative to src/
  int line = 0;
  std::string target;  // as written between the quotes or brackets
  bool system = false;
};

std::string roomOf(const std::string& path) {
  return path.substr(0, path.find('/'));
}

// A unit is a header with its source: "bus/frame_port" for both files.
std::string unitOf(const std::string& path) {
  return fs::path(path).replace_extension().string();
}

std::vector<Include> includesOf(const fs::path& src, const std::string& file) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> found;
  std::ifstream in(src / file);
  std::string text;
  int n = 0;
  while (std::getline(in, text)) {
    ++n;
    std::smatch m;
    if (std::regex_search(text, m, include)) found.push_back({file, n, m[2], m[1] == "<"});
  }
  return found;
}

// The C++ files of a tree, relative to it.
std::vector<std::string> sourceFiles(const fs::path& src) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const std::string ext = e.path().extension().string();
    if (ext == ".h" || ext == ".cpp") files.push_back(fs::relative(e.path(), src).generic_string());
  }
  return files;
}

// Problems of one tree, one line each: the test runs on src/ and on small
// trees that show each kind of fault.
std::vector<std::string> roomProblems(const fs::path& src) {
  std::vector<std::string> problems;
  std::map<std::string, std::set<std::string>> unitEdges;
  const auto where = [](const Include& i) { return i.file + ":" + std::to_string(i.line) + ": "; };
  std::vector<Include> includes;
  for (const std::string& file : sourceFiles(src)) {
    if (!allowedRooms().count(roomOf(file))) {
      problems.push_back(file + ": a folder that is no room of docs/architecture.md");
      continue;
    }
    for (Include& i : includesOf(src, file)) includes.push_back(std::move(i));
  }
  for (const Include& i : includes) {
    const std::string room = roomOf(i.file);
    const auto allowed = allowedRooms().find(room);
    if (i.system) {
      const bool qt = i.target.rfind("Q", 0) == 0 || i.target.rfind("qt", 0) == 0;
      if (qt && room != "ui") problems.push_back(where(i) + "Qt outside ui/: " + i.target);
      if (kDescriptorHeaders.count(i.target) && !kDescriptorRooms.count(room)) {
        problems.push_back(where(i) + room + "/ opens descriptors (" + i.target + ")");
      }
      const auto edge = kEdgeHeaders.find(i.target);
      if (edge != kEdgeHeaders.end() && !edge->second.count(room)) {
        problems.push_back(where(i) + room + "/ may not use <" + i.target + ">");
      }
      continue;
    }
    if (i.target.find('/') == std::string::npos) continue;
    const std::string target = roomOf(i.target);
    if (target == room) {
      // The window's forms open one another, as a form's parts do; the
      // rooms below them stay free of such knots.
      if (room == "ui") continue;
      const std::string to = unitOf(i.target);
      if (to != unitOf(i.file)) unitEdges[unitOf(i.file)].insert(to);
    } else if (!allowed->second.count(target)) {
      problems.push_back(where(i) + room + "/ may not include " + i.target);
    }
  }
  // Units of one room that need each other, found by a depth-first search.
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path;
  const std::function<void(const std::string&)> visit = [&](const std::string& u) {
    state[u] = 1;
    path.push_back(u);
    for (const std::string& v : unitEdges[u]) {
      if (state[v] == 1) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), v); it != path.end(); ++it)
          cycle += *it + " -> ";
        problems.push_back("units that need each other: " + cycle + v);
      } else if (state[v] == 0) {
        visit(v);
      }
    }
    path.pop_back();
    state[u] = 2;
  };
  for (const auto& [u, edges] : std::map(unitEdges)) {
    if (state[u] == 0) visit(u);
  }
  return problems;
}

TEST(RoomsTest, TheSourceTreeKeepsItsRooms) {
  const std::vector<std::string> problems = roomProblems(mlink::test::sourceDir() + "/src");
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

// The check itself: a small tree for each kind of fault, and one without.
TEST(RoomsTest, EachKindOfFaultIsFound) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* problem;  // a part of the one problem expected; empty: none
  };
  const std::vector<Case> cases = {
      {"allowed",
       {{"bus/a.h", "#include \"link/clock.h\"\n#include <vector>\n"},
        {"bus/a.cpp", "#include \"bus/a.h\"\n#include \"bus/b.h\"\n"},
        {"bus/b.h", "#pragma once\n"}},
       ""},
      {"upward",
       {{"link/a.cpp", "#include \"bus/bus_frame.h\"\n"}},
       "link/a.cpp:1: link/ may not include bus/bus_frame.h"},
      {"sideways",
       {{"control/a.cpp", "  # include \"config/config_file.h\"\n"}},
       "control/ may not include config/config_file.h"},
      {"qt", {{"app/a.cpp", "#include <QString>\n"}}, "Qt outside ui/: QString"},
      {"descriptor", {{"devices/a.cpp", "#include <fcntl.h>\n"}}, "devices/ opens descriptors"},
      {"file stream", {{"sim/a.cpp", "#include <fstream>\n"}}, "sim/ may not use <fstream>"},
      {"descriptor closed",
       {{"devices/a.cpp", "#include <unistd.h>\n"}},
       "devices/ may not use <unistd.h>"},
      {"sqlite", {{"monitor/a.cpp", "#include <sqlite3.h>\n"}}, "monitor/ may not use <sqlite3.h>"},
      {"libftdi", {{"system/a.cpp", "#include <ftdi.h>\n"}}, "system/ may not use <ftdi.h>"},
      {"http", {{"link/a.cpp", "#include <httplib.h>\n"}}, "link/ may not use <httplib.h>"},
      {"loader", {{"app/a.cpp", "#include <dlfcn.h>\n"}}, "app/ may not use <dlfcn.h>"},
      {"edge allowed",
       {{"system/a.cpp", "#include <sqlite3.h>\n#include <fstream>\n#include <httplib.h>\n"},
        {"link/b.cpp", "#include <ftdi.h>\n#include <dlfcn.h>\n#include \"system/a.h\"\n"}},
       ""},
      {"system below link",
       {{"system/a.cpp", "#include \"link/clock.h\"\n"}},
       "system/ may not include link/clock.h"},
      {"cycle",
       {{"bus/a.cpp", "#include \"bus/b.h\"\n"}, {"bus/b.cpp", "#include \"bus/a.h\"\n"}},
       "units that need each other: bus/a -> bus/b -> bus/a"},
      {"unknown room", {{"extra/a.cpp", "\n"}}, "extra/a.cpp: a folder that is no room"},
  };
  const fs::path base = fs::temp_directory_path() / ("rooms_test_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base);
    for (const auto& [file, text] : c.files) {
      fs::create_directories((base / file).parent_path());
      std::ofstream(base / file) << text;
    }
    const std::vector<std::string> problems = roomProblems(base);
    if (std::string(c.problem).empty()) {
      EXPECT_TRUE(problems.empty()) << problems.front();
    } else {
      ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "none" : problems.front());
      EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    }
  }
  fs::remove_all(base);
}

}  // namespace
