/*
 * Lists the entries of one folder in the order readdir returns them: either files with a given
 * extension, with or without that extension, or sub-folders. Each listing clears its output first,
 * so a folder that cannot be opened leaves the output empty. The forms that return a vector wrap
 * the out-parameter forms.
 */
#include "data/DirectoryListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
namespace directory_listing {

using DirectoryStream = std::shared_ptr<DIR>;

// The shared_ptr's deleter closes the stream when the listing returns, whichever way it returns; a
// failed open prints the error and gives null.
DirectoryStream OpenDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    std::printf("Error opening : %s%s\n", std::strerror(errno), path.c_str());
    return nullptr;
  }
  return DirectoryStream(dir, [](DIR* d) { ::closedir(d); });
}

// File systems that do not fill in the entry type (some network and FAT mounts) leave
// DT_UNKNOWN; ask the file itself then.
bool IsDirectory(const std::string& path, const dirent& entry) {
  // Only DT_UNKNOWN falls back to stat, so an entry reported as a link (DT_LNK) is not taken as a
  // folder, even when it points to one.
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  const std::string full = path + "/" + entry.d_name;
  return ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link is followed: a preset linked from elsewhere is as good as one copied in.
bool IsRegularFile(const std::string& path, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
  struct stat st {};
  const std::string full = path + "/" + entry.d_name;
  return ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace directory_listing
}  // namespace

void GetDirectoryFiles(std::vector<std::string>& out, const std::string& path, const std::string& extension,
                       bool strip) {
  out.clear();
  directory_listing::DirectoryStream dir = directory_listing::OpenDirectory(path);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    const std::size_t lastDot = name.rfind('.');
    // The extension is what follows the last dot. A name with no dot is compared whole, so a file
    // named just "wav" matches extension "wav"; with strip it is then dropped, because its stem
    // comes back empty.
    const std::string ext = lastDot == std::string::npos ? name : name.substr(lastDot + 1);
    if (ext != extension || !directory_listing::IsRegularFile(path, *entry)) continue;
    if (!strip) {
      out.push_back(name);
      continue;
    }
    std::string stem = StripExtension(name, extension);
    if (!stem.empty()) out.push_back(std::move(stem));
  }
}

std::string StripExtension(const std::string& name, const std::string& extension) {
  // The stem must be non-empty and followed by '.' and the extension. For "kick.wav" and "wav",
  // cut is 4 and name[4] is '.', so "kick" comes back; ".wav" gives an empty string.
  const std::size_t cut = extension.size() + 1;
  if (name.size() <= cut || name.compare(name.size() - cut, 1, ".") != 0 ||
      name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
    return std::string();
  return name.substr(0, name.size() - cut);
}

std::vector<std::string> GetDirectoryFiles(const std::string& path, const std::string& extension, bool strip) {
  std::vector<std::string> out;
  GetDirectoryFiles(out, path, extension, strip);
  return out;
}

void GetDirectories(std::vector<std::string>& out, const std::string& path) {
  out.clear();
  directory_listing::DirectoryStream dir = directory_listing::OpenDirectory(path);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (directory_listing::IsDirectory(path, *entry)) out.push_back(entry->d_name);
  }
}

std::vector<std::string> GetDirectories(const std::string& path) {
  std::vector<std::string> out;
  GetDirectories(out, path);
  return out;
}
