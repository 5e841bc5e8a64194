/*
 * Reads drum-kit documents through XmlReaderBase. At each INSTRUMENT start it clears the per-pad
 * attribute slots, so anything the element omits reads as empty text. At the element's end,
 * Instrument() fills a KitInstrument only from non-empty, valid attributes, sets the matching
 * presence bits, and passes it to OnInstrument. The end of the SAMPLER root goes to OnSampler and
 * is logged.
 */
#include "data/CXMLParserSampler.h"

#include <cfloat>
#include <cmath>

#include "platform/LogSink.h"

namespace {
namespace cxml_parser_sampler {

enum Tag : uint32_t { kSamplerTag = 1, kInstrumentTag = 3 };

// OnElementStart resets the contiguous range kNr to kSideChainLevel, so a new per-pad attribute
// must sit inside it. SynthType and Version lie outside that range and survive across pads.
enum Slot : size_t {
  kSynthType,
  kVersion,
  kNr,
  kId,
  kSample,
  kPitch,
  kVelAmt,
  kLevel,
  kPan,
  kTrigger,
  kStart,
  kEnd,
  kFadeOut,
  kSideChainLevel,
};

constexpr XmlAttributeName kAttributes[] = {
    {"SynthType", false}, {"Version", false}, {"Nr", false, XmlNumber::kInteger},      {"Id", false, XmlNumber::kInteger},      {"Sample", false},
    {"Pitch", false, XmlNumber::kReal},     {"VelAmt", false, XmlNumber::kReal},  {"Level", false, XmlNumber::kReal},   {"Pan", false, XmlNumber::kReal},     {"Trigger", false, XmlNumber::kInteger},
    {"Start", false, XmlNumber::kReal},     {"End", false, XmlNumber::kReal},     {"FadeOut", false, XmlNumber::kReal}, {"SideChainLevel", false, XmlNumber::kReal},
};

// The real-valued fields: their attribute, where they go and their presence bit.
struct RealField {
  Slot slot;
  // A member pointer, so one loop can write any of the float fields of a KitInstrument.
  float KitInstrument::*member;
  KitInstrument::Field field;
};
// One row per real attribute. A new field needs a row here, a Field bit and a slot.
constexpr RealField kRealFields[] = {
    {kPitch, &KitInstrument::pitch, KitInstrument::kPitch},
    {kVelAmt, &KitInstrument::velAmt, KitInstrument::kVelAmt},
    {kLevel, &KitInstrument::level, KitInstrument::kLevel},
    {kPan, &KitInstrument::pan, KitInstrument::kPan},
    {kStart, &KitInstrument::start, KitInstrument::kStart},
    {kEnd, &KitInstrument::end, KitInstrument::kEnd},
    {kFadeOut, &KitInstrument::fadeOut, KitInstrument::kFadeOut},
    {kSideChainLevel, &KitInstrument::sideChainLevel, KitInstrument::kSideChainLevel},
};

// The integer fields (the screen has taken only whole decimal numbers an int32 holds).
struct IntField {
  Slot slot;
  int KitInstrument::*member;
  KitInstrument::Field field;
};
constexpr IntField kIntFields[] = {
    {kId, &KitInstrument::id, KitInstrument::kId},
    {kTrigger, &KitInstrument::trigger, KitInstrument::kTrigger},
};

}  // namespace cxml_parser_sampler
}  // namespace

CXMLParserSampler::CXMLParserSampler() : XmlReaderBase(xml_tags::kSampler, cxml_parser_sampler::kAttributes) {}

void CXMLParserSampler::OnElementStart(uint32_t tag) {
  // Each pad stands on its own: nothing an earlier element said carries over.
  if (tag == cxml_parser_sampler::kInstrumentTag)
    for (size_t slot = cxml_parser_sampler::kNr; slot <= cxml_parser_sampler::kSideChainLevel; ++slot) ResetAttribute(slot);
}

void CXMLParserSampler::OnElementEnd(uint32_t tag) {
  if (tag == cxml_parser_sampler::kSamplerTag) {
    OnSampler(Attribute(cxml_parser_sampler::kSynthType), Attribute(cxml_parser_sampler::kVersion));
    platform::LogWrite("<Sampler> Parsing done -> OK\n");
  } else if (tag == cxml_parser_sampler::kInstrumentTag) {
    Instrument();
  }
}

void CXMLParserSampler::Instrument() {
  KitInstrument in;
  // nr stays -1 without an Nr and has no presence bit.
  if (Attribute(cxml_parser_sampler::kNr)[0] != 0) in.nr = AttributeInt(cxml_parser_sampler::kNr);
  if (Attribute(cxml_parser_sampler::kSample)[0] != 0) {
    // Points into the attribute text, which stays valid only during OnInstrument.
    in.sample = Attribute(cxml_parser_sampler::kSample);
    in.present |= KitInstrument::kSample;
  }
  for (const cxml_parser_sampler::IntField& f : cxml_parser_sampler::kIntFields) {
    // Empty text leaves the default value and no presence bit, so the kit keeps the pad's current
    // value.
    if (Attribute(f.slot)[0] == 0) continue;
    in.*f.member = AttributeInt(f.slot);
    in.present |= f.field;
  }
  for (const cxml_parser_sampler::RealField& f : cxml_parser_sampler::kRealFields) {
    if (Attribute(f.slot)[0] == 0) continue;
    const double v = AttributeReal(f.slot);
    // A value that is not a finite float would reach the drum player's arithmetic.
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) {
      // kAttributes[f.slot] gives the attribute's name because each slot indexes the table.
      platform::LogPrintf("<Sampler> INSTRUMENT %d: %s <%s> not a number, kept\n", in.nr, cxml_parser_sampler::kAttributes[f.slot].name,
                          Attribute(f.slot));
      continue;
    }
    in.*f.member = static_cast<float>(v);
    in.present |= f.field;
  }
  // Called once per INSTRUMENT, even when no field is present.
  OnInstrument(in);
}
