#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bus/log.h"

namespace mlink {

// The window's log on the command line: every line printed as it comes, one
// per line, or gathered for one JSON document. Printed lines are not kept, so
// a watch that runs for days stays as small as at its start.
class CliLog final : public Log {
 public:
  CliLog(std::ostream& out, bool json) : out_(&out), json_(json) {}
  void append(std::string line) override {
    if (json_) {
      lines.push_back(std::move(line));
    } else {
      *out_ << line << '\n' << std::flush;
    }
  }
  // A command whose standard output carries records of its own (the
  // monitor's events) sends the log lines elsewhere.
  void printTo(std::ostream& out) { out_ = &out; }
  // With --json: every line so far.
  std::vector<std::string> lines;

 private:
  std::ostream* out_;
  bool json_;
};

}  // namespace mlink
