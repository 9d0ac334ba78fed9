// Any bytes as an installation file: reading must never crash or read out of
// bounds, a file it accepts must hold only values a restore can send, and
// what it accepts must read back the same after writing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/installation_diff.h"
#include "config/installation_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const mlink::InstallationRead read = mlink::parseInstallation(text);
  if (!read.installation) {
    if (read.problem.empty()) __builtin_trap();
    return 0;
  }
  const mlink::Installation& installation = *read.installation;
  for (const mlink::InstalledDevice& d : installation.devices) {
    for (const mlink::InstalledSetting& s : d.settings) {
      const auto range = mlink::installationKeyRange(d.address.type, s.key);
      if (!range || s.value < range->min || s.value > range->max) __builtin_trap();
    }
    // An unread count only in a partial backup, which names it as a gap.
    const bool unknown = d.channels == mlink::kUnknownChannels &&
                         std::find(d.incomplete.begin(), d.incomplete.end(), mlink::kChannelsKey) !=
                             d.incomplete.end();
    if (d.address.type == mlink::DeviceType::Amplifier && d.channels != 2 && d.channels != 4 &&
        !unknown)
      __builtin_trap();
    if (d.address.type == mlink::DeviceType::SourceController) (void)mlink::configurationOf(d);
  }

  const mlink::InstallationRead again =
      mlink::parseInstallation(mlink::installationText(installation));
  if (!again.installation) __builtin_trap();
  if (again.installation->devices.size() != installation.devices.size()) __builtin_trap();
  for (std::size_t i = 0; i < installation.devices.size(); ++i) {
    if (again.installation->devices[i].settings != installation.devices[i].settings)
      __builtin_trap();
  }
  // A file compared with itself differs in nothing but what it could not read.
  for (const mlink::InstallationDifference& d :
       mlink::compareInstallations(installation, installation)) {
    if (d.kind != mlink::DifferenceKind::Unread) __builtin_trap();
  }
  return 0;
}
