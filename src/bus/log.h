#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/hex_text.h"

namespace mlink {

// What a line of the log is, beside its text, as flags: the window shows
// and filters lines by them. A line with none is a note.
using LineKinds = std::uint8_t;
inline constexpr LineKinds kLineNote = 0;
inline constexpr LineKinds kLineExchange = 1;  // a frame of a transaction or the raw command
inline constexpr LineKinds kLineRequest = 2;   // ... the program's request frame
inline constexpr LineKinds kLineReport = 4;    // a frame a device put on the bus on its own
inline constexpr LineKinds kLineError = 8;     // a failure, a time-out, a refusal

// The program's log: one line at a time, never changed once written.
class Log {
 public:
  virtual ~Log() = default;
  virtual void append(std::string line) = 0;
  // A line and what it is; a log that keeps only texts keeps the text.
  virtual void appendAs(LineKinds, std::string line) { append(std::move(line)); }
  // The latest request line got no fitting answer: its text stays, it only
  // counts among the failures from now on.
  virtual void requestFailed() {}
};

// Keeps every line, and what each is; what tests read and what the window
// mirrors.
class VectorLog final : public Log {
 public:
  void append(std::string line) override { appendAs(kLineNote, std::move(line)); }
  void appendAs(LineKinds lineKinds, std::string line) override {
    lines.push_back(std::move(line));
    kinds.push_back(lineKinds);
  }
  void requestFailed() override {
    for (std::size_t i = kinds.size(); i-- > 0;) {
      if (kinds[i] & kLineRequest) {
        kinds[i] |= kLineError;
        return;
      }
    }
  }
  std::vector<std::string> lines;
  std::vector<LineKinds> kinds;  // by line
};

// Hands every line to a function (standard output, a widget, a file).
class FunctionLog final : public Log {
 public:
  explicit FunctionLog(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}
  void append(std::string line) override { sink_(line); }

 private:
  std::function<void(const std::string&)> sink_;
};

}  // namespace mlink
