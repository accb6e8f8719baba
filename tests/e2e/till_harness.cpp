#include "till_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/os/append_file.h"

namespace tolvi::testing {

std::uint16_t free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t count_occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

TillHarness::TillHarness() = default;

TillHarness::~TillHarness() {
  if (!stopped_) (void)stop(std::chrono::seconds(10));
  // A failed end-to-end test is explained by what the shell wrote; its
  // folder is gone once the test ends.
  if (::testing::Test::HasFailure()) std::cerr << "--- shell output ---\n" << shell_output() << "--- end ---\n";
}

void TillHarness::write_config(const nlohmann::json& config) const { write_config_text(config.dump(2)); }

void TillHarness::write_config_text(const std::string& text) const { dir_.write("config.json", text); }

void TillHarness::start(std::vector<std::pair<std::string, std::string>> extra) {
  extra.emplace_back("TOLVI_CONFIG", config_path().string());
  auto output = platform::open_for_append(stderr_path());
  if (!output.ok()) throw std::runtime_error("cannot open " + stderr_path().string());
  auto child = platform::spawn_child(
      platform::SpawnRequest{TOLVI_EXECUTABLE, {}, std::move(extra)}, *output);
  if (!child.ok()) throw std::runtime_error("cannot start tolvi: " + child.error().text);
  process_ = std::move(child->process);
  // The shell's standard input is not used; closing our end is harmless.
  stopped_ = false;
}

bool TillHarness::running() {
  auto exited = process_.has_exited();
  return exited.ok() && !*exited;
}

bool TillHarness::stop(std::chrono::milliseconds limit) {
  stopped_ = true;
  if (!running()) return true;
  kill(static_cast<pid_t>(process_.id()), SIGTERM);
  if (wait_until([&] { return !running(); }, limit)) return true;
  (void)process_.terminate();
  return false;
}

std::vector<int> processes_with_command_line(const std::string& needle) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command_line = file_text(entry.path() / "cmdline");
    for (char& c : command_line) {
      if (c == '\0') c = ' ';
    }
    if (command_line.find(needle) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace tolvi::testing
