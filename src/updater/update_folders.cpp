#include "updater/update_folders.h"

#include "platform/os/paths.h"

namespace tolvi::updater {

UpdateFolders UpdateFolders::under(const std::filesystem::path& program_data) {
  return UpdateFolders{program_data / "tolvi" / "updates", program_data / "tolvi-system"};
}

UpdateFolders UpdateFolders::of_this_machine() { return under(platform::program_data_dir()); }

std::filesystem::path UpdateFolders::installer_file(std::string_view version) const {
  return updates / installer_file_name(version);
}

std::string installer_file_name(std::string_view version) {
  return std::string(kInstallerNamePrefix) + std::string(version) + "_x64-setup.exe";
}

}  // namespace tolvi::updater
