/*
 * Converts between the two value characters of a bus frame and numbers, and gives device classes
 * common handling of status queries and simple settings.
 */
#include "sim/sim_device.h"

namespace mlink::sim {
namespace {
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

std::optional<int> DeviceRequest::value() const {
  // A mixed pair such as "?5" is neither a query nor a value, so querySet refuses it.
  if (!isDigit(tens) || !isDigit(ones)) return std::nullopt;
  return (tens - '0') * 10 + (ones - '0');
}

DeviceReply DeviceReply::number(int value) {
  // Clamping keeps both characters digits: 120 becomes "99".
  const int v = value < 0 ? 0 : (value > 99 ? 99 : value);
  return {true, static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

DeviceReply statusReply(const std::string& status) {
  return DeviceReply::characters(status.size() > 0 ? status[0] : '0',
                                 status.size() > 1 ? status[1] : '0');
}

DeviceReply querySet(const DeviceRequest& request, int& setting, int min, int max) {
  if (request.isQuery()) return DeviceReply::number(setting);
  const std::optional<int> v = request.value();
  if (!v || *v < min || *v > max) return DeviceReply::refuse(Refusal::InvalidValue);
  setting = *v;
  return DeviceReply::number(*v);
}

}  // namespace mlink::sim
