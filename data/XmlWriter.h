#pragma once
// Streaming writer of the instrument's XML documents: queued attributes, open element, children,
// close. The document goes to a temporary file next to the target, which replaces the target
// only when every write, flush and sync succeeded, so a failed or interrupted save leaves the
// previous file whole. What interrupted saves left in a folder goes when the folder is next
// written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

// The file operations the writer depends on, replaceable so tests can count the syncs and
// pauses of long values and make a write fail.
class XmlWriterFileOps {
 public:
  virtual ~XmlWriterFileOps() = default;
  virtual std::size_t Write(std::FILE* file, const char* data, std::size_t count) { return std::fwrite(data, 1, count, file); }
  virtual int Sync(int fd);
  virtual void Pause(unsigned microseconds);

  static XmlWriterFileOps& Default();
};

class XmlWriter {
 public:
  static constexpr std::size_t kOneWriteLimit = 999999;  // longest value written in one call
  static constexpr std::size_t kPieceSize = 500000;      // piece of a longer value
  static constexpr unsigned kPieceMicroseconds = 10000;  // pause after each piece

  explicit XmlWriter(const std::string& path, XmlWriterFileOps& ops = XmlWriterFileOps::Default());
  // A writer that puts nothing anywhere and only sums up the document (Digest), to tell
  // whether what an object holds is what it held when a load of its file was refused.
  struct DigestOnly {};
  explicit XmlWriter(DigestOnly);
  ~XmlWriter();
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  // At start, before anything is stored: removes every temporary file of a save in `dir`
  // whose process is gone, and those under this process's number; the number removed.
  static int RemoveStoreLeftovers(const std::string& dir);
  // True when `temp` is a name this writer gives the temporary file of a save of `target`
  // (both plain names in one folder).
  static bool IsTempNameFor(const std::string& temp, const std::string& target);

  bool IsOpen() const { return open_ != 0; }
  // Sum of every byte of the document so far (the same document gives the same sum).
  std::uint64_t Digest() const { return digest_; }
  int Depth() const { return depth_; }

  void AddAttribute(const std::string& name, const std::string& value);
  void BeginElement(const std::string& name);
  void EndElement();
  void EndAll();
  void WriteComment(const std::string& text);

  // Finishes the file and puts it in place of the target. True only when the whole document
  // reached the disk; otherwise the temporary file is removed and the target is untouched.
  // While an XmlFileSet is open on the thread, the set puts the file in place at its commit.
  // A file a load refused this run is left as it is when the document equals what the object
  // held at that refusal: the player changed nothing, and the file holds the player's
  // document, the object does not. Nothing was stored: false, with a line in the log and
  // Kept() true; in a set, the set then refuses to commit. Not so under
  // DamagedDocument::NamedStore. Later element calls do nothing. The destructor closes a
  // writer that is still open.
  bool Close();
  // Whether Close left a refused file as it was (and so wrote nothing, nor failed to).
  bool Kept() const { return kept_; }

  // Tests stop a store where a kill would: the whole document is on the disk beside its
  // target and not yet in place. Called with the target's path; null for none.
  using PlaceHook = void (*)(const std::string& target);
  static void SetPlaceHook(PlaceHook hook);

 private:
  void Open();
  void Put(const char* data, std::size_t count);
  void Put(const std::string& s) { Put(s.data(), s.size()); }
  void LineAndIndent(int depth);
  void WriteQuoted(const std::string& value);
  void WriteQuotedRaw(const std::string& value);

  XmlWriterFileOps& ops_;
  std::string path_;
  std::string tempPath_;
  std::FILE* file_ = nullptr;
  int open_ = 0;
  int depth_ = 0;
  bool failed_ = false;  // a write, flush or sync went wrong
  bool digestOnly_ = false;
  bool kept_ = false;
  std::uint64_t digest_ = 14695981039346656037ull;
  std::deque<std::string> stack_;
  std::vector<std::string> attributes_;  // value, name, value, name, ...
};
