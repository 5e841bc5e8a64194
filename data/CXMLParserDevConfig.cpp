/*
 * Reads the device configuration through XmlReaderBase and reports the end of the DEVICE_CONFIG
 * root and each PORT element to virtual callbacks a subclass overrides. Attribute values are
 * fetched by slot, so the Slot enum must follow kAttributes entry by entry.
 */
#include "data/CXMLParserDevConfig.h"

#include "data/XmlTagName.h"

namespace {
namespace cxml_parser_dev_config {

// Values are positions in xml_tags::kDevConfig. MIDI_PORTS is 2 and PORT is 3.
enum Tag : uint32_t { kDeviceConfig = 1, kMidiPorts, kPort };
enum Slot : size_t { kSynthType, kVersion, kNr, kDevice, kEnabled, kFilter, kType };

constexpr XmlAttributeName kAttributes[] = {
    {"SynthType", false}, {"Version", false}, {"Nr", false, XmlNumber::kInteger},   {"Device", false},
    {"Enabled", false, XmlNumber::kInteger},   {"Filter", false, XmlNumber::kInteger},  {"Type", false, XmlNumber::kInteger},
};

}  // namespace cxml_parser_dev_config
}  // namespace

CXMLParserDevConfig::CXMLParserDevConfig() : XmlReaderBase(xml_tags::kDevConfig, cxml_parser_dev_config::kAttributes) {}

void CXMLParserDevConfig::OnElementEnd(uint32_t tag) {
  if (tag == cxml_parser_dev_config::kDeviceConfig) {
    OnDeviceConfig(Attribute(cxml_parser_dev_config::kSynthType), Attribute(cxml_parser_dev_config::kVersion));
  } else if (tag == cxml_parser_dev_config::kPort) {
    // Enabled is collapsed to 1 or 0, so "2" and "-1" both give 1.
    OnPort(AttributeInt(cxml_parser_dev_config::kType), AttributeInt(cxml_parser_dev_config::kNr), AttributeInt(cxml_parser_dev_config::kEnabled) != 0 ? 1 : 0, AttributeInt(cxml_parser_dev_config::kFilter),
           Attribute(cxml_parser_dev_config::kDevice));
  }
}
