#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/hex_text.h"

namespace mlink {

// The program's log: one line at a time, never changed once written.
class Log {
 public:
  virtual ~Log() = default;
  virtual void append(std::string line) = 0;
};

// Keeps every line; what tests read and what the window mirrors.
class VectorLog final : public Log {
 public:
  void append(std::string line) override { lines.push_back(std::move(line)); }
  std::vector<std::string> lines;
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
