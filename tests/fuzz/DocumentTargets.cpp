#include "tests/fuzz/DocumentTargets.h"

#include <expat.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "data/CArranger.h"
#include "data/CDataSetSampler.h"
#include "data/CDataSets.h"
#include "data/CDeviceConfig.h"
#include "data/CMidiCCSets.h"
#include "data/CSettings.h"
#include "data/CXMLParserFXParam.h"
#include "data/XmlWellFormedness.h"
#include "midi/CClipCore.h"
#include "midi/FakeRawMidiBackend.h"
#include "platform/Paths.h"

namespace fuzz_targets {
namespace {

constexpr const char* kWorking = "/var/lib/ruv/working/";

// One data tree for the whole run, in memory where the system has it: every input is a file
// written and read back, and the stores sync theirs.
const std::string& Root() {
  static const std::string root = [] {
    char shm[] = "/dev/shm/synthfuzzXXXXXX";
    char tmp[] = "/tmp/synthfuzzXXXXXX";
    const char* made = mkdtemp(shm);
    if (!made) made = mkdtemp(tmp);
    std::string r = made ? made : "/tmp";
    // The tree goes with the process (its name kept where no destructor reaches it).
    static const std::string* const made_tree = made ? new std::string(r) : nullptr;
    if (made_tree) std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*made_tree, ignored);
    });
    for (const char* d : {"/var", "/var/lib", "/var/lib/ruv", "/var/lib/ruv/working", "/var/lib/ruv/working/presets",
                          "/var/lib/ruv/working/arrangments", "/var/lib/ruv/working/sampler",
                          "/var/lib/ruv/working/clips", "/var/lib/ruv/working/fx"})
      mkdir((r + d).c_str(), 0755);
    return r;
  }();
  platform::SetDataRoot(root);
  return root;
}

struct Place {
  const char* dir;
  const char* extension;
};

Place PlaceOf(Document d) {
  switch (d) {
    case Document::kPreset: return {"/var/lib/ruv/working/presets/", ".preset"};
    case Document::kSettings: return {"/var/lib/ruv/working/arrangments/", ".settings"};
    case Document::kDeviceConfig: return {kWorking, ".xml"};
    case Document::kControllerMap: return {kWorking, ".cc"};
    case Document::kKit: return {"/var/lib/ruv/working/sampler/", ".smpl"};
    case Document::kArrangement: return {"/var/lib/ruv/working/arrangments/", ".arr"};
    case Document::kClipSet: return {"/var/lib/ruv/working/clips/", ".launch"};
    case Document::kEffectPreset: return {"/var/lib/ruv/working/fx/", ".reverbfx"};
  }
  return {kWorking, ""};
}

std::string PathOf(Document d, const char* name) {
  const Place p = PlaceOf(d);
  return Root() + p.dir + name + p.extension;
}

bool WriteFile(const std::string& path, const uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// In blocks: a byte at a time through a stream iterator took a fifth of the driver's time.
audio_images::Bytes ReadFile(const std::string& path) {
  audio_images::Bytes bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t block[16384];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
  std::fclose(f);
  return bytes;
}

using NullTracks = SilentTrackServices;

class EffectPreset : public CXMLParserFXParam {
 public:
  void OnFXPreset() override {}
  void OnParameter(int, const char* name, float value) override {
    if (!name || !std::isfinite(value)) broken = true;
  }
  bool broken = false;
};

// A document object with its load and store by name.
class Subject {
 public:
  virtual ~Subject() = default;
  virtual int Load(const char* name) = 0;
  virtual int Store(const char* name) = 0;
  // A store as the program makes it under the document's own name (SAVE ALL).
  virtual int Save(const char* name) { return Store(name); }
  // Whether the last load read its document to the end.
  virtual bool Whole() const { return true; }
  // Puts a state of the object's own, one no document's defaults give, so that a load that
  // changes anything shows in what it stores.
  virtual void Change() = 0;
};

// The states Change puts, one per document object.
void ChangeState(CDataSets& d) {
  const ParamEntry& e = d.Entries()[0];
  d.setParam(static_cast<int>(e.ctrl), static_cast<int>(e.instance), 0, e.value + 1.5f, 0);
  d.Routes().push_back(ModRoute{3, 5, 17, 2, 0.25f, 1.0f});
}

void ChangeState(CSettings& s) {
  for (int i = 0; i < 4; ++i) {
    const float v = s.GetValue(i);
    s.SetValue(i, v + 1.0f);
    if (s.GetValue(i) == v) s.SetValue(i, v - 1.0f);
  }
}

void ChangeState(CDeviceConfig& c) {
  MidiPortConfig* port = c.Port(1);
  port->Enabled = 1;
  port->Filter = 3;
  port->Device = "prior";
}

void ChangeState(CMidiCCSets& m) { m.SetCC(7, 42); }

void ChangeState(CDataSetSampler& k) {
  k.SetPadSample(0, CDataSetSampler::kCtrlSample, 5, "prior.wav");
  k.SetPadParam(1, CDataSetSampler::kCtrlLevel, 33.0f);
}

template <class T, int (T::*LoadFn)(const char*), int (T::*StoreFn)(const char*)>
class Simple : public Subject {
 public:
  int Load(const char* name) override { return (doc.*LoadFn)(name); }
  int Store(const char* name) override { return (doc.*StoreFn)(name); }
  void Change() override { ChangeState(doc); }
  T doc;
};

class Preset : public Simple<CDataSets, &CDataSets::XMLLoadPreset, &CDataSets::XMLStorePreset> {
 public:
  bool Whole() const override { return !doc.PresetName().empty(); }
};

class Settings : public Subject {
 public:
  int Load(const char* name) override { return doc.XMLLoadSettings(name, false); }
  int Store(const char* name) override { return doc.XMLStoreSettings(name); }
  void Change() override { ChangeState(doc); }
  CSettings doc;
};

class Arrangement : public Subject {
 public:
  int Load(const char* name) override { return doc.XMLLoadArranger(name); }
  int Store(const char* name) override { return doc.XMLStoreArranger(name, "kit", "settings"); }
  int Save(const char* name) override { return doc.Store(name); }
  void Change() override;
  CArranger doc;
};

class ClipSet : public Subject {
 public:
  ClipSet() : core(tracks, midi) {}
  int Load(const char* name) override { return core.XMLLoadClipLauncher(name); }
  int Store(const char* name) override { return core.XMLStoreClipLauncher(name); }
  void Change() override { core.Master().bpm.store(97); }
  NullTracks tracks;
  FakeRawMidiBackend midi;
  CClipCore core;
};

// The arrangement's program map has no setter: a document of its own puts one entry.
void Arrangement::Change() {
  static const char kPrior[] =
      "<ARRANGMENT><PGM-MAP><PROGRAM Nr=\"3\" Preset=\"prior\"></PROGRAM></PGM-MAP></ARRANGMENT>";
  WriteFile(PathOf(Document::kArrangement, "prior"), reinterpret_cast<const uint8_t*>(kPrior), sizeof kPrior - 1);
  doc.XMLLoadArranger("prior");
  doc.SetKitLevel(12.5f);
}

std::unique_ptr<Subject> Make(Document d) {
  switch (d) {
    case Document::kPreset:
      return std::make_unique<Preset>();
    case Document::kSettings: return std::make_unique<Settings>();
    case Document::kDeviceConfig:
      return std::make_unique<
          Simple<CDeviceConfig, &CDeviceConfig::XMLLoadDeviceConfig, &CDeviceConfig::XMLStoreDeviceConfig>>();
    case Document::kControllerMap:
      return std::make_unique<Simple<CMidiCCSets, &CMidiCCSets::XMLLoadMidiCCMap, &CMidiCCSets::XMLStoreMidiCCMap>>();
    case Document::kKit:
      return std::make_unique<Simple<CDataSetSampler, &CDataSetSampler::XMLLoadSampler, &CDataSetSampler::XMLStoreSampler>>();
    case Document::kArrangement: return std::make_unique<Arrangement>();
    case Document::kClipSet: return std::make_unique<ClipSet>();
    case Document::kEffectPreset: return nullptr;
  }
  return nullptr;
}

// Copies a load kept aside of a damaged input: each run's own, so runs do not pile them up.
void RemoveKeptCopies(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string prefix = p.filename().string() + ".damaged";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(p.parent_path(), ec))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), ec);
}

}  // namespace

const char* DocumentName(Document d) {
  switch (d) {
    case Document::kPreset: return "preset";
    case Document::kSettings: return "settings";
    case Document::kDeviceConfig: return "devconfig";
    case Document::kControllerMap: return "ccmap";
    case Document::kKit: return "kit";
    case Document::kArrangement: return "arrangement";
    case Document::kClipSet: return "clipset";
    case Document::kEffectPreset: return "fxpreset";
  }
  return "";
}

LoadOutcome LoadOverOwnState(Document d, const uint8_t* data, std::size_t size) {
  LoadOutcome outcome;
  Root();
  const std::string in = PathOf(d, "in");
  RemoveKeptCopies(in);
  std::unique_ptr<Subject> subject = Make(d);
  if (!subject || !WriteFile(in, data, size)) return outcome;
  subject->Change();
  // One name for both stores: some documents hold their own name.
  if (subject->Store("state") != 1) return outcome;
  const audio_images::Bytes before = ReadFile(PathOf(d, "state"));
  outcome.taken = subject->Load("in") > 0;
  if (subject->Store("state") != 1) return outcome;
  outcome.unchanged = ReadFile(PathOf(d, "state")) == before;
  outcome.keptAside = std::filesystem::exists(in + ".damaged") && ReadFile(in + ".damaged") == audio_images::Bytes(data, data + size);
  // A store under the input's own name (SAVE ALL) after the load: a file not taken stays, and
  // the store says it wrote nothing; one taken is written and the store says so.
  const bool saved = subject->Save("in") == 1;
  outcome.fileStays = ReadFile(in) == audio_images::Bytes(data, data + size);
  outcome.ok = saved == outcome.taken;
  return outcome;
}

bool WellFormedToExpat(const uint8_t* data, std::size_t size) {
  // Read as UTF-8 whatever the declaration names: the readers read nothing else.
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) return false;
  bool ok = true;
  // In pieces: XML_Parse takes an int length.
  for (std::size_t at = 0; ok && at < size; at += 1u << 20) {
    const std::size_t n = std::min<std::size_t>(size - at, 1u << 20);
    ok = XML_Parse(parser, reinterpret_cast<const char*>(data + at), static_cast<int>(n), 0) == XML_STATUS_OK;
  }
  ok = ok && XML_Parse(parser, "", 0, 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

bool DocumentOne(Document d, const uint8_t* data, std::size_t size) {
  Root();
  // What the readers' check lets through is a well-formed document to an independent parser.
  if (XmlWellFormedness::Check(reinterpret_cast<const char*>(data), size) && !WellFormedToExpat(data, size))
    return false;
  RemoveKeptCopies(PathOf(d, "in"));
  if (!WriteFile(PathOf(d, "in"), data, size)) return false;
  if (d == Document::kEffectPreset) {
    EffectPreset reader;
    const int result = reader.ParseFile(PathOf(d, "in").c_str());
    // Whatever the reason a file is not taken, a copy of it is kept aside.
    const std::string copy = PathOf(d, "in") + ".damaged";
    if (result != XmlReaderBase::kOk && !(std::filesystem::exists(copy) && ReadFile(copy) == audio_images::Bytes(data, data + size)))
      return false;
    return !reader.broken;
  }
  // Whole or nothing: a load that does not report the document taken leaves every value the
  // object held as it was, whatever it held.
  // And refused as one rule, whatever the reason (damaged, or giving nothing): the file is kept
  // aside and a store of the unchanged object does not replace it.
  const LoadOutcome over = LoadOverOwnState(d, data, size);
  if (!over.ok || (!over.taken && (!over.unchanged || !over.keptAside || !over.fileStays))) return false;
  // What a load took is written; that document loads and writes to the same bytes: the
  // first store settles what the input left open, the second may change nothing.
  std::unique_ptr<Subject> first = Make(d);
  if (first->Load("in") <= 0) return true;
  // One name for both stores: some documents hold their own name.
  if (first->Store("out") != 1) return false;
  // A preset that stops part-way keeps what it read but skips what a complete load adds (the
  // shaper's pre-gain), which its stored copy, read whole, then gets: settle that once more.
  if (!first->Whole()) {
    std::unique_ptr<Subject> settled = Make(d);
    settled->Load("out");
    if (settled->Store("out") != 1) return false;
  }
  const audio_images::Bytes stored = ReadFile(PathOf(d, "out"));
  std::unique_ptr<Subject> second = Make(d);
  second->Load("out");
  if (second->Store("out") != 1) return false;
  return ReadFile(PathOf(d, "out")) == stored;
}

std::vector<audio_images::Bytes> DocumentSeeds(Document d) {
  Root();
  std::vector<audio_images::Bytes> seeds;
  if (d == Document::kEffectPreset) {
    for (const char* text : {
             "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<FXPreset Name=\"Hall\">\n"
             "\t<Parameter Nr=\"0\" Name=\"Size\" Value=\"0.5\"/>\n\t<Parameter Nr=\"1\" Name=\"Damp\" Value=\"0.25\"/>\n"
             "</FXPreset>",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<FXPreset Name=\"Room &amp; Plate\">"
             "<Parameter Nr=\"7\" Name=\"Pre&#9;Delay\" Value=\"-1e3\"></Parameter></FXPreset>"}) {
      const std::string s = text;
      seeds.emplace_back(s.begin(), s.end());
    }
    return seeds;
  }
  std::unique_ptr<Subject> subject = Make(d);
  if (subject->Store("seed") == 1) seeds.push_back(ReadFile(PathOf(d, "seed")));
  return seeds;
}

}  // namespace fuzz_targets
