#pragma once
// Whether bytes hold one whole, well-formed XML document in UTF-8: the declaration (if any)
// at the very start and in its own form, then declarations, processing instructions and
// comments (instructions also inside the root), exactly one root element whose end tags match
// their starts, names of the characters XML allows in them (a changed byte in "Value" makes no
// other name), each attribute once in a tag, and everywhere only characters XML allows, as
// whole UTF-8 sequences: no control bytes, no lone or overlong sequences, no '<' in a value,
// every '&' one of XML's own references or a character's number; comments that end where
// their first "--" stands, and after the root nothing but white space and comments. A cut, an
// emptied file or a changed byte mostly breaks one of these; the tokenizer alone would walk on
// and hand the readers a different document.
//
// Checked before any reader's handler runs, so a document is taken whole or not at all. The
// check is at least as strict as the tokenizer everywhere: what passes, the tokenizer walks
// to its end with the same elements.
#include <cstddef>
#include <string_view>

class XmlWellFormedness {
 public:
  // Told of the elements and attributes as the check walks them, in document order, each
  // once it was found well-formed (a fault further on still makes the document no whole one).
  class Visitor {
   public:
    virtual ~Visitor() = default;
    // A start tag, or a processing instruction's (not the declaration's).
    virtual void Start(std::string_view name, bool processing) = 0;
    // An attribute of the tag last started; the value as written, references not decoded.
    virtual void Attribute(std::string_view name, std::string_view value) = 0;
    // The end of what Start began: an end tag, a tag ended by "/>", an instruction's "?>".
    virtual void End() = 0;
  };

  // True for a well-formed document; otherwise false with the offset of the first fault.
  static bool Check(const char* data, std::size_t size, std::size_t* faultAt = nullptr, Visitor* visitor = nullptr);
};
