// The CPU time of this process so far, user and system together: what an
// idle window or poll loop costs, whatever the wall clock did meanwhile.
#pragma once

#include <sys/resource.h>

namespace mlink::bench {

inline double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace mlink::bench
