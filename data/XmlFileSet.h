#pragma once
// Documents that belong together (a song's arrangement, clips, settings, kit and presets) go
// in place together or not at all. While a set is open on a thread, every XmlWriter that the
// thread closes leaves its finished temporary file beside the target instead of renaming it;
// Commit renames them all when every document of the set was written, and otherwise removes
// them, so a store that runs out of room part-way leaves the previous files as they were.
//
// A store killed part-way (power lost, the program ended) must not leave a mix of new and
// old documents either: before the first rename the commit writes a journal into every folder
// the set writes to, listing that folder's renames by plain names and tying the journals of
// one set together, and removes them after the last rename. Recover, at start, completes the
// renames of a set whose journals are all there and removes the temporary files a store left
// otherwise, so a song is either the old one or the new one, and no temporary file stays.
//
// A journal is outside input like any file on the card: one that is no regular file of a
// journal's size, or names anything but a document of its own folder and that document's
// temporary file, is logged and removed without being followed. A set whose renames fail at
// start (a read-only disk) keeps its journals and temporary files for the next start.
#include <cstddef>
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
  // A member the writer leaves as it is (a refused file the object did not change): the set
  // then commits only when no other member would go in beside it, never a mix of the two.
  void LeaveOut(const std::string& target) { leftOut_.push_back(target); }
  bool Failed() const { return failed_; }

  struct Recovery {
    int completed = 0;                // sets whose renames were completed
    std::vector<std::string> mixed;   // first target of each set left part-renamed
  };
  // At start, before anything is stored: completes the commits the journals in `folders`
  // record, then removes every temporary file of a store left in them.
  static Recovery Recover(const std::vector<std::string>& folders);

  // Tests stop a commit after a step (0: every document written, no journal yet; 1 to J: the
  // J journals one by one; then each rename; then each journal's removal) as a kill would, to
  // check what the next start makes of it.
  using StepHook = void (*)(int step);
  static void SetStepHook(StepHook hook);

 private:
  void Finish();
  // `folderOf[i]`: the index in `folders` of the i-th file's folder.
  bool WriteJournals(const std::vector<std::string>& folders, const std::vector<std::size_t>& folderOf,
                     int& step) const;

  XmlFileSet* outer_;
  bool failed_ = false;
  bool open_ = true;
  std::vector<std::pair<std::string, std::string>> files_;  // temporary path, target
  std::vector<std::string> leftOut_;
};
