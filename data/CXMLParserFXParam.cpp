#include "data/CXMLParserFXParam.h"

#include <cfloat>
#include <cmath>

#include "platform/LogSink.h"

namespace {
namespace cxml_parser_fx_param {

enum Tag : uint32_t { kFXPresetTag = 1, kParameterTag = 2 };

enum Slot : size_t { kVersion, kNr, kName, kValue };

constexpr XmlAttributeName kAttributes[] = {
    {"Version", false},
    {"Nr", false, XmlNumber::kInteger},
    {"Name", false},
    {"Value", false, XmlNumber::kReal},
};

}  // namespace cxml_parser_fx_param
}  // namespace

CXMLParserFXParam::CXMLParserFXParam() : XmlReaderBase(xml_tags::kFXParam, cxml_parser_fx_param::kAttributes) {}

// Values are kept from element to element; the number must come from the element itself, or a
// damaged preset would write its value under the number of the entry before it.
void CXMLParserFXParam::OnElementStart(uint32_t tag) {
  if (tag == cxml_parser_fx_param::kParameterTag) ResetAttribute(cxml_parser_fx_param::kNr);
}

void CXMLParserFXParam::OnElementEnd(uint32_t tag) {
  if (tag == cxml_parser_fx_param::kFXPresetTag) {
    platform::LogWrite("<FXPreset> Parsing done -> OK\n");
  } else if (tag == cxml_parser_fx_param::kParameterTag) {
    if (Attribute(cxml_parser_fx_param::kNr)[0] == 0) {
      platform::LogPrintf("<FXPreset> Parameter <%s>: no number, skipped\n", Attribute(cxml_parser_fx_param::kName));
      return;
    }
    const double v = AttributeReal(cxml_parser_fx_param::kValue);
    // A value that is not a finite float would go straight into the effect's filters.
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) {
      platform::LogPrintf("<FXPreset> Parameter %d <%s>: value <%s> not a number, skipped\n", AttributeInt(cxml_parser_fx_param::kNr),
                          Attribute(cxml_parser_fx_param::kName), Attribute(cxml_parser_fx_param::kValue));
      return;
    }
    OnParameter(AttributeInt(cxml_parser_fx_param::kNr), Attribute(cxml_parser_fx_param::kName), static_cast<float>(v));
  }
}
