#include "platform/files/staged_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace tolvi::platform {
namespace {

Error path_error(const std::filesystem::path& path, const char* call, int err) {
  Error error = Error::from_errno(call, err);
  error.text = path.string() + ": " + error.text;
  return error;
}

std::string random_suffix() {
  unsigned char bytes[8] = {};
  size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // O_EXCL below still keeps names unique
    filled += static_cast<size_t>(got);
  }
  char text[2 * sizeof bytes + 1] = {};
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

}  // namespace

void remove_staged_leftovers(const std::filesystem::path& folder, std::string_view name_prefix) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(name_prefix) || name.find(".part-") == std::string::npos) continue;
    std::error_code kind_error;
    if (entry.symlink_status(kind_error).type() == std::filesystem::file_type::directory) continue;
    ::unlink(entry.path().c_str());  // best effort: a leftover only costs disk space
  }
}

Result<StagedFile> StagedFile::create(const std::filesystem::path& final_path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path staged = final_path;
    staged += ".part-" + random_suffix();
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return StagedFile(fd, std::move(staged), final_path);
    if (errno != EEXIST) return path_error(staged, "open", errno);
  }
  return path_error(final_path, "open", EEXIST);
}

StagedFile::StagedFile(int fd, std::filesystem::path staged, std::filesystem::path final_path)
    : fd_(fd), staged_path_(std::move(staged)), final_path_(std::move(final_path)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      staged_path_(std::exchange(other.staged_path_, {})),
      final_path_(std::exchange(other.final_path_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    staged_path_ = std::exchange(other.staged_path_, {});
    final_path_ = std::exchange(other.final_path_, {});
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!staged_path_.empty()) {
    ::unlink(staged_path_.c_str());
    staged_path_.clear();
  }
}

Status StagedFile::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return path_error(final_path_, "write", EBADF);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return path_error(staged_path_, "write", errno);
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

Status StagedFile::commit() {
  if (fd_ < 0) return path_error(final_path_, "write", EBADF);
  // Data must be on disk before the name points at it, or a power cut could
  // leave the final name on an empty or partial file.
  if (::fsync(fd_) != 0) {
    Error error = path_error(staged_path_, "fsync", errno);
    discard();
    return error;
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    Error error = path_error(staged_path_, "close", errno);
    discard();
    return error;
  }
  if (::rename(staged_path_.c_str(), final_path_.c_str()) != 0) {
    Error error = path_error(final_path_, "rename", errno);
    discard();
    return error;
  }
  staged_path_.clear();
  return {};
}

Status replace_file(const std::filesystem::path& path, std::string_view content) {
  Result<StagedFile> staged = StagedFile::create(path);
  if (!staged) return staged.error();
  if (Status written = staged->write({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}); !written) {
    return written;
  }
  return staged->commit();
}

}  // namespace tolvi::platform
