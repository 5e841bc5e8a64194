/*
 * Reads MIDI CC mapping documents through XmlReaderBase. It reports the root's end with its
 * SynthType and Version, and each MAP element with its CC, parameter id and learned flag, to
 * callbacks a subclass overrides.
 */
#include "data/CXMLParserMidiCCSets.h"

#include "data/XmlTagName.h"

namespace {
namespace cxml_parser_midi_cc_sets {

enum Tag : uint32_t { kCCMap = 1, kMap };
enum Slot : size_t { kSynthType, kVersion, kCC, kParamId, kLearned };

// Order must match the Slot enum, since each slot indexes this table.
constexpr XmlAttributeName kAttributes[] = {
    {"SynthType", false}, {"Version", false}, {"CC", false, XmlNumber::kInteger}, {"PARAM_ID", false, XmlNumber::kInteger}, {"LEARNED", false},
};

}  // namespace cxml_parser_midi_cc_sets
}  // namespace

CXMLParserMidiCCSets::CXMLParserMidiCCSets() : XmlReaderBase(xml_tags::kMidiCCSets, cxml_parser_midi_cc_sets::kAttributes) {}

void CXMLParserMidiCCSets::OnElementEnd(uint32_t tag) {
  // LEARNED is kept as text and reduced to 1 or 0 by AttributeIsTrue.
  if (tag == cxml_parser_midi_cc_sets::kCCMap)
    OnCCMap(Attribute(cxml_parser_midi_cc_sets::kSynthType), Attribute(cxml_parser_midi_cc_sets::kVersion));
  else if (tag == cxml_parser_midi_cc_sets::kMap)
    OnMap(AttributeInt(cxml_parser_midi_cc_sets::kCC), AttributeInt(cxml_parser_midi_cc_sets::kParamId), AttributeIsTrue(cxml_parser_midi_cc_sets::kLearned) ? 1 : 0);
}
