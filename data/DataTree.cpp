#include "data/DataTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/DocumentPath.h"
#include "data/XmlFileSet.h"

#include "platform/LogSink.h"
#include "platform/Paths.h"

namespace data_tree {
namespace {
namespace data_tree_cpp {

struct Folders {
  std::string tree;  // real path of the tree's top folder; empty when it has none
  std::vector<std::string> paths;
  std::set<std::pair<dev_t, ino_t>> seen;
};

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out = real;
  std::free(real);
  return out;
}

// Whether the folder really lies in the tree: a data folder or category may be a link to
// anywhere, and the start renames and removes files in what it walks.
bool InsideTree(const std::string& dir, const Folders& folders) {
  const std::string real = RealPath(dir);
  const std::string& tree = folders.tree;
  return !tree.empty() && !real.empty() &&
         (real == tree || (real.size() > tree.size() && real.compare(0, tree.size(), tree) == 0 &&
                           (tree.back() == '/' || real[tree.size()] == '/')));
}

// `top` and, with `below`, every real folder under it that a document's name can reach: a
// name may hold folders, and a store leaves its journal in each folder it writes to. Links
// below `top` are not followed; each folder comes once.
void AddFolders(const std::string& top, bool below, std::size_t rootLength, Folders& out) {
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (!InsideTree(dir, out)) {
      platform::LogPrintf("Start: <%s> lies outside the data tree, no store is finished there\n", dir.c_str());
      continue;
    }
    if (!out.seen.emplace(st.st_dev, st.st_ino).second) continue;
    out.paths.push_back(dir);
    if (!below) continue;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) continue;
    while (const dirent* e = ::readdir(d)) {
      // Folders of samples hold thousands of files: only what may be a folder is looked at.
      if ((e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) || std::strcmp(e->d_name, ".") == 0 ||
          std::strcmp(e->d_name, "..") == 0)
        continue;
      std::string child = dir + "/" + e->d_name;
      // Deeper than any document's path can be: no store wrote there.
      if (child.size() - rootLength >= document_path::kMaxPath) continue;
      struct stat cst {};
      if (::fstatat(::dirfd(d), e->d_name, &cst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(cst.st_mode))
        pending.push_back(std::move(child));
    }
    ::closedir(d);
  }
}

}  // namespace data_tree_cpp
}  // namespace

int Create() {
  int missing = 0;
  for (const char* folder : kFolders) {
    const std::string path = platform::DataPath(folder);
    if (mkdir(path.c_str(), 0775) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    platform::LogPrintf("Data folder %s cannot be made: %s\n", path.c_str(),
                        std::strerror(error == EEXIST ? ENOTDIR : error));
    ++missing;
  }
  return missing;
}

std::vector<std::string> FinishInterruptedStores() {
  data_tree_cpp::Folders folders;
  folders.tree = data_tree_cpp::RealPath(platform::DataPath(kFolders[0]));
  const std::size_t rootLength = platform::DataRoot().size();
  for (const char* folder : kFolders) data_tree_cpp::AddFolders(platform::DataPath(folder), true, rootLength, folders);
  // A category that is a link to a folder of the tree is looked at there; what lies below
  // it is not walked.
  const std::string presets = platform::DataPath("/var/lib/ruv/working/presets/");
  if (DIR* d = ::opendir(presets.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") data_tree_cpp::AddFolders(presets + name, false, rootLength, folders);
    }
    ::closedir(d);
  }
  return XmlFileSet::Recover(folders.paths).mixed;
}

}  // namespace data_tree
