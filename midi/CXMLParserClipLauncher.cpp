/*
 * Maps the clip-set document's tag and attribute names to numbers for XmlReaderBase, and turns
 * each finished element into one of the virtual On... calls. Attr indexes kAttributes, whose order
 * must match it entry for entry. OnElementStart and OnAttributeValue copy what the MASTER and
 * INSTRUMENT start tags give into open_, so Open() can report a document that broke off inside one
 * of them. OnElementEnd clears those marks and dispatches by tag, reading the values through
 * AttributeInt, AttributeReal and Attribute.
 */
#include "midi/CXMLParserClipLauncher.h"

#include <cstddef>

namespace {
namespace cxml_parser_clip_launcher {

// The slot numbers of the attributes, in the order of kAttributes; kAttrCount is their count.
enum Attr : std::size_t {
  kVersion, kBpm, kQn2c, kType, kTrack, kNr, kSubType, kName, kQN, kKit, kStepCount, kPos,
  kIndex, kFire, kNote, kAccent, kPitch, kPan, kRestartMode, kKeySubstitute, kOrderAlgo,
  kOpMode, kFactor, kGateWidth, kKey, kMode, kOctave, kSemitone, kVelocity, kCVA, kCVB, kCVC,
  kImported, kPP, kNumerator, kDenominator, kLoopPP, kLengthQN, kLengthPP, kTranspose, kStart,
  kEnd, kControl, kValue, kTick, kAttrCount,
};

// The name and number kind for each slot. Entries with no kind (Version, Type, SubType, Name, Kit,
// Imported) are read as text through Attribute. Pitch, Pan, GateWidth and the three CV values are
// reals.
constexpr XmlAttributeName kAttributes[] = {
    {"Version", false},   {"bpm", false, XmlNumber::kInteger},        {"qn2c", false, XmlNumber::kInteger},
    {"Type", false},      {"Track", false, XmlNumber::kInteger},      {"Nr", false, XmlNumber::kInteger},
    {"SubType", false},   {"Name", false},       {"QN", false, XmlNumber::kInteger},
    {"Kit", false},       {"StepCount", false, XmlNumber::kInteger},  {"Pos", false, XmlNumber::kInteger},
    {"Index", false, XmlNumber::kInteger},     {"Fire", false, XmlNumber::kInteger},       {"Note", false, XmlNumber::kInteger},
    {"Accent", false, XmlNumber::kInteger},    {"Pitch", false, XmlNumber::kReal},      {"Pan", false, XmlNumber::kReal},
    {"RestartMode", false, XmlNumber::kInteger}, {"KeySubstitute", false, XmlNumber::kInteger}, {"OrderAlgo", false, XmlNumber::kInteger},
    {"OpMode", false, XmlNumber::kInteger},    {"Factor", false, XmlNumber::kInteger},     {"GateWidth", false, XmlNumber::kReal},
    {"Key", false, XmlNumber::kInteger},       {"Mode", false, XmlNumber::kInteger},       {"Octave", false, XmlNumber::kInteger},
    {"Semitone", false, XmlNumber::kInteger},  {"Velocity", false, XmlNumber::kInteger},   {"CVA", false, XmlNumber::kReal},
    {"CVB", false, XmlNumber::kReal},       {"CVC", false, XmlNumber::kReal},        {"Imported", false},
    {"PP", false, XmlNumber::kInteger},        {"Numerator", false, XmlNumber::kInteger},  {"Denominator", false, XmlNumber::kInteger},
    {"Loop_PP", false, XmlNumber::kInteger},   {"Length_QN", false, XmlNumber::kInteger},  {"Length_PP", false, XmlNumber::kInteger},
    {"Transpose", false, XmlNumber::kInteger}, {"Start", false, XmlNumber::kInteger},      {"End", false, XmlNumber::kInteger},
    {"Control", false, XmlNumber::kInteger},   {"Value", false, XmlNumber::kInteger},      {"Tick", false, XmlNumber::kInteger},
};
// Catches a missing or extra entry, but not two entries in swapped places.
static_assert(std::size(kAttributes) == kAttrCount);

// Tag numbers of xml_tags::kClipLauncher.
enum Tag : uint32_t {
  // Numbered from 1, so the 0 that OnElementEnd leaves in started_ matches no tag.
  kLauncher = 1, kMaster, kInstrument, kClip, kTrgSequence, kTrigger, kTStep, kArp, kAStep, kSeq,
  kNoteTag, kCC,
};

}  // namespace cxml_parser_clip_launcher
}  // namespace

CXMLParserClipLauncher::CXMLParserClipLauncher()
    : XmlReaderBase(xml_tags::kClipLauncher, cxml_parser_clip_launcher::kAttributes) {}

void CXMLParserClipLauncher::OnElementStart(uint32_t tag) {
  started_ = tag;
  // Entering MASTER resets its tempo values to 0, and entering INSTRUMENT resets its track to -1.
  // A break before their attributes then reports those defaults.
  if (tag == cxml_parser_clip_launcher::kMaster) {
    open_.master = true;
    open_.bpm = 0;
    open_.qn2c = 0;
  } else if (tag == cxml_parser_clip_launcher::kInstrument) {
    open_.instrument = true;
    open_.track = -1;
  }
}

void CXMLParserClipLauncher::OnAttributeValue(size_t slot) {
  // Only MASTER's bpm and qn2c and INSTRUMENT's Track are copied into open_ as they arrive. Every
  // other attribute waits for OnElementEnd.
  if (started_ == cxml_parser_clip_launcher::kMaster && slot == cxml_parser_clip_launcher::kBpm) open_.bpm = AttributeInt(cxml_parser_clip_launcher::kBpm);
  if (started_ == cxml_parser_clip_launcher::kMaster && slot == cxml_parser_clip_launcher::kQn2c) open_.qn2c = AttributeInt(cxml_parser_clip_launcher::kQn2c);
  if (started_ == cxml_parser_clip_launcher::kInstrument && slot == cxml_parser_clip_launcher::kTrack) open_.track = AttributeInt(cxml_parser_clip_launcher::kTrack);
}

void CXMLParserClipLauncher::OnElementEnd(uint32_t tag) {
  auto i = [this](cxml_parser_clip_launcher::Attr a) { return AttributeInt(a); };
  auto r = [this](cxml_parser_clip_launcher::Attr a) { return AttributeReal(a); };
  // Attributes read after this point belong to no open start tag, so OnAttributeValue records
  // nothing until the next element starts.
  started_ = 0;
  // Once MASTER or INSTRUMENT ends, Open() no longer reports it as open.
  if (tag == cxml_parser_clip_launcher::kMaster) open_.master = false;
  if (tag == cxml_parser_clip_launcher::kInstrument) open_.instrument = false;
  switch (tag) {
    case cxml_parser_clip_launcher::kLauncher:
      // The synth type shares its slot with the clip names and is not passed on.
      OnLauncher("", Attribute(cxml_parser_clip_launcher::kVersion));
      break;
    case cxml_parser_clip_launcher::kMaster:
      OnMaster(i(cxml_parser_clip_launcher::kBpm), i(cxml_parser_clip_launcher::kQn2c));
      break;
    case cxml_parser_clip_launcher::kInstrument:
      OnInstrument(Attribute(cxml_parser_clip_launcher::kType), i(cxml_parser_clip_launcher::kTrack));
      break;
    case cxml_parser_clip_launcher::kClip:
      OnClip(Attribute(cxml_parser_clip_launcher::kName), Attribute(cxml_parser_clip_launcher::kSubType), i(cxml_parser_clip_launcher::kNr), i(cxml_parser_clip_launcher::kQN));
      // Cleared only after OnClip has used it.
      ResetAttribute(cxml_parser_clip_launcher::kSubType);
      break;
    case cxml_parser_clip_launcher::kTrgSequence:
      OnTrgSequence(Attribute(cxml_parser_clip_launcher::kKit), i(cxml_parser_clip_launcher::kStepCount));
      break;
    case cxml_parser_clip_launcher::kTStep:
      OnTStep(i(cxml_parser_clip_launcher::kPos));
      break;
    case cxml_parser_clip_launcher::kTrigger:
      // Pitch and Pan are passed as reals and the rest as integers.
      OnTrigger(i(cxml_parser_clip_launcher::kIndex), i(cxml_parser_clip_launcher::kFire), i(cxml_parser_clip_launcher::kNote), i(cxml_parser_clip_launcher::kAccent), r(cxml_parser_clip_launcher::kPitch), r(cxml_parser_clip_launcher::kPan));
      break;
    case cxml_parser_clip_launcher::kArp:
      // The arguments follow OnArp's parameter order, not the table's: GateWidth goes fourth,
      // ahead of OrderAlgo.
      OnArp(i(cxml_parser_clip_launcher::kNr), i(cxml_parser_clip_launcher::kRestartMode), i(cxml_parser_clip_launcher::kKeySubstitute), r(cxml_parser_clip_launcher::kGateWidth), i(cxml_parser_clip_launcher::kOrderAlgo), i(cxml_parser_clip_launcher::kOpMode),
            i(cxml_parser_clip_launcher::kStepCount), i(cxml_parser_clip_launcher::kFactor));
      break;
    case cxml_parser_clip_launcher::kAStep:
      OnArpStep(i(cxml_parser_clip_launcher::kPos), i(cxml_parser_clip_launcher::kKey), i(cxml_parser_clip_launcher::kMode), i(cxml_parser_clip_launcher::kOctave), i(cxml_parser_clip_launcher::kSemitone), i(cxml_parser_clip_launcher::kVelocity), r(cxml_parser_clip_launcher::kCVA),
                r(cxml_parser_clip_launcher::kCVB), r(cxml_parser_clip_launcher::kCVC));
      break;
    case cxml_parser_clip_launcher::kSeq:
      // Imported is passed as text. The lengths go as PP, Loop_PP, Length_PP, Length_QN, which is
      // not the table's order.
      OnSeq(Attribute(cxml_parser_clip_launcher::kImported), i(cxml_parser_clip_launcher::kPP), i(cxml_parser_clip_launcher::kLoopPP), i(cxml_parser_clip_launcher::kLengthPP), i(cxml_parser_clip_launcher::kLengthQN), i(cxml_parser_clip_launcher::kTranspose),
            i(cxml_parser_clip_launcher::kNumerator), i(cxml_parser_clip_launcher::kDenominator));
      break;
    case cxml_parser_clip_launcher::kNoteTag:
      // Key and Velocity share their slots with ASTEP's, so a NOTE without them reports the last
      // value read for either.
      OnNote(i(cxml_parser_clip_launcher::kKey), i(cxml_parser_clip_launcher::kStart), i(cxml_parser_clip_launcher::kEnd), i(cxml_parser_clip_launcher::kVelocity));
      break;
    case cxml_parser_clip_launcher::kCC:
      OnControl(i(cxml_parser_clip_launcher::kControl), i(cxml_parser_clip_launcher::kValue), i(cxml_parser_clip_launcher::kTick));
      break;
    // An unknown tag ends with no callback, and its attributes stay in their slots.
    default:
      break;
  }
}
