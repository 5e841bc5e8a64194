#include "data/CXMLParserSettings.h"

#include <cfloat>
#include <cmath>

#include "data/XmlTagName.h"
#include "platform/LogSink.h"

namespace {
namespace cxml_parser_settings {

enum Tag : uint32_t { kSettings = 1, kMidi, kMidiClock, kMaster, kConfig, kTag };
enum Slot : size_t { kSynthType, kVersion, kCtrl, kPart, kName, kValue };

constexpr XmlAttributeName kAttributes[] = {
    {"SynthType", false}, {"Version", false}, {"Ctrl", false, XmlNumber::kInteger}, {"Part", false, XmlNumber::kInteger}, {"Name", false}, {"Value", false, XmlNumber::kReal},
};

// strtod narrowed to a float; a value beyond the float range becomes infinite rather than
// an undefined conversion, and the document class ignores it like any non-finite value.
float NarrowToFloat(double v) {
  if (std::isnan(v)) return NAN;
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return static_cast<float>(v);
}

}  // namespace cxml_parser_settings
}  // namespace

CXMLParserSettings::CXMLParserSettings() : XmlReaderBase(xml_tags::kSettings, cxml_parser_settings::kAttributes) {}

void CXMLParserSettings::OnElementEnd(uint32_t tag) {
  switch (tag) {
    case cxml_parser_settings::kSettings:
      OnSettings(Attribute(cxml_parser_settings::kSynthType), Attribute(cxml_parser_settings::kVersion));
      platform::LogWrite("<Settings> Parsing done -> OK\n");
      break;
    case cxml_parser_settings::kMidi:
    case cxml_parser_settings::kMidiClock:
    case cxml_parser_settings::kMaster:
    case cxml_parser_settings::kConfig:
      OnCategory(xml_tags::kSettings[tag].name);
      break;
    case cxml_parser_settings::kTag:
      OnTag(AttributeInt(cxml_parser_settings::kCtrl), AttributeInt(cxml_parser_settings::kPart), Attribute(cxml_parser_settings::kName), cxml_parser_settings::NarrowToFloat(AttributeReal(cxml_parser_settings::kValue)));
      // A TAG without Part means part 0, whatever the previous TAG said.
      ResetAttribute(cxml_parser_settings::kPart);
      break;
    default:
      break;
  }
}
