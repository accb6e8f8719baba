// End-to-end: the till page's update commands reach the updater thread that
// start-up began, through Control, or say that updates are off.
#include <gtest/gtest.h>

#include <fstream>

#include "command_pages.h"
#include "till_harness.h"

namespace tolvi::testing {
namespace {

using namespace std::chrono_literals;

// A configured till whose update records live in a program data folder of
// its own, and whose agent reports the business state of `guard`.
struct UpdateTill {
  TillHarness till;
  TempDir pages;
  TempDir data;
  std::uint16_t port = free_loopback_port();
  std::string device = "e2e-updates";

  UpdateTill(const nlohmann::json& update, const nlohmann::json& guard) {
    write_command_pages(pages, {{"calls", {{{"cmd", "update_status"}}, {{"cmd", "update_now"}}}}});
    std::ofstream(data / "guard.json") << guard.dump();
    till.write_config({{"device", device}, {"port", port}, {"kiosk", false}, {"store", "s1"},
                       {"fingerprint_reader", "off"}, {"face_reader", "off"}, {"update", update}});
  }

  // A downloaded installer of a version newer than any build, recorded as
  // pending.
  void pending_update() const {
    const std::filesystem::path updates = data.path() / "tolvi" / "updates";
    std::filesystem::create_directories(updates);
    const std::filesystem::path installer = updates / "Tolvi-Till_999.0.0_x64-setup.exe";
    std::ofstream(installer) << "installer";
    std::ofstream(updates / "pending.json")
        << nlohmann::json{{"at", 10}, {"file", installer.string()}, {"signature", "c2ln"}, {"version", "999.0.0"}}
               .dump(2);
  }

  std::vector<nlohmann::json> outcomes() {
    std::vector<nlohmann::json> found;
    const std::filesystem::path log = till.device_dir(device) / "agent.log";
    wait_until([&] { return (found = reported_outcomes(file_text(log))).size() >= 2; }, 60s);
    return found;
  }

  std::string agent_log() const { return file_text(till.device_dir(device) / "agent.log"); }

  void start() {
    till.start({{"TOLVI_AGENT_WEB_ROOT", (pages.path() / "web").string()},
                {"ProgramData", data.path().string()},
                {"TOLVI_AGENT_GUARD_FILE", (data.path() / "guard.json").string()}});
  }
};

TEST(TillUpdateCommands, SayUpdatesAreOffWhenTheyAreDisabled) {
  UpdateTill till({{"enabled", false}, {"url", "http://127.0.0.1:9"}}, {{"card_busy", false}});
  till.pending_update();
  till.start();
  const auto outcomes = till.outcomes();
  ASSERT_EQ(outcomes.size(), 2u) << till.till.shell_output();
  EXPECT_EQ(outcomes[0], (nlohmann::json{{"cmd", "update_status"}, {"ok", true}, {"value", nullptr}, {"page", outcomes[0]["page"]}}));
  EXPECT_EQ(outcomes[1], (nlohmann::json{{"cmd", "update_now"}, {"ok", false}, {"error", "updates are off on this till"}, {"page", outcomes[1]["page"]}}));
}

TEST(TillUpdateCommands, ReachTheUpdaterThreadWhichAsksTheAgent) {
  // Nothing answers on the update address; the first check would come only
  // two minutes after start.
  UpdateTill till({{"url", "http://127.0.0.1:9"}}, {{"card_busy", true}});
  till.pending_update();
  till.start();
  const auto outcomes = till.outcomes();
  ASSERT_EQ(outcomes.size(), 2u) << till.till.shell_output();
  EXPECT_EQ(outcomes[0].value("value", nlohmann::json()), (nlohmann::json{{"at", 10}, {"version", "999.0.0"}}))
      << outcomes[0] << "\n" << till.agent_log() << till.till.shell_output();
  EXPECT_EQ(outcomes[1].value("error", ""), "a card payment is in progress") << outcomes[1];
}

}  // namespace
}  // namespace tolvi::testing
