/*
 * Keeps the sixteen-pad kit in pads_ and moves it between memory, the drum player's parameter
 * numbers and ".smpl" documents. Reset copies the built-in table into pads_; a load parses the
 * file, where OnDocument resets and OnInstrument overlays each INSTRUMENT element's fields on its
 * pad, and XMLStoreSampler writes the rows back through WriteHeld. SetPadSample and SetPadParam
 * change single fields between loads. path_ remembers the file of the last load or store so a
 * store without a name can go back to it.
 */
#include "data/CDataSetSampler.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "data/DamagedDocument.h"
#include "data/DocumentPath.h"
#include "data/ExactText.h"
#include "data/Utf8Text.h"
#include "data/XmlWriter.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"

namespace {
namespace c_data_set_sampler {

constexpr char kFolder[] = "/var/lib/ruv/working/sampler/";
constexpr char kExtension[] = ".smpl";

// pad, VelAmt, Start, End, FadeOut, Level, Pan, Pitch, SideChainLevel, Trigger, Id, Sample
constexpr KitPadDef kDefaultKit[CDataSetSampler::kPads] = {
    {0, 100, 0, 100, 10, 80, 0, 0, 100, 76, 0, ""},
    {1, 100, 0, 100, 10, 80, 0, 0, 0, 96, 0, ""},
    {2, 100, 0, 100, 10, 80, 0, 0, 0, 97, 0, ""},
    {3, 100, 0, 100, 10, 80, 0, 0, 0, 98, 0, ""},
    {4, 100, 0, 100, 10, 80, 0, 0, 0, 72, 0, ""},
    {5, 100, 0, 100, 10, 80, 0, 0, 0, 73, 0, ""},
    {6, 100, 0, 100, 10, 80, 0, 0, 0, 74, 0, ""},
    {7, 100, 0, 100, 10, 80, 0, 0, 0, 75, 0, ""},
    {8, 100, 0, 100, 10, 80, 0, 0, 0, 60, 0, ""},
    {9, 100, 0, 100, 10, 80, 0, 0, 0, 61, 0, ""},
    {10, 100, 0, 100, 10, 80, 0, 0, 0, 84, 0, ""},
    {11, 100, 0, 100, 10, 80, 0, 0, 0, 85, 0, ""},
    {12, 100, 0, 100, 10, 80, 0, 0, 0, 12, 0, ""},
    {13, 100, 0, 100, 10, 80, 0, 0, 0, 29, 0, ""},
    {14, 100, 0, 100, 10, 80, 0, 0, 0, 39, 0, ""},
    {15, 100, 0, 100, 10, 80, 0, 0, 0, 48, 0, ""},
};

// The float fields SetPadParam reaches by ctrl.
struct PadField {
  uint32_t ctrl;
  float KitPad::*member;
};
// Trigger and Sample are left out: Trigger is an integer field and Sample a name, each set by its
// own code.
constexpr PadField kPadFields[] = {
    {CDataSetSampler::kCtrlPitch, &KitPad::Pitch},
    {CDataSetSampler::kCtrlPan, &KitPad::Pan},
    {CDataSetSampler::kCtrlLevel, &KitPad::Level},
    {CDataSetSampler::kCtrlVelAmt, &KitPad::VelAmt},
    {CDataSetSampler::kCtrlStart, &KitPad::Start},
    {CDataSetSampler::kCtrlEnd, &KitPad::End},
    {CDataSetSampler::kCtrlFadeOut, &KitPad::FadeOut},
    {CDataSetSampler::kCtrlSideChainLevel, &KitPad::SideChainLevel},
};

void CopyName(char (&to)[KitPad::kSampleChars + 1], const char* from) {
  // Cut where no UTF-8 character is split.
  const std::size_t n = from ? utf8::CutLength(from, strnlen(from, KitPad::kSampleChars + 1), KitPad::kSampleChars) : 0;
  std::memcpy(to, from ? from : "", n);
  to[n] = 0;
}

std::string Int(long long v) { return std::to_string(v); }

std::string Fixed3(float v) {
  char text[64];
  // Example: 0.5 gives "0.500".
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
  return text;
}

bool ValidPad(int pad) { return pad >= 0 && pad < CDataSetSampler::kPads; }

// A pad's value as the kit files lay it out wherever that holds it.
std::string WholeOr(float v) { return exact_text::ExactOr(v, Int(arm::ToInt32(v))); }
std::string ThreePlacesOr(float v) { return exact_text::ExactOr(v, Fixed3(v)); }

}  // namespace c_data_set_sampler
}  // namespace

CDataSetSampler::CDataSetSampler() {
  TakeThroughHandlers();
  Reset();
}

// Example: pad -1 or 16 gets the row of pad 15.
const KitPadDef& CDataSetSampler::GetDefaultPad(int pad) { return c_data_set_sampler::kDefaultKit[c_data_set_sampler::ValidPad(pad) ? pad : kPads - 1]; }

void CDataSetSampler::Reset() {
  rowCount_ = 0;
  for (const KitPadDef& def : c_data_set_sampler::kDefaultKit) {
    KitPad& row = pads_[rowCount_++];
    row.pad = def.pad;
    row.VelAmt = def.VelAmt;
    row.Start = def.Start;
    row.End = def.End;
    row.FadeOut = def.FadeOut;
    row.Level = def.Level;
    row.Pan = def.Pan;
    row.Pitch = def.Pitch;
    row.SideChainLevel = def.SideChainLevel;
    row.Trigger = def.Trigger;
    row.Id = def.Id;
    c_data_set_sampler::CopyName(row.Sample, def.Sample);
  }
  // rowCount_ ends at 16, one per table row; the load count starts again.
  parsedCount_ = 0;
}

void CDataSetSampler::SetPadSample(int pad, uint32_t ctrl, int id, const char* name) {
  if (ctrl != kCtrlSample || !c_data_set_sampler::ValidPad(pad)) return;
  c_data_set_sampler::CopyName(pads_[pad].Sample, name);
  // The id is stored as given, so a negative id wraps: -1 becomes 4294967295.
  pads_[pad].Id = static_cast<uint32_t>(id);
}

void CDataSetSampler::SetPadParam(int pad, uint32_t ctrl, float value) {
  if (!c_data_set_sampler::ValidPad(pad) || !std::isfinite(value)) return;
  KitPad& row = pads_[pad];
  if (ctrl == kCtrlTrigger) {
    row.Trigger = static_cast<uint32_t>(arm::ToInt32(value));
    return;
  }
  // A ctrl in no table entry, such as 0xA07, changes nothing.
  for (const c_data_set_sampler::PadField& f : c_data_set_sampler::kPadFields)
    if (f.ctrl == ctrl) row.*f.member = value;
}

void CDataSetSampler::OnInstrument(const KitInstrument& in) {
  if (!c_data_set_sampler::ValidPad(in.nr)) return;
  Taking();
  KitPad& row = pads_[in.nr];
  // Files hold the Id one higher than pads_: Id 1 is stored as 0, and WriteHeld adds the 1 back;
  // Id 0 wraps to 0xFFFFFFFF and is written again as 0.
  if (in.Has(KitInstrument::kId)) row.Id = static_cast<uint32_t>(in.id) - 1u;
  if (in.Has(KitInstrument::kTrigger)) row.Trigger = static_cast<uint32_t>(in.trigger);
  if (in.Has(KitInstrument::kVelAmt)) row.VelAmt = in.velAmt;
  if (in.Has(KitInstrument::kPitch)) row.Pitch = in.pitch;
  if (in.Has(KitInstrument::kLevel)) row.Level = in.level;
  if (in.Has(KitInstrument::kPan)) row.Pan = in.pan;
  if (in.Has(KitInstrument::kStart)) row.Start = in.start;
  if (in.Has(KitInstrument::kEnd)) row.End = in.end;
  if (in.Has(KitInstrument::kFadeOut)) row.FadeOut = in.fadeOut;
  if (in.Has(KitInstrument::kSideChainLevel)) row.SideChainLevel = in.sideChainLevel;
  if (in.Has(KitInstrument::kSample)) c_data_set_sampler::CopyName(row.Sample, in.sample);
  // Only instruments with an Nr of 0-15 reach here, so a file with a pad 16 element counts one
  // less than its elements.
  ++parsedCount_;
}

int CDataSetSampler::XMLLoadSampler(const char* name) {
  std::string path;
  if (!document_path::MakeRooted(c_data_set_sampler::kFolder, name, c_data_set_sampler::kExtension, path)) {
    // Refused before anything is reset: the kit stays as it is.
    platform::LogPrintf("XMLLoadSampler: <%s> refused name\r\n", name ? name : "");
    platform::LogPrintf("XMLLoadSampler: ERROR: %d\r\n", static_cast<int>(kUnreadable));
    return 0;
  }
  // A file that is there and not taken whole leaves the kit and its path as they were, so a
  // later store writes the kit that plays where it came from.
  const int result = ParseFile(path.c_str());
  if (result != kOk) {
    // A missing file leaves the built-in kit and adopts the path, so a later XMLStoreSampler
    // without a name writes the kit there; the call still returns 0.
    if (LastFileMissing()) {
      Reset();
      path_ = path;
    }
    platform::LogPrintf("XMLLoadSampler: ERROR: %d\r\n", result);
    return 0;
  }
  path_ = path;
  platform::LogPrintf("XMLLoadSampler: OK params:%d (parsed:%d)\r\n", rowCount_, parsedCount_);
  return parsedCount_;
}

int CDataSetSampler::XMLStoreSampler(const char* name) {
  if (name && name[0] != 0) {
    std::string path;
    if (!document_path::MakeRooted(c_data_set_sampler::kFolder, name, c_data_set_sampler::kExtension, path)) {
      platform::LogPrintf("XMLStoreSampler: <%s> refused name\r\n", name);
      return 0;
    }
    // path_ changes before the writer opens, so after a failed write it still names the new file.
    path_ = path;
  } else if (path_.empty()) {
    // No name and no kit file yet: an empty name would write the hidden file ".smpl".
    platform::LogWrite("XMLStoreSampler: no kit name, nothing stored\r\n");
    return 0;
  }
  XmlWriter w(path_);
  if (!w.IsOpen()) return 0;
  // WriteHeld ignores its path argument; the writer already holds path_.
  WriteHeld(w, path_);
  if (!w.Close()) {
    platform::LogPrintf("XMLStoreSampler: Error write file <%s>\r\n", path_.c_str());
    return 0;
  }
  return 1;
}

bool CDataSetSampler::WriteHeld(XmlWriter& w, const std::string& /*path*/) {
  // The writer puts queued attributes out last-first.
  w.AddAttribute("Version", "1");
  w.AddAttribute("SynthType", "PX415");
  w.BeginElement("Sampler");
  w.WriteComment("Instrument Collection");
  w.BeginElement("KIT");
  // Rows go out in index order; Nr comes from row.pad, which Reset sets to the index.
  for (const KitPad& row : pads_) {
    w.AddAttribute("SideChainLevel", c_data_set_sampler::WholeOr(row.SideChainLevel));
    w.AddAttribute("FadeOut", c_data_set_sampler::WholeOr(row.FadeOut));
    w.AddAttribute("End", c_data_set_sampler::WholeOr(row.End));
    w.AddAttribute("Start", c_data_set_sampler::WholeOr(row.Start));
    w.AddAttribute("VelAmt", c_data_set_sampler::ThreePlacesOr(row.VelAmt));
    w.AddAttribute("Pitch", c_data_set_sampler::ThreePlacesOr(row.Pitch));
    w.AddAttribute("Pan", c_data_set_sampler::ThreePlacesOr(row.Pan));
    w.AddAttribute("Level", c_data_set_sampler::ThreePlacesOr(row.Level));
    w.AddAttribute("Id", c_data_set_sampler::Int(static_cast<int32_t>(row.Id + 1u)));
    w.AddAttribute("Sample", row.Sample);
    // Trigger and Id are cast to int32_t, so values above 2147483647 are written negative.
    w.AddAttribute("Trigger", c_data_set_sampler::Int(static_cast<int32_t>(row.Trigger)));
    w.AddAttribute("Nr", c_data_set_sampler::Int(row.pad));
    w.BeginElement("INSTRUMENT");
    w.EndElement();
  }
  w.EndAll();
  return true;
}
