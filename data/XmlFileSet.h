#pragma once
// Documents that belong together (a song's arrangement, clips, settings, kit and presets) go
// in place together or not at all. While a set is open on a thread, every XmlWriter that the
// thread closes leaves its finished temporary file beside the target instead of renaming it;
// Commit renames them all when every document of the set was written, and otherwise removes
// them, so a store that runs out of room part-way leaves the previous files as they were.
//
// A store killed part-way (power lost, the program ended) must not leave a mix of new and
// old documents either: before the first rename the commit writes a journal beside the first
// target listing every rename, and removes it after the last. Recover, at start, completes
// the renames of a journal it finds and removes the temporary files a store left otherwise,
// so a song is either the old one or the new one, and no temporary file stays.
#include <string>
#include <utility>
#include <vector>

class XmlFileSet {
 public:
  static constexpr const char* kJournalName = ".store.journal";

  XmlFileSet();
  // A set neither committed nor discarded is discarded.
  ~XmlFileSet();
  XmlFileSet(const XmlFileSet&) = delete;
  XmlFileSet& operator=(const XmlFileSet&) = delete;

  // True when every document of the set was written and every one is now in place. With
  // `othersOk` false (a part of the store that failed before any document was opened) the
  // set is discarded as after a failed write.
  bool Commit(bool othersOk = true);
  void Discard();

  // The set open on the calling thread, or null: XmlWriter's side.
  static XmlFileSet* Active();
  void Add(const std::string& tempPath, const std::string& target);
  void Fail() { failed_ = true; }
  bool Failed() const { return failed_; }

  // At start, before anything is stored: completes the commit a journal in one of `folders`
  // records, then removes every temporary file of a store left in them. The number of
  // journals completed.
  static int Recover(const std::vector<std::string>& folders);

  // Tests stop a commit after a step (0: every document written, no journal yet; 1: the
  // journal is in place; 1 + k: the k-th rename; one more: the journal is removed) as a kill
  // would, to check what the next start makes of it.
  using StepHook = void (*)(int step);
  static void SetStepHook(StepHook hook);

 private:
  void Finish();
  bool WriteJournal(const std::string& journal) const;

  XmlFileSet* outer_;
  bool failed_ = false;
  bool open_ = true;
  std::vector<std::pair<std::string, std::string>> files_;  // temporary path, target
};
