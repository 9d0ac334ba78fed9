#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mlink::sim {

// Why a device refuses a request; the character goes into byte 11 of its answer.
enum class Refusal : char {
  NotSupported = '1',
  InvalidChannel = '2',
  InvalidValue = '3',
};

// The parts of a bus frame that a device acts on.
struct DeviceRequest {
  char fromType = 'R';  // who sent it (bytes 4 and 5)
  char fromIndex = '0';
  char parameter = 's';
  char channel = '1';
  char tens = '?';  // bytes 10 and 11: "??" asks for the current value
  char ones = '?';

  bool isQuery() const { return tens == '?' && ones == '?'; }
  // The value of a set: 0..99, or none when the characters are not two digits.
  std::optional<int> value() const;
};

struct DeviceReply {
  bool ack = true;
  char tens = '0';
  char ones = '0';

  static DeviceReply number(int value);  // 0..99 as two digits
  static DeviceReply characters(char tens, char ones) { return {true, tens, ones}; }
  static DeviceReply refuse(Refusal why) { return {false, '0', static_cast<char>(why)}; }
};

// One device on the simulated bus: it answers the requests addressed to it.
class SimDevice {
 public:
  SimDevice(char type, char index) : type_(type), index_(index) {}
  virtual ~SimDevice() = default;
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  char type() const { return type_; }
  char index() const { return index_; }
  std::string address() const { return {type_, index_}; }

  // `sinceStartMs` is the bus time: what drifts or moves is read at that time.
  virtual DeviceReply handle(const DeviceRequest& request, std::int64_t sinceStartMs) = 0;

 private:
  char type_;
  char index_;
};

// The answer to a status query: the two characters of the status code ("00"
// when a scenario made in code left it short).
DeviceReply statusReply(const std::string& status);

// A setting that is queried and set on the same channel: answers a query
// with its value, takes a set within min..max, refuses any other value.
DeviceReply querySet(const DeviceRequest& request, int& setting, int min, int max);

}  // namespace mlink::sim
