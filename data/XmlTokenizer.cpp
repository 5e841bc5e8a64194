/*
 * Walks an XML document in place and turns its writable buffer into a stream of events. Init
 * resets the state and skips a byte-order mark; each Next call then skips white space and
 * dispatches on state_ to Content, InsideTag (with TagName) or Value. Each token ends where a zero
 * is written into the buffer, and tokenStart_ marks where it starts. When that zero overwrites a
 * '<' or a tag's closing '>' or '/', saved_ keeps the byte so the next call can still act on it.
 * Base64 attribute values are decoded into decoded_, and DecodeEntities rewrites references in
 * place.
 */
#include "data/XmlTokenizer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "data/Base64.h"
#include "platform/LogSink.h"

namespace {
namespace xml_tokenizer {

// ASCII white space only: bytes from 0x80 up are text, whatever the C locale says.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Only the first `count` bytes are compared, so the zero padding of shorter marks never takes part
// in a match.
struct ByteOrderMark {
  uint8_t bytes[4];
  uint32_t count;
  uint32_t encoding;
};

constexpr ByteOrderMark kMarks[] = {
    {{0xEF, 0xBB, 0xBF, 0x00}, 3, XmlTokenizer::kUtf8},
    {{0xFE, 0xFF, 0x00, 0x00}, 2, XmlTokenizer::kUtf16},
    {{0x2B, 0x2F, 0x76, 0x00}, 3, XmlTokenizer::kUtf7},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, XmlTokenizer::kUtf32},
};

struct NamedEntity {
  const char* name;  // after the '&', with its ';'
  size_t length;
  char byte;
};

// Each name is matched by prefix against the text after '&', including its ';', so "&amp;"
// consumes 1 + 4 bytes.
constexpr NamedEntity kNamedEntities[] = {
    {"quot;", 5, '"'},
    {"lt;", 3, '<'},
    {"gt;", 3, '>'},
    {"amp;", 4, '&'},
    {"apos;", 5, '\''},
};

// The length counts the trailing space: 8 bytes, all of which At compares.
constexpr char kBase64Prefix[] = "base64, ";
constexpr int32_t kBase64PrefixLength = 8;

bool IsXmlCharacter(uint32_t c) {
  return (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Writes the UTF-8 of `c` (at least U+0080) at `out`; returns its length.
std::size_t EncodeUtf8(uint32_t c, char* out) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  // U+00E9 gives 0xC3 0xA9; U+20AC, in the next branch, gives 0xE2 0x82 0xAC.
  if (c < 0x800) {
    o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
  o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
  o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 4;
}

// The terminating zero yields -1, which ends DecodeEntities' digit loop at the end of the text.
int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace xml_tokenizer
}  // namespace

void XmlTokenizer::Init(char* buffer, uint32_t length) {
  buffer_ = buffer;
  // A null buffer is taken as an empty document, so nothing is ever read through it.
  length_ = buffer ? length : 0;
  position_ = 0;
  saved_ = 0;
  tokenStart_ = 0;
  decoded_.clear();
  decodeBase64_ = true;
  encoding_ = kUtf8;
  // Positions are signed 32-bit; a longer document cannot be walked safely.
  state_ = length_ > static_cast<uint32_t>(INT32_MAX) ? kFailed : kContent;
  // Marks are tried in table order and the first match wins. The mark is skipped by position_ and
  // never tokenized; encoding_ only records which mark it was.
  for (const xml_tokenizer::ByteOrderMark& mark : xml_tokenizer::kMarks) {
    if (length_ >= mark.count && std::memcmp(buffer_, mark.bytes, mark.count) == 0) {
      position_ = static_cast<int32_t>(mark.count);
      encoding_ = mark.encoding;
      break;
    }
  }
}

void XmlTokenizer::Release() {
  // Swapping with an empty vector releases its storage, which clear alone would keep.
  std::vector<uint8_t>().swap(decoded_);
  buffer_ = nullptr;
  length_ = 0;
  position_ = 0;
  tokenStart_ = 0;
  saved_ = 0;
  state_ = kContent;
}

XmlEvent XmlTokenizer::Fail() {
  state_ = kFailed;
  return XmlEvent::Error;
}

bool XmlTokenizer::At(int32_t pos, const char* literal) const {
  const size_t n = std::strlen(literal);
  // The 64-bit sum cannot wrap, so a literal running past length_ is a mismatch rather than an
  // overread.
  if (pos < 0 || static_cast<uint64_t>(pos) + n > length_) return false;
  return std::memcmp(buffer_ + pos, literal, n) == 0;
}

int32_t XmlTokenizer::Find(int32_t from, const char* literal) const {
  if (from < 0 || static_cast<uint32_t>(from) >= length_) return -1;
  // The search spans embedded zeros written for earlier tokens; the result is an absolute offset,
  // or -1.
  const std::string_view rest(buffer_ + from, length_ - static_cast<uint32_t>(from));
  const size_t at = rest.find(literal);
  return at == std::string_view::npos ? -1 : from + static_cast<int32_t>(at);
}

XmlEvent XmlTokenizer::Next() {
  if (state_ == kFailed) return XmlEvent::Error;
  // What an earlier call already saw of a tag is reported even when the tag ends the
  // document, so "<root/>" as the last bytes still closes its element.
  if (state_ == kTagEnded) {
    state_ = kContent;
    return XmlEvent::ElementEnd;
  }
  // TagName ended the name at '>' or '/' and zeroed that byte, so the close is reported from
  // saved_. "<a/>" thus yields ElementStart, TagClosed and ElementEnd over three calls.
  if (state_ == kInTag && (saved_ == '>' || saved_ == '/')) {
    state_ = saved_ == '>' ? kContent : kTagEnded;
    saved_ = 0;
    return XmlEvent::TagClosed;
  }
  while (!AtEnd() && xml_tokenizer::IsSpace(buffer_[position_])) ++position_;
  // The end of the document inside a tag is a cut-off document, not its end.
  if (AtEnd()) return state_ == kContent ? XmlEvent::End : Fail();
  switch (state_) {
    case kContent: return Content();
    case kInTag: return InsideTag();
    case kValue: return Value();
    default: return Fail();
  }
}

XmlEvent XmlTokenizer::Content() {
  const int32_t pos = position_;
  const char c = buffer_[pos];
  // A zero with saved_ '<' is the '<' that the previous text token overwrote. Text runs to the
  // next '<', which is zeroed and remembered; a trailing run with no '<' is dropped and reported
  // as End.
  if (c != '<' && !(c == 0 && saved_ == '<')) {
    tokenStart_ = pos;
    const void* lt = std::memchr(buffer_ + pos, '<', length_ - static_cast<uint32_t>(pos));
    if (!lt) {
      position_ = static_cast<int32_t>(length_);
      return XmlEvent::End;
    }
    position_ = static_cast<int32_t>(static_cast<const char*>(lt) - buffer_);
    buffer_[position_] = 0;
    saved_ = '<';
    return XmlEvent::Text;
  }
  // Every check below reads from pos + 1, so the '<' at pos, possibly already zeroed, is no longer
  // needed.
  saved_ = 0;
  if (At(pos + 1, "!--")) {
    // The zero lands on the first '-' of "-->", and position_ moves past all three bytes.
    int32_t start = pos + 4;
    while (static_cast<uint32_t>(start) < length_ && xml_tokenizer::IsSpace(buffer_[start])) ++start;
    tokenStart_ = start;
    const int32_t end = Find(start, "-->");
    if (end < 0) return Fail();
    buffer_[end] = 0;
    position_ = end + 3;
    return XmlEvent::Comment;
  }
  if (At(pos + 1, "![CDATA[")) {
    // 9 is the length of "<![CDATA[".
    tokenStart_ = pos + 9;
    const int32_t end = Find(tokenStart_, "]]>");
    if (end < 0) return Fail();
    buffer_[end] = 0;
    position_ = end + 3;
    return XmlEvent::CData;
  }
  // Any other "<!", such as a document type, runs to its first '>'; its token keeps the leading
  // '!'.
  if (At(pos + 1, "!")) {
    tokenStart_ = pos + 1;
    const int32_t end = Find(tokenStart_, ">");
    if (end < 0) return Fail();
    buffer_[end] = 0;
    position_ = end + 1;
    return XmlEvent::Declaration;
  }
  if (At(pos + 1, "?")) {
    tokenStart_ = pos + 2;
    state_ = kInTag;
    return TagName(XmlEvent::ProcessingStart);
  }
  if (At(pos + 1, "/")) {
    tokenStart_ = pos + 2;
    int32_t end = tokenStart_;
    while (static_cast<uint32_t>(end) < length_ && !xml_tokenizer::IsSpace(buffer_[end]) && buffer_[end] != '/' &&
           buffer_[end] != '>')
      ++end;
    // An end tag is "</", the name and '>' with nothing between.
    if (static_cast<uint32_t>(end) >= length_ || buffer_[end] != '>') return Fail();
    buffer_[end] = 0;
    state_ = kContent;
    position_ = end + 1;
    return XmlEvent::ElementEnd;
  }
  tokenStart_ = pos + 1;
  state_ = kInTag;
  return TagName(XmlEvent::ElementStart);
}

XmlEvent XmlTokenizer::TagName(XmlEvent event) {
  // A processing instruction may close right after its name ("<?name?>").
  const bool processing = event == XmlEvent::ProcessingStart;
  int32_t end = tokenStart_;
  while (static_cast<uint32_t>(end) < length_) {
    const char c = buffer_[end];
    if (xml_tokenizer::IsSpace(c) || c == '/' || c == '>' || (processing && c == '?')) break;
    ++end;
  }
  if (static_cast<uint32_t>(end) >= length_) return Fail();
  const char delimiter = buffer_[end];
  // Here position_ moves past both bytes, while the zero overwrites only the first of them.
  if (delimiter == '/' || delimiter == '?') {
    // "/>" (or "?>") is skipped as a pair; anything else after the '/' is not a tag end.
    if (static_cast<uint32_t>(end) + 1 >= length_ || buffer_[end + 1] != '>') return Fail();
    saved_ = '/';
    position_ = end + 2;
  } else if (delimiter == '>') {
    saved_ = '>';
    position_ = end + 1;
  } else {
    // The name ended at white space, so state_ stays kInTag and the attributes come next.
    position_ = end + 1;
  }
  buffer_[end] = 0;
  return event;
}

XmlEvent XmlTokenizer::InsideTag() {
  const int32_t pos = position_;
  const char c = buffer_[pos];
  if (c == '>') {
    buffer_[pos] = 0;
    position_ = pos + 1;
    state_ = kContent;
    return XmlEvent::TagClosed;
  }
  // "?>" ends an instruction like "/>": TagClosed now, then ElementEnd on the next call via
  // kTagEnded.
  if (c == '/' || c == '?') {
    if (static_cast<uint32_t>(pos) + 1 >= length_ || buffer_[pos + 1] != '>') return Fail();
    buffer_[pos] = 0;
    position_ = pos + 2;
    state_ = kTagEnded;
    return XmlEvent::TagClosed;
  }
  tokenStart_ = pos;
  int32_t end = pos;
  while (static_cast<uint32_t>(end) < length_ && !xml_tokenizer::IsSpace(buffer_[end]) && buffer_[end] != '=') ++end;
  if (static_cast<uint32_t>(end) >= length_) return Fail();
  if (buffer_[end] != '=') {
    buffer_[end++] = 0;
    while (static_cast<uint32_t>(end) < length_ && xml_tokenizer::IsSpace(buffer_[end])) ++end;
    if (static_cast<uint32_t>(end) >= length_ || buffer_[end] != '=') return Fail();
  } else {
    buffer_[end] = 0;
  }
  position_ = end + 1;
  state_ = kValue;
  return XmlEvent::AttributeName;
}

XmlEvent XmlTokenizer::Value() {
  const int32_t pos = position_;
  const char quote = buffer_[pos];
  if (quote != '"' && quote != '\'') return Fail();
  const int32_t start = pos + 1;
  tokenStart_ = start;
  const uint32_t rest = length_ - static_cast<uint32_t>(start);
  // When the quote is the last byte nothing follows it, so memchr is not called at all.
  const void* found = rest ? std::memchr(buffer_ + start, quote, rest) : nullptr;
  if (!found) return Fail();
  const auto end = static_cast<int32_t>(static_cast<const char*>(found) - buffer_);
  // The raw value stays in the buffer; the decoded bytes wait in decoded_ for TakeDecodedBytes. A
  // decode failure logs the error and leaves the tokenizer failed for every later call.
  if (decodeBase64_ && At(start, xml_tokenizer::kBase64Prefix)) {
    decoded_.clear();
    const int32_t text = start + xml_tokenizer::kBase64PrefixLength;
    const auto available = static_cast<size_t>(end - text);
    if (Base64::Decode(buffer_ + text, available, decoded_, quote) < 0) {
      platform::LogWrite("[Base64] ERROR: decode\n");
      decoded_.clear();
      return Fail();
    }
  }
  // The raw text of a Base64 value is terminated too, so it can never be read past its quote.
  buffer_[end] = 0;
  position_ = end + 1;
  state_ = kInTag;
  return XmlEvent::AttributeValue;
}

// The bytes move out to the caller, and decoded_ is left empty.
std::vector<uint8_t> XmlTokenizer::TakeDecodedBytes() {
  std::vector<uint8_t> bytes;
  bytes.swap(decoded_);
  return bytes;
}

char* XmlTokenizer::DecodedText() {
  char* text = TokenText();
  // Once Release has dropped the buffer, the text is handed back as it is.
  if (buffer_) DecodeEntities(text);
  return text;
}

void XmlTokenizer::DecodeEntities(char* text) {
  // Decoding writes over the text it reads. Each replacement is no longer than its reference, so
  // write never overtakes read. Text without '&' is left untouched.
  char* read = std::strchr(text, '&');
  if (!read) return;
  char* write = read;
  while (*read) {
    if (*read == '&') {
      if (read[1] == '#') {
        // Only a lowercase 'x' marks hex.
        const bool hex = read[2] == 'x';
        const char* p = read + (hex ? 3 : 2);
        unsigned value = 0;  // low 8 bits as we go
        uint32_t code = 0;   // the whole number, held past the last character there is
        int digits = 0;
        // "&#65;" gives value 65 and code 65, written as the single byte 'A'. "&#8364;" gives code
        // 8364, written as its three UTF-8 bytes in place of the seven-byte reference.
        for (int d; (d = xml_tokenizer::DigitValue(*p, hex)) >= 0; ++p, ++digits) {
          value = (value * (hex ? 16u : 10u) + static_cast<unsigned>(d)) & 0xFFu;
          // Clamping at 0x110000 keeps long digit runs from overflowing; the clamped code fails
          // IsXmlCharacter and falls back to the low byte.
          code = std::min<uint32_t>(code * (hex ? 16u : 10u) + static_cast<uint32_t>(d), 0x110000u);
        }
        // Without digits or a closing ';', the '&' is copied as it stands and scanning continues
        // after it.
        if (digits > 0 && *p == ';') {
          // A character past Latin-1 is its UTF-8 (the text of a reference is never shorter);
          // below, the byte itself, which is how the writer keeps a name's stray byte.
          const std::size_t n = code >= 0x100 && xml_tokenizer::IsXmlCharacter(code) ? xml_tokenizer::EncodeUtf8(code, write) : 0;
          if (n == 0) *write = static_cast<char>(value);
          write += n == 0 ? 1 : n;
          read = const_cast<char*>(p) + 1;
          continue;
        }
      } else {
        bool named = false;
        for (const xml_tokenizer::NamedEntity& e : xml_tokenizer::kNamedEntities) {
          if (std::strncmp(read + 1, e.name, e.length) == 0) {
            *write++ = e.byte;
            read += 1 + e.length;
            named = true;
            break;
          }
        }
        // An unknown name leaves the '&' and what follows it copied as written.
        if (named) continue;
      }
    }
    *write++ = *read++;
  }
  *write = 0;
}
