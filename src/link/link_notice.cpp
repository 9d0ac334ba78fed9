/*
 * Delivers a link's notices to its sink, holding early ones until a sink is set, and reports a
 * lost device once until LinkLoss is reset.
 */
#include "link/link_notice.h"

namespace mlink {

void setLinkNoticeSink(Link& link, LinkNoticeSink sink) {
  if (auto* source = dynamic_cast<LinkNoticeSource*>(&link)) source->setNoticeSink(std::move(sink));
}

FtStatus LinkLoss::lose(LinkNotices& notices, const std::string& device, const std::string& why) {
  if (!gone_) {
    gone_ = true;
    notices.say("connection to " + device + " lost: " + why);
  }
  return ft::kIoError;
}

void LinkNotices::setSink(LinkNoticeSink sink) {
  sink_ = std::move(sink);
  // An empty sink leaves the waiting texts in place for a later one.
  if (!sink_) return;
  for (const std::string& text : pending_) sink_(text);
  pending_.clear();
}

void LinkNotices::say(const std::string& text) {
  if (sink_) {
    // Without a sink, the first 16 texts are kept and later ones dropped.
    sink_(text);
  } else if (pending_.size() < kMaxPending) {
    pending_.push_back(text);
  }
}

void LinkNotices::once(const std::string& text) {
  if (said_.insert(text).second) say(text);
}

}  // namespace mlink
