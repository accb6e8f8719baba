// The agent script (resources/agent/agent.mjs) run by the real Node.js
// runtime: the health proof, /status, the web app's pages, and its end when
// its input closes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/temp_dir.h"
#include "agent/agent_launch.h"
#include "agent/health_probe.h"
#include "agent/page_trust.h"
#include "agent_test_support.h"
#include "platform/os/append_file.h"
#include "platform/os/process.h"

namespace tolvi::agent {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::filesystem::path kSource = TOLVI_SOURCE_DIR;
const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class AgentScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node = testing::find_node();
    if (node.empty()) GTEST_SKIP() << "no Node.js runtime on PATH";
    port = testing::unused_loopback_port();
    runtime_file = dir / "agent.runtime.json";
    std::ofstream(runtime_file) << json{{"device", "till-7"}, {"port", port}, {"store", "s-42"}, {"role", "till"},
                                        {"uiDist", (kSource / "resources" / "pos").string()}}
                                       .dump();
    guard_file = dir / "guard.json";
    auto log = platform::open_for_append(dir / "agent.log");
    ASSERT_TRUE(log);
    platform::SpawnRequest request;
    request.program = node;
    request.arguments = {(kSource / "resources" / "agent" / "agent.mjs").string(), "--config", runtime_file.string()};
    request.extra_environment = {{"TOLVI_SHELL_KEY", kKey}, {"TOLVI_AGENT_GUARD_FILE", guard_file.string()}};
    auto spawned = platform::spawn_child(request, *log);
    ASSERT_TRUE(spawned) << spawned.error().text;
    agent = std::move(*spawned);
    ASSERT_TRUE(testing::wait_until([&] { return probe_health(port, kKey) == ProbeOutcome::verified; }, 20s))
        << agent_log();
  }

  std::string agent_log() const { return testing::read_text(dir / "agent.log"); }

  json status() {
    auto reply = testing::http_get(port, "/status");
    EXPECT_EQ(reply.status, 200);
    return json::parse(reply.body, nullptr, false);
  }

  testing::TempDir dir;
  std::filesystem::path node;
  std::filesystem::path runtime_file;
  std::filesystem::path guard_file;
  std::uint16_t port = 0;
  platform::SpawnedChild agent;
};

TEST_F(AgentScriptTest, ProvesItselfOnlyToTheHolderOfTheShellKey) {
  EXPECT_EQ(probe_health(port, kKey), ProbeOutcome::verified);
  EXPECT_EQ(probe_health(port, std::string(64, 'f')), ProbeOutcome::foreign);
}

TEST_F(AgentScriptTest, HealthAnswerCarriesTheProofAndClosesTheConnection) {
  const std::string challenge = "ffeeddccbbaa99887766554433221100";
  auto reply = testing::http_request(
      port, "GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Tolvi-Shell-Challenge: " + challenge + "\r\n\r\n");
  EXPECT_TRUE(reply.raw.starts_with("HTTP/1.1 200")) << reply.raw;
  EXPECT_EQ(testing::header_value(reply.head, "x-tolvi-shell-proof"), expected_proof(kKey, challenge, port));
}

TEST_F(AgentScriptTest, StatusReportsTheUpdateGuardAndTheStore) {
  json answer = status();
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer["store"], "s-42");
  const json& guard = answer["update_guard"];
  EXPECT_EQ(guard["open_orders"], 0);
  EXPECT_EQ(guard["card_busy"], false);
  ASSERT_TRUE(guard["local_minutes"].is_number_integer());
  EXPECT_GE(guard["local_minutes"].get<int>(), 0);
  EXPECT_LT(guard["local_minutes"].get<int>(), 24 * 60);
  ASSERT_TRUE(guard["idle_ms"].is_number_integer());
  EXPECT_GE(guard["idle_ms"].get<long>(), 0);
}

TEST_F(AgentScriptTest, StatusFollowsTheGuardFile) {
  std::ofstream(guard_file) << R"({"open_orders": 2, "card_busy": true})";
  json answer = status();
  EXPECT_EQ(answer["update_guard"]["open_orders"], 2);
  EXPECT_EQ(answer["update_guard"]["card_busy"], true);
}

TEST_F(AgentScriptTest, IdleTimeCountsFromTheLastPageRequest) {
  std::this_thread::sleep_for(300ms);
  EXPECT_GE(status()["update_guard"]["idle_ms"].get<long>(), 250);
  testing::http_get(port, "/");
  EXPECT_LT(status()["update_guard"]["idle_ms"].get<long>(), 250);
}

struct PageCase {
  const char* path;
  const char* body_class;
};
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.path; }
class AgentPages : public AgentScriptTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(AgentPages, ServesEachPageOfTheWebApp) {
  auto reply = testing::http_get(port, GetParam().path);
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.head.find("text/html"), std::string::npos);
  EXPECT_NE(reply.body.find(std::string("class=\"") + GetParam().body_class + "\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Pages, AgentPages,
                         ::testing::Values(PageCase{"/?agent=1", "page-till"}, PageCase{"/kds?agent=1", "page-kds"},
                                           PageCase{"/kds?agent=1&stations=grill,bar", "page-kds"},
                                           PageCase{"/board?agent=1", "page-board"},
                                           PageCase{"/customer-display?agent=1", "page-customer-display"},
                                           PageCase{"/index.html", "page-till"}));

TEST_F(AgentScriptTest, NothingOutsideTheWebAppIsServed) {
  for (const char* path : {"/../agent/agent.mjs", "/%2e%2e/agent/agent.mjs", "/..%2fagent%2fagent.mjs",
                           "/%2e%2e%2f%2e%2e%2fresources/agent/agent.mjs", "/%00", "/%zz", "/"}) {
    auto reply = testing::http_get(port, path);
    if (std::string(path) == "/") {
      EXPECT_EQ(reply.status, 200);
      continue;
    }
    EXPECT_NE(reply.status, 200) << path;
    EXPECT_EQ(reply.body.find("TOLVI_SHELL_KEY"), std::string::npos) << path;
  }
}

TEST_F(AgentScriptTest, MissingFileIsANotFound) {
  EXPECT_EQ(testing::http_get(port, "/no-such-script.js").status, 404);
}

TEST_F(AgentScriptTest, RequestsForAnotherHostNameAreRefused) {
  EXPECT_EQ(testing::http_get(port, "/", "attacker.example").status, 403);
  EXPECT_EQ(testing::http_get(port, "/", "127.0.0.1:" + std::to_string(port)).status, 200);
}

TEST_F(AgentScriptTest, DeviceAndShownPagesAreReportedAndLogged) {
  auto device = json::parse(testing::http_get(port, "/api/device").body, nullptr, false);
  EXPECT_EQ(device["device"], "till-7");
  EXPECT_EQ(device["role"], "till");
  EXPECT_EQ(testing::http_get(port, "/api/seen?page=kds").status, 204);
  EXPECT_NE(agent_log().find("[agent] seen page=kds\n"), std::string::npos) << agent_log();
}

TEST_F(AgentScriptTest, ExitsWhenItsInputCloses) {
  agent.stdin_writer.reset();
  EXPECT_TRUE(testing::wait_until([&] { return agent.process.has_exited().value(); }, 5s));
  EXPECT_EQ(probe_health(port, kKey), ProbeOutcome::no_answer);
}

// The supervisor running the real agent, as start-up does.
TEST(AgentUnderSupervisor, StartsProvesItselfAndStopsPromptly) {
  const auto node = testing::find_node();
  if (node.empty()) GTEST_SKIP() << "no Node.js runtime on PATH";
  testing::TempDir dir;
  const std::uint16_t port = testing::unused_loopback_port();
  std::ofstream(dir / "agent.runtime.json")
      << json{{"device", "till-8"}, {"port", port}, {"uiDist", (kSource / "resources" / "pos").string()}}.dump();
  LaunchRecord launch{node, kSource / "resources" / "agent" / "agent.mjs", dir / "agent.runtime.json",
                      dir / "agent.log", kKey};
  auto sidecar = std::make_shared<Sidecar>();
  sidecar->port = port;
  start_agent_supervisor(launch, sidecar);
  ASSERT_TRUE(testing::wait_until([&] { return probe_health(port, kKey) == ProbeOutcome::verified; }, 20s))
      << testing::read_text(dir / "agent.log");
  EXPECT_EQ(sidecar->generation.load(), 1u);
  const auto began = std::chrono::steady_clock::now();
  sidecar->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
  EXPECT_EQ(probe_health(port, kKey), ProbeOutcome::no_answer);
  EXPECT_NE(testing::read_text(dir / "agent.log").find("standard input closed: exiting"), std::string::npos);
}

}  // namespace
}  // namespace tolvi::agent
