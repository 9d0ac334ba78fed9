#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mlink::ui {

// Every line of the log for the whole run, at a few bytes a line. A window
// left open all day logs the same few frames of the poll cycle over and
// over, so a line equal to one seen lately is kept as a reference to that
// text (four bytes); any other text is copied once into large blocks that
// never move. Lines are never changed or removed.
class LogLines {
 public:
  LogLines();

  void append(std::string_view line);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t index) const;

  // Every line, each ended by a line feed.
  std::string text() const;

 private:
  std::uint32_t textOf(std::string_view line);
  std::string_view keep(std::string_view text);

  // Texts are copied into blocks of this size; a longer one gets its own.
  static constexpr std::size_t kTextBlockBytes = 64 * 1024;
  // Lines per block of text references.
  static constexpr std::size_t kLinesPerBlock = 16 * 1024;
  // Slots of the table that finds a recent text again: a text whose slot was
  // taken since is simply kept once more. A power of two.
  static constexpr std::size_t kRecentSlots = 4096;

  std::vector<std::unique_ptr<char[]>> textBlocks_;
  char* block_ = nullptr;  // the block now being filled
  std::size_t blockUsed_ = kTextBlockBytes;
  std::vector<std::string_view> texts_;                       // each kept text, by its number
  std::vector<std::unique_ptr<std::uint32_t[]>> lineBlocks_;  // each line's text number
  std::size_t count_ = 0;
  std::vector<std::uint32_t> recent_;  // text number + 1 by slot; 0: free
};

}  // namespace mlink::ui
