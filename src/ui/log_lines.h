#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bus/log.h"

namespace mlink::ui {

// Every line of the log for the whole run, at a few bytes a line. A window
// left open all day logs the same few frames of the poll cycle over and
// over, so a line equal to one seen lately is kept as a reference to that
// text; any other text is copied once into large blocks that never move.
// Beside its text a line keeps what it is (LineKinds) and when it arrived
// (milliseconds since midnight, local time): eight bytes a line in all.
// Texts and times are never changed or removed; a line's kinds may grow.
class LogLines {
 public:
  LogLines();

  void append(std::string_view line, LineKinds kinds = kLineNote, std::uint32_t time = 0);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t index) const;
  LineKinds kinds(std::size_t index) const;
  std::uint32_t time(std::size_t index) const;
  void addKinds(std::size_t index, LineKinds kinds);

  // Every line, each ended by a line feed; `stamped`: each begun by its time.
  std::string text(bool stamped = false) const;

 private:
  struct Entry {
    std::uint32_t ref;   // the text's number, and the kinds in the top bits
    std::uint32_t time;  // milliseconds since midnight
  };
  static constexpr unsigned kKindShift = 28;
  static constexpr std::uint32_t kTextMask = (1U << kKindShift) - 1;

  const Entry& entry(std::size_t index) const {
    return lineBlocks_[index / kLinesPerBlock][index % kLinesPerBlock];
  }
  std::uint32_t textOf(std::string_view line);
  std::string_view keep(std::string_view text);

  // Texts are copied into blocks of this size; a longer one gets its own.
  static constexpr std::size_t kTextBlockBytes = 64 * 1024;
  // Lines per block of entries.
  static constexpr std::size_t kLinesPerBlock = 16 * 1024;
  // Slots of the table that finds a recent text again: a text whose slot was
  // taken since is simply kept once more. A power of two.
  static constexpr std::size_t kRecentSlots = 4096;

  std::vector<std::unique_ptr<char[]>> textBlocks_;
  char* block_ = nullptr;  // the block now being filled
  std::size_t blockUsed_ = kTextBlockBytes;
  std::vector<std::string_view> texts_;               // each kept text, by its number
  std::vector<std::unique_ptr<Entry[]>> lineBlocks_;  // each line's entry
  std::size_t count_ = 0;
  std::vector<std::uint32_t> recent_;  // text number + 1 by slot; 0: free
};

// "HH:MM:SS.mmm" of milliseconds since midnight.
std::string timeStamp(std::uint32_t msOfDay);

}  // namespace mlink::ui
