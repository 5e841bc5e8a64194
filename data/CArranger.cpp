/*
 * Holds an arrangement and moves it between memory and its documents. Loads run ParseFile, whose
 * handlers (OnPreset, OnSampler, OnSettings, OnProgram) fill the slots, kit name, level, settings
 * name and program map while counting elements in parsedCount_; OnDocument empties the map. Stores
 * build a path under the arrangements folder and hand WriteArrangement an XmlWriter. The program
 * map is written under mapMutex_ by ClearMap and OnProgram, and read under it by HasProgram and
 * ProgramPreset through FindProgramLocked.
 */
#include "data/CArranger.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

#include "data/CDataSets.h"
#include "data/DocumentPath.h"
#include "data/XmlWriter.h"
#include "platform/LogSink.h"

namespace {
namespace c_arranger {

constexpr char kFolder[] = "/var/lib/ruv/working/arrangments/";
constexpr char kExtension[] = ".arr";
constexpr char kDefaultSettings[] = "[default]";

bool ValidPart(int part) { return part >= 0 && part < CArranger::kParts; }

std::string Text(const char* s) { return s ? s : ""; }

}  // namespace c_arranger
}  // namespace

CArranger::CArranger() : settingsName_(c_arranger::kDefaultSettings) {
  TakeThroughHandlers();
  for (auto& ds : dataSets_) ds = std::make_unique<CDataSets>();
}

CArranger::~CArranger() = default;

CDataSets* CArranger::DataSet(int part) { return c_arranger::ValidPart(part) ? dataSets_[part].get() : nullptr; }

const PartSlot* CArranger::Slot(int part) const { return c_arranger::ValidPart(part) ? &parts_[part] : nullptr; }

void CArranger::SetKitLevel(float level) {
  if (std::isfinite(level)) kitLevel_ = level;
}

int CArranger::LoadPartPreset(int part, const char* name) {
  if (!c_arranger::ValidPart(part)) return 0;
  PartSlot& slot = parts_[part];
  // On failure the slot keeps its previous name and active flag; only failed is set.
  if (dataSets_[part]->XMLLoadPreset(name) == 0) {
    slot.failed = 1;
    return 0;
  }
  slot.name = c_arranger::Text(name);
  slot.active = 1;
  slot.failed = 0;
  return 1;
}

int CArranger::StorePartPreset(int part, const char* name) {
  if (!c_arranger::ValidPart(part)) return 0;
  PartSlot& slot = parts_[part];
  const int result = dataSets_[part]->XMLStorePreset(name);
  if (result) {
    slot.name = c_arranger::Text(name);
    slot.active = 1;
    slot.failed = 0;
  } else {
    slot.failed = 1;
  }
  return result;
}

void CArranger::ClearMap() {
  ProgramMapEntry old[kMapEntries];
  {
    std::lock_guard<platform::PiMutex> lock(mapMutex_);
    // Every entry of map_ becomes default (used 0, empty preset) and the old strings move into
    // old, so readers on other threads wait only for the swaps, not for the frees.
    for (int i = 0; i < kMapEntries; ++i) std::swap(old[i], map_[i]);
    mapCount_ = 0;
  }
  // The names are freed here, after the lock.
}

void CArranger::OnDocument() {
  // The count was started by the load: elements counted before the first value taken stay.
  ClearMap();
}

int CArranger::XMLLoadArranger(const char* name) {
  // Reset first because the handlers only add to it: a document with four PRESET, one SAMPLER, one
  // SETTINGS and two PROGRAM elements returns 8; the ARRANGMENT element itself is not counted.
  parsedCount_ = 0;
  std::string path;
  if (!document_path::MakeRooted(c_arranger::kFolder, name, c_arranger::kExtension, path)) {
    ClearMap();
    ForgetLastFile();
    platform::LogPrintf("XMLLoadArranger: <%s> refused name\r\n", name ? name : "");
    platform::LogPrintf("XMLLoadArranger: ERROR: %d\r\n", static_cast<int>(kUnreadable));
    return 0;
  }
  // A file that is there and not taken whole leaves the arrangement, its name and its path
  // as they were; a missing one empties the program map.
  const int result = ParseFile(path.c_str());
  if (result != kOk) {
    // A missing file is taken as the current arrangement with an empty map: the call returns 0 but
    // Path and Name already name it.
    if (LastFileMissing()) {
      ClearMap();
      path_ = path;
      name_ = name;
    }
    platform::LogPrintf("XMLLoadArranger: ERROR: %d\r\n", result);
    return 0;
  }
  path_ = path;
  name_ = name;
  platform::LogPrintf("XMLLoadArranger: OK parsed:%d\r\n", parsedCount_);
  return parsedCount_;
}

// A document read whole that counts no element also gives 0 here.
int CArranger::Load(const char* name) { return XMLLoadArranger(name) > 0 ? 1 : 0; }

int CArranger::XMLStoreArranger(const char* name, const char* kitName, const char* settingsName) {
  std::string path;
  if (!document_path::MakeRooted(c_arranger::kFolder, name, c_arranger::kExtension, path)) {
    platform::LogPrintf("XMLStoreArranger: <%s> refused name\r\n", name ? name : "");
    return 0;
  }
  // path_ takes the new path before the writer opens, so it names this file even when the write
  // fails.
  path_ = path;
  XmlWriter w(path_);
  if (!w.IsOpen()) return 0;
  WriteArrangement(w, name, kitName, settingsName);
  if (!w.Close()) {
    platform::LogPrintf("XMLStoreArranger: Error write file <%s>\r\n", path_.c_str());
    return 0;
  }
  return 1;
}

// As Store writes it: the arrangement's own name names its settings.
bool CArranger::WriteHeld(XmlWriter& w, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = name.rfind('.');
  // Example: "/dir/song.v2.arr" gives "song.v2", used as both the arrangement name and the
  // settings name.
  if (dot != std::string::npos) name.resize(dot);
  WriteArrangement(w, name.c_str(), kitName_.c_str(), name.c_str());
  return true;
}

void CArranger::WriteArrangement(XmlWriter& w, const char* name, const char* kitName, const char* settingsName) {
  // The writer puts queued attributes out last-first.
  w.AddAttribute("Version", "1");
  w.AddAttribute("SynthType", "PX415");
  w.AddAttribute("NAME", name);
  w.BeginElement("ARRANGMENT");
  w.WriteComment("PARTS");
  for (int part = 0; part < kParts; ++part) {
    w.AddAttribute("Part", std::to_string(part));
    w.AddAttribute("Name", parts_[part].name);
    w.AddAttribute("Active", parts_[part].active ? "TRUE" : "FALSE");
    w.BeginElement("PRESET");
    w.EndElement();
  }
  w.BeginElement("PGM-MAP");
  w.WriteComment("MAP of PGM->Preset");
  // All 64 slots are scanned and unused ones skipped, so entries keep their map order.
  for (const ProgramMapEntry& e : map_) {
    if (!e.used) continue;
    w.AddAttribute("Preset", e.preset);
    w.AddAttribute("Nr", std::to_string(e.program));
    w.BeginElement("PROGRAM");
    w.EndElement();
  }
  w.EndElement();
  char level[64];
  // Precision 0: the level is written as a whole number, 80.6 as "81".
  std::snprintf(level, sizeof level, "%1.f", static_cast<double>(kitLevel_));
  w.AddAttribute("Level", level);
  w.AddAttribute("Name", c_arranger::Text(kitName));
  w.BeginElement("SAMPLER");
  w.EndElement();
  w.AddAttribute("Name", c_arranger::Text(settingsName));
  w.BeginElement("SETTINGS");
  w.EndElement();
  w.EndAll();
}

int CArranger::Store(const char* name) { return XMLStoreArranger(name, kitName_.c_str(), name); }

int CArranger::StoreAll(const char* name) {
  // With no kit name the kit goes back where it came from; a kit never loaded nor stored has
  // nowhere to go and is not an error.
  const bool noKit = kitName_.empty() && sampler_.Path().empty();
  // Example: with no kit name and a kit path from an earlier load, the kit is stored back to that
  // path; with neither, noKit holds and no kit store is tried.
  const bool kitStored = noKit || sampler_.XMLStoreSampler(kitName_.c_str()) != 0;
  // Store runs even when the kit store failed, so both are tried every time.
  const int stored = Store(name);
  return kitStored && stored ? 1 : 0;
}

int CArranger::FindProgramLocked(int program) const {
  // Only the first mapCount_ entries are searched; with duplicate program numbers the earliest
  // entry wins.
  for (int i = 0; i < mapCount_; ++i)
    if (map_[i].program == program) return i;
  return -1;
}

bool CArranger::HasProgram(int program) const {
  std::lock_guard<platform::PiMutex> lock(mapMutex_);
  return FindProgramLocked(program) >= 0;
}

bool CArranger::ProgramPreset(int program, std::string& preset) const {
  std::lock_guard<platform::PiMutex> lock(mapMutex_);
  const int i = FindProgramLocked(program);
  if (i < 0) return false;
  preset = map_[i].preset;
  return true;
}

void CArranger::OnArrangement(const char* /*synthType*/, const char* /*version*/) {}

void CArranger::OnPreset(int active, const char* name, int part) {
  // Counted before the part check: a PRESET with Part 7 adds to the count but changes no slot.
  ++parsedCount_;
  if (!c_arranger::ValidPart(part)) return;
  Taking();
  parts_[part].name = c_arranger::Text(name);
  parts_[part].active = active ? 1 : 0;
  parts_[part].failed = 0;
}

void CArranger::OnSampler(const char* name, float level) {
  Taking();
  kitName_ = c_arranger::Text(name);
  SetKitLevel(level);
  ++parsedCount_;
}

void CArranger::OnSettings(const char* name) {
  Taking();
  // A missing or empty name falls back to "[default]", the name the constructor starts with.
  settingsName_ = name && name[0] != 0 ? name : c_arranger::kDefaultSettings;
  ++parsedCount_;
}

void CArranger::OnProgram(const char* preset, int nr) {
  // First: the map a full one would be judged by is the document's, not the one it replaces.
  Taking();
  // With 64 entries taken, a further PROGRAM is logged and skipped, and not counted.
  if (mapCount_ >= kMapEntries) {
    platform::LogPrintf("XMLLoadArranger: program map full, Nr %d <%s> skipped\r\n", nr, preset ? preset : "");
    return;
  }
  // Built before the lock so the string copy is outside it; the swap moves the slot's earlier
  // contents into entry, destroyed after the guard.
  ProgramMapEntry entry{1, nr, c_arranger::Text(preset)};
  {
    std::lock_guard<platform::PiMutex> lock(mapMutex_);
    std::swap(map_[mapCount_], entry);
    ++mapCount_;
  }
  ++parsedCount_;
}
