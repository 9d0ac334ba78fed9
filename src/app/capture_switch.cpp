#include "app/capture_switch.h"

#include "link/extra_links.h"

namespace mlink {

CaptureSwitch::CaptureSwitch(Link& link, Clock& clock) : link_(link), clock_(clock) {}

CaptureSwitch::~CaptureSwitch() = default;

std::string CaptureSwitch::startCapture(const std::string& path) {
  stopCapture();
  std::string error;
  // The capture borrows the link: ending it never closes the link under the
  // program.
  capture_ = wrapWithCapture(std::make_unique<BorrowedLink>(link_), path, clock_, error);
  if (!capture_) return error.empty() ? "cannot write " + path : error;
  path_ = path;
  // The capture's own notices (a full disk) reach the log like the link's.
  if (sink_) setLinkNoticeSink(*capture_, sink_);
  return {};
}

void CaptureSwitch::stopCapture() {
  capture_.reset();
  path_.clear();
}

void CaptureSwitch::setNoticeSink(LinkNoticeSink sink) {
  sink_ = sink;
  setLinkNoticeSink(link_, sink);
  if (capture_) setLinkNoticeSink(*capture_, std::move(sink));
}

}  // namespace mlink
