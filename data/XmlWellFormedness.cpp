#include "data/XmlWellFormedness.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {
namespace xml_well_formedness {

// The tokenizer's white space: what it skips, this skips.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The ASCII bytes XML allows in a name: letters, '_' and ':' anywhere, digits, '-' and '.'
// after the first. Every other ASCII byte ends a name, and what follows must then be markup.
constexpr bool IsNameStartAscii(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}
constexpr bool IsNameAscii(char c) { return IsNameStartAscii(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Length of the whole UTF-8 sequence of a character beyond ASCII at the start of `text`, or
// 0 when the bytes there are not one (a lone or changed byte).
std::size_t Utf8Length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  return length;
}

// The byte-order marks the tokenizer skips before the first token.
constexpr std::string_view kMarks[] = {
    std::string_view("\xEF\xBB\xBF", 3),
    std::string_view("\xFE\xFF", 2),
    std::string_view("\x2B\x2F\x76", 3),
    std::string_view("\x00\x00\xFE\xFF", 4),
};

class Scanner {
 public:
  Scanner(const char* data, std::size_t size) : text_(data, size) {}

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
      const std::size_t length = Utf8Length(text_.substr(pos_));
      if (length == 0) break;
      pos_ += length;
    }
    return pos_ - from;
  }
  // Moves past the first `literal` from here; false when there is none.
  bool PastNext(std::string_view literal) {
    const std::size_t at = text_.find(literal, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at + literal.size();
    return true;
  }
  bool Comment();
  bool Text();
  bool Attributes(bool processing, bool& empty);
  bool StartTag();
  bool EndTag();

  std::string_view text_;
  std::size_t pos_ = 0;
  Phase phase_ = kProlog;
  std::vector<Open> open_;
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
  pos_ = dashes + 3;
  return true;
}

bool Scanner::Text() {
  while (!AtEnd() && text_[pos_] != '<') {
    if (text_[pos_] == 0) return false;
    ++pos_;
  }
  return true;
}

// Attributes up to the tag's end: `name = "value"` pairs, each after white space, values
// free of '<'. `empty` tells a tag ended by "/>" (or "?>" for a processing instruction).
bool Scanner::Attributes(bool processing, bool& empty) {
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
    if (!spaced || Name() == 0) return false;
    SkipSpace();
    if (AtEnd() || text_[pos_] != '=') return false;
    ++pos_;
    SkipSpace();
    if (AtEnd()) return false;
    const char quote = text_[pos_];
    if (quote != '"' && quote != '\'') return false;
    ++pos_;
    while (!AtEnd() && text_[pos_] != quote) {
      if (text_[pos_] == '<' || text_[pos_] == 0) return false;
      ++pos_;
    }
    if (AtEnd()) return false;
    ++pos_;
  }
}

bool Scanner::StartTag() {
  if (phase_ == kAfterRoot) return false;  // a second root
  ++pos_;
  const std::size_t at = pos_;
  const std::size_t length = Name();
  if (length == 0) return false;
  bool empty = false;
  if (!Attributes(false, empty)) return false;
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
  return true;
}

bool Scanner::Run() {
  for (std::string_view mark : kMarks) {
    if (text_.substr(0, mark.size()) == mark) {
      pos_ = mark.size();
      break;
    }
  }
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
      ok = phase_ == kInRoot && PastNext("]]>");
    } else if (At("<!")) {
      // A document type, before the root only; it holds no markup of its own here.
      const std::size_t end = text_.find('>', pos_);
      ok = phase_ == kProlog && end != std::string_view::npos && text_.find('<', pos_ + 1) > end;
      if (ok) pos_ = end + 1;
    } else if (At("<?")) {
      // The declaration before the root, other instructions inside it; after the root
      // nothing but comments.
      pos_ += 2;
      bool empty = false;
      ok = phase_ != kAfterRoot && Name() > 0 && Attributes(true, empty);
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

bool XmlWellFormedness::Check(const char* data, std::size_t size, std::size_t* faultAt) {
  if (data == nullptr) size = 0;
  xml_well_formedness::Scanner scanner(data != nullptr ? data : "", size);
  const bool ok = scanner.Run();
  if (!ok && faultAt != nullptr) *faultAt = scanner.Position();
  return ok;
}
