#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/bus_fixture.h"

namespace mlink::test {

// Devices on a direct serial adapter, answering request frames from a table.
// Keys are type, index, parameter and channel ("Z0T1"); values are "A" with
// two value characters ("A12") or "N" with a reason digit ("N2"). A request
// without an entry gets no answer; `ackSets` acknowledges every set.
class FakeDevices {
 public:
  explicit FakeDevices(BusFixture& f) : f_(f) {
    f.link.onWrite = [this](std::span<const std::uint8_t> bytes) {
      if (bytes.size() != kFrameLength) return;
      const std::string req(bytes.begin(), bytes.end());
      requests.push_back(req);
      const std::string key = {req[1], req[2], req[7], req[8]};
      std::string answer;
      if (auto it = answers.find(key); it != answers.end()) {
        answer = it->second;
      } else if (ackSets && req[10] != '?') {
        answer = std::string("A") + req[10] + req[11];
      } else {
        return;
      }
      const char mark = answer[0];
      const std::string value = mark == 'N' ? std::string("0") + answer[1] : answer.substr(1, 2);
      f_.link.feed(std::string("<R") + req[2] + "." + req[1] + req[2] + "," + mark + req[8] + "-" +
                       value + ">",
                   f_.clock.nowMs() + 20);
    };
  }

  // The requests sent since the last call, as frames.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(requests);
    return out;
  }

  std::map<std::string, std::string> answers;
  std::vector<std::string> requests;
  bool ackSets = true;

 private:
  BusFixture& f_;
};

}  // namespace mlink::test
