// End-to-end: which pages reach the shell's commands, and what the commands
// do, with the real tolvi and pages that call the command bridge.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

#include "command_pages.h"
#include "screen.h"
#include "till_harness.h"

namespace tolvi::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUntrusted = "This screen did not come from this till's own service. Restart the till app.";

struct CommandTill {
  TillHarness till;
  TempDir pages;
  std::uint16_t port = free_loopback_port();
  std::string device = "e2e-commands";

  // `scenario` gets the agent's port, so pages can name addresses on it.
  explicit CommandTill(const std::function<nlohmann::json(std::uint16_t port)>& scenario) {
    write_command_pages(pages, scenario(port));
    till.write_config({{"device", device}, {"port", port}, {"kiosk", false}, {"store", "s1"},
                       {"fingerprint_reader", "off"}, {"face_reader", "off"}});
    till.start({{"TOLVI_AGENT_WEB_ROOT", (pages.path() / "web").string()}});
  }

  std::string agent_log() const { return file_text(till.device_dir(device) / "agent.log"); }

  // Waits for `count` reported outcomes.
  std::vector<nlohmann::json> outcomes(size_t count) {
    std::vector<nlohmann::json> found;
    wait_until([&] { return (found = reported_outcomes(agent_log())).size() >= count; }, 60s);
    return found;
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

nlohmann::json outcome_of(const std::vector<nlohmann::json>& outcomes, const std::string& cmd,
                          const std::string& page_prefix) {
  for (const auto& outcome : outcomes) {
    if (outcome.value("cmd", "") == cmd && outcome.value("page", "").rfind(page_prefix, 0) == 0) return outcome;
  }
  return nullptr;
}

TEST(TillCommands, ProvenTillPageReachesGuardedCommandsOnly) {
  CommandTill till([](std::uint16_t) {
    return nlohmann::json{{"calls",
                                   {{{"cmd", "fingerprint_allow"}},
                                    {{"cmd", "customer_display"}, {"args", {{"on", false}}}},
                                    {{"cmd", "customer_display"}, {"args", {{"on", "yes"}}}},
                                    {{"cmd", "customer_display"}, {"args", {{"on", true}, {"url", "https://127.0.0.1/customer-display"}}}},
                                    {{"cmd", "setup_save"}, {"args", {{"config", {{"role", "till"}}}}}},
                                    {{"cmd", "setup_context"}},
                                    {{"cmd", "no_such_command"}}}}};
  });
  auto outcomes = till.outcomes(7);
  ASSERT_EQ(outcomes.size(), 7u) << till.agent_log() << till.till.shell_output();

  EXPECT_EQ(outcomes[0], (nlohmann::json{{"cmd", "fingerprint_allow"}, {"ok", false},
                                         {"error", "Only Linux tills need this."}, {"page", outcomes[0]["page"]}})) << till.agent_log();
  EXPECT_EQ(outcomes[1]["value"], (nlohmann::json{{"screen", "closed"}}));
  // A bad argument is refused by the bridge, naming the command and argument.
  EXPECT_FALSE(outcomes[2]["ok"]);
  EXPECT_NE(outcomes[2]["error"].get<std::string>().find("customer_display"), std::string::npos);
  EXPECT_NE(outcomes[2]["error"].get<std::string>().find("on"), std::string::npos);
  EXPECT_EQ(outcomes[3]["error"], "not this till's customer display page");
  // The set-up commands belong to the shell's own pages.
  for (size_t i : {4u, 5u, 6u}) {
    EXPECT_FALSE(outcomes[i]["ok"]) << outcomes[i];
    EXPECT_NE(outcomes[i]["error"], kUntrusted) << outcomes[i];
  }
  // Nothing was written by the refused setup_save.
  auto config = nlohmann::json::parse(file_text(till.till.config_path()));
  EXPECT_FALSE(config.contains("role"));
}

TEST(TillCommands, OtherOriginsFramesAndTheCustomerWindowAreRefused) {
  // The till page opens the customer window, then holds an iframe of another
  // origin (localhost is not 127.0.0.1).
  CommandTill till([](std::uint16_t port) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    return nlohmann::json{
        {"calls", {{{"cmd", "customer_display"}, {"args", {{"on", true}, {"url", base + "/customer-display"}}}}}},
        {"other_calls", {{{"cmd", "customer_display"}, {"args", {{"on", false}}}}, {{"cmd", "restart_app"}}}},
        {"frame", "http://localhost:" + std::to_string(port) + "/other.html"}};
  });
  const std::string other = "http://localhost:" + std::to_string(till.port) + "/other.html";
  // One call of the till page, three of the frame, two of the customer page.
  auto outcomes = till.outcomes(6);
  ASSERT_GE(outcomes.size(), 6u) << nlohmann::json(outcomes).dump(1);

  EXPECT_EQ(outcome_of(outcomes, "customer_display", till.base())["value"], (nlohmann::json{{"screen", "window"}}));
  // The customer window's page could not call anything.
  const std::string customer = till.base() + "/customer-display";
  EXPECT_FALSE(outcome_of(outcomes, "customer_display", customer)["ok"]);
  EXPECT_FALSE(outcome_of(outcomes, "restart_app", customer)["ok"]);
  // Nor could the frame of another origin, by any way.
  EXPECT_FALSE(outcome_of(outcomes, "customer_display", other)["ok"]);
  EXPECT_FALSE(outcome_of(outcomes, "restart_app", other)["ok"]);
  EXPECT_FALSE(outcome_of(outcomes, "parent-bridge", other)["ok"]);
  // The customer window is still open and the shell did not restart.
  EXPECT_EQ(windows_titled("Customer display").size(), 1u);
  EXPECT_EQ(count_occurrences(till.agent_log(), "seen page=till"), 1u);
}

TEST(TillCommands, PageOnLocalhostInMainWindowIsRefused) {
  CommandTill till([](std::uint16_t port) {
    return nlohmann::json{
        {"other_calls", {{{"cmd", "customer_display"}, {"args", {{"on", false}}}}, {{"cmd", "fingerprint_allow"}}}},
        {"navigate", "http://localhost:" + std::to_string(port) + "/other.html"}};
  });
  const std::string other = "http://localhost:" + std::to_string(till.port) + "/other.html";
  auto outcomes = till.outcomes(3);
  ASSERT_GE(outcomes.size(), 3u) << till.agent_log();
  EXPECT_FALSE(outcome_of(outcomes, "customer_display", other)["ok"]);
  // fingerprint_allow always fails; refused here by the permission lists,
  // not by its own text.
  EXPECT_NE(outcome_of(outcomes, "fingerprint_allow", other)["error"], "Only Linux tills need this.");
}

TEST(TillCommands, RestartAppStopsAgentAndComesBackAsTheSameTill) {
  CommandTill till([](std::uint16_t) { return nlohmann::json{{"calls", {{{"cmd", "restart_app"}}}}}; });
  // The first till page has read its scenario once it says it was seen; the
  // page of the restarted shell must not restart it again. restart_app stops
  // the agent before it answers, so the page cannot report the answer.
  ASSERT_TRUE(wait_until([&] { return count_occurrences(till.agent_log(), "seen page=till") >= 1; }, 60s))
      << till.agent_log();
  write_command_pages(till.pages, nlohmann::json::object());

  ASSERT_TRUE(wait_until([&] { return count_occurrences(till.agent_log(), "seen page=till") >= 2; }, 60s))
      << till.agent_log();
  // The first agent was asked to stop (its input closed) before the restart,
  // and the same shell process came back (restart re-executes it).
  EXPECT_NE(till.agent_log().find("standard input closed: exiting"), std::string::npos);
  EXPECT_EQ(count_occurrences(till.agent_log(), "[agent] listening on"), 2u);
  EXPECT_TRUE(till.till.running());
}

TEST(TillCommands, ResetDeviceMovesConfigurationAsideAndRestartsIntoSetUp) {
  CommandTill till([](std::uint16_t) { return nlohmann::json{{"calls", {{{"cmd", "reset_device"}}}}}; });
  ASSERT_TRUE(wait_until([&] { return windows_titled("Tolvi Till \u00B7 Set up").size() == 1; }, 60s))
      << till.till.shell_output();
  EXPECT_FALSE(std::filesystem::exists(till.till.config_path()));
  bool config_moved = false, folder_moved = false;
  for (const auto& entry : std::filesystem::directory_iterator(till.till.folder())) {
    const std::string name = entry.path().filename().string();
    config_moved = config_moved || std::regex_match(name, std::regex(R"(config\.reset-\d+\.json)"));
    folder_moved = folder_moved || std::regex_match(name, std::regex(R"(e2e-commands\.reset-\d+)"));
  }
  EXPECT_TRUE(config_moved);
  EXPECT_TRUE(folder_moved);
}

}  // namespace
}  // namespace tolvi::testing
