#include "data/XmlFileSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "data/XmlWriter.h"
#include "platform/LogSink.h"

namespace {
namespace xml_file_set {

thread_local XmlFileSet* active = nullptr;
std::atomic<XmlFileSet::StepHook> stepHook{nullptr};
// Two sets committing into the same folder would share its journal.
std::mutex journalMutex;

constexpr char kJournalHead[] = "XmlFileSet 2";
constexpr char kJournalEnd[] = "end";
constexpr char kJournalTemp[] = ".store.journal.tmp";
// Far above the few documents of a song a folder holds (two names of at most NAME_MAX bytes a
// line), and small enough that a file planted in the journal's place costs nothing to refuse.
constexpr std::size_t kJournalLimit = 64 * 1024;
constexpr std::size_t kSetIdLimit = 32;
constexpr unsigned kJournalsLimit = 64;

void Step(int step) {
  if (XmlFileSet::StepHook hook = stepHook.load()) hook(step);
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string Name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A name that stays inside its folder and fits the journal's line form.
bool PlainName(const std::string& name) {
  return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
         name.find_first_of(std::string("/\t\n\0", 4)) == std::string::npos;
}

// What the commit writes and the recovery accepts: a document of the folder and the writer's
// temporary file for that very document, never the journal itself.
bool JournalEntry(const std::string& temp, const std::string& target) {
  return PlainName(temp) && PlainName(target) && target != XmlFileSet::kJournalName && target != kJournalTemp &&
         XmlWriter::IsTempNameFor(temp, target);
}

// A rename or removal is on the disk only once its folder is.
bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Ties the journals of one commit together, so journals of another set (or planted ones)
// never count as the missing part of this one.
std::string NewSetId() {
  static std::atomic<unsigned> counter{0};
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char id[kSetIdLimit + 1];
  std::snprintf(id, sizeof id, "%llx%lx%x", static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
                                                 static_cast<unsigned long long>(now.tv_nsec),
                static_cast<unsigned long>(::getpid()) & 0xFFFFFFul, counter++ & 0xFFFFu);
  return id;
}

bool Digits(const std::string& s, std::size_t from, std::size_t to, unsigned& value) {
  if (from >= to || to - from > 4) return false;
  value = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return true;
}

struct Journal {
  std::string path;  // for the log
  int dir = -1;      // its folder, open
  std::string id;
  unsigned index = 0;
  unsigned count = 0;
  std::vector<std::pair<std::string, std::string>> files;  // temporary name, target name
};

// Null when `text` is a whole journal, else why not.
const char* ParseJournal(const std::string& text, Journal& journal) {
  const std::string end = std::string("\n") + kJournalEnd + "\n";
  if (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0)
    return "not a whole journal";
  const std::string body = text.substr(0, text.size() - end.size());
  std::vector<std::string> lines;
  for (std::size_t at = 0;;) {
    const std::size_t next = body.find('\n', at);
    lines.push_back(body.substr(at, next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  if (lines.size() < 3 || lines[0] != kJournalHead) return "not a journal";
  // "<set> <index> <count>"
  const std::string& set = lines[1];
  const std::size_t a = set.find(' ');
  const std::size_t b = a == std::string::npos ? a : set.find(' ', a + 1);
  if (b == std::string::npos || a == 0 || a > kSetIdLimit ||
      set.find_first_not_of("0123456789abcdef", 0) < a || !Digits(set, a + 1, b, journal.index) ||
      !Digits(set, b + 1, set.size(), journal.count) || journal.count == 0 || journal.count > kJournalsLimit ||
      journal.index >= journal.count)
    return "bad set line";
  journal.id = set.substr(0, a);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::size_t tab = lines[i].find('\t');
    if (tab == std::string::npos) return "bad line";
    std::string temp = lines[i].substr(0, tab);
    std::string target = lines[i].substr(tab + 1);
    if (!JournalEntry(temp, target)) return "a name outside its folder or not its own";
    journal.files.emplace_back(std::move(temp), std::move(target));
  }
  return nullptr;
}

enum class JournalFound { kNone, kRefused, kWhole };

// Reads the journal of the folder `dir` without following a link, waiting on a pipe or device,
// or reading more than a journal can hold.
JournalFound ReadJournal(int dir, Journal& journal, const char*& reason) {
  struct stat st {};
  if (::fstatat(dir, XmlFileSet::kJournalName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return JournalFound::kNone;
    reason = "unreadable";
    return JournalFound::kRefused;
  }
  reason = "not a regular file";
  if (!S_ISREG(st.st_mode)) return JournalFound::kRefused;
  reason = "too large";
  if (static_cast<unsigned long long>(st.st_size) > kJournalLimit) return JournalFound::kRefused;
  const int fd = ::openat(dir, XmlFileSet::kJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  reason = "unreadable";
  if (fd < 0) return JournalFound::kRefused;
  // What was looked at may have been swapped since.
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) reason = "not a regular file";
  char buffer[4096];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kJournalLimit) {
      reason = "too large";
      ok = false;
    }
  }
  ::close(fd);
  if (!ok) return JournalFound::kRefused;
  reason = ParseJournal(text, journal);
  return reason == nullptr ? JournalFound::kWhole : JournalFound::kRefused;
}

bool RemoveJournal(int dir) {
  bool removed = ::unlinkat(dir, XmlFileSet::kJournalName, 0) == 0;
  if (!removed && (errno == EISDIR || errno == EPERM))
    removed = ::unlinkat(dir, XmlFileSet::kJournalName, AT_REMOVEDIR) == 0;
  if (removed) ::fsync(dir);
  return removed;
}

}  // namespace xml_file_set
}  // namespace

XmlFileSet::XmlFileSet() : outer_(xml_file_set::active) { xml_file_set::active = this; }

XmlFileSet::~XmlFileSet() { Discard(); }

XmlFileSet* XmlFileSet::Active() { return xml_file_set::active; }

void XmlFileSet::SetStepHook(StepHook hook) { xml_file_set::stepHook.store(hook); }

void XmlFileSet::Add(const std::string& tempPath, const std::string& target) { files_.emplace_back(tempPath, target); }

void XmlFileSet::Finish() {
  if (!open_) return;
  open_ = false;
  xml_file_set::active = outer_;
}

// One journal a folder, each written whole beside its final name and renamed into place, so a
// journal that is there is a whole one; the renames start only when all of them are there.
bool XmlFileSet::WriteJournals(const std::vector<std::string>& folders, const std::vector<std::size_t>& folderOf,
                               int& step) const {
  const std::string id = xml_file_set::NewSetId();
  std::size_t written = 0;
  bool ok = folders.size() <= xml_file_set::kJournalsLimit;
  for (std::size_t k = 0; ok && k < folders.size(); ++k) {
    const std::string journal = folders[k] + kJournalName;
    // A journal kept from a start that could not complete it still needs its temporary
    // files; this store must not replace it.
    struct stat st {};
    if (::lstat(journal.c_str(), &st) == 0) {
      platform::LogPrintf("Store refused: the journal of an unfinished store waits for the next start <%s>\n",
                          journal.c_str());
      ok = false;
      break;
    }
    std::string text = std::string(xml_file_set::kJournalHead) + "\n" + id + " " + std::to_string(k) + " " +
                       std::to_string(folders.size()) + "\n";
    for (std::size_t i = 0; i < files_.size(); ++i)
      if (folderOf[i] == k) text += xml_file_set::Name(files_[i].first) + "\t" + xml_file_set::Name(files_[i].second) + "\n";
    text += std::string(xml_file_set::kJournalEnd) + "\n";
    const std::string temp = folders[k] + xml_file_set::kJournalTemp;
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ok = fd >= 0;
    if (ok) {
      ok = xml_file_set::WriteAll(fd, text) && ::fsync(fd) == 0;
      ok = ::close(fd) == 0 && ok;
      ok = ok && std::rename(temp.c_str(), journal.c_str()) == 0 && xml_file_set::SyncFolder(folders[k]);
    }
    if (!ok) {
      ::unlink(temp.c_str());
      ::unlink(journal.c_str());
      break;
    }
    ++written;
    xml_file_set::Step(++step);
  }
  if (!ok)
    for (std::size_t k = 0; k < written; ++k) {
      ::unlink((folders[k] + kJournalName).c_str());
      xml_file_set::SyncFolder(folders[k]);
    }
  return ok;
}

bool XmlFileSet::Commit(bool othersOk) {
  if (!open_) return false;
  if (!othersOk) failed_ = true;
  Finish();
  // A member left out stored nothing, so neither did the set: alone it is no store either.
  if (!failed_ && !leftOut_.empty()) {
    platform::LogPrintf("Store refused: <%s> was not loaded and nothing would replace it; the rest of the set is not "
                        "stored without it (store under another name: SAVE AS)\n",
                        leftOut_.front().c_str());
    failed_ = true;
  }
  leftOut_.clear();
  std::lock_guard lock(xml_file_set::journalMutex);
  // Each folder once, however its path was spelled: two journals of one set in one folder
  // would be one.
  std::vector<std::string> folders;
  std::vector<std::pair<dev_t, ino_t>> folderIds;
  std::vector<std::size_t> folderOf;
  for (const auto& [temp, target] : files_) {
    const std::string folder = xml_file_set::Folder(target);
    struct stat st {};
    if (xml_file_set::Folder(temp) != folder || !xml_file_set::JournalEntry(xml_file_set::Name(temp), xml_file_set::Name(target)) || ::stat(folder.c_str(), &st) != 0) {
      failed_ = true;
      break;
    }
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    const auto known = std::find(folderIds.begin(), folderIds.end(), id);
    folderOf.push_back(static_cast<std::size_t>(known - folderIds.begin()));
    if (known == folderIds.end()) {
      folders.push_back(folder);
      folderIds.push_back(id);
    }
  }
  if (!failed_ && !files_.empty()) xml_file_set::Step(0);
  int step = 0;
  if (failed_ || (!files_.empty() && !WriteJournals(folders, folderOf, step))) {
    for (const auto& file : files_) ::unlink(file.first.c_str());
    files_.clear();
    return false;
  }
  if (files_.empty()) return true;
  // Renaming within a folder needs no room, so past this point only a vanished folder fails.
  bool ok = true;
  for (const auto& [temp, target] : files_) {
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
      ::unlink(temp.c_str());
      ok = false;
    }
    xml_file_set::Step(++step);
  }
  // The renames reach the disk before the journals that would redo them go.
  for (const std::string& folder : folders) xml_file_set::SyncFolder(folder);
  for (const std::string& folder : folders) {
    ::unlink((folder + kJournalName).c_str());
    xml_file_set::SyncFolder(folder);
    xml_file_set::Step(++step);
  }
  files_.clear();
  return ok;
}

void XmlFileSet::Discard() {
  if (!open_) return;
  Commit(false);
}

XmlFileSet::Recovery XmlFileSet::Recover(const std::vector<std::string>& folders) {
  std::lock_guard lock(xml_file_set::journalMutex);
  Recovery result;
  std::vector<xml_file_set::Journal> journals;
  std::vector<int> dirs;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const std::string& folder : folders) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) continue;
    struct stat st {};
    // A folder named twice would count its journal twice.
    if (::fstat(dir, &st) != 0 || !seen.emplace(st.st_dev, st.st_ino).second) {
      ::close(dir);
      continue;
    }
    dirs.push_back(dir);
    // A journal not yet in place: the commit renamed nothing, and its documents go below.
    ::unlinkat(dir, xml_file_set::kJournalTemp, 0);
    xml_file_set::Journal journal;
    journal.path = xml_file_set::InFolder(folder, kJournalName);
    journal.dir = dir;
    const char* reason = nullptr;
    switch (xml_file_set::ReadJournal(dir, journal, reason)) {
      case xml_file_set::JournalFound::kNone:
        break;
      case xml_file_set::JournalFound::kRefused:
        if (xml_file_set::RemoveJournal(dir))
          platform::LogPrintf("Store journal refused (%s), removed <%s>\n", reason, journal.path.c_str());
        else
          platform::LogPrintf("Store journal refused (%s), cannot be removed <%s>: %s\n", reason, journal.path.c_str(),
                              std::strerror(errno));
        break;
      case xml_file_set::JournalFound::kWhole:
        journals.push_back(std::move(journal));
        break;
    }
  }

  std::map<std::string, std::vector<const xml_file_set::Journal*>> sets;
  for (const xml_file_set::Journal& journal : journals) sets[journal.id].push_back(&journal);
  for (auto& [id, set] : sets) {
    std::vector<const xml_file_set::Journal*> byIndex(set.front()->count, nullptr);
    bool whole = set.size() == byIndex.size();
    for (const xml_file_set::Journal* journal : set) {
      if (journal->count != byIndex.size() || byIndex[journal->index] != nullptr)
        whole = false;
      else
        byIndex[journal->index] = journal;
    }
    // A kill before the last journal was in place (nothing renamed yet) or while they were
    // being removed (everything renamed): either way nothing is left to do.
    if (!whole) {
      for (const xml_file_set::Journal* journal : set) xml_file_set::RemoveJournal(journal->dir);
      continue;
    }
    // Every document of the set was whole on the disk before its journals were: the renames
    // still to do are those whose temporary file is there.
    bool renamed = true;
    std::size_t documents = 0;
    std::size_t renamedHere = 0;
    for (const xml_file_set::Journal* journal : byIndex) {
      for (const auto& [temp, target] : journal->files) {
        ++documents;
        struct stat st {};
        if (::fstatat(journal->dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string tempPath = xml_file_set::InFolder(xml_file_set::Folder(journal->path), temp);
        if (!S_ISREG(st.st_mode)) {
          platform::LogPrintf("Store journal entry refused (not a regular file) <%s>\n", tempPath.c_str());
          continue;
        }
        // No store ever put a document in a folder's place, and no later start could either:
        // kept for one, such an entry would hold the journal and every store into this folder
        // back for good.
        if (::fstatat(journal->dir, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
          platform::LogPrintf("Store journal entry refused (a folder in the document's place) <%s>\n",
                              xml_file_set::InFolder(xml_file_set::Folder(journal->path), target).c_str());
          continue;
        }
        if (::renameat(journal->dir, temp.c_str(), journal->dir, target.c_str()) != 0) {
          platform::LogPrintf("Store completed at start: ERROR renaming <%s>\n", tempPath.c_str());
          renamed = false;
        } else {
          ++renamedHere;
        }
      }
      ::fsync(journal->dir);
    }
    const xml_file_set::Journal& first = *byIndex.front();
    if (!renamed) {
      // Read-only or failing disk: the journals stay, and the next start that can write
      // completes the set.
      platform::LogPrintf("Store not completed at start: the song may be mixed, kept for the next start <%s>\n",
                          first.path.c_str());
      result.mixed.push_back(xml_file_set::InFolder(xml_file_set::Folder(first.path), first.files.front().second));
      continue;
    }
    for (const xml_file_set::Journal* journal : byIndex) xml_file_set::RemoveJournal(journal->dir);
    // Said only of a store the start did complete: entries refused, or renamed by the store
    // itself before its kill, are no completion.
    if (renamedHere == 0) {
      platform::LogPrintf("Store journal at start: nothing left to complete, removed <%s>\n", first.path.c_str());
      continue;
    }
    platform::LogPrintf("Store completed at start: %zu documents <%s>\n", documents, first.path.c_str());
    ++result.completed;
  }
  for (int dir : dirs) ::close(dir);
  for (const std::string& folder : folders) XmlWriter::RemoveStoreLeftovers(folder);
  return result;
}
