/*
 * Reads a preset document through XmlReaderBase and turns each element into a callback call, with
 * attribute values fetched by slot from kAttributes. Tag numbers index xml_tags::kDS. Three
 * members carry state across elements: nrIsOne_ makes Nr() report 1 inside MASTER until an Nr
 * attribute arrives, and data_ and dataSeen_ hold the latest decoded Data bytes until a Wavetable
 * or Wave end hands them over. ParseFile resets this state, delegates to the base, frees the
 * buffer, and logs why an unreadable file failed.
 */
#include "data/CXMLParserDS.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/LogSink.h"

namespace {
namespace cxml_parser_ds {

// Values are positions in xml_tags::kDS. OnElementEnd's default branch reports any tag from 5 to
// 12 as a module under its table name, including numbers this enum does not name.
enum Tag : uint32_t {
  kProgram = 1,
  kSynthVoice = 2,
  kParameter = 3,
  kByteArray = 4,
  kEnv = 5,
  kShaper = 12,
  kMaster = 13,
  kModMatrix = 14,
  kItem = 15,
  kSynthEffect = 16,
  kEffectParam = 17,
  kWavetable = 18,
  kWave = 19,
  kAttribute = 21,
  kTag = 22,
};

// Each slot is an index into kAttributes, so this order must match the table entry by entry. For
// example, kValue is 8 and the ninth entry is "Value".
enum Slot : size_t {
  kSynthType,
  kVersion,
  kVariant,
  kNr,
  kName,
  kElements,
  kArray,
  kIndex,
  kValue,
  kSrc,
  kAmount,
  kPolarity,
  kDst,
  kCurve,
  kEncoding,
  kData,
  kFlag,
  kSize,
};

// Each entry gives the attribute name, a flag set only for "Data" (the one value read back with
// AttributeBytes), and the number kind used to parse it.
constexpr XmlAttributeName kAttributes[] = {
    {"SynthType", false}, {"Version", false}, {"Variant", false, XmlNumber::kInteger},  {"Nr", false, XmlNumber::kInteger},    {"Name", false},
    {"elements", false, XmlNumber::kInteger},  {"Array", false},   {"index", false, XmlNumber::kInteger},    {"Value", false, XmlNumber::kReal}, {"Src", false, XmlNumber::kInteger},
    {"Amount", false, XmlNumber::kReal},    {"Polarity", false, XmlNumber::kInteger}, {"Dst", false, XmlNumber::kInteger},     {"Curve", false, XmlNumber::kReal}, {"Encoding", false},
    {"Data", true},       {"Flag", false},    {"Size", false},
};

}  // namespace cxml_parser_ds
}  // namespace

CXMLParserDS::CXMLParserDS() : XmlReaderBase(xml_tags::kDS, cxml_parser_ds::kAttributes) {}

int CXMLParserDS::ParseFile(const char* path) {
  // Reset on every parse, because the object may read several files. A dataSeen_ left over from an
  // earlier file would let a Wavetable or Wave without its own Data fire with empty bytes.
  nrIsOne_ = false;
  dataSeen_ = false;
  data_.clear();
  const int result = XmlReaderBase::ParseFile(path);
  // Swapping with an empty vector releases the capacity, which clear() would keep. Bytes that no
  // Wavetable or Wave claimed are dropped here.
  std::vector<uint8_t>().swap(data_);
  if (result == kUnreadable) {
    // Tell a missing file from one that is there but could not be read whole. Only looked
    // at, never opened: what stands at the name may be a FIFO or a device (through a link).
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0) {
      // A null path is reported as "No such file".
      const int error = path ? errno : ENOENT;
      // A link whose target is gone is there: "No such file" would send the reader looking
      // for a file that was never missing.
      struct stat link {};
      const bool dangling = error == ENOENT && path != nullptr && ::lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
      platform::LogPrintf("XMLParserDS: Error:<%s> open file: <%s>\n",
                          dangling ? "Link to no file" : std::strerror(error), path ? path : "");
    } else {
      // The entry exists but reading failed. A directory reports EISDIR, a regular file EIO, and
      // anything else (a FIFO, device or socket) EINVAL.
      const int error = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EIO : EINVAL;
      platform::LogPrintf("XMLParserDS: Error:<%s> read file: <%s>\n", std::strerror(error), path);
    }
  }
  return result;
}

// A Value is the text of an Attribute or a TAG, and a number everywhere else.
XmlNumber CXMLParserDS::NumberKind(uint32_t tag, size_t slot) const {
  if (slot == cxml_parser_ds::kValue && (tag == cxml_parser_ds::kAttribute || tag == cxml_parser_ds::kTag)) return XmlNumber::kNo;
  return XmlReaderBase::NumberKind(tag, slot);
}

// Inside MASTER, parameters before any Nr attribute report 1. Once an Nr value is read,
// OnAttributeValue clears nrIsOne_ and the parsed number is used.
int CXMLParserDS::Nr() const { return nrIsOne_ ? 1 : AttributeInt(cxml_parser_ds::kNr); }

// Values beyond the float range become infinite rather than undefined; callers refuse those.
float CXMLParserDS::Real(size_t slot) const {
  const double v = AttributeReal(slot);
  if (std::isnan(v)) return NAN;
  // For example, a Value of 1e39 gives INFINITY and 3.5 gives 3.5f. NaN passes through as NaN.
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return static_cast<float>(v);
}

void CXMLParserDS::OnAttributeValue(size_t slot) {
  // A fresh Nr overrides the MASTER default of 1 for the rest of the document, or until another
  // MASTER starts.
  if (slot == cxml_parser_ds::kNr) {
    nrIsOne_ = false;
  } else if (slot == cxml_parser_ds::kData) {
    // Copied at once: the decoded bytes belong to the tokenizer and the next Base64 value
    // reuses them.
    const auto bytes = AttributeBytes(cxml_parser_ds::kData);
    data_.assign(bytes.begin(), bytes.end());
    dataSeen_ = true;
  }
}

void CXMLParserDS::OnElementStart(uint32_t tag) {
  switch (tag) {
    case cxml_parser_ds::kSynthVoice:
      // Reported at the element's start with variant 0. The real Variant comes with the (0,
      // Variant) call at the end.
      OnSynthVoice(1, 0);
      break;
    case cxml_parser_ds::kMaster:
      // Stays set past MASTER's end until an Nr attribute is read or the next ParseFile.
      nrIsOne_ = true;
      break;
    case cxml_parser_ds::kModMatrix:
      OnModMatrix(1);
      break;
    case cxml_parser_ds::kItem:
      // Cleared so that an Item without its own Polarity takes the OnItem path instead of the
      // previous item's polarity.
      ResetAttribute(cxml_parser_ds::kPolarity);
      break;
    default:
      break;
  }
}

void CXMLParserDS::OnElementEnd(uint32_t tag) {
  switch (tag) {
    case cxml_parser_ds::kProgram:
      OnProgram(Attribute(cxml_parser_ds::kSynthType), Attribute(cxml_parser_ds::kVersion));
      break;
    case cxml_parser_ds::kSynthVoice:
      OnSynthVoice(0, AttributeInt(cxml_parser_ds::kVariant));
      break;
    case cxml_parser_ds::kParameter:
      OnParameter(AttributeInt(cxml_parser_ds::kVariant), Attribute(cxml_parser_ds::kName), AttributeInt(cxml_parser_ds::kIndex), Nr(), 1, Real(cxml_parser_ds::kValue));
      break;
    case cxml_parser_ds::kByteArray:
      OnByteArray(Nr(), Attribute(cxml_parser_ds::kName), AttributeInt(cxml_parser_ds::kIndex), AttributeInt(cxml_parser_ds::kElements), Attribute(cxml_parser_ds::kArray));
      break;
    case cxml_parser_ds::kMaster:
      OnModule("FILTER", Nr());
      break;
    case cxml_parser_ds::kModMatrix:
      OnModMatrix(0);
      break;
    case cxml_parser_ds::kItem:
      // Empty Polarity text selects OnItem. Any text, even "0", selects OnItemPolarity with the
      // parsed number.
      if (Attribute(cxml_parser_ds::kPolarity)[0] == 0)
        OnItem(AttributeInt(cxml_parser_ds::kVariant), Nr(), AttributeInt(cxml_parser_ds::kSrc), Real(cxml_parser_ds::kAmount), Real(cxml_parser_ds::kCurve), AttributeInt(cxml_parser_ds::kDst));
      else
        OnItemPolarity(AttributeInt(cxml_parser_ds::kVariant), Nr(), AttributeInt(cxml_parser_ds::kSrc), Real(cxml_parser_ds::kAmount), Real(cxml_parser_ds::kCurve),
                       AttributeInt(cxml_parser_ds::kDst), AttributeInt(cxml_parser_ds::kPolarity));
      break;
    case cxml_parser_ds::kSynthEffect:
      OnModule("EFFECT", Nr());
      break;
    case cxml_parser_ds::kEffectParam:
      OnEffectParam(AttributeInt(cxml_parser_ds::kVariant), Attribute(cxml_parser_ds::kName), AttributeInt(cxml_parser_ds::kIndex), Nr(), 1, Real(cxml_parser_ds::kValue));
      break;
    case cxml_parser_ds::kWavetable:
    case cxml_parser_ds::kWave:
      // Nothing fires before the first Data attribute. The swap hands the bytes over and leaves
      // data_ empty, so a later Wave without its own Data gets an empty vector while dataSeen_
      // stays true.
      if (dataSeen_) {
        std::vector<uint8_t> data;
        data.swap(data_);
        if (tag == cxml_parser_ds::kWavetable)
          OnWavetable(Nr(), Attribute(cxml_parser_ds::kName), Attribute(cxml_parser_ds::kEncoding), std::move(data));
        else
          OnWave(Attribute(cxml_parser_ds::kName), Attribute(cxml_parser_ds::kEncoding), std::move(data));
      }
      break;
    case cxml_parser_ds::kAttribute:
      OnAttribute(Attribute(cxml_parser_ds::kName), Attribute(cxml_parser_ds::kValue));
      break;
    case cxml_parser_ds::kTag:
      OnTag(Attribute(cxml_parser_ds::kValue));
      break;
    default:
      // For tags 5 to 12 that no case above handles, the module name is taken from the tag table
      // itself.
      if (tag >= cxml_parser_ds::kEnv && tag <= cxml_parser_ds::kShaper) OnModule(xml_tags::kDS[tag].name, Nr());
      break;
  }
}
