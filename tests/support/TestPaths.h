#pragma once
// A temporary data root for a test: created empty, set as the platform data root, and
// removed with everything below it when the object goes away.
#include <string>

namespace testing_support {

class TempDataRoot {
 public:
  TempDataRoot();
  ~TempDataRoot();
  TempDataRoot(const TempDataRoot&) = delete;
  TempDataRoot& operator=(const TempDataRoot&) = delete;

  const std::string& Root() const { return root_; }
  // Creates root + absoluteDir and its parents; returns the full path.
  std::string MakeDir(const std::string& absoluteDir) const;

 private:
  std::string root_;
};

// While it lives, `dir` refuses every change to what it holds (a new, renamed or removed
// file), as a read-only disk does: through the immutable attribute, as root (which the tests
// may run as) writes through mere permissions, else through permissions. Held() is false
// where neither is possible.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const std::string& dir);
  ~UnwritableFolder() { Release(); }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  bool Held() const { return immutable_ || mode_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
  bool immutable_ = false;
  int mode_ = -1;  // to give back, when permissions hold it
};

// Directory of the source tree (for fixtures committed next to the tests).
std::string SourceDir();

}  // namespace testing_support
