// Where the updater keeps its files: the updates folder (written by the till
// app) and the system folder (written only by the install stages).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvi::updater {

struct UpdateFolders {
  std::filesystem::path updates;  // {program data}/tolvi/updates
  std::filesystem::path system;   // {program data}/tolvi-system

  // The folders under a given program data folder.
  static UpdateFolders under(const std::filesystem::path& program_data);
  // The folders under this machine's program data folder.
  static UpdateFolders of_this_machine();

  std::filesystem::path pending_file() const { return updates / "pending.json"; }
  std::filesystem::path updates_failure_file() const { return updates / "last-failure.json"; }
  std::filesystem::path system_failure_file() const { return system / "last-failure.json"; }
  // The downloaded installer of `version` in the updates folder.
  std::filesystem::path installer_file(std::string_view version) const;
};

// "Tolvi-Till_{version}_x64-setup.exe"
inline constexpr std::string_view kInstallerNamePrefix = "Tolvi-Till_";
std::string installer_file_name(std::string_view version);

}  // namespace tolvi::updater
