#include "app/capture_switch.h"

#include "link/extra_links.h"

namespace mlink {
namespace {

// The switch keeps its link; a capture gets this stand-in, so that ending the
// capture never closes or destroys the link under the program.
class BorrowedLink final : public ForwardingLink {
 public:
  explicit BorrowedLink(Link& link) : link_(link) {}

 private:
  Link& target() override { return link_; }
  const Link& target() const override { return link_; }
  Link& link_;
};

}  // namespace

CaptureSwitch::CaptureSwitch(Link& link, Clock& clock) : link_(link), clock_(clock) {}

CaptureSwitch::~CaptureSwitch() = default;

std::string CaptureSwitch::startCapture(const std::string& path) {
  stopCapture();
  std::string error;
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
