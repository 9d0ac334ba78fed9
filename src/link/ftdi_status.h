#pragma once

#include <cstdint>
#include <string_view>

namespace mlink {

// Status of a link operation, numbered as the FTDI library numbers them so that
// the texts the log shows stay the same whatever stands behind the link.
using FtStatus = std::uint32_t;

namespace ft {
inline constexpr FtStatus kOk = 0;
inline constexpr FtStatus kInvalidHandle = 1;
inline constexpr FtStatus kDeviceNotFound = 2;
inline constexpr FtStatus kDeviceNotOpened = 3;
inline constexpr FtStatus kIoError = 4;
inline constexpr FtStatus kInsufficientResources = 5;
inline constexpr FtStatus kInvalidParameter = 6;
inline constexpr FtStatus kInvalidBaudRate = 7;
inline constexpr FtStatus kDeviceNotOpenedForErase = 8;

// The chip's flow control words, as libftdi and RFC 2217's FTDI servers
// carry them.
inline constexpr std::uint16_t kFlowRtsCts = 0x0100;
inline constexpr std::uint16_t kFlowDtrDsr = 0x0200;
inline constexpr std::uint16_t kFlowXonXoff = 0x0400;
}  // namespace ft

// The log text of a failed write; empty for statuses that have none.
std::string_view statusText(FtStatus status);

}  // namespace mlink
