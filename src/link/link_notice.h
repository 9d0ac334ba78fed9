#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "link/link.h"

namespace mlink {

// Something a link has to tell the technician beyond a status: a line setting
// that a serial server cannot apply, a connection that was lost, a capture
// that stopped. The program passes each text on as one line of its log.
using LinkNoticeSink = std::function<void(const std::string&)>;

// Implemented by links that can have something to say.
class LinkNoticeSource {
 public:
  virtual ~LinkNoticeSource() = default;
  virtual void setNoticeSink(LinkNoticeSink sink) = 0;
};

// Routes the notices of `link` (and of every link it wraps) to `sink`. Links
// that never have anything to say ignore it, so a program can call it for
// whatever link the options gave it.
void setLinkNoticeSink(Link& link, LinkNoticeSink sink);

// The bookkeeping behind a LinkNoticeSource: texts said before a sink was set
// are kept until one is (up to a few), and a text given to once() is said only
// the first time, so a setting refused on every update does not flood the log.
class LinkNotices {
 public:
  void setSink(LinkNoticeSink sink);
  void say(const std::string& text);
  void once(const std::string& text);

 private:
  static constexpr std::size_t kMaxPending = 16;
  LinkNoticeSink sink_;
  std::vector<std::string> pending_;
  std::set<std::string> said_;
};

// Remembers that a link's device vanished and says so once: "connection to
// DEVICE lost: WHY".
class LinkLoss {
 public:
  bool gone() const { return gone_; }
  // Marks the link gone and returns the status that every later operation
  // gets; only the first call says anything.
  FtStatus lose(LinkNotices& notices, const std::string& device, const std::string& why);
  void reset() { gone_ = false; }

 private:
  bool gone_ = false;
};

}  // namespace mlink
