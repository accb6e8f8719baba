#include "updater/check_and_download.h"

#include <system_error>

#include "platform/files/staged_file.h"
#include "platform/net/url.h"
#include "updater/blake2b.h"
#include "updater/installer_signature.h"
#include "updater/pending_update.h"
#include "updater/unix_time.h"
#include "updater/update_endpoint.h"
#include "updater/update_log.h"
#include "updater/version_order.h"

namespace tolvi::updater {
namespace {

bool already_downloaded(const UpdateFolders& folders, const std::string& version) {
  const auto pending = read_pending(folders);
  if (!pending || pending->version != version) return false;
  std::error_code error;
  return std::filesystem::exists(pending->file, error);
}

Status make_updates_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Error::message(folder.string() + ": " + error.message());
  return {};
}

// Downloads, verifies and keeps the installer under its final name.
Status fetch_verified_installer(const UpdateClient& client, const OfferedRelease& release,
                                const std::filesystem::path& installer, const CheckContext& context) {
  if (Status made = make_updates_folder(installer.parent_path()); !made) return made;
  // A download cut short by a crash or power cut left its part behind; one
  // such part can be as big as the installer.
  platform::remove_staged_leftovers(installer.parent_path(), kInstallerNamePrefix);
  Result<platform::StagedFile> staged = platform::StagedFile::create(installer);
  if (!staged) return staged.error();
  Blake2bHasher hasher;
  Status downloaded = client.download(release, [&](std::span<const std::uint8_t> piece) -> Status {
    hasher.update(piece);
    return staged->write(piece);
  });
  if (!downloaded) return downloaded;
  const Blake2b512 digest = hasher.finish();
  if (Status verified = verify_installer_file(staged->staged_path(), release.signature, context.public_key,
                                              release.version, digest);
      !verified) {
    return verified;
  }
  if (!is_newer(release.version, context.running_version)) {
    return Error::message(release.version + " is not newer than " + context.running_version);
  }
  return staged->commit();
}

}  // namespace

Status check_and_download(const std::optional<std::string>& base, std::string_view store,
                          const std::filesystem::path& log, const CheckContext& context) {
  if (!base) return Error::message("no cloud url");
  const std::string endpoint = update_endpoint(*base, store);
  if (Result<std::string> valid = platform::parse_absolute_url(endpoint); !valid) {
    return Error::message("endpoint: " + valid.error().text);
  }
  Result<UpdateClient> client = UpdateClient::make(endpoint, context.running_version, context.client);
  if (!client) return client.error();
  Result<std::optional<OfferedRelease>> offered = client->check();
  if (!offered) return offered.error();
  if (!offered->has_value()) return {};
  const OfferedRelease& release = **offered;
  // The version names the installer file: a text that could reach outside
  // the updates folder is refused before anything is written.
  if (!safe_version(release.version)) {
    return Error::message("the offered version cannot name an installer (" + release.version + ")");
  }
  if (already_downloaded(context.folders, release.version)) return {};

  append_log(log, "downloading " + release.version);
  const std::filesystem::path installer = context.folders.installer_file(release.version);
  if (Status fetched = fetch_verified_installer(*client, release, installer, context); !fetched) return fetched;

  PendingUpdate record{unix_seconds_now(), installer.string(), release.signature, release.version};
  if (Status written = write_pending(context.folders, record); !written) return written;
  append_log(log, release.version + " downloaded and verified; installs when the till is quiet");
  return {};
}

}  // namespace tolvi::updater
