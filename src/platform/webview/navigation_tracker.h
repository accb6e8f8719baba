// NavigationTracker: turns the load events of one web view into the two page
// hooks, "a navigation of the page towards {address} starts" and "the page
// finished loading {address}".
//
// Only navigations of the page itself count: loads inside frames of the page
// and moves within the same document (fragment changes, history.pushState)
// start no navigation, as they neither replace the page nor end in a load of
// their own. A server redirect starts a navigation towards its new target.
//
// The web view knows the target at the start of a load that the shell asked
// for (unless that load replaced one that had not started yet: the address is
// then empty for a moment), but announces a load that a page script started
// (location.replace) before it knows its address. The tracker then waits for
// the address and reports the start at the latest when the new page commits,
// that is before any script of the new page runs. Every event carries the
// web view's address at that moment.
#pragma once

#include <functional>
#include <string>

namespace tolvi::platform {

class NavigationTracker {
 public:
  struct Hooks {
    std::function<void(const std::string& url)> navigation_started;
    std::function<void(const std::string& url)> load_finished;
  };

  explicit NavigationTracker(Hooks hooks) : hooks_(std::move(hooks)) {}

  // The shell asked the web view to load an address.
  void load_requested();
  // The page started loading.
  void load_started(const std::string& url);
  // The load was redirected by the server.
  void load_redirected(const std::string& url);
  // The web view's address changed.
  void address_changed(const std::string& url);
  // The new page replaced the old one.
  void load_committed(const std::string& url);
  // The load ended (also after a failure).
  void load_finished(const std::string& url);

 private:
  void report_start(const std::string& url);

  Hooks hooks_;
  bool shell_load_requested_ = false;  // the address is set before the load starts
  bool start_pending_ = false;         // a load started whose target is not known yet
  std::string last_target_;            // the target of the last reported start
};

}  // namespace tolvi::platform
