// All-or-nothing file writes: content goes to a fresh file beside the final
// name and takes that name only when complete and flushed to disk, so the
// final name never holds a partial file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "support/result.h"

namespace tolvi::platform {

class StagedFile {
 public:
  // Creates a new, empty file "{final name}.part-{random}" in the final
  // name's folder (mode 0644, never an existing file or a link).
  static Result<StagedFile> create(const std::filesystem::path& final_path);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // Removes the staged file unless it was committed.
  ~StagedFile();

  Status write(std::span<const std::uint8_t> bytes);
  // Flushes the content to disk and renames the file over the final name,
  // replacing any file there. After a failure nothing is left behind.
  Status commit();

  const std::filesystem::path& staged_path() const { return staged_path_; }
  const std::filesystem::path& final_path() const { return final_path_; }

 private:
  StagedFile(int fd, std::filesystem::path staged, std::filesystem::path final_path);
  void discard();

  int fd_ = -1;
  std::filesystem::path staged_path_;
  std::filesystem::path final_path_;
};

// Removes the staged files that a write interrupted by a crash or power cut
// left in `folder`: entries named "{name_prefix}...part-{random}" that are not
// folders (a link is removed, never followed). Not to be called while
// another StagedFile of that folder and prefix is being written.
void remove_staged_leftovers(const std::filesystem::path& folder, std::string_view name_prefix);

// Writes `content` as the whole new content of `path` through a StagedFile.
Status replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace tolvi::platform
