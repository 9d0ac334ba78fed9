#pragma once

#include <memory>
#include <string>

#include "link/clock.h"
#include "link/forwarding_link.h"
#include "link/link.h"
#include "link/link_notice.h"

namespace mlink {

// The window's traffic capture, switched on and off while the program runs:
// when support asks for a capture, the technician starts it, shows the fault
// and stops it, without a restart that would lose the interface, the device
// list and often the fault itself. Every operation goes to the link, through
// a capture while one is on; the link stays open across the switch.
class CaptureSwitch final : public ForwardingLink, public LinkNoticeSource {
 public:
  CaptureSwitch(Link& link, Clock& clock);
  ~CaptureSwitch() override;
  CaptureSwitch(const CaptureSwitch&) = delete;
  CaptureSwitch& operator=(const CaptureSwitch&) = delete;

  // Starts a capture into `path`, ending one that runs. Returns why the file
  // could not be created, or an empty text.
  std::string startCapture(const std::string& path);
  void stopCapture();
  bool capturing() const { return capture_ != nullptr; }
  const std::string& capturePath() const { return path_; }

  // Asked before a capture exists too, so it comes from the link itself.
  std::string openProblem() const override { return link_.openProblem(); }
  void setNoticeSink(LinkNoticeSink sink) override;

 private:
  Link& target() override { return capture_ ? *capture_ : link_; }
  const Link& target() const override { return capture_ ? *capture_ : link_; }

  Link& link_;
  Clock& clock_;
  std::unique_ptr<Link> capture_;
  std::string path_;
  LinkNoticeSink sink_;
};

}  // namespace mlink
