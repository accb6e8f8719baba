#include "platform/webview/navigation_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi::platform {
namespace {

enum class Event { requested, started, redirected, address, committed, finished };

// One load event and the web view's address at that moment.
struct Step {
  Event event;
  const char* url = "";
};

std::vector<std::string> replay(const std::vector<Step>& steps) {
  std::vector<std::string> hooks;
  NavigationTracker tracker({[&](const std::string& url) { hooks.push_back("start " + url); },
                             [&](const std::string& url) { hooks.push_back("finished " + url); }});
  for (const Step& step : steps) {
    switch (step.event) {
      case Event::requested: tracker.load_requested(); break;
      case Event::started: tracker.load_started(step.url); break;
      case Event::redirected: tracker.load_redirected(step.url); break;
      case Event::address: tracker.address_changed(step.url); break;
      case Event::committed: tracker.load_committed(step.url); break;
      case Event::finished: tracker.load_finished(step.url); break;
    }
  }
  return hooks;
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> hooks;
};

// The event orders are those WebKitGTK shows: a load the shell requests
// has its address before it starts; a load a page script starts gets it
// after the start; at a redirect the address changes first.
TEST(NavigationTracker, ReportsEachPageLoadWithItsTargetBeforeTheNewPageCommits) {
  const Case cases[] = {
      {"load requested by the shell",
       {{Event::requested}, {Event::address, "a"}, {Event::started, "a"}, {Event::committed, "a"},
        {Event::finished, "a"}},
       {"start a", "finished a"}},
      {"load started by a page script",
       {{Event::started, "old"}, {Event::address, "b"}, {Event::committed, "b"}, {Event::finished, "b"}},
       {"start b", "finished b"}},
      {"server redirect of a requested load",
       {{Event::requested}, {Event::address, "a"}, {Event::started, "a"}, {Event::address, "b"},
        {Event::redirected, "b"}, {Event::committed, "b"}, {Event::finished, "b"}},
       {"start a", "start b", "finished b"}},
      {"server redirect whose address follows the event",
       {{Event::requested}, {Event::started, "a"}, {Event::redirected, "a"}, {Event::address, "b"},
        {Event::committed, "b"}, {Event::finished, "b"}},
       {"start a", "start b", "finished b"}},
      {"reload by the page: the address does not change",
       {{Event::started, "a"}, {Event::committed, "a"}, {Event::finished, "a"}},
       {"start a", "finished a"}},
      {"load that fails before any page commits",
       {{Event::started, "old"}, {Event::address, "a"}, {Event::finished, "a"}},
       {"start a", "finished a"}},
      {"shell load replacing a requested load that had not started",
       {{Event::requested}, {Event::address, "splash"}, {Event::requested}, {Event::address, "till"},
        {Event::address, ""}, {Event::started, ""}, {Event::address, "till"}, {Event::committed, "till"},
        {Event::finished, "till"}},
       {"start till", "finished till"}},
      {"moves within the document",
       {{Event::address, "a#x"}, {Event::address, "pushed"}},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(replay(c.steps), c.hooks) << c.name;
}

}  // namespace
}  // namespace tolvi::platform
