/*
 * Reads arranger documents. The base reader, given the arranger tags and the attribute slots
 * below, collects each element's attributes; when an element ends, OnElementEnd hands the slots
 * that element uses to its handler for arrangements, presets, programs, samplers and settings. A
 * sampler element clears its level slots when it starts, so Level sees only its own attributes,
 * preferring "Level" over "Value".
 */
#include "data/CXMLParserArranger.h"

#include <cfloat>
#include <cmath>

#include "platform/LogSink.h"

namespace {
namespace cxml_parser_arranger {

enum Tag : uint32_t { kArrangementTag = 1, kPresetTag = 2, kProgramTag = 4, kSamplerTag = 5, kSettingsTag = 6 };

// Each enumerator indexes the kAttributes entry at the same position, so the two lists must keep
// the same order.
enum Slot : size_t { kSynthType, kVersion, kPart, kName, kValue, kActive, kPreset, kNr, kLevel };

constexpr XmlAttributeName kAttributes[] = {
    {"SynthType", false}, {"Version", false}, {"Part", false, XmlNumber::kInteger},   {"Name", false}, {"Value", false, XmlNumber::kReal},
    {"Active", false},    {"Preset", false},  {"Nr", false, XmlNumber::kInteger},     {"Level", false, XmlNumber::kReal},
};

}  // namespace cxml_parser_arranger
}  // namespace

CXMLParserArranger::CXMLParserArranger() : XmlReaderBase(xml_tags::kArranger, cxml_parser_arranger::kAttributes) {}

void CXMLParserArranger::OnElementStart(uint32_t tag) {
  // The level must come from this element, not linger from an earlier one.
  if (tag == cxml_parser_arranger::kSamplerTag) {
    ResetAttribute(cxml_parser_arranger::kLevel);
    ResetAttribute(cxml_parser_arranger::kValue);
  }
}

// The writer stores the kit level as "Level"; documents that carry it as "Value" still load.
float CXMLParserArranger::Level() const {
  // An empty first character means the attribute was absent or reset at the element's start; with
  // Level absent and Value="0.8" the level is 0.8.
  const size_t slot = Attribute(cxml_parser_arranger::kLevel)[0] != 0 ? cxml_parser_arranger::kLevel : cxml_parser_arranger::kValue;
  // NAN tells OnSampler that no level was given.
  if (Attribute(slot)[0] == 0) return NAN;
  const double v = AttributeReal(slot);
  // A finite double beyond FLT_MAX, such as 1e39, would not fit the float cast, so it is treated
  // like a missing level.
  if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) {
    platform::LogPrintf("<Arranger> SAMPLER level <%s> not a number, kept\n", Attribute(slot));
    return NAN;
  }
  return static_cast<float>(v);
}

void CXMLParserArranger::OnElementEnd(uint32_t tag) {
  switch (tag) {
    case cxml_parser_arranger::kArrangementTag:
      OnArrangement(Attribute(cxml_parser_arranger::kSynthType), Attribute(cxml_parser_arranger::kVersion));
      break;
    case cxml_parser_arranger::kPresetTag:
      // Active is passed on as 1 when AttributeIsTrue holds, else 0.
      OnPreset(AttributeIsTrue(cxml_parser_arranger::kActive) ? 1 : 0, Attribute(cxml_parser_arranger::kName), AttributeInt(cxml_parser_arranger::kPart));
      break;
    case cxml_parser_arranger::kProgramTag:
      OnProgram(Attribute(cxml_parser_arranger::kPreset), AttributeInt(cxml_parser_arranger::kNr));
      break;
    case cxml_parser_arranger::kSamplerTag:
      OnSampler(Attribute(cxml_parser_arranger::kName), Level());
      break;
    case cxml_parser_arranger::kSettingsTag:
      OnSettings(Attribute(cxml_parser_arranger::kName));
      platform::LogWrite("<Settings> Parsing done -> OK\n");
      break;
    default:
      break;
  }
}
