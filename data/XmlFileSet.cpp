#include "data/XmlFileSet.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>

#include "data/XmlWriter.h"
#include "platform/LogSink.h"

namespace {

thread_local XmlFileSet* active = nullptr;
std::atomic<XmlFileSet::StepHook> stepHook{nullptr};
// Two sets committing beside the same first target would share its journal.
std::mutex journalMutex;

constexpr char kJournalHead[] = "XmlFileSet 1";
constexpr char kJournalEnd[] = "end";

void Step(int step) {
  if (XmlFileSet::StepHook hook = stepHook.load()) hook(step);
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string InFolder(const std::string& folder, const char* name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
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

// The renames of a whole journal, or nothing when it is not one.
bool ReadJournal(const std::string& path, std::vector<std::pair<std::string, std::string>>& files) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kJournalHead) return false;
  while (std::getline(in, line)) {
    if (line == kJournalEnd) return true;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) return false;
    files.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return false;
}

}  // namespace

XmlFileSet::XmlFileSet() : outer_(active) { active = this; }

XmlFileSet::~XmlFileSet() { Discard(); }

XmlFileSet* XmlFileSet::Active() { return active; }

void XmlFileSet::SetStepHook(StepHook hook) { stepHook.store(hook); }

void XmlFileSet::Add(const std::string& tempPath, const std::string& target) { files_.emplace_back(tempPath, target); }

void XmlFileSet::Finish() {
  if (!open_) return;
  open_ = false;
  active = outer_;
}

// Written whole beside its final name and renamed into place, so a journal that is there is
// a whole one.
bool XmlFileSet::WriteJournal(const std::string& journal) const {
  std::string text = std::string(kJournalHead) + "\n";
  for (const auto& [temp, target] : files_) text += temp + "\t" + target + "\n";
  text += std::string(kJournalEnd) + "\n";
  const std::string temp = journal + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), journal.c_str()) == 0 && SyncFolder(Folder(journal));
  if (!ok) {
    ::unlink(temp.c_str());
    ::unlink(journal.c_str());
  }
  return ok;
}

bool XmlFileSet::Commit(bool othersOk) {
  if (!open_) return false;
  if (!othersOk) failed_ = true;
  Finish();
  std::lock_guard lock(journalMutex);
  const std::string journal = files_.empty() ? std::string() : Folder(files_.front().second) + kJournalName;
  if (!failed_ && !files_.empty()) Step(0);
  if (failed_ || (!files_.empty() && !WriteJournal(journal))) {
    for (const auto& file : files_) ::unlink(file.first.c_str());
    files_.clear();
    return false;
  }
  if (files_.empty()) return true;
  Step(1);
  // Renaming within a folder needs no room, so past this point only a vanished folder fails.
  bool ok = true;
  int step = 1;
  std::set<std::string> folders;
  for (const auto& [temp, target] : files_) {
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
      ::unlink(temp.c_str());
      ok = false;
    }
    folders.insert(Folder(target));
    Step(++step);
  }
  // The renames reach the disk before the journal that would redo them goes.
  for (const std::string& folder : folders) SyncFolder(folder);
  ::unlink(journal.c_str());
  SyncFolder(Folder(journal));
  Step(step + 1);
  files_.clear();
  return ok;
}

void XmlFileSet::Discard() {
  if (!open_) return;
  Commit(false);
}

int XmlFileSet::Recover(const std::vector<std::string>& folders) {
  std::lock_guard lock(journalMutex);
  int completed = 0;
  for (const std::string& folder : folders) {
    const std::string journal = InFolder(folder, kJournalName);
    // A journal not yet in place: the commit renamed nothing, and its documents go below.
    ::unlink((journal + ".tmp").c_str());
    std::vector<std::pair<std::string, std::string>> files;
    const bool whole = ReadJournal(journal, files);
    if (!whole && ::access(journal.c_str(), F_OK) != 0) continue;
    if (whole) {
      // Every document of the set was whole on the disk before the journal was: the renames
      // still to do are those whose temporary file is there.
      std::set<std::string> targets;
      for (const auto& [temp, target] : files) {
        if (::access(temp.c_str(), F_OK) == 0 && std::rename(temp.c_str(), target.c_str()) != 0)
          platform::LogPrintf("Store completed at start: ERROR renaming <%s>\n", temp.c_str());
        targets.insert(Folder(target));
      }
      for (const std::string& f : targets) SyncFolder(f);
      platform::LogPrintf("Store completed at start: %zu documents <%s>\n", files.size(), journal.c_str());
      ++completed;
    }
    ::unlink(journal.c_str());
    SyncFolder(Folder(journal));
  }
  for (const std::string& folder : folders) XmlWriter::RemoveStoreLeftovers(folder);
  return completed;
}
