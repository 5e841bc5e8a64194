/*
 * Gives tests controlled file-system state. TempDataRoot makes a fresh directory with mkdtemp,
 * makes it the platform data root, and on destruction resets the data root and deletes the tree.
 * UnwritableFolder keeps the directory open, sets its immutable flag through the FS_IOC ioctls or
 * else clears its write bits, and Release undoes whichever held. SourceDir lets
 * SYNTH_TEST_SOURCE_DIR override the build's path.
 */
#include "tests/support/TestPaths.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Paths.h"
#include "tests/support/BuildPaths.h"

namespace testing_support {

TempDataRoot::TempDataRoot() {
  std::string templ = (std::filesystem::temp_directory_path() / "synthtest-XXXXXX").string();
  if (char* made = mkdtemp(templ.data())) root_ = made;
  platform::SetDataRoot(root_);
}

TempDataRoot::~TempDataRoot() {
  platform::SetDataRoot("");
  std::error_code ec;
  // An empty root_ means mkdtemp failed, and nothing is removed.
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

std::string TempDataRoot::MakeDir(const std::string& absoluteDir) const {
  const std::string full = root_ + absoluteDir;
  std::error_code ec;
  std::filesystem::create_directories(full, ec);
  return full;
}

UnwritableFolder::UnwritableFolder(const std::string& dir)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) return;
  int flags = 0;
  if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
    flags |= FS_IMMUTABLE_FL;
    immutable_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // Without the privilege, permissions hold anyone but root.
  struct stat st {};
  // Root passes permission checks, so this fallback runs only for other users: a mode of 0755
  // becomes 0555, and mode_ keeps 0755 for Release.
  if (!immutable_ && ::geteuid() != 0 && ::fstat(fd_, &st) == 0 && ::fchmod(fd_, st.st_mode & 0555) == 0)
    mode_ = st.st_mode & 07777;
}

void UnwritableFolder::Release() {
  if (immutable_) {
    int flags = 0;
    if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    immutable_ = false;
  }
  if (mode_ >= 0) ::fchmod(fd_, static_cast<mode_t>(mode_));
  mode_ = -1;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string SourceDir() {
  const char* dir = std::getenv("SYNTH_TEST_SOURCE_DIR");
  return dir ? dir : build_paths::SourceDir();
}

}  // namespace testing_support
