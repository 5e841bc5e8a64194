#pragma once
// A document a load refused (cut, emptied, a byte changed) may hold more than any reader
// took from it, so the file is kept aside before a store may replace it: copied beside it as
// "<name>.damaged", or "<name>.damaged-N" with the first N free, never over an earlier copy
// (the same bytes found again keep the copy they already have). While the copy could not be
// made (a full disk), no store replaces the file; a store under another name still can.
//
// Loads and stores run on the GUI, loader and host threads, never on a real-time one.
#include <cstdint>
#include <string>

class DamagedDocument {
 public:
  // Most copies kept of one document; past that the file is left in place, unreplaceable.
  static constexpr int kMaxCopies = 99;

  // Keeps the file at `path` aside; true with the copy's path in `keptAs` when a whole copy
  // is on the disk. False (and the file protected) otherwise.
  static bool KeepAside(const std::string& path, std::string& keptAs);
  // Whether a store may put a new file at `path`.
  static bool MayReplace(const std::string& path);
  // A load took the file at `path` whole (or a store replaced it): it is no longer protected,
  // nor refused.
  static void Taken(const std::string& path);
  // A load refused the file at `path` (kept aside or not): for this run, a store of an object
  // the player has not changed since must not put its own content in the file's place.
  // `digest` sums what the reader held at the refusal as its store writes it (XmlWriter's
  // Digest); without `held` the reader has no store and any store replaces the file.
  static void Refused(const std::string& path, bool held = false, std::uint64_t digest = 0);
  // Whether a store writing a document with `digest` at `path` would put only what the reader
  // held when this run refused the file there, over a file that is there (the refused one, or
  // one put in its place since: either is the player's, the object's content is not).
  static bool UnchangedSinceRefused(const std::string& path, std::uint64_t digest);

  // While one is alive on a thread, the stores it makes are ones the player named (SAVE AS):
  // they replace a file this run refused even with an object unchanged since (the file was
  // kept aside at the refusal; one that could not be is still never replaced).
  class NamedStore {
   public:
    NamedStore();
    ~NamedStore();
    NamedStore(const NamedStore&) = delete;
    NamedStore& operator=(const NamedStore&) = delete;
    static bool Active();

   private:
    bool outer_;
  };
};
