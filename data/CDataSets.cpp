#include "data/CDataSets.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "data/Base64.h"
#include "data/DocumentPath.h"
#include "data/ExactText.h"
#include "data/ModNames.h"
#include "data/ParamRange.h"
#include "data/XmlWriter.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"

namespace {
namespace c_data_sets {

constexpr char kPresetFolder[] = "/var/lib/ruv/working/presets/";
constexpr char kPresetExtension[] = ".preset";
constexpr char kStepDataName[] = "STEP_DATA";
constexpr char kBase64Prefix[] = "base64, ";

constexpr uint32_t kOscType = 0x10;
constexpr uint32_t kShaperDensity = 0x601;
constexpr uint32_t kShaperInsert = 0x603;
constexpr uint32_t kEffectType = 0x800F0;
constexpr uint32_t kEffectFirst = 0x80000;
constexpr uint32_t kEffectLast = 0x8000F;
constexpr int kStoredEffectSlots = 8;
constexpr std::size_t kMaxStepText = 65;
constexpr float kShaperPregain = 80.0f;

// Files of older versions carry a "Detune" per oscillator that became the unison detune.
struct DetuneConversion {
  const char* from;
  const char* to;
  uint32_t instance;
};
constexpr DetuneConversion kDetuneConversions[] = {
    {"WTOSC1 Detune", "WTOSC1 UnisonDetune", 0},
    {"WTOSC2 Detune", "WTOSC2 UnisonDetune", 1},
    {"ALGOSC1 Detune", "ALGOSC1 UnisonDetune", 0},
    {"ALGOSC2 Detune", "ALGOSC2 UnisonDetune", 1},
};
constexpr double kDetuneScale = 0.0024;

// A module element of the voice section and the ctrl range its parameters are walked over.
struct Block {
  const char* element;
  uint32_t first;
  uint32_t last;
};
constexpr Block kEnv = {"ENV", 0x400, 0x409};
constexpr Block kOsc = {"OSC", 0x800, 0x806};
constexpr Block kWtOsc = {"WTOSC", 0x200, 0x20E};
constexpr Block kAlgOsc = {"ALGOSC", 0x210, 0x21C};
constexpr Block kResonator = {"RESONATOR", 0x220, 0x22C};
constexpr Block kNoise = {"NOISE", 0x240, 0x244};
constexpr Block kLfo = {"LFO", 0x500, 0x509};
constexpr Block kFilter = {"FILTER", 0x300, 0x308};
constexpr Block kShaper = {"SHAPER", 0x600, 0x603};
constexpr Block kMacros = {"ModMatrix", 0x700, 0x702};

// Mixer channels: the crossfade row (0x13) is not stored.
constexpr uint32_t kMixerCtrls[] = {0x10, 0x11, 0x12};
constexpr uint32_t kMixerBase = 0x10;
// Voice-level rows, in file order; their index is the ctrl itself.
constexpr uint32_t kMasterCtrls[] = {0x0, 0x1, 0x2, 0x3, 0x7, 0x5, 0x6, 0x4, 0x8, 0xA};

std::string Int(long long v) { return std::to_string(v); }

std::string Fixed3(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
  return text;
}

// A value as a preset file holds it: three places, or all it takes to read back as held.
std::string Stored(float v) { return exact_text::ExactOr(v, Fixed3(v)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsEffectRow(const ParamEntry& e) {
  return (e.ctrl >= kEffectFirst && e.ctrl <= kEffectLast) || e.ctrl == kEffectType;
}

// The effect parameter's number as the effect takes it.
int32_t EffectParam(const ParamEntry& e) { return static_cast<int32_t>(e.ctrl & 0xFFu); }

// Holds `value` to what the pages can set for the row, as the engine does: false for a value
// it refuses. An effect's row is held by the type its slot holds (`type`).
bool HoldToPageRange(const ParamEntry& e, float& value, int32_t type) {
  if (!std::isfinite(value)) return false;
  if (IsEffectRow(e)) return ParamRange::HoldEffect(type, EffectParam(e), value);
  if (e.ctrl > 0xFFFu) return true;
  return ParamRange::Hold(static_cast<int32_t>(e.ctrl), static_cast<int32_t>(e.instance), value);
}

// Whether `value` is one the pages can set for the row, so one the engine plays as it is.
bool WithinPageRange(const ParamEntry& e, float value, int32_t type) {
  float held = value;
  return HoldToPageRange(e, held, type) && held == value;
}

// A choice or a switch kept as the module reads it: the store writes three places, and a
// fraction written so could round onto another choice, one that does not exist, or flip a
// switch (a choice of 2.9996 plays 2 but would be stored as 3; 0.0004 turns a switch on but
// would be stored as 0.000, off).
float AsTheModuleReadsIt(const ParamEntry& e, float value, int32_t type) {
  ParamRange::Kind kind = ParamRange::kContinuous;
  const ParamRange::Row* row = nullptr;
  if (IsEffectRow(e)) {
    const ParamRange::EffectRow* effect = ParamRange::FindEffect(type, EffectParam(e));
    if (effect == nullptr) return value;
    kind = effect->kind;
  } else if (e.ctrl <= 0xFFFu &&
             (row = ParamRange::Find(static_cast<int32_t>(e.ctrl), static_cast<int32_t>(e.instance))) != nullptr) {
    kind = row->kind;
  } else {
    return value;
  }
  if (kind == ParamRange::kChoice) return std::trunc(value) + 0.0f;
  if (ParamRange::IsSwitch(kind)) {
    const ParamRange::Row as{0, 0, kind, 0.0f, 1.0f};
    return ParamRange::On(as, value) ? 1.0f : 0.0f;
  }
  return value;
}

}  // namespace c_data_sets
}  // namespace

CDataSets::CDataSets() {
  TakeThroughHandlers();
  Restore();
}

void CDataSets::Restore() {
  count_ = 0;
  for (const ParamDef& row : ParamTable) {
    if (row.ctrl == kParamTerminator) break;
    entries_[count_++] = ParamEntry{row.ctrl,  row.instance, row.group, row.canId, row.valueType,
                                    static_cast<uint8_t>(row.flag), row.name, row.defaultValue, 0, 0, 255};
  }
  entries_[count_] = ParamEntry{kParamTerminator, 0, 0, 0, 0, 0, "", 0.0f, 0, 0, 255};
  std::memset(steps_, 0, sizeof steps_);
  dirty_ = 0;
}

ParamEntry* CDataSets::Find(uint32_t ctrl, uint32_t instance) {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].ctrl == ctrl && entries_[i].instance == instance) return &entries_[i];
  return nullptr;
}

ParamEntry* CDataSets::FindByName(const char* name, uint32_t instance) {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].instance == instance && std::strcmp(entries_[i].name, name) == 0) return &entries_[i];
  return nullptr;
}

float CDataSets::getParam(int ctrl, int instance) const {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].ctrl == static_cast<uint32_t>(ctrl) && entries_[i].instance == static_cast<uint32_t>(instance))
      return entries_[i].value;
  return 0.0f;
}

const ParamEntry* CDataSets::Entry(int ctrl, int instance) const {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].ctrl == static_cast<uint32_t>(ctrl) && entries_[i].instance == static_cast<uint32_t>(instance))
      return &entries_[i];
  return nullptr;
}

int CDataSets::setParam(int ctrl, int instance, int source, float value, int mark) {
  ParamEntry* e = Find(static_cast<uint32_t>(ctrl), static_cast<uint32_t>(instance));
  if (!e) {
    platform::LogPrintf("setParam: ctrl:%d,val:%f <Error Param not found>\n", ctrl, static_cast<double>(value));
    return 0;
  }
  // A frame, a script or the host can carry a value no page can set; stored, it would make
  // the next load refuse the whole sound. It is held as the engine holds it (the row keeps
  // what it has for one the engine refuses), and a choice or a switch keeps only what the
  // module reads.
  const int32_t type = SlotType(e->instance);
  if (!c_data_sets::HoldToPageRange(*e, value, type)) {
    platform::LogPrintf("setParam: ctrl:%d,val:%f <Error out of range, not taken>\n", ctrl, static_cast<double>(value));
    return 0;
  }
  // The engine plays each effect type in one slot of a part: a second would play nothing while
  // the set, and a store, said it stood there.
  if (e->ctrl == c_data_sets::kEffectType && TypeStandsElsewhere(static_cast<int32_t>(std::trunc(value)), e->instance)) {
    platform::LogPrintf("setParam: effect type %d already in another slot, not taken\n", static_cast<int>(value));
    return 0;
  }
  e->value = c_data_sets::AsTheModuleReadsIt(*e, value, type);
  e->source = static_cast<uint8_t>(source);
  e->mark = static_cast<uint8_t>(mark);
  dirty_ = 1;
  // Another type reads the slot's values by its own ranges: what the slot holds is held to
  // them, so a store never writes a value the next load would refuse.
  if (e->ctrl == c_data_sets::kEffectType) HoldSlot(e->instance);
  return 1;
}

int32_t CDataSets::SlotType(uint32_t slot) const {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].ctrl == c_data_sets::kEffectType && entries_[i].instance == slot)
      return static_cast<int32_t>(std::trunc(entries_[i].value));
  return 0;
}

bool CDataSets::TypeStandsElsewhere(int32_t type, uint32_t slot) const {
  if (type <= 0) return false;
  for (int i = 0; i < count_; ++i)
    if (entries_[i].ctrl == c_data_sets::kEffectType && entries_[i].instance != slot &&
        static_cast<int32_t>(std::trunc(entries_[i].value)) == type)
      return true;
  return false;
}

void CDataSets::HoldSlot(uint32_t slot) {
  const int32_t type = SlotType(slot);
  for (uint32_t ctrl = c_data_sets::kEffectFirst; ctrl <= c_data_sets::kEffectLast; ++ctrl) {
    ParamEntry* p = Find(ctrl, slot);
    if (p == nullptr) continue;
    float v = p->value;
    if (!c_data_sets::HoldToPageRange(*p, v, type)) {
      // A choice this type does not have: its first.
      const ParamRange::EffectRow* row = ParamRange::FindEffect(type, c_data_sets::EffectParam(*p));
      v = row != nullptr ? row->lo : 0.0f;
    }
    p->value = c_data_sets::AsTheModuleReadsIt(*p, v, type);
  }
}

// Effect values are judged once the whole document is read: a slot's type may stand after
// its values in a file written by hand.
void CDataSets::OnProgram(const char* /*synthType*/, const char* /*version*/) {
  for (int i = 0; i < count_; ++i) {
    const ParamEntry& e = entries_[i];
    if (e.ctrl != c_data_sets::kEffectType || !TypeStandsElsewhere(SlotType(e.instance), e.instance)) continue;
    platform::LogPrintf("PARAMETER [EFFECT] <%s> type %d stands in two slots, preset refused\r\n", e.name,
                        static_cast<int>(SlotType(e.instance)));
    Refuse();
    return;
  }
  for (int i = 0; i < count_; ++i) {
    ParamEntry& e = entries_[i];
    if (!e.loaded || !c_data_sets::IsEffectRow(e)) continue;
    const int32_t type = SlotType(e.instance);
    if (!c_data_sets::WithinPageRange(e, e.value, type)) {
      platform::LogPrintf("PARAMETER [EFFECT] <%s> out of range, preset refused\r\n", e.name);
      Refuse();
      return;
    }
    e.value = c_data_sets::AsTheModuleReadsIt(e, e.value, type);
  }
  // The values a file leaves out keep the set's defaults, which the type the file gives may
  // not hold (a delay time or a drive of 0): held as a page's change of type holds them, or
  // the next store would write a sound its own load refuses.
  for (int i = 0; i < count_; ++i)
    if (entries_[i].ctrl == c_data_sets::kEffectType) HoldSlot(entries_[i].instance);
}

// ---- reading ----


void CDataSets::OnParameter(int /*variant*/, const char* name, int index, int nr, int /*one*/, float value) {
  for (const c_data_sets::DetuneConversion& c : c_data_sets::kDetuneConversions) {
    if (std::strcmp(name, c.from) != 0) continue;
    auto detune = static_cast<float>(c_data_sets::kDetuneScale * static_cast<double>(value) * static_cast<double>(value));
    ParamEntry* to = FindByName(c.to, c.instance);
    // The unison detune derived here is held to its range; the old row itself is still
    // written (nothing reads it), and a later unison detune element wins.
    if (!to || !c_data_sets::HoldToPageRange(*to, detune, 0)) continue;
    Taking();
    to->value = detune;
    to->flag = 1;
    to->loaded = 1;
  }
  ParamEntry* e = nr >= 1 ? FindByName(name, static_cast<uint32_t>(nr - 1)) : nullptr;
  if (!e) {
    platform::LogPrintf("PARAMETER [VOICE] <%s> not found index:[%d] \r\n", name, index);
    return;
  }
  // A value no page can set is no value this program wrote. Taken, it could silence the part
  // (a level held at its floor) while the load said it loaded; the preset is refused whole and
  // the part keeps its sound.
  if (!c_data_sets::WithinPageRange(*e, value, 0)) {
    platform::LogPrintf("PARAMETER [VOICE] <%s> out of range, preset refused\r\n", name);
    Refuse();
    return;
  }
  Taking();
  e->value = c_data_sets::AsTheModuleReadsIt(*e, value, 0);
  e->flag = 1;
  e->loaded = 1;
  ++loadedCount_;
}

void CDataSets::OnEffectParam(int /*variant*/, const char* name, int index, int nr, int /*one*/, float value) {
  ParamEntry* e = nr >= 0 ? FindByName(name, static_cast<uint32_t>(nr)) : nullptr;
  if (!e) {
    platform::LogPrintf("PARAMETER [EFFECT] <%s> not found index:[%d] \r\n", name, index);
    return;
  }
  // No page sets a value that is no number: the preset is refused, as for a voice value.
  // The others are judged by their slot's type once the document is read (OnProgram).
  if (!std::isfinite(value)) {
    platform::LogPrintf("PARAMETER [EFFECT] <%s> out of range, preset refused\r\n", name);
    Refuse();
    return;
  }
  Taking();
  e->value = value;
  e->flag = 1;
  e->loaded = 1;
  ++loadedCount_;
}

void CDataSets::OnByteArray(int nr, const char* name, int /*index*/, int /*elements*/, const char* array) {
  if (std::strcmp(name, c_data_sets::kStepDataName) != 0 || nr < 1 || nr > kLfos) return;
  const std::size_t length = std::strlen(array);
  if (length > c_data_sets::kMaxStepText) return;
  Taking();
  LfoStepData& table = steps_[nr - 1];
  for (std::size_t k = 0; 2 * k + 1 < length && k < LfoStepData::kSteps; ++k) {
    // A pair that is not two hex digits leaves its step as it was but still counts.
    const int hi = c_data_sets::HexDigit(array[2 * k]);
    const int lo = c_data_sets::HexDigit(array[2 * k + 1]);
    if (hi >= 0 && lo >= 0) table.steps[k] = static_cast<uint8_t>(hi * 16 + lo);
  }
  table.count = static_cast<uint8_t>(length / 2);
}

void CDataSets::OnItem(int /*variant*/, int nr, int src, float amount, float curve, int dst) {
  Route(nr, src, amount, curve, dst, DefaultPolarity(src));
}

void CDataSets::OnItemPolarity(int /*variant*/, int nr, int src, float amount, float curve, int dst, int polarity) {
  Route(nr, src, amount, curve, dst, static_cast<uint32_t>(polarity));
}

void CDataSets::Route(int nr, int src, float amount, float curve, int dst, uint32_t polarity) {
  if (nr == -1 || nr == 255) {
    Taking();
    routes_.clear();
    platform::LogWrite("clear MX\n");
    return;
  }
  // The engine's matrix has kRouteSlots routes and the name tables bound the sources and
  // destinations: a route the matrix page cannot make is no route this program wrote, and
  // the preset is refused whole, as for a voice value.
  if (!ParamRange::RouteWithin(nr, src, dst, static_cast<int32_t>(polarity), amount, curve)) {
    platform::LogPrintf("MATRIX->route %d out of range, preset refused\n", nr);
    Refuse();
    return;
  }
  for (ModRoute& r : routes_) {
    if (r.slot != nr) continue;
    Taking();
    r.source = static_cast<uint8_t>(src);
    r.destination = static_cast<uint8_t>(dst);
    r.polarity = polarity;
    r.amount = amount;
    r.curve = curve;
    platform::LogPrintf("MATRIX->replace %d\n", nr);
    return;
  }
  if (src == 0 || dst == 0) return;
  Taking();
  routes_.push_back(ModRoute{static_cast<uint16_t>(nr), static_cast<uint8_t>(src), static_cast<uint8_t>(dst), polarity,
                             amount, curve});
  platform::LogPrintf("MATRIX->insert %d\n", nr);
}

void CDataSets::OnWavetable(int nr, const char* name, const char* encoding, std::vector<uint8_t>&& data) {
  // Only the two wavetable records; another number would overwrite the sample.
  if (nr < 1 || nr > 2) return;
  Taking();
  EmbeddedData& record = embedded_[nr - 1];
  record.encoding = encoding;
  record.name = name;
  record.data = std::move(data);
}

void CDataSets::OnWave(const char* name, const char* encoding, std::vector<uint8_t>&& data) {
  Taking();
  EmbeddedData& record = embedded_[2];
  record.encoding = encoding;
  record.name = name;
  record.data = std::move(data);
}

int CDataSets::XMLLoadPreset(const char* name) {
  const auto start = std::chrono::steady_clock::now();
  loadedCount_ = 0;
  if (!name || name[0] == 0) name = "default";
  std::string path;
  if (!document_path::MakeRooted(c_data_sets::kPresetFolder, name, c_data_sets::kPresetExtension, path)) {
    // Refused before anything is reset: the part keeps its sound.
    platform::LogPrintf("XMLLoadPreset: <%s> refused name\r\n", name);
    platform::LogPrintf("XMLLoadPreset: ERROR: %d\r\n", static_cast<int>(kUnreadable));
    presetName_.clear();
    ForgetLoadResult();
    return 0;
  }
  // A file that cannot be read whole is refused as a whole: the set goes back to what it held,
  // so what the part plays, the pages show and a later store writes stay one sound.
  const Snapshot before = Take();
  path_ = path;
  platform::LogPrintf("XMLLoadPreset: <%s> start ...\r\n", path_.c_str());
  routes_.clear();
  platform::LogWrite("clear MX\n");
  Restore();
  refusalBase_ = &before;
  const int result = ParseFile(path.c_str());
  refusalBase_ = nullptr;
  lastResult_ = result;
  if (result != kOk) {
    Put(before);
    loadedCount_ = 0;
    platform::LogPrintf("XMLLoadPreset: ERROR: %d\r\n", result);
    if (LoadDamaged()) platform::LogPrintf("XMLLoadPreset: <%s> damaged, not loaded\r\n", path.c_str());
  } else {
    presetName_ = name;
    ParamEntry* insert = Find(c_data_sets::kShaperInsert, 0);
    ParamEntry* density = Find(c_data_sets::kShaperDensity, 0);
    // Judged on the value as a file holds it, so that a stored preset loads back to itself
    // (an insert of 0.0004 or -0.0001 is written as 0.000 and would only be fixed on reload).
    if (insert && density && std::strtof(c_data_sets::Fixed3(insert->value).c_str(), nullptr) == 0.0f) {
      density->value = c_data_sets::kShaperPregain;
      platform::LogWrite("pregain fixed to 80.0\n");
    }
    platform::LogPrintf("XMLLoadPreset: OK params:%d (parsed:%d)\r\n", count_, loadedCount_);
    // Taken whole: said so even when what it gave were routes or step tables alone.
    loadedCount_ = std::max(loadedCount_, 1);
  }
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  platform::LogPrintf("TIME: Load Preset us:%d\n", static_cast<int>(us.count()));
  return loadedCount_;
}

CDataSets::Snapshot CDataSets::Take() const {
  Snapshot s;
  s.entries.assign(entries_, entries_ + count_ + 1);
  std::memcpy(s.steps, steps_, sizeof steps_);
  for (int i = 0; i < kEmbedded; ++i) s.embedded[i] = embedded_[i];
  s.routes = routes_;
  s.path = path_;
  s.presetName = presetName_;
  s.dirty = dirty_;
  return s;
}

void CDataSets::Put(const Snapshot& s) {
  count_ = static_cast<int>(s.entries.size()) - 1;
  std::copy(s.entries.begin(), s.entries.end(), entries_);
  std::memcpy(steps_, s.steps, sizeof steps_);
  for (int i = 0; i < kEmbedded; ++i) embedded_[i] = s.embedded[i];
  routes_ = s.routes;
  path_ = s.path;
  presetName_ = s.presetName;
  dirty_ = s.dirty;
}

// ---- writing ----

int CDataSets::XMLStorePreset(const char* name) {
  std::string path;
  if (!document_path::MakeRooted(c_data_sets::kPresetFolder, name, c_data_sets::kPresetExtension, path)) {
    platform::LogPrintf("XMLStorePreset: Error create file <%s>\r\n", name ? name : "");
    return 0;
  }
  path_ = path;
  XmlWriter w(path_, writerOps_ ? *writerOps_ : XmlWriterFileOps::Default());
  if (!w.IsOpen()) {
    platform::LogPrintf("XMLStorePreset: Error create file <%s>\r\n", path_.c_str());
    return 0;
  }
  platform::LogPrintf("XMLStorePreset: <%s> start ...\r\n", path_.c_str());
  WriteDocument(w);
  w.EndAll();
  platform::LogPrintf("XMLStorePreset: <%s> params:%d\r\n", path_.c_str(), 0);
  if (!w.Close()) {
    platform::LogPrintf("XMLStorePreset: Error write file <%s>\r\n", path_.c_str());
    return 0;
  }
  dirty_ = 0;
  return 1;
}

bool CDataSets::WriteHeld(XmlWriter& w, const std::string& /*path*/) {
  // During a load the set was cleared for the document; what it holds is what it goes back to.
  if (refusalBase_ != nullptr) {
    const Snapshot now = Take();
    Put(*refusalBase_);
    WriteDocument(w);
    Put(now);
  } else {
    WriteDocument(w);
  }
  w.EndAll();
  return true;
}

// The writer puts attributes out last-queued first, so each element queues them backwards.
void CDataSets::WriteParameter(XmlWriter& w, const ParamEntry& entry, int index) {
  w.AddAttribute("Value", c_data_sets::Stored(entry.value));
  w.AddAttribute("index", c_data_sets::Int(index));
  w.AddAttribute("Name", entry.name);
  w.BeginElement("Parameter");
  w.EndElement();
}

void CDataSets::WriteBlock(XmlWriter& w, uint32_t first, uint32_t last, uint32_t instance) {
  for (uint32_t ctrl = first; ctrl <= last; ++ctrl) {
    const ParamEntry* e = Find(ctrl, instance);
    if (e)
      WriteParameter(w, *e, static_cast<int>(ctrl - first));
    else
      platform::LogPrintf("ParamBlock: [%d] ctrl:%04X, not found\r\n", static_cast<int>(instance), ctrl);
  }
}

void CDataSets::WriteList(XmlWriter& w, const uint32_t* ctrls, int n, uint32_t instance, uint32_t indexBase) {
  for (int i = 0; i < n; ++i) {
    const ParamEntry* e = Find(ctrls[i], instance);
    if (e)
      WriteParameter(w, *e, static_cast<int>(ctrls[i] - indexBase));
    else
      platform::LogPrintf("ParamBlock: [%d] ctrl:%04X, not found\r\n", static_cast<int>(instance), ctrls[i]);
  }
}

void CDataSets::WriteEmbedded(XmlWriter& w, const char* element, const EmbeddedData& record, bool empty) {
  if (empty || record.data.empty()) {
    w.AddAttribute("Data", "");
    w.AddAttribute("Size", "0");
    w.AddAttribute("Encoding", "");
    w.AddAttribute("Name", "");
  } else {
    std::string data = c_data_sets::kBase64Prefix;
    data += Base64::Encode(record.data.data(), record.data.size());
    const std::string size = c_data_sets::Int(static_cast<long long>(data.size()));
    w.AddAttribute("Data", std::move(data));
    w.AddAttribute("Size", size);
    w.AddAttribute("Encoding", record.encoding);
    w.AddAttribute("Name", record.name);
  }
  w.BeginElement(element);
  w.EndElement();
}

void CDataSets::WriteSteps(XmlWriter& w, const LfoStepData& steps) {
  // The table holds kSteps steps whatever a caller put in the count.
  const int count = steps.count > LfoStepData::kSteps ? LfoStepData::kSteps : steps.count;
  std::string array;
  char pair[3];
  for (int k = 0; k < count; ++k) {
    std::snprintf(pair, sizeof pair, "%02X", steps.steps[k]);
    array += pair;
  }
  w.AddAttribute("Array", array);
  w.AddAttribute("elements", c_data_sets::Int(count));
  w.AddAttribute("index", "15");
  w.AddAttribute("Name", c_data_sets::kStepDataName);
  w.BeginElement("ByteArray");
  w.EndElement();
}

void CDataSets::WriteRoute(XmlWriter& w, const ModRoute& route) {
  w.AddAttribute("DstName", ModDestinationName(route.destination));
  w.AddAttribute("Dst", c_data_sets::Int(route.destination));
  w.AddAttribute("Polarity", c_data_sets::Int(route.polarity));
  w.AddAttribute("Amount", c_data_sets::Stored(route.amount));
  w.AddAttribute("SrcName", ModSourceName(route.source));
  w.AddAttribute("Src", c_data_sets::Int(route.source));
  w.AddAttribute("Curve", c_data_sets::Int(arm::ToInt32(route.curve)));
  w.AddAttribute("Nr", c_data_sets::Int(route.slot));
  w.BeginElement("Item");
  w.EndElement();
}

void CDataSets::WriteEffects(XmlWriter& w) {
  w.WriteComment("Effect GROUP");
  w.BeginElement("SynthEffect");
  for (int slot = 0; slot < c_data_sets::kStoredEffectSlots; ++slot) {
    char comment[32];
    std::snprintf(comment, sizeof comment, "Slot[%d]", slot);
    w.WriteComment(comment);
    const ParamEntry* type = Find(c_data_sets::kEffectType, static_cast<uint32_t>(slot));
    if (!type) {
      platform::LogPrintf("ParamBlock: [%d] ctrl:%04X, not found\r\n", slot, c_data_sets::kEffectType);
      continue;
    }
    w.AddAttribute("Nr", c_data_sets::Int(slot));
    w.AddAttribute("Value", c_data_sets::Stored(type->value));
    w.AddAttribute("index", "0");
    w.AddAttribute("Name", type->name);
    w.BeginElement("EffectParam");
    w.EndElement();
    if (type->value == 0.0f) continue;
    for (uint32_t ctrl = c_data_sets::kEffectFirst; ctrl <= c_data_sets::kEffectLast; ++ctrl) {
      const ParamEntry* e = Find(ctrl, static_cast<uint32_t>(slot));
      if (!e) {
        platform::LogPrintf("ParamBlock: [%d] ctrl:%04X, not found\r\n", slot, ctrl);
        continue;
      }
      w.AddAttribute("Value", c_data_sets::Stored(e->value));
      w.AddAttribute("index", c_data_sets::Int(ctrl - c_data_sets::kEffectFirst + 1));
      w.AddAttribute("Name", e->name);
      w.BeginElement("EffectParam");
      w.EndElement();
    }
  }
  w.EndElement();
}

void CDataSets::WriteDocument(XmlWriter& w) {
  const auto module = [&](const c_data_sets::Block& b, uint32_t instance, bool numbered) {
    if (numbered) w.AddAttribute("Nr", c_data_sets::Int(instance + 1));
    w.BeginElement(b.element);
    WriteBlock(w, b.first, b.last, instance);
  };

  w.AddAttribute("Version", "4");
  w.AddAttribute("SynthType", "PX415");
  w.BeginElement("Program");
  w.BeginElement("SynthVoice");

  w.WriteComment("ENVELOPE GROUP");
  for (uint32_t env = 0; env < 4; ++env) {
    module(c_data_sets::kEnv, env, true);
    w.EndElement();
  }

  for (uint32_t osc = 0; osc < 2; ++osc) {
    w.WriteComment("OSCILLATOR GROUP");
    module(c_data_sets::kOsc, osc, true);
    w.EndElement();
    // The second wavetable element takes its number from the oscillator element before it.
    module(c_data_sets::kWtOsc, osc, osc == 0);
    WriteEmbedded(w, "WAVETABLE", embedded_[osc], getParam(c_data_sets::kOscType, static_cast<int>(osc)) != 0.0f);
    w.EndElement();
    module(c_data_sets::kAlgOsc, osc, true);
    w.EndElement();
    module(c_data_sets::kResonator, osc, true);
    w.EndElement();
  }

  module(c_data_sets::kNoise, 0, true);
  w.EndElement();
  WriteEmbedded(w, "WAVE", embedded_[2], false);

  w.WriteComment("MIXER GROUP");
  for (uint32_t channel = 0; channel < 3; ++channel) {
    w.AddAttribute("Nr", c_data_sets::Int(channel + 1));
    w.BeginElement("MIXER");
    // The noise channel has no type row.
    const int skip = channel == 2 ? 1 : 0;
    WriteList(w, c_data_sets::kMixerCtrls + skip, 3 - skip, channel, c_data_sets::kMixerBase);
    w.EndElement();
  }

  w.WriteComment("LFO GROUP");
  for (uint32_t lfo = 0; lfo < kLfos; ++lfo) {
    module(c_data_sets::kLfo, lfo, true);
    WriteSteps(w, steps_[lfo]);
    w.EndElement();
  }

  w.WriteComment("FILTER GROUP");
  for (uint32_t filter = 0; filter < 2; ++filter) {
    module(c_data_sets::kFilter, filter, true);
    w.EndElement();
  }

  w.WriteComment("SHAPER");
  module(c_data_sets::kShaper, 0, true);
  w.EndElement();

  w.WriteComment("Modulations Matrix GROUP");
  module(c_data_sets::kMacros, 0, false);
  for (const ModRoute& r : routes_) WriteRoute(w, r);
  w.EndElement();

  w.EndElement();  // SynthVoice

  w.WriteComment("SYNTH PART");
  w.BeginElement("Master");
  WriteList(w, c_data_sets::kMasterCtrls, static_cast<int>(std::size(c_data_sets::kMasterCtrls)), 0, 0);
  w.EndElement();

  WriteEffects(w);
}
