#include "updater/check_and_download.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <regex>
#include <sstream>

#include "support/cloud_double.h"
#include "support/minisign_tool.h"
#include "support/temp_dir.h"
#include "updater/pending_update.h"
#include "updater/unix_time.h"

namespace tolvi::updater {
namespace {

using nlohmann::json;
using test::CloudDouble;
using test::MinisignKey;
using test::read_text;
using test::SignatureKind;
using test::TempDir;
using test::write_text;

constexpr const char* kCheckPath = "/updates/linux/x86_64/1.4.0";
constexpr const char* kDownloadPath = "/download/setup.exe";

class CheckAndDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_ = UpdateFolders::under(dir_ / "data");
    std::filesystem::create_directories(dir_ / "release");
    installer_ = dir_ / "release" / "setup.exe";
    std::string content(300 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 9));
    write_text(installer_, content);
    signature_ = key_.sign(installer_, "Tolvi-Till_1.4.1_x64-setup.exe");
  }

  json release(const std::string& version = "1.4.1") const {
    return json{{"version", version}, {"url", std::string("{origin}") + kDownloadPath}, {"signature", signature_},
                {"pub_date", "2024-05-01T12:30:00Z"}, {"notes", "fixes"}};
  }
  json release_route(const json& description) const {
    return json{{"path", kCheckPath}, {"status", 200}, {"json", description}};
  }
  json download_route() const { return json{{"path", kDownloadPath}, {"file", installer_.string()}}; }

  CheckContext context() const {
    CheckContext context{"1.4.0", key_.public_key_text(), folders_, {}};
    context.client.platform = {"linux", "x86_64"};
    // Short limits: a test must never wait long for a dead server.
    context.client.check_limits = {std::chrono::seconds(5), std::chrono::seconds(20), std::chrono::seconds(1), 1};
    context.client.download_limits = {std::chrono::seconds(5), std::chrono::seconds(60), std::chrono::seconds(1), 1};
    return context;
  }

  Status check(const CloudDouble& cloud, std::string_view store = "") const {
    return check_and_download(cloud.origin(), store, log_, context());
  }

  std::vector<std::string> log_messages() const {
    std::vector<std::string> messages;
    std::istringstream lines(read_text(log_));
    for (std::string line; std::getline(lines, line);) {
      std::smatch parts;
      if (std::regex_match(line, parts, std::regex(R"(\[update [0-9]+\] (.*))"))) messages.push_back(parts[1]);
      else messages.push_back("malformed: " + line);
    }
    return messages;
  }

  // No installer under its name, no staged part, no record.
  void expect_nothing_kept() const {
    EXPECT_TRUE(test::folder_names(folders_.updates).empty())
        << "left: " << ::testing::PrintToString(test::folder_names(folders_.updates));
  }

  TempDir dir_;
  UpdateFolders folders_;
  MinisignKey key_;
  std::filesystem::path installer_;
  std::string signature_;
  std::filesystem::path log_ = dir_ / "update.log";
};

TEST_F(CheckAndDownload, NothingOfferedIsASilentSuccess) {
  CloudDouble cloud(json::array({{{"path", kCheckPath}, {"status", 204}}}));
  ASSERT_TRUE(check(cloud));
  EXPECT_FALSE(std::filesystem::exists(log_));
  EXPECT_FALSE(std::filesystem::exists(folders_.updates));
  const auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["url"], std::string(kCheckPath) + "?channel=stable");
  EXPECT_EQ(requests[0]["accept"], "application/json");
}

TEST_F(CheckAndDownload, AsksWithTheStoreOrTheStableChannel) {
  const struct {
    const char* store;
    const char* query;
  } cases[] = {{"", "?channel=stable"}, {"pending", "?channel=stable"}, {"A&B 7", "?store=A%26B%207"}};
  for (const auto& c : cases) {
    CloudDouble cloud(json::array({{{"path", kCheckPath}, {"status", 204}}}));
    ASSERT_TRUE(check(cloud, c.store));
    EXPECT_EQ(cloud.requests().at(0)["url"], std::string(kCheckPath) + c.query);
  }
}

TEST_F(CheckAndDownload, DownloadsVerifiesAndRecordsANewerRelease) {
  CloudDouble cloud(json::array({release_route(release()), download_route()}));
  const std::uint64_t before = unix_seconds_now();
  const Status checked = check(cloud);
  ASSERT_TRUE(checked) << checked.error().text;

  const std::filesystem::path installer = folders_.updates / "Tolvi-Till_1.4.1_x64-setup.exe";
  EXPECT_EQ(read_text(installer), read_text(installer_));
  const auto record = read_pending(folders_);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, "1.4.1");
  EXPECT_EQ(record->file, installer.string());
  EXPECT_EQ(record->signature, signature_);
  EXPECT_GE(record->at, before);
  EXPECT_EQ(test::folder_names(folders_.updates),
            (std::vector<std::string>{"Tolvi-Till_1.4.1_x64-setup.exe", "pending.json"}));
  EXPECT_EQ(log_messages(), (std::vector<std::string>{
                                "downloading 1.4.1", "1.4.1 downloaded and verified; installs when the till is quiet"}));
  const auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["url"], kDownloadPath);
  EXPECT_EQ(requests[1]["accept"], "application/octet-stream");
}

TEST_F(CheckAndDownload, ADownloadRemovesThePartsThatEarlierCutShortDownloadsLeft) {
  std::filesystem::create_directories(folders_.updates / "Tolvi-Till_1.3.0_x64-setup.exe.part-folder");
  write_text(folders_.updates / "Tolvi-Till_1.3.0_x64-setup.exe.part-0123456789abcdef", "cut short");
  write_text(folders_.updates / "Tolvi-Till_1.4.1_x64-setup.exe.part-fedcba9876543210", "cut short");
  write_text(folders_.updates / "notes.txt.part-0123456789abcdef", "not ours");
  std::filesystem::create_symlink(installer_, folders_.updates / "Tolvi-Till_1.2.0_x64-setup.exe.part-link");

  CloudDouble cloud(json::array({release_route(release()), download_route()}));
  const Status checked = check(cloud);
  ASSERT_TRUE(checked) << checked.error().text;
  EXPECT_EQ(test::folder_names(folders_.updates),
            (std::vector<std::string>{"Tolvi-Till_1.3.0_x64-setup.exe.part-folder", "Tolvi-Till_1.4.1_x64-setup.exe",
                                      "notes.txt.part-0123456789abcdef", "pending.json"}));
  EXPECT_TRUE(std::filesystem::exists(installer_));  // the link was removed, not what it named
}

TEST_F(CheckAndDownload, TakesTheInstallerOfThisPlatformAndTheOlderSignatureKind) {
  const std::string legacy = key_.sign(installer_, "Tolvi-Till_1.4.1_x64-setup.exe", SignatureKind::legacy);
  json description = {{"version", "1.4.1"},
                      {"platforms",
                       {{"windows-x86_64", {{"url", "{origin}/elsewhere"}, {"signature", "x"}}},
                        {"linux-x86_64", {{"url", std::string("{origin}") + kDownloadPath}, {"signature", legacy}}}}}};
  CloudDouble cloud(json::array({release_route(description), download_route()}));
  const Status checked = check(cloud);
  ASSERT_TRUE(checked) << checked.error().text;
  EXPECT_EQ(read_pending(folders_)->signature, legacy);
}

TEST_F(CheckAndDownload, FollowsARedirectOfTheDownload) {
  json description = release();
  description["url"] = "{origin}/moved";
  CloudDouble cloud(json::array(
      {release_route(description), {{"path", "/moved"}, {"redirect", std::string("{origin}") + kDownloadPath}},
       download_route()}));
  const Status checked = check(cloud);
  ASSERT_TRUE(checked) << checked.error().text;
  EXPECT_EQ(read_text(folders_.installer_file("1.4.1")), read_text(installer_));
}

TEST_F(CheckAndDownload, AReleaseAlreadyDownloadedIsNotFetchedAgain) {
  CloudDouble cloud(json::array({release_route(release()), download_route()}));
  ASSERT_TRUE(check(cloud));
  const std::string first_record = read_text(folders_.pending_file());
  ASSERT_TRUE(check(cloud));
  EXPECT_EQ(cloud.requests().size(), 3u) << "two checks, one download";
  EXPECT_EQ(read_text(folders_.pending_file()), first_record);
  EXPECT_EQ(log_messages().size(), 2u) << "no second \"downloading\"";
}

TEST_F(CheckAndDownload, ARecordWhoseInstallerIsGoneIsDownloadedAgain) {
  CloudDouble cloud(json::array({release_route(release()), download_route()}));
  ASSERT_TRUE(check(cloud));
  std::filesystem::remove(folders_.installer_file("1.4.1"));
  ASSERT_TRUE(check(cloud));
  EXPECT_EQ(read_text(folders_.installer_file("1.4.1")), read_text(installer_));
  EXPECT_EQ(log_messages().size(), 4u);
}

TEST_F(CheckAndDownload, FailuresKeepNothing) {
  const MinisignKey other_key;
  const std::string other_signature = other_key.sign(installer_, "Tolvi-Till_1.4.1_x64-setup.exe");
  const std::string old_version_signature = key_.sign(installer_, "Tolvi-Till_1.4.0_x64-setup.exe");
  const std::string older_signature = key_.sign(installer_, "Tolvi-Till_1.3.9_x64-setup.exe");
  json without_url = release();
  without_url.erase("url");
  json without_signature = release();
  without_signature.erase("signature");
  json bad_date = release();
  bad_date["pub_date"] = "2024-13-01T00:00:00Z";
  json other_platform_only = {{"version", "1.4.1"},
                              {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}};
  json signed_by_other = release();
  signed_by_other["signature"] = other_signature;
  json for_other_version = release();
  for_other_version["signature"] = old_version_signature;
  json equal_version = release("1.4.0");
  equal_version["signature"] = old_version_signature;
  json older_version = release("1.3.9");
  older_version["signature"] = older_signature;
  json escaping_version = release("../../x");
  json local_file = release();
  local_file["url"] = "file://" + installer_.string();
  json redirect_to_local_file = release();
  redirect_to_local_file["url"] = "{origin}/moved";
  const json moved_to_local_file = {{"path", "/moved"}, {"redirect", "file://" + installer_.string()}};

  const json not_found = {{"path", kDownloadPath}, {"status", 404}, {"body", "gone"}};
  const json truncated = {{"path", kDownloadPath}, {"file", installer_.string()}, {"truncate_after", 100000}};
  const struct {
    const char* name;
    json routes;
    std::string error;  // the whole text, or its start when it ends with "…"
    bool downloading;   // whether "downloading 1.4.1" was logged
  } cases[] = {
      {"server error", {{{"path", kCheckPath}, {"status", 500}, {"body", "oops"}}},
       "Could not fetch a valid release JSON from the remote", false},
      {"not found", {{{"path", "/other"}, {"status", 204}}}, "Could not fetch a valid release JSON from the remote",
       false},
      {"malformed JSON", {{{"path", kCheckPath}, {"status", 200}, {"body", "{\"version\": "}}},
       "the release description is not valid JSON…", false},
      {"malformed pub_date", {release_route(bad_date), download_route()}, "invalid value for `pub_date`: …", false},
      {"no url", {release_route(without_url), download_route()},
       "the `url` field was not set on the updater response", false},
      {"no signature", {release_route(without_signature), download_route()},
       "the `signature` field was not set on the updater response", false},
      {"platforms without this one", {release_route(other_platform_only)},
       "the platform `linux-x86_64` was not found on the response `platforms` object", false},
      {"download 404", {release_route(release()), not_found}, "Download request failed with status: 404", true},
      {"truncated download", {release_route(release()), truncated}, "transfer closed with …", true},
      {"signed by another key", {release_route(signed_by_other), download_route()}, "signature does not match: …",
       true},
      {"signed for another version", {release_route(for_other_version), download_route()},
       "signature is for another version (Tolvi-Till_1.4.0_x64-setup.exe)", true},
      {"equal version", {release_route(equal_version), download_route()}, "1.4.0 is not newer than 1.4.0", true},
      {"older version", {release_route(older_version), download_route()}, "1.3.9 is not newer than 1.4.0", true},
      {"version escaping the folder", {release_route(escaping_version), download_route()},
       "the offered version cannot name an installer (../../x)", false},
      {"download address of a local file", {release_route(local_file)}, "Protocol \"file\" not supported…", true},
      {"download redirected to a local file", {release_route(redirect_to_local_file), moved_to_local_file},
       "Protocol \"file\" not supported…", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folders_.updates);
    std::filesystem::remove(log_);
    CloudDouble cloud(c.routes);
    const Status checked = check(cloud);
    ASSERT_FALSE(checked);
    if (c.error.ends_with("…")) {
      const std::string start = c.error.substr(0, c.error.size() - std::string("…").size());
      EXPECT_EQ(checked.error().text.rfind(start, 0), 0u) << checked.error().text;
      EXPECT_FALSE(checked.error().text.empty());
    } else {
      EXPECT_EQ(checked.error().text, c.error);
    }
    expect_nothing_kept();
    EXPECT_EQ(std::filesystem::exists(log_), c.downloading);
  }
}

TEST_F(CheckAndDownload, RefusesToStartWithoutAUsableAddress) {
  EXPECT_EQ(check_and_download(std::nullopt, "", log_, context()).error().text, "no cloud url");
  EXPECT_EQ(check_and_download(std::string("https://exa mple.com"), "", log_, context()).error().text,
            "endpoint: Bad hostname");
  expect_nothing_kept();
}

TEST_F(CheckAndDownload, ADeadServerFailsTheCheckInsteadOfHangingIt) {
  json stalled_check = {{"path", kCheckPath}, {"stall", true}};
  json stalled_download = {{"path", kDownloadPath}, {"stall", true}};
  for (const json& routes : {json::array({stalled_check}), json::array({release_route(release()), stalled_download})}) {
    CloudDouble cloud(routes);
    const auto started = std::chrono::steady_clock::now();
    const Status checked = check(cloud);
    EXPECT_FALSE(checked);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    expect_nothing_kept();
  }
}

TEST_F(CheckAndDownload, NoServerListeningFailsTheCheck) {
  std::uint16_t port = 0;
  {
    CloudDouble gone(json::array());
    port = gone.port();
  }
  const Status checked = check_and_download("http://127.0.0.1:" + std::to_string(port), "", log_, context());
  ASSERT_FALSE(checked);
  EXPECT_FALSE(checked.error().text.empty());
}

// A real, tiny file system for the updates folder: the download runs out of
// space half way.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& where) : where_(where) {
    std::filesystem::create_directories(where);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=128k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

TEST_F(CheckAndDownload, AFullDiskWhileDownloadingKeepsNothing) {
  SmallDisk disk(folders_.updates.parent_path());
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  CloudDouble cloud(json::array({release_route(release()), download_route()}));
  const Status checked = check(cloud);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().text.find("No space left on device"), std::string::npos) << checked.error().text;
  expect_nothing_kept();
}

}  // namespace
}  // namespace tolvi::updater
