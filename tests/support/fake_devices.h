#pragma once

#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bus/bus_frame.h"
#include "link/clock.h"
#include "link/scripted_link.h"
#include "support/bus_fixture.h"

namespace mlink::test {

// An answer frame as a device sends it: acknowledged ('A') with a value, or
// refused ('N') with the reason in the ones digit.
inline std::string answerFrame(char type, char index, char channel, char mark,
                               const std::string& value) {
  return std::string{'<',  'R',     index, '.',      type,     index, ',',
                     mark, channel, '-',   value[0], value[1], '>'};
}

// Devices behind a direct serial adapter on a scripted link. Every frame
// written to the link is kept in `requests`, and answered 14 ms later (the
// time its 13 bytes take at 9600 baud) by the first of these that has an
// answer for it:
// - `answers`, keyed by type, index, parameter and channel ("Z0T1"): "A"
//   with two value characters ("A12") or "N" with a reason digit ("N2");
// - a device added with add(), which answers every frame with its one mark
//   and value;
// - with `ackSets`, an acknowledgement of any set with the value it sets.
// A frame that none of them answers goes unanswered.
class FakeDevices {
 public:
  FakeDevices(ScriptedLink& link, VirtualClock& clock) : link_(link), clock_(clock) {
    link_.onWrite = [this](std::span<const std::uint8_t> bytes) { answer(bytes); };
  }
  explicit FakeDevices(BusFixture& f) : FakeDevices(f.link, f.clock) {}

  void add(const std::string& address, char mark = 'A', std::string value = "00") {
    devices_[address] = {mark, std::move(value)};
  }
  // Takes away every device added.
  void clear() { devices_.clear(); }

  // The requests kept since the last call.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(requests);
    return out;
  }

  std::map<std::string, std::string> answers;
  std::vector<std::string> requests;
  bool ackSets = true;

 private:
  struct Device {
    char mark;
    std::string value;
  };

  void answer(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 9 || bytes[0] != '<') return;
    const std::string req(bytes.begin(), bytes.end());
    requests.push_back(req);
    const char type = req[1];
    const char index = req[2];
    const char channel = req[8];
    char mark = 0;
    std::string value;
    if (auto it = answers.find({type, index, req[7], channel}); it != answers.end()) {
      mark = it->second[0];
      value = mark == 'N' ? std::string("0") + it->second[1] : it->second.substr(1, 2);
    } else if (auto dev = devices_.find({type, index}); dev != devices_.end()) {
      mark = dev->second.mark;
      value = dev->second.value;
    } else if (ackSets && req.size() == kFrameLength && req[10] != '?') {
      mark = 'A';
      value = req.substr(10, 2);
    } else {
      return;
    }
    link_.feed(answerFrame(type, index, channel, mark, value), clock_.nowMs() + 14);
  }

  ScriptedLink& link_;
  VirtualClock& clock_;
  std::map<std::string, Device> devices_;
};

}  // namespace mlink::test
