#include "data/DataTree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "data/XmlFileSet.h"

#include "platform/LogSink.h"
#include "platform/Paths.h"

namespace data_tree {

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
  std::vector<std::string> folders;
  for (const char* folder : kFolders) folders.push_back(platform::DataPath(folder));
  const std::string presets = platform::DataPath("/var/lib/ruv/working/presets/");
  if (DIR* d = ::opendir(presets.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      struct stat st {};
      if (name != "." && name != ".." && stat((presets + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        folders.push_back(presets + name);
    }
    ::closedir(d);
  }
  return XmlFileSet::Recover(folders).mixed;
}

}  // namespace data_tree
