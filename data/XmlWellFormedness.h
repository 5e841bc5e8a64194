#pragma once
// Whether bytes hold one whole, well-formed document: a prolog of declarations, processing
// instructions and comments (instructions also inside the root), exactly one root element whose end tags match their starts,
// names of the bytes XML allows in them (ASCII letters, '_' and ':', then also digits, '-'
// and '.', and whole UTF-8 characters beyond ASCII: a changed byte in "Value" makes no other
// name), attribute values free of markup characters, comments that end where their first
// "--" stands, and after the root nothing but white space and comments. A cut, an emptied
// file or a changed byte mostly breaks one of these; the tokenizer alone would walk on and
// hand the readers a different document.
//
// Checked before any reader's handler runs, so a document is taken whole or not at all. The
// check is at least as strict as the tokenizer everywhere: what passes, the tokenizer walks
// to its end with the same elements.
#include <cstddef>

class XmlWellFormedness {
 public:
  // True for a well-formed document; otherwise false with the offset of the first fault.
  static bool Check(const char* data, std::size_t size, std::size_t* faultAt = nullptr);
};
