#include "data/DamagedDocument.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "data/BoardLimits.h"


namespace {
namespace damaged_document {

constexpr char kCopyMark[] = ".damaged";
constexpr std::size_t kChunk = 64 * 1024;

std::mutex& ProtectedMutex() {
  static std::mutex mutex;
  return mutex;
}

// A directory entry by its folder's identity and its own name: a store replaces the entry, and
// the same entry has many spellings ("a/./b", "a//b", a link to the folder).
struct Entry {
  dev_t dev;
  ino_t ino;
  std::string name;
  bool operator==(const Entry&) const = default;
};

bool EntryOf(const std::string& path, Entry& entry) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat st {};
  if (entry.name.empty() || ::stat(folder.c_str(), &st) != 0) return false;
  entry.dev = st.st_dev;
  entry.ino = st.st_ino;
  return true;
}

// Entries whose damaged file could not be kept aside.
std::vector<Entry>& Protected() {
  static std::vector<Entry> entries;
  return entries;
}

// Entries a load refused this run, with the sum of what the reader held then as its store
// would write it (none for a reader that does not store).
struct RefusedEntry {
  Entry entry;
  bool held;
  std::uint64_t digest;
};

// Whether a file stands at `path`: the refused one or one put in its place.
bool Present(const std::string& path) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0;
}

thread_local bool t_namedStore = false;

std::vector<RefusedEntry>& RefusedEntries() {
  static std::vector<RefusedEntry> entries;
  return entries;
}

void Mark(std::vector<Entry>& entries, const std::string& path, bool on) {
  Entry entry;
  // A folder that cannot be looked up cannot be stored into either.
  if (!EntryOf(path, entry)) return;
  std::lock_guard<std::mutex> lock(ProtectedMutex());
  const auto at = std::find(entries.begin(), entries.end(), entry);
  if (on && at == entries.end()) entries.push_back(std::move(entry));
  if (!on && at != entries.end()) entries.erase(at);
}

void Protect(const std::string& path, bool on) { Mark(Protected(), path, on); }

bool Marked(const std::vector<Entry>& entries, const std::string& path) {
  Entry entry;
  if (!EntryOf(path, entry)) return false;
  std::lock_guard<std::mutex> lock(ProtectedMutex());
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Up to `count` bytes from the descriptor's position; -1 on an error.
ssize_t ReadSome(int fd, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the regular file at `copy` holds exactly the bytes of `source` (read from its start).
bool SameBytes(int source, uint64_t size, const std::string& copy) {
  const Fd other(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (other.get() < 0 || ::fstat(other.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) != size || ::lseek(source, 0, SEEK_SET) != 0)
    return false;
  std::vector<char> a(kChunk), b(kChunk);
  for (;;) {
    const ssize_t n = ReadSome(source, a.data(), kChunk);
    const ssize_t m = ReadSome(other.get(), b.data(), kChunk);
    if (n < 0 || n != m) return false;
    if (n == 0) return true;
    if (!std::equal(a.begin(), a.begin() + n, b.begin())) return false;
  }
}

// The text of the symbolic link at `path`.
bool ReadLink(const std::string& path, std::string& target) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return false;
  target.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

// A whole copy of `source` in a new temporary file beside the document, in the writer's form
// for temporaries ("<name>.tmp<pid>_<n>"), so one a kill left behind goes with the writer's.
// Created exclusively: whatever stands at that name, a link included, is never opened.
bool WriteTemporary(int source, const std::string& base, mode_t mode, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = base + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  Fd out(fd);
  bool ok = ::lseek(source, 0, SEEK_SET) == 0;
  std::vector<char> buffer(kChunk);
  while (ok) {
    const ssize_t n = ReadSome(source, buffer.data(), kChunk);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  ok = ok && ::fsync(out.get()) == 0;
  ok = ::close(out.Release()) == 0 && ok;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace damaged_document
}  // namespace

bool DamagedDocument::KeepAside(const std::string& path, std::string& keptAs) {
  keptAs.clear();
  bool kept = false;
  // The entry itself is kept, never what a link at its name points to: the program runs as
  // root, and a link planted in the tree would otherwise copy any file of the system into it.
  struct stat entry {};
  const bool there = ::lstat(path.c_str(), &entry) == 0;
  const bool isLink = there && S_ISLNK(entry.st_mode);
  // Only a regular file is opened: opening a FIFO or a device has effects of its own. Such an
  // entry stays where it is, unreplaceable.
  const bool regular = there && S_ISREG(entry.st_mode);
  const damaged_document::Fd source(regular ? ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
  std::string linkTarget;
  uint64_t size = 0;
  bool usable = false;
  if (isLink) {
    usable = damaged_document::ReadLink(path, linkTarget);
  } else if (source.get() >= 0) {
    // A file larger than any document is not copied: the copy would hold up the load (the
    // start, for the device configuration) for as long as the file is large, and take as much
    // room again. Such a file stays where it is, unreplaceable, like one the disk had no room for.
    usable = ::fstat(source.get(), &entry) == 0 && S_ISREG(entry.st_mode) &&
             static_cast<uint64_t>(entry.st_size) <= board_limits::kMaxFileBytes;
    size = static_cast<uint64_t>(entry.st_size);
  }
  if (usable) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Room for the longest mark a copy or its temporary adds to the name.
    const std::string base = dir + name.substr(0, NAME_MAX - 40) + damaged_document::kCopyMark;
    // No one may read the copy who could not read the file.
    const mode_t mode = entry.st_mode & 0666;
    std::string temp;
    bool written = false;
    for (int n = 1; n <= kMaxCopies && !kept; ++n) {
      const std::string copy = n == 1 ? base : base + "-" + std::to_string(n);
      struct stat st {};
      if (::lstat(copy.c_str(), &st) == 0) {
        // The same damage found again keeps the copy it has; another one never replaces it.
        // Only a regular file there is read to tell: a FIFO or a device is not even opened.
        std::string other;
        if (linkTarget.empty() ? S_ISREG(st.st_mode) && damaged_document::SameBytes(source.get(), size, copy)
                               : S_ISLNK(st.st_mode) && damaged_document::ReadLink(copy, other) && other == linkTarget) {
          keptAs = copy;
          kept = true;
        }
        continue;
      }
      if (errno != ENOENT) break;
      // Neither a link nor a symbolic link replaces what stands at its name: a copy made
      // meanwhile stays.
      int placed;
      if (!linkTarget.empty()) {
        placed = ::symlink(linkTarget.c_str(), copy.c_str());
      } else {
        if (!written && !damaged_document::WriteTemporary(source.get(), base, mode, temp)) break;
        written = true;
        placed = ::link(temp.c_str(), copy.c_str());
      }
      if (placed == 0) {
        keptAs = copy;
        kept = true;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (written) ::unlink(temp.c_str());
  }
  damaged_document::Protect(path, !kept);
  return kept;
}

bool DamagedDocument::MayReplace(const std::string& path) {
  return !damaged_document::Marked(damaged_document::Protected(), path);
}

void DamagedDocument::Taken(const std::string& path) {
  damaged_document::Protect(path, false);
  damaged_document::Entry entry;
  if (!damaged_document::EntryOf(path, entry)) return;
  std::lock_guard<std::mutex> lock(damaged_document::ProtectedMutex());
  auto& entries = damaged_document::RefusedEntries();
  std::erase_if(entries, [&](const damaged_document::RefusedEntry& e) { return e.entry == entry; });
}

void DamagedDocument::Refused(const std::string& path, bool held, std::uint64_t digest) {
  damaged_document::Entry entry;
  if (!damaged_document::EntryOf(path, entry)) return;
  std::lock_guard<std::mutex> lock(damaged_document::ProtectedMutex());
  auto& entries = damaged_document::RefusedEntries();
  std::erase_if(entries, [&](const damaged_document::RefusedEntry& e) { return e.entry == entry; });
  entries.push_back({std::move(entry), held, digest});
}

bool DamagedDocument::UnchangedSinceRefused(const std::string& path, std::uint64_t digest) {
  damaged_document::Entry entry;
  if (!damaged_document::EntryOf(path, entry)) return false;
  std::lock_guard<std::mutex> lock(damaged_document::ProtectedMutex());
  for (const auto& e : damaged_document::RefusedEntries())
    if (e.entry == entry) return e.held && e.digest == digest && damaged_document::Present(path);
  return false;
}

DamagedDocument::NamedStore::NamedStore() : outer_(damaged_document::t_namedStore) { damaged_document::t_namedStore = true; }

DamagedDocument::NamedStore::~NamedStore() { damaged_document::t_namedStore = outer_; }

bool DamagedDocument::NamedStore::Active() { return damaged_document::t_namedStore; }
