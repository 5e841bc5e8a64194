#include "data/XmlWellFormedness.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {
namespace xml_well_formedness {

// XML's white space (the tokenizer skips '\v' and '\f' too, which XML does not allow at all).
constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters XML allows in a document, by code point.
constexpr bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Code point ranges beyond ASCII taken in names: those that may start one, and those that may
// only follow. The Latin-1 letters and the middle dot only: the wider ranges the latest XML
// edition allows (U+FEFF, U+20AC, ...) are refused by parsers that keep the earlier tables, and a
// document another parser refuses must be refused here too. No document this program writes
// holds a name beyond ASCII.
struct Range {
  uint32_t from, to;
};
constexpr Range kNameStart[] = {{0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0xFF}};
constexpr Range kNameFollow[] = {{0xB7, 0xB7}};

template <std::size_t N>
constexpr bool InRanges(const Range (&ranges)[N], uint32_t c) {
  for (const Range& r : ranges)
    if (c >= r.from && c <= r.to) return true;
  return false;
}

// The references XML itself defines; a document with no definitions of its own may use no other.
constexpr std::string_view kEntities[] = {"amp", "lt", "gt", "quot", "apos"};

// The ASCII bytes XML allows in a name: letters, '_' and ':' anywhere, digits, '-' and '.'
// after the first. Every other ASCII byte ends a name, and what follows must then be markup.
constexpr bool IsNameStartAscii(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}
constexpr bool IsNameAscii(char c) { return IsNameStartAscii(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Length of the whole UTF-8 sequence of a character beyond ASCII at the start of `text`,
// with its code point, or 0 when the bytes there are not one (a lone or changed byte, a
// longer form than needed, a surrogate's).
std::size_t Utf8Length(std::string_view text, uint32_t& c) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3Fu);
  }
  constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return length;
}

// The byte-order mark of UTF-8, the one encoding the readers read (the tokenizer also skips
// those of other encodings, whose documents it would misread).
constexpr std::string_view kMark("\xEF\xBB\xBF", 3);

class Scanner {
 public:
  Scanner(const char* data, std::size_t size, XmlWellFormedness::Visitor* visitor)
      : text_(data, size), visitor_(visitor) {}

  bool Run();
  std::size_t Position() const { return pos_; }

 private:
  enum Phase { kProlog, kInRoot, kAfterRoot };
  struct Open {
    std::size_t at;
    std::size_t length;
  };

  bool AtEnd() const { return pos_ >= text_.size(); }
  bool At(std::string_view literal) const { return text_.compare(pos_, literal.size(), literal) == 0; }
  bool SkipSpace() {
    const std::size_t from = pos_;
    while (!AtEnd() && IsSpace(text_[pos_])) ++pos_;
    return pos_ > from;
  }
  // A name as XML allows it; stops at the first byte it does not allow there.
  std::size_t Name() {
    const std::size_t from = pos_;
    while (!AtEnd()) {
      const char c = text_[pos_];
      if (static_cast<unsigned char>(c) < 0x80) {
        if (!(pos_ == from ? IsNameStartAscii(c) : IsNameAscii(c))) break;
        ++pos_;
        continue;
      }
      uint32_t code = 0;
      const std::size_t length = Utf8Length(text_.substr(pos_), code);
      if (length == 0 || !(InRanges(kNameStart, code) || (pos_ != from && InRanges(kNameFollow, code)))) break;
      pos_ += length;
    }
    return pos_ - from;
  }
  // Moves past one character XML allows; false (not moved) when the bytes here are none.
  bool Character() {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c < 0x80) {
      if (!IsXmlChar(c)) return false;
      ++pos_;
      return true;
    }
    uint32_t code = 0;
    const std::size_t length = Utf8Length(text_.substr(pos_), code);
    if (length == 0 || !IsXmlChar(code)) return false;
    pos_ += length;
    return true;
  }
  // Whether every byte from here to `end` makes characters XML allows; moves to `end`.
  bool Characters(std::size_t end) {
    while (pos_ < end)
      if (!Character()) return false;
    return true;
  }
  bool Reference();
  bool Value(char quote);
  bool Declaration();
  bool Comment();
  bool Text();
  bool Attributes(bool processing, bool& empty);
  bool StartTag();
  bool EndTag();

  std::string_view text_;
  XmlWellFormedness::Visitor* visitor_ = nullptr;
  std::size_t pos_ = 0;
  Phase phase_ = kProlog;
  std::vector<Open> open_;
  std::vector<std::string_view> names_;  // of the attributes of the tag being read
};

bool Scanner::Comment() {
  pos_ += 4;
  // "--" only as the start of the end: a changed byte in an end would otherwise run the
  // comment over the elements that follow, up to the next comment's end.
  const std::size_t dashes = text_.find("--", pos_);
  if (dashes == std::string_view::npos || dashes + 2 >= text_.size() || text_[dashes + 2] != '>') {
    pos_ = dashes == std::string_view::npos ? text_.size() : dashes;
    return false;
  }
  if (!Characters(dashes)) return false;
  pos_ = dashes + 3;
  return true;
}

// A reference at '&': one of XML's own entities, or a character XML allows by its number.
bool Scanner::Reference() {
  const std::size_t semicolon = text_.find(';', pos_ + 1);
  if (semicolon == std::string_view::npos) return false;
  const std::string_view body = text_.substr(pos_ + 1, semicolon - pos_ - 1);
  bool ok = false;
  if (body.size() > 1 && body[0] == '#') {
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    uint32_t code = 0;
    ok = !digits.empty();
    for (const char d : digits) {
      int v = -1;
      if (d >= '0' && d <= '9') v = d - '0';
      else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
      if (v < 0 || code > 0x10FFFF) {
        ok = false;
        break;
      }
      code = code * (hex ? 16 : 10) + static_cast<uint32_t>(v);
    }
    ok = ok && IsXmlChar(code);
  } else {
    for (const std::string_view entity : kEntities) ok = ok || body == entity;
  }
  if (ok) pos_ = semicolon + 1;
  return ok;
}

bool Scanner::Text() {
  while (!AtEnd() && text_[pos_] != '<') {
    if (At("]]>")) return false;
    if (text_[pos_] == '&' ? !Reference() : !Character()) return false;
  }
  return true;
}

// A quoted value after its opening quote, up to and past the closing one: characters XML
// allows, no '<', every '&' a reference.
bool Scanner::Value(char quote) {
  while (!AtEnd() && text_[pos_] != quote) {
    if (text_[pos_] == '<') return false;
    if (text_[pos_] == '&' ? !Reference() : !Character()) return false;
  }
  if (AtEnd()) return false;
  ++pos_;
  return true;
}

// The XML declaration, at the document's very start: its version, then optionally its
// encoding and whether it stands alone, in that order, each once.
bool Scanner::Declaration() {
  pos_ += 5;
  struct Pseudo {
    std::string_view name;
    bool required;
  };
  constexpr Pseudo kPseudo[] = {{"version", true}, {"encoding", false}, {"standalone", false}};
  for (const Pseudo& p : kPseudo) {
    const std::size_t back = pos_;
    const bool spaced = SkipSpace();
    if (!spaced || !At(p.name)) {
      if (p.required) return false;
      pos_ = back;
      continue;
    }
    pos_ += p.name.size();
    SkipSpace();
    if (AtEnd() || text_[pos_] != '=') return false;
    ++pos_;
    SkipSpace();
    if (AtEnd() || (text_[pos_] != '"' && text_[pos_] != '\'')) return false;
    const char quote = text_[pos_++];
    const std::size_t end = text_.find(quote, pos_);
    if (end == std::string_view::npos) return false;
    const std::string_view v = text_.substr(pos_, end - pos_);
    bool ok = !v.empty();
    if (p.name == "version") {
      ok = v.size() > 2 && v.substr(0, 2) == "1.";
      for (std::size_t i = 2; ok && i < v.size(); ++i) ok = v[i] >= '0' && v[i] <= '9';
    } else if (p.name == "encoding") {
      ok = ok && ((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z'));
      for (std::size_t i = 1; ok && i < v.size(); ++i)
        ok = IsNameAscii(v[i]) && v[i] != ':';
    } else {
      ok = v == "yes" || v == "no";
    }
    if (!ok) return false;
    pos_ = end + 1;
  }
  SkipSpace();
  if (!At("?>")) return false;
  pos_ += 2;
  return true;
}

// Attributes up to the tag's end: `name = "value"` pairs, each after white space, values
// free of '<'. `empty` tells a tag ended by "/>" (or "?>" for a processing instruction).
bool Scanner::Attributes(bool processing, bool& empty) {
  names_.clear();
  for (;;) {
    const bool spaced = SkipSpace();
    if (AtEnd()) return false;
    const char c = text_[pos_];
    if (processing) {
      if (c == '?') {
        empty = true;
        pos_ += 1;
        return !AtEnd() && text_[pos_++] == '>';
      }
    } else if (c == '>') {
      empty = false;
      ++pos_;
      return true;
    } else if (c == '/') {
      empty = true;
      pos_ += 1;
      return !AtEnd() && text_[pos_++] == '>';
    }
    const std::size_t nameAt = pos_;
    if (!spaced || Name() == 0) return false;
    const std::string_view name = text_.substr(nameAt, pos_ - nameAt);
    // An attribute given twice in one tag makes the document no XML one.
    for (const std::string_view seen : names_)
      if (seen == name) {
        pos_ = nameAt;
        return false;
      }
    names_.push_back(name);
    SkipSpace();
    if (AtEnd() || text_[pos_] != '=') return false;
    ++pos_;
    SkipSpace();
    if (AtEnd()) return false;
    const char quote = text_[pos_];
    if (quote != '"' && quote != '\'') return false;
    ++pos_;
    const std::size_t valueAt = pos_;
    if (!Value(quote)) return false;
    if (visitor_) visitor_->Attribute(name, text_.substr(valueAt, pos_ - 1 - valueAt));
  }
}

bool Scanner::StartTag() {
  if (phase_ == kAfterRoot) return false;  // a second root
  ++pos_;
  const std::size_t at = pos_;
  const std::size_t length = Name();
  if (length == 0) return false;
  if (visitor_) visitor_->Start(text_.substr(at, length), false);
  bool empty = false;
  if (!Attributes(false, empty)) return false;
  if (empty && visitor_) visitor_->End();
  if (!empty) {
    open_.push_back(Open{at, length});
    phase_ = kInRoot;
  } else if (open_.empty()) {
    phase_ = kAfterRoot;
  }
  return true;
}

bool Scanner::EndTag() {
  if (open_.empty()) return false;
  pos_ += 2;
  const std::size_t at = pos_;
  const std::size_t length = Name();
  const Open& start = open_.back();
  if (length != start.length || text_.compare(at, length, text_.substr(start.at, start.length)) != 0) {
    pos_ = at;
    return false;
  }
  // The tokenizer takes nothing between the name and '>'.
  if (AtEnd() || text_[pos_] != '>') return false;
  ++pos_;
  open_.pop_back();
  if (open_.empty()) phase_ = kAfterRoot;
  if (visitor_) visitor_->End();
  return true;
}

bool Scanner::Run() {
  if (text_.substr(0, kMark.size()) == kMark) pos_ = kMark.size();
  if (At("<?xml") && pos_ + 5 < text_.size() && (IsSpace(text_[pos_ + 5]) || text_[pos_ + 5] == '?') &&
      !Declaration())
    return false;
  while (!AtEnd()) {
    const char c = text_[pos_];
    if (c != '<') {
      if (phase_ == kInRoot) {
        if (!Text()) return false;
        continue;
      }
      // Outside the root only white space stands between the markup.
      if (!IsSpace(c)) return false;
      ++pos_;
      continue;
    }
    bool ok;
    if (At("<!--")) {
      ok = Comment();
    } else if (At("<![CDATA[")) {
      pos_ += 9;
      const std::size_t end = text_.find("]]>", pos_);
      ok = phase_ == kInRoot && end != std::string_view::npos && Characters(end);
      if (ok) pos_ = end + 3;
    } else if (At("<!DOCTYPE")) {
      // A document type before the root, as its name and where its definitions live: one
      // with definitions of its own would give references no reader here knows. The
      // tokenizer ends it at its first '>', so no '>' may stand in a literal.
      pos_ += 9;
      ok = phase_ == kProlog && SkipSpace() && Name() > 0;
      const bool spaced = SkipSpace();
      if (ok && spaced && (At("SYSTEM") || At("PUBLIC"))) {
        const int literals = At("PUBLIC") ? 2 : 1;
        pos_ += 6;
        for (int i = 0; ok && i < literals; ++i) {
          ok = SkipSpace() && !AtEnd() && (text_[pos_] == '"' || text_[pos_] == '\'');
          if (!ok) break;
          const char quote = text_[pos_++];
          const std::size_t end = text_.find(quote, pos_);
          ok = end != std::string_view::npos && text_.substr(pos_, end - pos_).find('>') == std::string_view::npos &&
               Characters(end);
          if (ok) pos_ = end + 1;
        }
        SkipSpace();
      }
      ok = ok && !AtEnd() && text_[pos_] == '>';
      if (ok) ++pos_;
    } else if (At("<?")) {
      // Instructions before the root and inside it, after the root nothing but comments;
      // "xml" names the declaration alone, at the start.
      pos_ += 2;
      const std::size_t nameAt = pos_;
      bool empty = false;
      const std::size_t length = Name();
      const std::string_view name = text_.substr(nameAt, length);
      const bool reserved = length == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l';
      ok = phase_ != kAfterRoot && length > 0 && !reserved;
      if (ok && visitor_) visitor_->Start(name, true);
      ok = ok && Attributes(true, empty);
      if (ok && visitor_) visitor_->End();
    } else if (At("</")) {
      ok = EndTag();
    } else {
      ok = StartTag();
    }
    if (!ok) return false;
  }
  return phase_ == kAfterRoot;
}

}  // namespace xml_well_formedness
}  // namespace

bool XmlWellFormedness::Check(const char* data, std::size_t size, std::size_t* faultAt, Visitor* visitor) {
  if (data == nullptr) size = 0;
  xml_well_formedness::Scanner scanner(data != nullptr ? data : "", size, visitor);
  const bool ok = scanner.Run();
  if (!ok && faultAt != nullptr) *faultAt = scanner.Position();
  return ok;
}
