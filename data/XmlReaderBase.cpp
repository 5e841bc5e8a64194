#include "data/XmlReaderBase.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "data/DamagedDocument.h"
#include "data/XmlWriter.h"
#include "data/RegularFile.h"
#include "data/XmlWellFormedness.h"
#include "data/XmlTokenizer.h"
#include "platform/LogSink.h"

namespace {
namespace xml_reader_base {

constexpr char kBase64Prefix[] = "base64, ";

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as this program writes and reads them ("5", "-0", "+5", "100.000", ".5",
// "1e-05"), with white space around it: no hex, no "nan" or "inf", nothing after it. An
// integer has neither a fraction nor an exponent.
bool WhollyNumber(const char* s, bool integer) {
  while (Space(*s)) ++s;
  if (*s == '+' || *s == '-') ++s;
  int digits = 0;
  for (; Digit(*s); ++s) ++digits;
  if (*s == '.' && !integer)
    for (++s; Digit(*s); ++s) ++digits;
  if (digits == 0) return false;
  if ((*s == 'e' || *s == 'E') && !integer) {
    ++s;
    if (*s == '+' || *s == '-') ++s;
    if (!Digit(*s)) return false;
    while (Digit(*s)) ++s;
  }
  while (Space(*s)) ++s;
  return *s == 0;
}

// Whether the reader's conversion takes the value whole: the form above, and a value that
// fits what it is read into: an int32 (not saturated to an end of it, which a reader would
// then clamp to a value the file never held), a finite float, which every reader stores a
// real in (one too small is read as the nearest; one beyond the range, narrowed, would be
// infinite, and each reader would drop that value alone and take the rest).
bool TakenWhole(const char* s, XmlNumber kind) {
  if (!WhollyNumber(s, kind == XmlNumber::kInteger)) return false;
  if (kind == XmlNumber::kInteger) {
    const long long v = std::strtoll(s, nullptr, 10);
    return v >= INT32_MIN && v <= INT32_MAX;
  }
  const double v = std::strtod(s, nullptr);
  return std::isfinite(v) && std::fabs(v) <= FLT_MAX;
}

}  // namespace xml_reader_base
}  // namespace

XmlReaderBase::XmlReaderBase(std::span<const XmlTagName> tags, std::span<const XmlAttributeName> attributes)
    : tags_(tags), attributes_(attributes), values_(attributes.size(), ""), bytes_(attributes.size()) {}

XmlReaderBase::~XmlReaderBase() = default;

int XmlReaderBase::ReadFile(const char* path) {
  buffer_.reset();
  size_ = 0;
  uint64_t size = 0;
  const int fd = regular_file::Open(path, size);
  if (fd < 0) return 0;
  if (size > kMaxDocumentSize) {
    ::close(fd);
    return 0;
  }
  // One byte more, always NUL: no token can run past the document's end.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
  const bool read = buffer && regular_file::ReadExactly(fd, buffer.get(), static_cast<size_t>(size));
  ::close(fd);
  if (!read) return 0;
  buffer[size] = 0;
  buffer_ = std::move(buffer);
  size_ = static_cast<uint32_t>(size);
  return 1;
}

int32_t XmlReaderBase::AttributeInt(size_t slot) const {
  const long long v = std::strtoll(values_[slot], nullptr, 10);
  // strtol saturates at the range of a 32-bit long on the target; do the same here.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

double XmlReaderBase::AttributeReal(size_t slot) const { return std::strtod(values_[slot], nullptr); }

bool XmlReaderBase::AttributeIsTrue(size_t slot) const { return std::strcmp(values_[slot], "TRUE") == 0; }

void XmlReaderBase::ResetAttribute(size_t slot) {
  values_[slot] = "";
  std::vector<uint8_t>().swap(bytes_[slot]);
}

void XmlReaderBase::ResetAttributes() {
  for (size_t i = 0; i < values_.size(); ++i) ResetAttribute(i);
}

size_t XmlReaderBase::Slot(const char* name) const {
  for (size_t slot = 0; slot < attributes_.size(); ++slot)
    if (std::strcmp(attributes_[slot].name, name) == 0) return slot;
  return attributes_.size();
}

void XmlReaderBase::StoreAttribute(size_t slot, XmlTokenizer& tokenizer) {
  if (slot >= attributes_.size()) return;
  const bool isBase64 = std::strncmp(tokenizer.TokenText(), xml_reader_base::kBase64Prefix, sizeof xml_reader_base::kBase64Prefix - 1) == 0;
  values_[slot] = tokenizer.DecodedText();
  if (attributes_[slot].base64) {
    // The tokenizer reuses its byte array for the next value: the attribute takes the bytes
    // over, so a later value (of any attribute) cannot change or free them.
    if (isBase64)
      bytes_[slot] = tokenizer.TakeDecodedBytes();
    else
      std::vector<uint8_t>().swap(bytes_[slot]);
  }
  OnAttributeValue(slot);
}

void XmlReaderBase::Taking() {
  if (taking_) return;
  taking_ = true;
  OnDocument();
}

int XmlReaderBase::ParseFile(const char* path) {
  lastFileDamaged_ = false;
  lastFileMissing_ = false;
  int result;
  if (!ReadFile(path)) {
    // A missing file is for the caller to judge (most have defaults); one that is there and
    // cannot be read whole is treated as damaged.
    struct stat st {};
    if (path == nullptr || ::lstat(path, &st) != 0) {
      lastFileMissing_ = true;
      return kUnreadable;
    }
    result = kUnreadable;
  } else {
    result = GuardedParse(path);
  }
  if (result == kOk) {
    DamagedDocument::Taken(path);
    return result;
  }
  // A file that gives nothing this reader knows is the player's all the same (a newer
  // program's, or one a bit flipped in every name): refused as a damaged one is.
  if (result == kNothing) platform::LogPrintf("XML: <%s> holds nothing to load, not loaded; what was loaded stays\n", path);
  lastFileDamaged_ = true;
  {
    XmlWriter held{XmlWriter::DigestOnly{}};
    const bool writes = WriteHeld(held, path);
    DamagedDocument::Refused(path, writes, held.Digest());
  }
  std::string keptAs;
  if (DamagedDocument::KeepAside(path, keptAs))
    platform::LogPrintf("XML: <%s> damaged (%d), not loaded; the file is kept as <%s>\n", path, result,
                        keptAs.c_str());
  else
    platform::LogPrintf("XML: ERROR: <%s> damaged (%d), not loaded, and could not be kept aside: no store replaces it; "
                        "store under another name (SAVE AS)\n",
                        path, result);
  return result;
}

// Looks at the document while its form is checked, before any handler sees it, for what
// refuses it whole: an element inside one of its own kind (no document of this program nests
// a kind in itself), and a number value that is not one. A refusal a handler found part-way
// would leave the reader half changed.
class XmlReaderBase::Screen : public XmlWellFormedness::Visitor {
 public:
  explicit Screen(const XmlReaderBase& reader) : reader_(reader), open_(reader.tags_.size(), 0) {}
  int Result() const { return result_; }

  void Start(std::string_view name, bool processing) override {
    uint32_t tag = 0;
    if (!processing) {
      name_.assign(name);
      tag = static_cast<uint32_t>(xml_tags::Lookup(reader_.tags_, name_.c_str()));
      const auto unknown = static_cast<uint32_t>(reader_.tags_.size() - 1);
      if (tag != 0 && tag != unknown && open_[tag] != 0 && result_ == kOk) {
        platform::LogPrintf("XML: <%s> inside another <%s>: not a document this program writes\n", name_.c_str(), name_.c_str());
        result_ = kRefused;
      }
    }
    // No document this program writes holds an element its reader does not read where it
    // stands: such a one is a name a changed byte made, a hand edit or another program's.
    // Passed over, it would take with it all it holds (a whole voice, every clip of a track),
    // and the load would say it loaded; a later store would replace the file without it.
    if (!processing && skipped_ == 0 && result_ == kOk && !reader_.Reads(read_, tag)) {
      platform::LogPrintf("XML: <%s> inside <%s> is not where this program writes it: not a document this program writes\n",
                          name_.c_str(), reader_.tags_[read_.size() == 1 ? 1 : read_.back()].name);
      result_ = kRefused;
    }
    stack_.push_back(tag);
    ++open_[tag];
    // The numbers of what the reader passes over are not its to judge.
    if (skipped_ > 0 || processing || !reader_.Reads(read_, tag))
      ++skipped_;
    else
      read_.push_back(tag);
  }
  void Attribute(std::string_view name, std::string_view value) override {
    if (result_ != kOk || skipped_ > 0) return;
    name_.assign(name);
    const size_t slot = reader_.Slot(name_.c_str());
    if (slot >= reader_.attributes_.size()) return;
    const XmlNumber kind = reader_.NumberKind(read_.empty() ? 0 : read_.back(), slot);
    if (kind == XmlNumber::kNo) return;
    value_.assign(value);
    XmlTokenizer::DecodeEntities(value_.data());
    if (xml_reader_base::TakenWhole(value_.c_str(), kind)) return;
    platform::LogPrintf("XML: %s=\"%.40s\" is not a number read whole (%s): not a document this program writes\n", name_.c_str(),
                        value_.c_str(), kind == XmlNumber::kInteger ? "an int32" : "a finite float");
    result_ = kRefused;
  }
  void End() override {
    if (stack_.empty()) return;
    --open_[stack_.back()];
    stack_.pop_back();
    if (skipped_ > 0)
      --skipped_;
    else if (!read_.empty())
      read_.pop_back();
  }

 private:
  const XmlReaderBase& reader_;
  std::vector<uint32_t> stack_;
  std::vector<uint32_t> open_;  // how many of each kind are open
  std::vector<uint32_t> read_;  // the open elements the reader reads
  size_t skipped_ = 0;          // how deep inside an element it passes over
  std::string name_;
  std::string value_;
  int result_ = kOk;
};

int XmlReaderBase::ParseBytes(const char* data, std::size_t size) {
  buffer_.reset();
  size_ = 0;
  if (size > kMaxDocumentSize) return kUnreadable;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]);
  if (!buffer) return kUnreadable;
  if (size) std::memcpy(buffer.get(), data, size);
  buffer[size] = 0;
  buffer_ = std::move(buffer);
  size_ = static_cast<uint32_t>(size);
  return GuardedParse("memory");
}

int XmlReaderBase::GuardedParse(const char* what) {
  int result;
  try {
    // The readers' handlers see a document only once it is known whole: a damaged one leaves
    // every reader as it was.
    std::size_t faultAt = 0;
    taking_ = false;
    Screen screen(*this);
    if (XmlWellFormedness::Check(buffer_.get(), size_, &faultAt, &screen)) {
      result = screen.Result();
      if (result == kOk) {
        if (!takeThroughHandlers_) Taking();
        result = Parse();
        // A document that gave nothing to take is not taken: no handler changed anything.
        if (result == kOk && !taking_) result = kNothing;
      }
    } else {
      platform::LogPrintf("XML: <%s> not a whole document (fault at byte %zu)\n", what, faultAt);
      result = kSyntaxError;
    }
  } catch (const std::bad_alloc&) {
    // A document whose values do not fit in memory is refused; the program goes on.
    ResetAttributes();
    platform::LogPrintf("XML: ERROR: out of memory reading <%s>\n", what);
    result = kUnreadable;
  }
  buffer_.reset();
  size_ = 0;
  return result;
}

// The root stands at the top whatever its tag (the settings and the kit write theirs in mixed
// case, which no entry names); every other element only inside one that holds it.
bool XmlReaderBase::Reads(const std::vector<uint32_t>& open, uint32_t tag) const {
  if (open.empty()) return true;
  const auto unknown = static_cast<uint32_t>(tags_.size() - 1);
  if (tag == 0 || tag == unknown) return false;
  const uint32_t parent = open.size() == 1 ? 1 : open.back();
  return ((tags_[tag].within >> parent) & 1u) != 0;
}

int XmlReaderBase::Parse() {
  XmlTokenizer tokenizer;
  tokenizer.Init(buffer_.get(), size_);
  // The elements read, and how deep inside one passed over (with all it holds: its values
  // would otherwise land where their names say, in the element around it or the next one).
  std::vector<uint32_t> stack;
  size_t skipped = 0;
  ResetAttributes();
  const auto unknown = static_cast<uint32_t>(tags_.size() - 1);
  size_t slot = attributes_.size();
  int result = kOk;
  refused_ = false;
  for (bool reading = true; reading;) {
    if (refused_) {
      result = kRefused;
      break;
    }
    switch (tokenizer.Next()) {
      case XmlEvent::Error:
        result = kSyntaxError;
        reading = false;
        break;
      case XmlEvent::End:
        // A document cut off inside an element is not a complete document.
        result = stack.empty() && skipped == 0 ? kOk : kSyntaxError;
        reading = false;
        break;
      case XmlEvent::ProcessingStart:
        ++skipped;
        break;
      case XmlEvent::ElementStart: {
        if (skipped > 0) {
          ++skipped;
          break;
        }
        const auto tag = static_cast<uint32_t>(xml_tags::Lookup(tags_, tokenizer.TokenText()));
        // The root names the kind: another kind's document, or one whose root a changed byte
        // renamed, is not this reader's to take from.
        if (stack.empty() && tag != 1 && ::strcasecmp(tokenizer.TokenText(), tags_[1].name) != 0) {
          result = kRefused;
          reading = false;
          break;
        }
        if (!Reads(stack, tag)) {
          // An element this program does not write there refused the document before (Screen);
          // should one come through, no handler sees it nor anything it holds.
          if (tag != unknown)
            platform::LogPrintf("XML: <%s> inside <%s> is not where this program writes it: passed over with all it holds\n",
                                tokenizer.TokenText(), tags_[stack.size() == 1 ? 1 : stack.back()].name);
          ++skipped;
          break;
        }
        stack.push_back(tag);
        if (tag != unknown) OnElementStart(tag);
        break;
      }
      case XmlEvent::ElementEnd: {
        if (skipped > 0) {
          --skipped;
          break;
        }
        // A stray end tag with nothing open is ignored.
        if (stack.empty()) break;
        const uint32_t tag = stack.back();
        stack.pop_back();
        if (tag >= tags_.size()) {
          result = kBadTag;
          reading = false;
          break;
        }
        if (tag != unknown) OnElementEnd(tag);
        break;
      }
      case XmlEvent::AttributeName:
        slot = skipped > 0 ? attributes_.size() : Slot(tokenizer.TokenText());
        // Only attributes that carry data are decoded: text that happens to start like
        // Base64 (a name typed by the user) is read as written.
        tokenizer.SetBase64Decoding(slot < attributes_.size() && attributes_[slot].base64);
        break;
      case XmlEvent::AttributeValue:
        StoreAttribute(slot, tokenizer);
        slot = attributes_.size();
        break;
      default:
        break;
    }
  }
  // The collected values point into the buffer and the tokenizer, which go now.
  ResetAttributes();
  tokenizer.Release();
  return result;
}
