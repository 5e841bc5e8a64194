#include "data/CMidiCCSets.h"

#include "data/DocumentPath.h"
#include "data/XmlWriter.h"
#include "platform/LogSink.h"
#include "platform/Paths.h"

namespace {
namespace c_midi_cc_sets {
constexpr char kWorkingDir[] = "/var/lib/ruv/working/";
constexpr char kExtension[] = ".cc";

bool IsController(int cc) { return cc >= 0 && cc < CMidiCCSets::kControllers; }
}  // namespace c_midi_cc_sets
}  // namespace

CMidiCCSets::CMidiCCSets() { TakeThroughHandlers(); }

int CMidiCCSets::FindCC(int paramId) const {
  for (int cc = 0; cc < kControllers; ++cc)
    if (entries_[cc].assigned && entries_[cc].paramId == paramId) return cc;
  return -1;
}

void CMidiCCSets::SetCC(int cc, int paramId) {
  if (!c_midi_cc_sets::IsController(cc)) return;
  entries_[cc] = paramId == -1 ? CCMapEntry{} : CCMapEntry{paramId, 1};
}

const CCMapEntry* CMidiCCSets::Entry(int cc) const { return c_midi_cc_sets::IsController(cc) ? &entries_[cc] : nullptr; }

void CMidiCCSets::OnMap(int32_t cc, int32_t paramId, uint8_t learned) {
  if (!c_midi_cc_sets::IsController(cc)) return;
  Taking();
  entries_[cc] = CCMapEntry{paramId, learned};
  ++parsedCount_;
}

void CMidiCCSets::OnDocument() {
  for (CCMapEntry& entry : entries_) entry = CCMapEntry{};
  parsedCount_ = 0;
}

int CMidiCCSets::XMLLoadMidiCCMap(const char* name) {
  std::string path;
  if (!document_path::Make(c_midi_cc_sets::kWorkingDir, name, c_midi_cc_sets::kExtension, path)) return 0;
  // A file that is there and not taken whole leaves the map and the path as they were; a
  // missing one empties the map.
  const int result = ParseFile(platform::DataPath(path).c_str());
  if (result != 0) {
    if (LastFileMissing()) {
      OnDocument();
      path_ = path;
    }
    platform::LogPrintf("XMLLoad MidiCCMap: ERROR: %d\r\n", result);
    return 0;
  }
  path_ = path;
  KeepOneControllerAValue();
  platform::LogPrintf("XMLLoad MidiCCMap: OK parsed:%d\r\n", parsedCount_);
  return parsedCount_;
}

void CMidiCCSets::KeepOneControllerAValue() {
  // Learning keeps one controller a value; a file with two would show the lowest on the label
  // while the other moved the value unseen. The lowest stays: it is the one the label shows.
  for (int cc = 1; cc < kControllers; ++cc) {
    if (!entries_[cc].assigned) continue;
    for (int lower = 0; lower < cc; ++lower) {
      if (!entries_[lower].assigned || entries_[lower].paramId != entries_[cc].paramId) continue;
      platform::LogPrintf("XMLLoad MidiCCMap: CC %d dropped, CC %d already moves %d\r\n", cc, lower,
                          static_cast<int>(entries_[cc].paramId));
      entries_[cc] = CCMapEntry{};
      break;
    }
  }
}

int CMidiCCSets::XMLStoreMidiCCMap(const char* name) {
  if (name) {
    std::string path;
    if (!document_path::Make(c_midi_cc_sets::kWorkingDir, name, c_midi_cc_sets::kExtension, path)) return 0;
    path_ = path;
  }
  if (path_.empty()) return 0;
  XmlWriter writer(platform::DataPath(path_));
  if (!writer.IsOpen()) return 0;
  WriteHeld(writer, path_);
  if (!writer.Close()) {
    platform::LogPrintf("XMLStore MidiCCMap: ERROR: <%s> not written\r\n", path_.c_str());
    return 0;
  }
  return 1;
}

bool CMidiCCSets::WriteHeld(XmlWriter& writer, const std::string& /*path*/) {
  writer.WriteComment("Category MIDI Controls");
  writer.AddAttribute("Version", "1");
  writer.AddAttribute("SynthType", "QR62");
  writer.BeginElement("CCMAP");
  for (int cc = 0; cc < kControllers; ++cc) {
    // Queued last to first: the file reads CC, PARAM_ID, LEARNED.
    writer.AddAttribute("LEARNED", entries_[cc].assigned ? "TRUE" : "FALSE");
    writer.AddAttribute("PARAM_ID", std::to_string(entries_[cc].paramId));
    writer.AddAttribute("CC", std::to_string(cc));
    writer.BeginElement("MAP");
    writer.EndElement();
  }
  writer.EndAll();
  return true;
}
