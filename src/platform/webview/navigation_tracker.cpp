#include "platform/webview/navigation_tracker.h"

namespace tolvi::platform {

void NavigationTracker::load_requested() { shell_load_requested_ = true; }

void NavigationTracker::load_started(const std::string& url) {
  const bool target_known = shell_load_requested_ && !url.empty();
  shell_load_requested_ = false;
  if (target_known) {
    report_start(url);
  } else {
    // Started by the page, or a shell load that replaced one still starting
    // (the web view then shows no address for a moment): the address comes next.
    start_pending_ = true;
  }
}

void NavigationTracker::load_redirected(const std::string& url) {
  // The new target may already be the web view's address, or follow.
  if (url != last_target_) {
    report_start(url);
  } else {
    start_pending_ = true;
  }
}

void NavigationTracker::address_changed(const std::string& url) {
  // Outside a pending start, address changes are moves within the document
  // or the address of a load the shell requested. An empty address is the
  // blank moment between two loads, not a target.
  if (start_pending_ && !url.empty()) report_start(url);
}

void NavigationTracker::load_committed(const std::string& url) {
  if (start_pending_) report_start(url);
}

void NavigationTracker::load_finished(const std::string& url) {
  if (start_pending_) report_start(url);
  if (hooks_.load_finished) hooks_.load_finished(url);
}

void NavigationTracker::report_start(const std::string& url) {
  start_pending_ = false;
  last_target_ = url;
  if (hooks_.navigation_started) hooks_.navigation_started(url);
}

}  // namespace tolvi::platform
