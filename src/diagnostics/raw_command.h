#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "bus/bus_transaction.h"

namespace mlink {

// At most this many characters of a typed command are sent, and at most this
// many bytes of the answer are taken.
inline constexpr std::size_t kRawCommandMaxLength = 40;

// The number of bytes a typed command sends: up to and including its first
// '>', which must lie within the first 40 characters; none otherwise. Each
// character counts once, whatever its UTF-8 length.
std::optional<std::size_t> rawFrameLength(std::string_view typedText);

// Sends the typed text as a bus frame, exactly as typed (one byte per
// character, its low 8 bits), and logs the request and the answer as any
// exchange.
RawCommandResult SendRawCommand(Bus& bus, std::string_view typedText);

// The log line for a refused command text.
inline constexpr std::string_view kRawCommandRefused =
    "CMD not sent: no \">\" within its first 40 characters";

}  // namespace mlink
