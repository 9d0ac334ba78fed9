/*
 * Stores log lines as small fixed-size entries that point to shared copies of their texts. append
 * gets a text number from textOf, which reuses a recent copy or has keep make one, and then writes
 * the entry; readers go from index to entry to text. Reading past the end yields an empty or
 * default value.
 */
#include "ui/log_lines.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace mlink::ui {

LogLines::LogLines() : recent_(kRecentSlots, 0) {}

void LogLines::append(std::string_view line, LineKinds kinds, std::uint32_t time) {
  const std::uint32_t text = textOf(line);
  const std::size_t within = count_ % kLinesPerBlock;
  if (within == 0) lineBlocks_.emplace_back(new Entry[kLinesPerBlock]);
  // Text 5 with a kinds value of 2 packs to 0x20000005. The text number has 28 bits and the kinds
  // the upper four.
  lineBlocks_.back()[within] = {text | (static_cast<std::uint32_t>(kinds) << kKindShift), time};
  ++count_;
}

std::string_view LogLines::operator[](std::size_t index) const {
  if (index >= count_) return {};
  return texts_[entry(index).ref & kTextMask];
}

LineKinds LogLines::kinds(std::size_t index) const {
  if (index >= count_) return kLineNote;
  return static_cast<LineKinds>(entry(index).ref >> kKindShift);
}

std::uint32_t LogLines::time(std::size_t index) const {
  return index < count_ ? entry(index).time : 0;
}

void LogLines::addKinds(std::size_t index, LineKinds kinds) {
  if (index >= count_) return;
  lineBlocks_[index / kLinesPerBlock][index % kLinesPerBlock].ref |=
      static_cast<std::uint32_t>(kinds) << kKindShift;
}

std::uint32_t LogLines::textOf(std::string_view line) {
  std::uint32_t& slot = recent_[std::hash<std::string_view>{}(line) & (kRecentSlots - 1)];
  // Different texts can share a slot, so the text itself is compared. Slots hold number + 1
  // because 0 marks a free one.
  if (slot != 0 && texts_[slot - 1] == line) return slot - 1;
  texts_.push_back(keep(line));
  const auto number = static_cast<std::uint32_t>(texts_.size() - 1);
  slot = number + 1;
  return number;
}

std::string_view LogLines::keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > kTextBlockBytes / 4) {
    // A long text takes a block of its own and leaves the current one open.
    textBlocks_.emplace_back(new char[text.size()]);
    std::memcpy(textBlocks_.back().get(), text.data(), text.size());
    return {textBlocks_.back().get(), text.size()};
  }
  // blockUsed_ starts at the full block size, so the first short text also lands here and block_
  // is set before it is used.
  if (kTextBlockBytes - blockUsed_ < text.size()) {
    textBlocks_.emplace_back(new char[kTextBlockBytes]);
    block_ = textBlocks_.back().get();
    blockUsed_ = 0;
  }
  char* at = block_ + blockUsed_;
  std::memcpy(at, text.data(), text.size());
  blockUsed_ += text.size();
  return {at, text.size()};
}

std::string LogLines::text(bool stamped) const {
  constexpr std::size_t kStampBytes = 13;  // "HH:MM:SS.mmm "
  std::size_t length = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    length += (*this)[i].size() + 1 + (stamped ? kStampBytes : 0);
  }
  std::string all;
  all.reserve(length);
  for (std::size_t i = 0; i < count_; ++i) {
    if (stamped) {
      all += timeStamp(time(i));
      all += ' ';
    }
    all += (*this)[i];
    all += '\n';
  }
  return all;
}

// For example, 3723004 gives "01:02:03.004". Hours wrap at 24, so 86400000 reads as
// "00:00:00.000".
std::string timeStamp(std::uint32_t msOfDay) {
  char text[16];
  const unsigned ms = msOfDay % 1000;
  const unsigned seconds = msOfDay / 1000;
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", (seconds / 3600) % 24,
                (seconds / 60) % 60, seconds % 60, ms);
  return text;
}

}  // namespace mlink::ui
