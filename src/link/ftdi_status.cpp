/*
 * Looks up a link status's log text by using the status number as the table index, so the entries
 * must stay in the order of the ft constants.
 */
#include "link/ftdi_status.h"

#include <array>

namespace mlink {

std::string_view statusText(FtStatus status) {
  static constexpr std::array<std::string_view, 9> kTexts = {
      "",
      "interface err: invalid handle",
      "interface err: not found",
      "interface err: not opened",
      "interface err: io error",
      "interface err: insufficient resources",
      "interface err: invalid parameter",
      "interface err: baud rate",
      "interface err: no erase",
  };
  // Status 9 and above would read past the table, so they give an empty text.
  return status < kTexts.size() ? kTexts[status] : std::string_view{};
}

}  // namespace mlink
