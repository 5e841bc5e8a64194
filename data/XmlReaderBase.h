#pragma once
// The part every document reader shares: reads a whole XML file, walks it with the
// tokenizer, keeps the element stack and the collected attribute values, and hands each
// finished element to the document class's handler.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/BoardLimits.h"
#include "data/XmlTagName.h"

class XmlTokenizer;
class XmlWriter;

// What an attribute's value is read as where it is a number: an integer (int32, decimal) or a
// real (a finite float).
enum class XmlNumber : uint8_t { kNo, kInteger, kReal };

// An attribute a reader collects; `base64` marks one that carries "base64, " data, `number`
// what its value is read as wherever it stands (see XmlReaderBase::NumberKind).
struct XmlAttributeName {
  const char* name;
  bool base64;
  XmlNumber number = XmlNumber::kNo;
};

class XmlReaderBase {
 public:
  // kRefused: a handler found the document beyond what this program writes (Refuse), or its
  // root is not this reader's (another kind's document, or a root a changed byte renamed).
  // kNothing: a whole, well-formed document that gives the reader nothing to take (only its
  // root, only elements or attributes the reader does not know): not taken, and the reader
  // stays as it was.
  enum Result : int { kOk = 0, kUnreadable = 1, kSyntaxError = 2, kBadTag = 3, kRefused = 4, kNothing = 5 };
  // Larger files are refused as unreadable (positions inside a document are signed 32-bit,
  // and the board could not hold much more).
  static constexpr uint64_t kMaxDocumentSize = board_limits::kMaxFileBytes;

  virtual ~XmlReaderBase();
  XmlReaderBase(const XmlReaderBase&) = delete;
  XmlReaderBase& operator=(const XmlReaderBase&) = delete;

  // Reads the whole file into the buffer: 1 on success, 0 on failure (the buffer is then null).
  int ReadFile(const char* path);
  // Reads and parses a document, running the handlers; one of Result. The handlers run only
  // for a document read whole and well-formed (anything else is kSyntaxError, or kUnreadable
  // when it could not be read). A file that is there and is not taken is kept aside (see
  // DamagedDocument), and the log says so.
  int ParseFile(const char* path);

  // Whether the last ParseFile found a file there and did not take it (damaged, not readable
  // whole, or a whole document that gives nothing to take: kNothing); a missing file is not.
  bool LastFileDamaged() const { return lastFileDamaged_; }
  // Whether the last ParseFile found no file at its path: the one failed load after which a
  // reader may put its defaults in place.
  bool LastFileMissing() const { return lastFileMissing_; }
  // For a load refused before its file was looked at (a name refused, a file not there).
  void ForgetLastFile() {
    lastFileDamaged_ = false;
    lastFileMissing_ = false;
  }

  const char* Buffer() const { return buffer_.get(); }
  uint32_t Size() const { return size_; }

 protected:
  // Both tables must outlive the reader (they are normally constexpr arrays).
  XmlReaderBase(std::span<const XmlTagName> tags, std::span<const XmlAttributeName> attributes);

  // Parses a document held in memory (copied first, as the tokenizer writes into it); one of
  // Result. For documents that do not come from a file, such as fuzzing input.
  int ParseBytes(const char* data, std::size_t size);

  // A reader that holds what its documents give (a document, not a mere walk over one) calls
  // this in its constructor. Its handlers then call Taking() before they change anything
  // the reader holds (a value taken); the first call of a document runs OnDocument, and a
  // document without one is kNothing. So a load either takes the whole document, or leaves
  // the reader exactly as it was: a handler that changes state before Taking() breaks that.
  void TakeThroughHandlers() { takeThroughHandlers_ = true; }
  void Taking();
  // Run once the document was read whole and found well-formed: before the first handler,
  // or with TakeThroughHandlers at the first Taking(). A reader clears here what the
  // document replaces.
  virtual void OnDocument() {}
  // A reader that stores what it holds writes it here as its store would put it in the file
  // at `path` (true); a file a load refused is then not replaced by a store of the same
  // document, which holds none of the file's.
  virtual bool WriteHeld(XmlWriter& /*w*/, const std::string& /*path*/) { return false; }
  // What the attribute at `slot` holds on an element of `tag` (the last entry for an unknown
  // element). A number value its conversion cannot take whole (not wholly a decimal number,
  // white space around it aside; a fraction or exponent where an integer is read; beyond the
  // range it is read into) refuses the document before any handler runs: read as 0 or as its
  // first digits, one wrong character would change a sound and the load would say it loaded.
  virtual XmlNumber NumberKind(uint32_t /*tag*/, size_t slot) const { return attributes_[slot].number; }
  // Called when an element of a known tag (not 0, not the last entry) starts where its entry
  // says it stands (XmlTagName::within): for values a document resets at an element's start.
  // A document with an element anywhere else, or one the reader does not know, is refused
  // before any handler runs.
  virtual void OnElementStart(uint32_t /*tag*/) {}
  // Called when an element of a known tag (not 0, not the last entry) ends: the document
  // converts the collected values and calls its callback.
  virtual void OnElementEnd(uint32_t /*tag*/) {}
  // Called after a value of an attribute of the table was collected: for documents where it
  // matters that an attribute occurred, not only what its last text is, and for copying
  // decoded bytes out before a later Base64 value replaces them.
  virtual void OnAttributeValue(size_t /*slot*/) {}

  // Text of an attribute (index into the attribute table): "" until the attribute occurs,
  // then the last value seen, entity-decoded. Valid while the document is parsed.
  const char* Attribute(size_t slot) const { return values_[slot]; }
  // Decoded bytes of a Base64 attribute: empty unless its last value was "base64, " data.
  // Each Base64 attribute keeps its own bytes, valid until that attribute takes another
  // value or the document ends, whatever other attributes hold.
  std::span<const uint8_t> AttributeBytes(size_t slot) const { return bytes_[slot]; }
  // Conversions the documents use: integers as strtol base 10 with the 32-bit range of the
  // target's long, reals as strtod, booleans true only for "TRUE".
  int32_t AttributeInt(size_t slot) const;
  double AttributeReal(size_t slot) const;
  bool AttributeIsTrue(size_t slot) const;
  // For values a document resets after use.
  void ResetAttribute(size_t slot);
  // Stops the parse after the current handler: the document is refused (kRefused).
  void Refuse() { refused_ = true; }

 private:
  int Parse();
  class Screen;
  // Whether an element of `tag` is read inside the elements `open` (the read ones, outermost
  // first): the root always (whether it is this reader's is judged apart), any other only
  // inside an element its entry names.
  bool Reads(const std::vector<uint32_t>& open, uint32_t tag) const;
  // Parse with the guard against running out of memory; releases the buffer.
  int GuardedParse(const char* what);
  // Slot of an attribute name, or the table size when the reader does not collect it.
  size_t Slot(const char* name) const;
  void StoreAttribute(size_t slot, XmlTokenizer& tokenizer);
  void ResetAttributes();

  std::span<const XmlTagName> tags_;
  std::span<const XmlAttributeName> attributes_;
  std::unique_ptr<char[]> buffer_;
  uint32_t size_ = 0;
  bool refused_ = false;
  bool takeThroughHandlers_ = false;
  bool taking_ = false;  // the document being parsed has given a value (OnDocument ran)
  bool lastFileDamaged_ = false;
  bool lastFileMissing_ = false;
  std::vector<const char*> values_;
  std::vector<std::vector<uint8_t>> bytes_;
};
