// Every document the instrument reads, damaged the ways a card or a cable damages files: the
// document is refused whole, what it would have replaced stays, and the file is kept aside
// before any store may replace it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/CArranger.h"
#include "data/CDataSetSampler.h"
#include "data/CDataSets.h"
#include "data/CDeviceConfig.h"
#include "data/CMidiCCSets.h"
#include "data/CSettings.h"
#include "data/DamagedDocument.h"
#include "data/ParamTable.h"
#include "data/XmlWriter.h"
#include "midi/CClipCore.h"
#include "midi/FakeRawMidiBackend.h"
#include "midi/TrackServices.h"
#include "pages/effects/CFXPreset.h"
#include "platform/Paths.h"
#include "tests/data/DocumentFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"

namespace {
namespace damaged_documents_test {

using document_files::Read;
using document_files::Write;

// One document type: where its files live, a state away from the defaults, its load and
// store by name, and what it holds now.
class Document {
 public:
  Document(const char* dir, const char* extension) : dir_(dir), extension_(extension) {}
  virtual ~Document() = default;
  virtual int Load(const char* name) = 0;
  virtual int Store(const char* name) = 0;
  // Moves the state away from the defaults, so a reset would show.
  virtual void Change() = 0;
  // What the document holds, as its store writes it (to its own file, which it came from).
  virtual std::string State() {
    Store("good");
    return Read(Path("good"));
  }
  virtual bool Writes() const { return true; }
  // A store as the program's pages make it (SAVE, SAVE ALL).
  virtual int Save(const char* name) { return Store(name); }
  // A store under the name the player gave (SAVE AS).
  int SaveAs(const char* name) {
    const DamagedDocument::NamedStore named;
    return Save(name);
  }
  std::string Path(const std::string& name) const { return platform::DataPath(dir_) + name + extension_; }

 private:
  const char* dir_;
  const char* extension_;
};

class Preset : public Document {
 public:
  Preset() : Document("/var/lib/ruv/working/presets/", ".preset") {}
  int Load(const char* name) override { return doc.XMLLoadPreset(name); }
  int Store(const char* name) override { return doc.XMLStorePreset(name); }
  void Change() override { doc.setParam(ParamTable[1].ctrl, ParamTable[1].instance, 0, 0.625f, 0); }
  CDataSets doc;
};

class Settings : public Document {
 public:
  Settings() : Document("/var/lib/ruv/working/arrangments/", ".settings") {}
  int Load(const char* name) override { return doc.XMLLoadSettings(name, false); }
  int Store(const char* name) override { return doc.XMLStoreSettings(name); }
  void Change() override { doc.SetValue(0, 5.0f); }
  CSettings doc;
};

class DeviceConfig : public Document {
 public:
  DeviceConfig() : Document("/var/lib/ruv/working/", ".xml") {}
  int Load(const char* name) override { return doc.XMLLoadDeviceConfig(name); }
  int Store(const char* name) override { return doc.XMLStoreDeviceConfig(name); }
  void Change() override { *doc.Port(0) = MidiPortConfig{1, 1, 3, "Keys", 2}; }
  CDeviceConfig doc;
};

class ControllerMap : public Document {
 public:
  ControllerMap() : Document("/var/lib/ruv/working/", ".cc") {}
  int Load(const char* name) override { return doc.XMLLoadMidiCCMap(name); }
  int Store(const char* name) override { return doc.XMLStoreMidiCCMap(name); }
  void Change() override { doc.SetCC(5, 77); }
  CMidiCCSets doc;
};

class Kit : public Document {
 public:
  Kit() : Document("/var/lib/ruv/working/sampler/", ".smpl") {}
  int Load(const char* name) override { return doc.XMLLoadSampler(name); }
  int Store(const char* name) override { return doc.XMLStoreSampler(name); }
  void Change() override {
    doc.SetPadParam(0, 0xA04, 33.0f);
    doc.SetPadSample(3, CDataSetSampler::kCtrlSample, 7, "snare/tight");
  }
  CDataSetSampler doc;
};

class Arrangement : public Document {
 public:
  Arrangement() : Document("/var/lib/ruv/working/arrangments/", ".arr") {}
  int Load(const char* name) override { return doc.XMLLoadArranger(name); }
  int Store(const char* name) override {
    return doc.XMLStoreArranger(name, doc.KitName().c_str(), doc.SettingsName().c_str());
  }
  int Save(const char* name) override { return doc.Store(name); }
  void Change() override {
    doc.SetKitName("kit");
    doc.SetKitLevel(12.0f);
    doc.OnPreset(1, "lead", 0);
    doc.OnProgram("lead", 4);
  }
  CArranger doc;
};

class ClipSet : public Document {
 public:
  ClipSet() : Document("/var/lib/ruv/working/clips/", ".launch"), core(tracks, midi) {}
  int Load(const char* name) override { return core.XMLLoadClipLauncher(name); }
  int Store(const char* name) override { return core.XMLStoreClipLauncher(name); }
  void Change() override {
    core.Master().SetBarLength(8);
    core.Master().bpm = 97;
  }
  SilentTrackServices tracks;
  FakeRawMidiBackend midi;
  CClipCore core;
};

// Read only: the program never writes one, so its good file is written here.
class EffectPreset : public Document {
 public:
  EffectPreset() : Document("/var/lib/ruv/working/effects/", ".reverbfx") {}
  int Load(const char* name) override { return doc.Load(Path(name)) == XmlReaderBase::kOk ? doc.Count() : 0; }
  int Store(const char*) override { return 0; }
  void Change() override {
    Write(Path("good"),
          "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--Reverb-->\n<FXPreset Name=\"Hall\">\n"
          "\t<Parameter Nr=\"9\" Name=\"Size\" Value=\"0.5\"/>\n\t<Parameter Nr=\"10\" Name=\"Damp\" Value=\"0.25\"/>\n"
          "</FXPreset>");
  }
  std::string State() override {
    std::string s;
    for (int i = 0; i < doc.Count(); ++i)
      s += std::to_string(doc.At(i).nr) + " " + doc.At(i).name + " " + std::to_string(doc.At(i).value) + ";";
    return s;
  }
  bool Writes() const override { return false; }
  CFXPreset doc;
};

// A disk that fills up on demand: files may grow no further than a cap (writes then fail
// part-way, as on a full disk) until freed; the signal a write past the cap raises is ignored
// meanwhile.
class DiskRoom {
 public:
  DiskRoom() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before_);
    getrlimit(RLIMIT_FSIZE, &room_);
  }
  ~DiskRoom() {
    Free();
    sigaction(SIGXFSZ, &before_, nullptr);
  }
  bool Cap(rlim_t bytes) {
    rlimit capped = room_;
    capped.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &capped) == 0;
  }
  bool Free() { return setrlimit(RLIMIT_FSIZE, &room_) == 0; }

 private:
  struct sigaction before_ {};
  rlimit room_ {};
};

struct DocumentType {
  const char* what;
  std::function<std::unique_ptr<Document>()> make;
};

const DocumentType kTypes[] = {
    {"preset", [] { return std::make_unique<Preset>(); }},
    {"settings", [] { return std::make_unique<Settings>(); }},
    {"device configuration", [] { return std::make_unique<DeviceConfig>(); }},
    {"controller map", [] { return std::make_unique<ControllerMap>(); }},
    {"kit", [] { return std::make_unique<Kit>(); }},
    {"arrangement", [] { return std::make_unique<Arrangement>(); }},
    {"clip set", [] { return std::make_unique<ClipSet>(); }},
    {"effect preset", [] { return std::make_unique<EffectPreset>(); }},
};

struct Damage {
  std::string what;
  std::string text;
};

// The ways a good document is damaged: cut, emptied, left with its declaration, one byte
// changed where it breaks the markup.
std::vector<Damage> Damages(const std::string& good) {
  std::vector<Damage> damages = {
      {"cut at a third", good.substr(0, good.size() / 3)},
      {"cut before the root's end", good.substr(0, good.rfind("</"))},
      {"emptied", ""},
      {"only the declaration", good.substr(0, good.find("?>") + 2) + "\n"},
  };
  auto changed = [&](const char* what, std::size_t at, char to) {
    if (at == std::string::npos || at >= good.size()) return;
    std::string text = good;
    text[at] = to;
    damages.push_back({what, text});
  };
  changed("the root's end tag changed", good.rfind("</") + 2, '_');
  std::size_t value = good.find("=\"", good.find("?>") + 2);
  while (value != std::string::npos && good[value + 2] == '"') value = good.find("=\"", value + 2);
  changed("a '<' in a value", value == std::string::npos ? value : value + 2, '<');
  std::size_t gap = good.find("\" ");
  while (gap != std::string::npos && std::isalpha(static_cast<unsigned char>(good[gap + 2])) == 0)
    gap = good.find("\" ", gap + 1);
  changed("the space between two attributes changed", gap == std::string::npos ? gap : gap + 1, 'x');
  changed("a comment's end changed", good.find("-->"), 'x');
  return damages;
}

class DamagedDocuments : public ::testing::Test {
 protected:
  DamagedDocuments() {
    for (const char* dir : {"/var/lib/ruv/working/presets/", "/var/lib/ruv/working/arrangments/",
                            "/var/lib/ruv/working/sampler/", "/var/lib/ruv/working/clips/",
                            "/var/lib/ruv/working/effects/"})
      root_.MakeDir(dir);
  }
  // A document of the type in a state of its own, stored and loaded back.
  std::unique_ptr<Document> Loaded(const DocumentType& type) {
    std::unique_ptr<Document> doc = type.make();
    doc->Change();
    if (doc->Writes()) {
      EXPECT_EQ(doc->Store("good"), 1);
    }
    doc = type.make();
    EXPECT_GT(doc->Load("good"), 0);
    return doc;
  }

  testing_support::TempDataRoot root_;
  testing_support::LogCapture log_;
};

// Each damage of each type is refused whole: the state a store writes stays the one loaded
// before, the damaged file stays as it is, and a copy of it is kept under a name of its own
// (the same bytes found again keep the copy they have).
TEST_F(DamagedDocuments, ADamagedDocumentIsRefusedAndKeptAside) {
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string good = Read(doc->Path("good"));
    const std::string state = doc->State();
    const std::vector<Damage> damages = Damages(good);
    ASSERT_GE(damages.size(), 7u);
    std::vector<std::string> copies;
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.what);
      Write(doc->Path("bad"), d.text);
      EXPECT_EQ(doc->Load("bad"), 0);
      EXPECT_EQ(doc->State(), state);
      EXPECT_EQ(Read(doc->Path("bad")), d.text);
      copies.push_back(doc->Path("bad") + ".damaged" + (copies.empty() ? "" : "-" + std::to_string(copies.size() + 1)));
      for (std::size_t k = 0; k < copies.size(); ++k) EXPECT_EQ(Read(copies[k]), damages[k].text) << copies[k];
    }
    Write(doc->Path("bad"), damages[0].text);
    EXPECT_EQ(doc->Load("bad"), 0);
    EXPECT_FALSE(document_files::Exists(doc->Path("bad") + ".damaged-" + std::to_string(copies.size() + 1)));
    EXPECT_NE(log_.Text().find("damaged (2), not loaded; the file is kept as <" + copies[0] + ">"), std::string::npos);
  }
}

// The forms of a document that is whole and well-formed but gives its reader nothing: its
// root alone, and every name below the root (elements and attributes alike) changed by one
// byte, as a card that flips a bit in each would leave it.
std::vector<Damage> Nothings(const std::string& good) {
  const std::size_t body = good.find("?>") + 2;
  const std::size_t rootAt = good.find('<', body);
  const std::size_t rootEnd = good.find_first_of(" >/", rootAt + 1);
  const std::string root = good.substr(rootAt + 1, rootEnd - rootAt - 1);
  std::string renamed = good;
  const std::size_t firstChild = good.find('>', rootAt) + 1;
  for (std::size_t i = body; i + 1 < renamed.size(); ++i) {
    const bool elementName = renamed[i] == '<' && i >= firstChild && std::isalpha(static_cast<unsigned char>(renamed[i + 1]));
    const bool endName = renamed[i] == '<' && renamed[i + 1] == '/' && i + 2 < renamed.size() &&
                         renamed.compare(i + 2, root.size() + 1, root + ">") != 0;
    if (elementName) renamed[i + 1] = renamed[i + 1] == 'Q' ? 'Z' : 'Q';
    if (endName) renamed[i + 2] = renamed[i + 2] == 'Q' ? 'Z' : 'Q';
    // An attribute's name: the word before `="` (values of the seeds hold no `="`).
    if (renamed[i] == '=' && renamed[i + 1] == '"') {
      std::size_t name = i;
      while (name > 0 && renamed[name - 1] != ' ' && renamed[name - 1] != '\t' && renamed[name - 1] != '\n') --name;
      if (name > body && renamed.compare(name, 8, "version=") != 0)
        renamed[name] = renamed[name] == 'Q' ? 'Z' : 'Q';
    }
  }
  return {
      {"its root alone", good.substr(0, body) + "\n<" + root + "></" + root + ">\n"},
      {"every name below the root changed by a byte", renamed},
  };
}

// A document that is there and gives its reader nothing is refused as a damaged one is: the
// load takes nothing, the file stays, a copy is kept aside, and SAVE ALL of the unchanged
// object (one holding a document of its own, or the defaults) does not replace the file.
TEST_F(DamagedDocuments, ADocumentGivingNothingIsRefusedKeptAsideAndNotReplaced) {
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    const std::string good = Read(Loaded(type)->Path("good"));
    for (const Damage& d : Nothings(good)) {
      SCOPED_TRACE(d.what);
      for (const bool fromLoaded : {true, false}) {
        std::unique_ptr<Document> doc = fromLoaded ? Loaded(type) : type.make();
        const std::string state = doc->State();
        const std::string path = doc->Path("nothing");
        std::filesystem::remove(path + ".damaged");
        Write(path, d.text);
        EXPECT_EQ(doc->Load("nothing"), 0) << d.text;
        EXPECT_EQ(doc->State(), state);
        EXPECT_TRUE(Read(path + ".damaged") == d.text) << "no copy kept";
        if (!doc->Writes()) continue;
        EXPECT_EQ(doc->Save("nothing"), 0) << "stored nothing, said it stored";
        EXPECT_TRUE(Read(path) == d.text) << "replaced by the unchanged object";
      }
    }
  }
}

// The forms of a whole, well-formed document this program does not write: another kind's
// document, its root renamed by a byte, an element inside one of its own kind, and a number
// value that is no number (at the last one, so that a reader walking the document would
// have taken all else before it came to it).
std::vector<Damage> NotWritten(const std::string& good, const std::string& otherKind) {
  std::vector<Damage> damages = {{"another kind's document", otherKind}};
  const std::size_t body = good.find("?>") + 2;
  std::size_t root = good.find('<', body);
  while (good.compare(root, 4, "<!--") == 0) root = good.find('<', good.find("-->", root));
  std::string renamed = good;
  renamed[root + 1] = renamed[root + 1] == 'Q' ? 'Z' : 'Q';
  damages.push_back({"the root renamed by a byte", renamed});
  // The last element, once more inside itself.
  std::size_t at = root;
  for (std::size_t i = good.size() - 1; i > root && at == root; --i)
    if (good[i] == '<' && std::isalpha(static_cast<unsigned char>(good[i + 1])) != 0) at = i;
  const std::size_t nameEnd = good.find_first_of(" />\t\n", at + 1);
  const std::string name = good.substr(at + 1, nameEnd - at - 1);
  const std::size_t tagEnd = good.find('>', at);
  std::string nested = good;
  if (good[tagEnd - 1] == '/')
    nested.replace(tagEnd - 1, 2, "><" + name + "/></" + name + ">");
  else
    nested.insert(tagEnd + 1, "<" + name + "/>");
  damages.push_back({"an element inside one of its own kind", nested});
  // The last value that starts as a number gets a letter after it.
  for (std::size_t v = good.rfind("=\""); v != std::string::npos && v > root; v = good.rfind("=\"", v - 1)) {
    const char c = good[v + 2] == '-' ? good[v + 3] : good[v + 2];
    if (c >= '0' && c <= '9') {
      std::string text = good;
      text.insert(good.find('"', v + 2), "x");
      damages.push_back({"the last number value not a number", text});
      break;
    }
  }
  return damages;
}

// A whole document this program does not write is refused as a damaged one is, whichever
// kind reads it: the object holds what it held (nothing of the document taken, also what
// stood before the fault), a copy is kept, and a store of the unchanged object leaves it.
TEST_F(DamagedDocuments, AWholeDocumentThisProgramDoesNotWriteIsRefusedAndNotReplaced) {
  for (std::size_t k = 0; k < std::size(kTypes); ++k) {
    const DocumentType& type = kTypes[k];
    SCOPED_TRACE(type.what);
    const DocumentType& other = kTypes[(k + 1) % std::size(kTypes)];
    const std::string otherKind = Read(Loaded(other)->Path("good"));
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string good = Read(doc->Path("good"));
    const std::string state = doc->State();
    const std::vector<Damage> damages = NotWritten(good, otherKind);
    ASSERT_EQ(damages.size(), 4u);
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.what);
      const std::string path = doc->Path("foreign");
      std::filesystem::remove(path + ".damaged");
      Write(path, d.text);
      EXPECT_EQ(doc->Load("foreign"), 0) << d.text;
      EXPECT_EQ(doc->State(), state);
      EXPECT_TRUE(Read(path + ".damaged") == d.text) << "no copy kept";
      if (!doc->Writes()) continue;
      EXPECT_EQ(doc->Save("foreign"), 0) << "stored nothing, said it stored";
      EXPECT_TRUE(Read(path) == d.text) << "replaced by the unchanged object";
    }
  }
}

// An element is read only inside one that holds it. Per kind: a small document (A in place),
// and B, an element the kind reads, put in its place ({R}), inside an element the reader does
// not know ({U}), directly inside a known element that does not hold it ({W}; none where the
// kind has no such element) and one level too deep, inside A, its own kind ({D}).
struct Placement {
  const char* kind;
  const char* document;  // with the four places
  const char* b;
};
const Placement kPlacements[] = {
    {"preset",
     "<Program SynthType=\"PX415\" Version=\"4\"><SynthVoice><ENV Nr=\"1\">"
     "<Parameter Name=\"ENV1 Attack\" index=\"2\" Value=\"0.350\">{D}</Parameter>{R}<Wrap>{U}</Wrap></ENV>{W}"
     "</SynthVoice></Program>",
     "<Parameter Name=\"ENV1 Decay\" index=\"3\" Value=\"0.5\"/>"},
    {"settings",
     "<Settings SynthType=\"PX415\" Version=\"1\">{W}<MIDI><TAG Ctrl=\"200\" Part=\"0\" Value=\"16\">{D}</TAG>{R}"
     "<Wrap>{U}</Wrap></MIDI></Settings>",
     "<TAG Ctrl=\"201\" Part=\"0\" Value=\"5\"/>"},
    {"device configuration",
     "<DEVICE_CONFIG SynthType=\"PX415\" Version=\"1\">{W}<MIDI_DEVICES>"
     "<PORT Nr=\"1\" Enabled=\"0\" Filter=\"0\" Type=\"0\" Device=\"-\">{D}</PORT>{R}<Wrap>{U}</Wrap></MIDI_DEVICES>"
     "</DEVICE_CONFIG>",
     "<PORT Nr=\"2\" Enabled=\"1\" Filter=\"3\" Type=\"1\" Device=\"Keys\"/>"},
    {"controller map",
     "<CCMAP SynthType=\"QR62\" Version=\"1\"><MAP CC=\"0\" PARAM_ID=\"0\" LEARNED=\"FALSE\">{D}</MAP>{R}<Wrap>{U}</Wrap>"
     "</CCMAP>",
     "<MAP CC=\"77\" PARAM_ID=\"5\" LEARNED=\"TRUE\"/>"},
    {"kit",
     "<Sampler SynthType=\"PX415\" Version=\"1\">{W}<KIT><INSTRUMENT Nr=\"0\" Level=\"70\">{D}</INSTRUMENT>{R}"
     "<Wrap>{U}</Wrap></KIT></Sampler>",
     "<INSTRUMENT Nr=\"3\" Level=\"33\" Pan=\"-20\"/>"},
    {"arrangement",
     "<ARRANGMENT SynthType=\"PX415\" Version=\"1\"><PRESET Active=\"TRUE\" Name=\"a\" Part=\"0\">{D}</PRESET>{R}"
     "<Wrap>{U}</Wrap><PGM-MAP>{W}</PGM-MAP></ARRANGMENT>",
     "<PRESET Active=\"TRUE\" Name=\"lead\" Part=\"1\"/>"},
    {"clip set",
     "<LAUNCHER Version=\"1\"><MASTER bpm=\"100\" qn2c=\"4\">{W}<INSTRUMENT Track=\"1\">"
     "<CLIP Nr=\"0\" Name=\"---\">{D}</CLIP>{R}<Wrap>{U}</Wrap></INSTRUMENT></MASTER></LAUNCHER>",
     "<CLIP Nr=\"1\" SubType=\"Arpeggiator\" Name=\"arp\"><ARP StepCount=\"4\" GateWidth=\"70\"/></CLIP>"},
    {"effect preset",
     "<FXPreset Name=\"Hall\"><Parameter Nr=\"9\" Name=\"Size\" Value=\"0.5\">{D}</Parameter>{R}<Wrap>{U}</Wrap>"
     "</FXPreset>",
     "<Parameter Nr=\"10\" Name=\"Damp\" Value=\"0.25\"/>"},
};

// B anywhere but in place, inside an unknown element, a known one that does not hold it or one
// of its own kind, makes a document this program does not write: refused, nothing taken, a
// copy kept (B in place shows it would change what the object holds).
TEST_F(DamagedDocuments, AnElementIsReadOnlyWhereItsKindStands) {
  ASSERT_EQ(std::size(kPlacements), std::size(kTypes));
  for (std::size_t k = 0; k < std::size(kTypes); ++k) {
    const DocumentType& type = kTypes[k];
    const Placement& place = kPlacements[k];
    SCOPED_TRACE(type.what);
    ASSERT_STREQ(place.kind, type.what);
    const auto with = [&](const char* where) {
      std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n") + place.document;
      // The unknown element stands only where B goes into it.
      const std::size_t wrap = text.find("<Wrap>{U}</Wrap>");
      if (wrap != std::string::npos && !(where && std::strcmp(where, "{U}") == 0)) text.erase(wrap, 16);
      for (const char* mark : {"{R}", "{U}", "{W}", "{D}"}) {
        const std::size_t at = text.find(mark);
        if (at != std::string::npos) text.replace(at, 3, where && std::strcmp(mark, where) == 0 ? place.b : "");
      }
      return text;
    };
    // A fresh object's load of `text`: what it gave, and what the object then holds.
    const auto load = [&](const std::string& text) {
      std::unique_ptr<Document> doc = type.make();
      const std::string path = doc->Path("placed");
      std::filesystem::remove(path + ".damaged");
      Write(path, text);
      const int loaded = doc->Load("placed");
      return std::make_pair(loaded, doc->State());
    };
    const auto without = load(with(nullptr));
    EXPECT_GT(without.first, 0);
    EXPECT_NE(load(with("{R}")).second, without.second) << "B in place changes nothing";
    const std::string state = type.make()->State();
    for (const char* where : {"{U}", "{W}", "{D}"}) {
      if (std::string(place.document).find(where) == std::string::npos) continue;
      SCOPED_TRACE(where);
      const std::string misplaced = with(where);
      EXPECT_EQ(load(misplaced), std::make_pair(0, state));
      EXPECT_TRUE(Read(type.make()->Path("placed") + ".damaged") == misplaced) << "no copy kept";
    }
  }
}

// A number value is read when it is wholly a number, as this program and a hand edit write
// one, and refuses the document otherwise: never read as 0 or as its first digits.
TEST_F(DamagedDocuments, ANumberValueIsTakenOnlyWhenItIsWhollyANumber) {
  struct Form {
    const char* value;
    bool taken;
    float read;
  };
  const Form forms[] = {
      {"100.000", true, 100.0f}, {"+5", true, 5.0f},     {" 5 ", true, 5.0f},   {"-0", true, 0.0f},
      {"2.5e1", true, 25.0f},    {".5", true, 0.5f},     {"5x", false, 0},      {"0x10", false, 0},
      {"", false, 0},            {"nan", false, 0},      {"inf", false, 0},     {"1e", false, 0},
      {".", false, 0},           {"- 5", false, 0},      {"5 5", false, 0},     {"&#x35;", true, 5.0f},
  };
  Settings doc;
  doc.Change();
  const std::string state = doc.State();
  for (const Form& f : forms) {
    SCOPED_TRACE(std::string("\"") + f.value + "\"");
    Write(doc.Path("form"), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Settings><MIDI>"
                                        "<TAG Ctrl=\"200\" Part=\"0\" Value=\"") + f.value + "\"/></MIDI></Settings>\n");
    Settings read;
    read.Change();
    EXPECT_EQ(read.Load("form") > 0, f.taken);
    if (f.taken)
      EXPECT_EQ(read.doc.GetValue(read.doc.Find(200, 0)), f.read);
    else
      EXPECT_EQ(read.State(), state);
  }
}

// A number value is taken only when the reader's conversion takes it whole: an integer with no
// fraction or exponent that an int32 holds, a real a float holds. Anything else refuses the
// document whichever kind reads it, as a damaged one is: nothing taken, a copy kept, and a
// store of the unchanged object leaves the file. White space around a number and its sign
// are the number's.
TEST_F(DamagedDocuments, ANumberValueTheReaderCannotTakeWholeRefusesEveryKind) {
  // Per kind, an element holding an integer attribute and one holding a real one (none: the
  // kind reads no reals).
  struct Where {
    const char* kind;
    const char* intElement;
    const char* intAttribute;
    const char* realElement;
    const char* realAttribute;
  };
  const Where where[] = {
      {"preset", "<Parameter ", "index", "<Parameter ", "Value"},
      {"settings", "<TAG ", "Ctrl", "<TAG ", "Value"},
      {"device configuration", "<PORT ", "Type", nullptr, nullptr},
      {"controller map", "<MAP ", "CC", nullptr, nullptr},
      {"kit", "<INSTRUMENT ", "Trigger", "<INSTRUMENT ", "Level"},
      {"arrangement", "<PRESET ", "Part", "<SAMPLER ", "Level"},
      {"clip set", "<INSTRUMENT ", "Track", "<ARP ", "GateWidth"},
      {"effect preset", "<Parameter ", "Nr", "<Parameter ", "Value"},
  };
  struct Form {
    const char* value;
    bool integer, real;  // taken where an integer, a real is read
  };
  const Form forms[] = {
      {"1e2", false, true},         {"0x10", false, false},        {" 5", true, true},
      {"5 ", true, true},           {"+5", true, true},            {"5.0", false, true},
      {"1e400", false, false},      {"-1e400", false, false},      {"nan", false, false},
      {"inf", false, false},        {"", false, false},            {"5.", false, true},
      {"99999999999", false, true}, {"-2147483649", false, true},  {"2147483647", true, true},
      // Every reader stores a real in a float: finite as a double is not enough.
      {"1e39", false, false},       {"-3.5e38", false, false},     {"3.4e38", false, true},
  };
  ASSERT_EQ(std::size(where), std::size(kTypes));
  for (std::size_t k = 0; k < std::size(kTypes); ++k) {
    const DocumentType& type = kTypes[k];
    SCOPED_TRACE(type.what);
    ASSERT_STREQ(where[k].kind, type.what);
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string good = Read(doc->Path("good"));
    const std::string state = doc->State();
    for (const bool integer : {true, false}) {
      const char* element = integer ? where[k].intElement : where[k].realElement;
      const char* attribute = integer ? where[k].intAttribute : where[k].realAttribute;
      if (element == nullptr) continue;
      SCOPED_TRACE(attribute);
      const std::size_t at = good.find(element);
      ASSERT_NE(at, std::string::npos) << good;
      const std::size_t value = good.find(std::string(" ") + attribute + "=\"", at);
      ASSERT_LT(value, good.find('>', at)) << good;
      const std::size_t begin = value + std::strlen(attribute) + 3;
      const std::size_t end = good.find('"', begin);
      for (const Form& f : forms) {
        SCOPED_TRACE(std::string("\"") + f.value + "\"");
        std::string text = good;
        text.replace(begin, end - begin, f.value);
        const std::string path = doc->Path("number");
        std::filesystem::remove(path + ".damaged");
        Write(path, text);
        log_.Clear();
        const int loaded = doc->Load("number");
        const bool kept = std::filesystem::exists(path + ".damaged");
        if (integer ? f.integer : f.real) {
          // The kind may still find the number beyond what it holds; not the number screen.
          EXPECT_EQ(log_.Text().find("is not a number"), std::string::npos) << log_.Text();
          doc = Loaded(type);
          continue;
        }
        EXPECT_EQ(loaded, 0);
        EXPECT_EQ(doc->State(), state);
        EXPECT_TRUE(kept && Read(path + ".damaged") == text) << "no copy kept";
        if (!doc->Writes()) continue;
        EXPECT_EQ(doc->Save("number"), 0) << "stored nothing, said it stored";
        EXPECT_TRUE(Read(path) == text) << "replaced by the unchanged object";
      }
    }
  }
}

// What stands at a document's name and is no file (a link to nothing, a folder) is refused
// and left as it is: no load takes it, and no store (also not the defaults a first start
// writes for the working settings) puts a file there or where the link points.
TEST_F(DamagedDocuments, WhatStandsAtADocumentsNameAndIsNoFileIsLeftAsItIs) {
  const std::string nowhere = root_.Root() + "/nowhere";
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string state = doc->State();
    for (const bool folder : {false, true}) {
      SCOPED_TRACE(folder ? "a folder" : "a link to nothing");
      const std::string path = doc->Path("odd");
      std::filesystem::remove_all(path);
      if (folder)
        std::filesystem::create_directory(path);
      else
        std::filesystem::create_symlink(nowhere, path);
      EXPECT_EQ(doc->Load("odd"), 0);
      EXPECT_EQ(doc->State(), state);
      if (doc->Writes()) doc->Save("odd");
      EXPECT_EQ(std::filesystem::is_directory(std::filesystem::symlink_status(path)), folder);
      EXPECT_EQ(std::filesystem::is_symlink(path), !folder);
      EXPECT_FALSE(std::filesystem::exists(nowhere));
    }
  }
  // The working settings a first start loads, and writes as defaults when none are there.
  const std::string working = platform::DataPath("/var/lib/ruv/working/") + "[default].settings";
  std::filesystem::create_symlink(nowhere, working);
  CSettings settings;
  settings.SetValue(0, 5.0f);
  EXPECT_EQ(settings.XMLLoadSettings("[default]", true), 0);
  EXPECT_EQ(settings.GetValue(0), 5.0f);
  EXPECT_TRUE(std::filesystem::is_symlink(working));
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// After a refusal, SAVE AS to a name never refused writes what the object holds (changed
// since or not) and reports it; the refused file and its copy stay as they are.
TEST_F(DamagedDocuments, SaveAsToANewNameAfterARefusalWritesWhatTheObjectHolds) {
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    if (!type.make()->Writes()) continue;
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string good = Read(doc->Path("good"));
    const std::string damaged = good.substr(0, good.size() / 2);
    Write(doc->Path("refused"), damaged);
    EXPECT_EQ(doc->Load("refused"), 0);
    for (const bool changed : {false, true}) {
      SCOPED_TRACE(changed ? "changed since" : "unchanged");
      if (changed) doc->Change();
      const char* name = changed ? "new2" : "new1";
      EXPECT_EQ(doc->SaveAs(name), 1);
      const std::string saved = Read(doc->Path(name));
      EXPECT_GT(type.make()->Load(name), 0);
      // What the object writes under a name never refused (some kinds write their own name
      // into the file).
      ASSERT_EQ(doc->Save("clean"), 1);
      std::string clean = Read(doc->Path("clean"));
      const std::string quoted = std::string("\"") + name + "\"";
      for (std::size_t at; (at = clean.find("\"clean\"")) != std::string::npos;) clean.replace(at, 7, quoted);
      EXPECT_EQ(saved, clean);
    }
    EXPECT_TRUE(Read(doc->Path("refused")) == damaged);
    EXPECT_TRUE(Read(doc->Path("refused") + ".damaged") == damaged);
  }
}

// A file a load refused holds the player's document, the object does not: a store (SAVE, SAVE
// ALL after a program change or a start that refused it) leaves the file while what the object
// holds is what it held at the refusal, and says it stored nothing; it replaces the file once
// the player changed that. Every kind a store writes, whether or not the copy aside was made.
TEST_F(DamagedDocuments, AStoreLeavesARefusedFileUntilThePlayerChangedWhatTheObjectHolds) {
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    if (!type.make()->Writes()) continue;
    const std::string good = Read(Loaded(type)->Path("good"));
    const std::string damaged = good.substr(0, good.size() / 2);
    // Refused by an object holding a document of its own, and by one holding the defaults.
    for (const bool fromLoaded : {true, false}) {
      const char* name = fromLoaded ? "mine" : "twice";
      std::unique_ptr<Document> doc = fromLoaded ? Loaded(type) : type.make();
      Write(doc->Path(name), damaged);
      EXPECT_EQ(doc->Load(name), 0);
      log_.Clear();
      EXPECT_EQ(doc->Save(name), 0) << name << ": stored nothing, said it stored";
      EXPECT_EQ(doc->Save(name), 0) << name << ": stored nothing, said it stored";
      EXPECT_TRUE(Read(doc->Path(name)) == damaged) << name << ": replaced";
      EXPECT_NE(log_.Text().find("was not loaded and what would replace it is unchanged since: the file stays"),
                std::string::npos);
      if (fromLoaded) {
        // The mark is the refused file's: once that file is gone, a store writes anew.
        std::filesystem::remove(doc->Path(name));
        EXPECT_EQ(doc->Save(name), 1);
        EXPECT_GT(type.make()->Load(name), 0) << name << ": not written after the refused file went";
        continue;
      }
      doc->Change();
      EXPECT_EQ(doc->Save(name), 1);
      std::unique_ptr<Document> back = type.make();
      EXPECT_GT(back->Load(name), 0) << name;
    }
  }
}

// Bytes XML refuses are refused wherever they stand: in a value (a control byte, a lone or
// overlong UTF-8 sequence, a surrogate's, a bare or unknown '&'), in a name (a character XML
// does not allow in one), as white space ('\v'). Each kind refuses each whole, as damaged.
TEST_F(DamagedDocuments, BytesXmlRefusesAreRefusedInValuesNamesAndMarkup) {
  struct Put {
    const char* what;
    std::string bytes;
    bool inName;
  };
  const Put puts[] = {
      {"a control byte in a value", "\x01", false},   {"an escape byte in a value", "\x1B", false},
      {"a lone UTF-8 lead byte", "\xC3", false},      {"a Latin-1 byte", "\xE9", false},
      {"an overlong sequence", "\xC0\xAF", false},    {"a surrogate's sequence", "\xED\xA0\x80", false},
      {"U+FFFE", "\xEF\xBF\xBE", false},              {"a bare '&'", "&", false},
      {"an unknown reference", "&bogus;", false},     {"a reference to NUL", "&#0;", false},
      {"a reference past Unicode", "&#x110000;", false}, {"U+00D7 in a name", "\xC3\x97", true},
      {"a lone byte in a name", "\xC3", true},        {"a control byte in a name", "\x01", true},
  };
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string good = Read(doc->Path("good"));
    const std::string state = doc->State();
    // The first value after the declaration, and the name of the attribute that holds it.
    const std::size_t value = good.find("=\"", good.find("?>") + 2) + 2;
    const std::size_t name = good.rfind(' ', value) + 2;
    ASSERT_LT(name, value);
    for (const Put& p : puts) {
      SCOPED_TRACE(p.what);
      std::string text = good;
      text.insert(p.inName ? name : value, p.bytes);
      Write(doc->Path("byte"), text);
      std::filesystem::remove(doc->Path("byte") + ".damaged");
      EXPECT_EQ(doc->Load("byte"), 0);
      EXPECT_EQ(doc->State(), state);
      EXPECT_TRUE(Read(doc->Path("byte") + ".damaged") == text);
    }
  }
}

// The player naming a refused file (SAVE AS) replaces it with what the object holds, changed
// or not, and the copy kept aside at the refusal stays; SAVE ALL after it finds nothing refused.
TEST_F(DamagedDocuments, SaveAsOntoARefusedFileReplacesItAndTheCopyStays) {
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    if (!type.make()->Writes()) continue;
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string good = Read(doc->Path("good"));
    for (const std::string& refused : {good.substr(0, good.size() / 2), Nothings(good)[0].text}) {
      Write(doc->Path("named"), refused);
      std::filesystem::remove(doc->Path("named") + ".damaged");
      EXPECT_EQ(doc->Load("named"), 0);
      EXPECT_EQ(doc->SaveAs("named"), 1);
      EXPECT_TRUE(Read(doc->Path("named")) != refused) << "SAVE AS reported success and wrote nothing";
      EXPECT_TRUE(Read(doc->Path("named") + ".damaged") == refused);
      // What the object writes as a store under a name never refused (some kinds write their
      // own name into the file).
      ASSERT_EQ(Loaded(type)->Save("clean"), 1);
      std::string clean = Read(doc->Path("clean"));
      for (std::size_t at; (at = clean.find("\"clean\"")) != std::string::npos;) clean.replace(at, 7, "\"named\"");
      EXPECT_EQ(Read(doc->Path("named")), clean);
      EXPECT_GT(type.make()->Load("named"), 0);
    }
  }
}

// A good file renamed in where a refused one stood is the player's as well: a store of the
// object unchanged since the refusal leaves it (and says it stored nothing).
TEST_F(DamagedDocuments, AFileRenamedInPlaceOfARefusedOneIsNotOverwrittenByTheUnchangedObject) {
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    if (!type.make()->Writes()) continue;
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string good = Read(doc->Path("good"));
    Write(doc->Path("swapped"), good.substr(0, good.size() / 2));
    EXPECT_EQ(doc->Load("swapped"), 0);
    ASSERT_EQ(type.make()->Store("other"), 1);
    const std::string other = Read(doc->Path("other"));
    ASSERT_NE(other, good);
    std::filesystem::rename(doc->Path("other"), doc->Path("swapped"));
    EXPECT_EQ(doc->Save("swapped"), 0) << "stored nothing, said it stored";
    EXPECT_TRUE(Read(doc->Path("swapped")) == other) << "the renamed-in file was overwritten";
  }
}

// A store killed once its whole document is on the disk and before it is put in place (the
// power gone, the process ended) leaves the previous file whole, and the next start loads it:
// every kind a store writes.
TEST_F(DamagedDocuments, AStoreKilledBeforeItsFileIsInPlaceLeavesThePreviousOneWhole) {
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    if (!type.make()->Writes()) continue;
    std::unique_ptr<Document> loaded = Loaded(type);
    const std::string before = Read(loaded->Path("good"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      XmlWriter::SetPlaceHook([](const std::string&) { ::raise(SIGKILL); });
      // The defaults: another document than the one on the disk.
      type.make()->Save("good");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the store was not stopped before its file was in place";
    EXPECT_TRUE(Read(loaded->Path("good")) == before) << "the previous file was touched";
    std::unique_ptr<Document> next = type.make();
    EXPECT_GT(next->Load("good"), 0) << "the next start does not load the previous file";
    EXPECT_EQ(next->State(), loaded->State());
  }
}

// How many opens the watches saw since the last call.
int Opens(int watch) {
  alignas(inotify_event) char events[4096];
  int opens = 0;
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (e->mask & IN_OPEN) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  return opens;
}

// A FIFO at a document's name, or a link to one, is never opened (a device node the same): the
// load is refused at once, nothing hangs, and no store writes through the name's target.
TEST_F(DamagedDocuments, AFifoAtADocumentsNameIsNeverOpened) {
  const std::string fifo = root_.Root() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string state = doc->State();
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(linked ? "a link to a FIFO" : "a FIFO");
      const std::string path = doc->Path("node");
      std::filesystem::remove(path);
      if (linked)
        std::filesystem::create_symlink(fifo, path);
      else
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      const int here = ::inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_DONT_FOLLOW);
      EXPECT_EQ(doc->Load("node"), 0);
      EXPECT_EQ(doc->State(), state);
      EXPECT_EQ(Opens(watch), 0);
      ::inotify_rm_watch(watch, here);
      Opens(watch);
      struct stat st {};
      ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
  }
  ::close(watch);
}

// What stands at a document's name and is no file (a FIFO, a link to one, a link to nothing)
// is never opened nor written through, by a load or a store. A SAVE leaves it standing; a
// SAVE AS either fails, leaving it, or puts the whole document there with what stood kept
// aside as it was (a link as a link).
TEST_F(DamagedDocuments, AStoreAtANameThatIsNoFileNeverWritesThroughIt) {
  const std::string fifo = root_.Root() + "/fifo";
  const std::string nowhere = root_.Root() + "/nowhere";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
  enum Kind { kFifo, kLinkToFifo, kLinkToNothing };
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    if (!type.make()->Writes()) continue;
    for (const Kind kind : {kFifo, kLinkToFifo, kLinkToNothing}) {
      SCOPED_TRACE(kind == kFifo ? "a FIFO" : kind == kLinkToFifo ? "a link to a FIFO" : "a link to nothing");
      std::unique_ptr<Document> doc = Loaded(type);
      const std::string state = doc->State();
      const std::string path = doc->Path("node");
      if (kind == kFifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      else
        std::filesystem::create_symlink(kind == kLinkToFifo ? fifo : nowhere, path);
      struct stat before {};
      ASSERT_EQ(::lstat(path.c_str(), &before), 0);
      EXPECT_EQ(doc->Load("node"), 0);
      EXPECT_EQ(doc->State(), state);
      doc->Save("node");
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "a SAVE replaced what stood at the name";
      if (doc->SaveAs("node") == 1) {
        // The whole document stands there, one its reader takes.
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_NE(doc->Load("node"), 0);
        bool kept = false;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
          struct stat aside {};
          const std::string name = entry.path().string();
          if (name.rfind(path + ".damaged", 0) != 0 || ::lstat(name.c_str(), &aside) != 0) continue;
          const bool same = S_ISLNK(before.st_mode) ? S_ISLNK(aside.st_mode) && std::filesystem::read_symlink(name) ==
                                                                                      (kind == kLinkToFifo ? fifo : nowhere)
                                                    : aside.st_ino == before.st_ino;
          kept = kept || same;
        }
        EXPECT_TRUE(kept) << "what stood at the name was not kept aside";
      } else {
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
      }
      EXPECT_EQ(Opens(watch), 0);
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(nowhere)));
      for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        if (entry.path().string().rfind(path, 0) == 0) std::filesystem::remove(entry.path());
    }
  }
  ::close(watch);
}

// Nor is one at the name a copy aside would take: the damaged file is still refused and kept
// under the next name, and what stood at the copy's name is left as it was, unopened.
TEST_F(DamagedDocuments, AFifoAtTheCopysNameIsNeverOpened) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string state = doc->State();
    const std::string good = Read(doc->Path("good"));
    const std::string damaged = good.substr(0, good.size() / 3);
    Write(doc->Path("node"), damaged);
    const std::string copy = doc->Path("node") + ".damaged";
    ASSERT_EQ(::mkfifo(copy.c_str(), 0644), 0);
    const int here = ::inotify_add_watch(watch, copy.c_str(), IN_OPEN | IN_DONT_FOLLOW);
    ASSERT_GE(here, 0);
    EXPECT_EQ(doc->Load("node"), 0);
    EXPECT_EQ(doc->State(), state);
    EXPECT_EQ(Opens(watch), 0);
    ::inotify_rm_watch(watch, here);
    Opens(watch);
    struct stat st {};
    ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Read(copy + "-2"), damaged);
    EXPECT_EQ(Read(doc->Path("node")), damaged);
  }
  ::close(watch);
}

// The names a folder holds: a failed store leaves none beside the file it would replace.
static std::set<std::string> NamesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A store (SAVE, SAVE AS) of a document that the disk cannot take whole says it failed
// and leaves the file it would replace whole, with no temporary file beside it, in every kind.
TEST_F(DamagedDocuments, AStoreTheDiskCannotTakeFailsAndLeavesTheFileWhole) {
  DiskRoom disk;
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    if (!type.make()->Writes()) continue;
    for (const bool named : {false, true}) {
      SCOPED_TRACE(named ? "SAVE AS" : "SAVE");
      std::unique_ptr<Document> doc = Loaded(type);
      const std::string good = Read(doc->Path("good"));
      const std::filesystem::path folder = std::filesystem::path(doc->Path("good")).parent_path();
      const std::set<std::string> was = NamesIn(folder);
      log_.Clear();
      ASSERT_TRUE(disk.Cap(16));
      const int stored = named ? doc->SaveAs("good") : doc->Save("good");
      ASSERT_TRUE(disk.Free());
      EXPECT_EQ(stored, 0) << "failure reported as success";
      EXPECT_TRUE(Read(doc->Path("good")) == good) << "the file it would replace was changed";
      EXPECT_EQ(NamesIn(folder), was) << "left a file beside it";
      // With room again the store goes through and is taken back.
      EXPECT_EQ(named ? doc->SaveAs("good") : doc->Save("good"), 1);
      EXPECT_GT(type.make()->Load("good"), 0);
    }
  }
}

// A folder the store cannot write (a card gone read-only) fails every kind's store, SAVE and
// SAVE AS alike: it says so in the log and leaves the file there and the folder as they were.
TEST_F(DamagedDocuments, AStoreIntoAFolderThatTakesNoFileFailsAndSaysSo) {
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    if (!type.make()->Writes()) continue;
    for (const bool named : {false, true}) {
      SCOPED_TRACE(named ? "SAVE AS" : "SAVE");
      std::unique_ptr<Document> doc = Loaded(type);
      doc->Change();
      const std::string good = Read(doc->Path("good"));
      const std::filesystem::path folder = std::filesystem::path(doc->Path("good")).parent_path();
      const std::set<std::string> was = NamesIn(folder);
      log_.Clear();
      int stored = 0;
      {
        testing_support::UnwritableFolder readOnly(folder.string());
        if (!readOnly.Held()) GTEST_SKIP() << "this file system cannot hold a folder unwritable";
        stored = named ? doc->SaveAs("good") : doc->Save("good");
      }
      EXPECT_EQ(stored, 0) << "failure reported as success";
      EXPECT_TRUE(Read(doc->Path("good")) == good) << "the file it would replace was changed";
      EXPECT_EQ(NamesIn(folder), was) << "left a file beside it";
      EXPECT_NE(log_.Text().find("ERROR"), std::string::npos) << "not said: " << log_.Text();
    }
  }
}

// While the disk has no room for the copy, the damaged file is never replaced: a store under
// its name fails and says so, one under another name (SAVE AS) goes through. Once the copy
// could be made, the file may be replaced.
TEST_F(DamagedDocuments, ADamagedFileThatCannotBeKeptAsideIsNotReplaced) {
  DiskRoom disk;
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string state = doc->State();
    const std::string good = Read(doc->Path("good"));
    const std::string damaged = good.substr(0, good.size() / 2);
    Write(doc->Path("full"), damaged);
    log_.Clear();
    // A file may grow no further than a few bytes: as a full disk, writes fail part-way.
    ASSERT_TRUE(disk.Cap(16));
    EXPECT_EQ(doc->Load("full"), 0);
    ASSERT_TRUE(disk.Free());
    EXPECT_NE(log_.Text().find("could not be kept aside"), std::string::npos) << log_.Text();
    // Neither a copy nor its temporary file is left.
    const std::string stem = std::filesystem::path(doc->Path("full")).filename().string() + ".damaged";
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(doc->Path("full")).parent_path()))
      EXPECT_NE(entry.path().filename().string().rfind(stem, 0), 0u) << entry.path();
    EXPECT_EQ(doc->State(), state);
    if (!doc->Writes()) continue;
    EXPECT_EQ(doc->Store("full"), 0);
    EXPECT_EQ(Read(doc->Path("full")), damaged);
    EXPECT_NE(log_.Text().find("not replaced; store under another name (SAVE AS)"), std::string::npos);
    EXPECT_EQ(doc->Store("elsewhere"), 1);
    // With room again, the next load keeps the copy, and the file is the user's to replace
    // once the player changed what the object holds (defaults here, so Change changes it).
    doc = type.make();
    EXPECT_EQ(doc->Load("full"), 0);
    EXPECT_EQ(Read(doc->Path("full") + ".damaged"), damaged);
    doc->Change();
    EXPECT_EQ(doc->Store("full"), 1);
    EXPECT_NE(Read(doc->Path("full")), damaged);
  }
}

// Links planted where the copy and its temporary file go are never followed: what they point
// to outside the tree stays as it was, and the copy is a file of its own.
TEST_F(DamagedDocuments, LinksAtTheCopysNamesAreNotFollowed) {
  const std::string outside = root_.Root() + "/outside";
  Write(outside, "outside");
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    std::unique_ptr<Document> doc = Loaded(type);
    const std::string good = Read(doc->Path("good"));
    const std::string damaged = good.substr(0, good.size() / 2);
    const std::string path = doc->Path("linked");
    Write(path, damaged);
    std::vector<std::string> links = {path + ".damaged", path + ".damaged.tmp"};
    for (int n = 0; n < 50; ++n)
      links.push_back(path + ".damaged.tmp" + std::to_string(getpid()) + "_" + std::to_string(n));
    for (const std::string& link : links) std::filesystem::create_symlink(outside, link);
    EXPECT_EQ(doc->Load("linked"), 0);
    EXPECT_EQ(Read(outside), "outside");
    for (const std::string& link : links) EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
    const std::string copy = path + ".damaged-2";
    EXPECT_FALSE(std::filesystem::is_symlink(copy));
    EXPECT_EQ(Read(copy), damaged);
    for (const std::string& link : links) std::filesystem::remove(link);
  }
}

// What XML lets stand beside the elements changes nothing a reader takes: a document of this
// program with comments, processing instructions, a doctype, CDATA, text, other white space
// and line ends, single quotes or an empty element written open and closed is taken whole.
TEST_F(DamagedDocuments, MarkupBesideTheElementsIsTaken) {
  for (const DocumentType& type : kTypes) {
    SCOPED_TRACE(type.what);
    std::unique_ptr<Document> loaded = Loaded(type);
    const std::string good = Read(loaded->Path("good"));
    const std::string state = loaded->State();
    const std::size_t body = good.find("?>") + 2;
    std::size_t root = good.find('<', body);
    while (good.compare(root, 4, "<!--") == 0) root = good.find('<', good.find("-->", root));
    const std::string rootName = good.substr(root + 1, good.find_first_of(" />\t\n", root + 1) - root - 1);
    const std::size_t inRoot = good.find('>', root) + 1;
    const std::size_t rootEnd = good.rfind("</");
    const auto at = [&](std::size_t where, const std::string& what) {
      std::string text = good;
      text.insert(where, what);
      return text;
    };
    const auto replaced = [&](const std::string& from, const std::string& to) {
      std::string text = good;
      for (std::size_t i = text.find(from); i != std::string::npos; i = text.find(from, i + to.size()))
        text.replace(i, from.size(), to);
      return text;
    };
    // The first empty element written open and closed, and what goes inside the last inner
    // element that ends with an end tag of its own (the effect preset has only empty ones).
    std::string opened = good;
    const std::size_t empty = good.find("/>", inRoot);
    if (empty != std::string::npos && empty < rootEnd) {
      const std::size_t open = good.rfind('<', empty);
      const std::string name = good.substr(open + 1, good.find_first_of(" />\t\n", open + 1) - open - 1);
      opened.replace(empty, 2, "></" + name + ">");
    }
    const std::size_t inner = opened.rfind("</", opened.rfind("</") - 1);
    ASSERT_NE(inner, std::string::npos);
    const auto inside = [&](const std::string& what) {
      std::string text = opened;
      text.insert(inner, what);
      return text;
    };
    const Damage cases[] = {
        {"a comment before the root", at(root, "<!-- a note -->\n")},
        {"a comment in the root", at(inRoot, "<!-- a note -->")},
        {"a comment in an inner element", inside("<!--x-->")},
        {"a comment after the root", good + "\n<!-- end -->\n"},
        {"a processing instruction in the root", at(inRoot, "<?editor mark=\"1\"?>")},
        {"a processing instruction in an inner element", inside("<?editor x=\"1\"?>")},
        {"a doctype", at(root, "<!DOCTYPE " + rootName + ">\n")},
        {"CDATA in the root", at(inRoot, "<![CDATA[ <kept> ]]>")},
        {"text in an inner element", inside(" text ")},
        {"CR LF line ends", replaced("\n", "\r\n")},
        {"tabs for line ends", replaced("\n", "\t")},
        {"white space after the root", good + "\n\n  \t\n"},
        {"single quotes", replaced("\"", "'")},
        {"an empty element written open and closed", opened},
    };
    for (const Damage& c : cases) {
      SCOPED_TRACE(c.what);
      std::unique_ptr<Document> doc = type.make();
      const std::string path = doc->Path("marked");
      std::filesystem::remove(path + ".damaged");
      Write(path, c.text);
      EXPECT_GT(doc->Load("marked"), 0) << c.text;
      EXPECT_EQ(doc->State(), state);
      EXPECT_FALSE(std::filesystem::exists(path + ".damaged"));
    }
  }
  EXPECT_EQ(log_.Text().find("not where this program writes"), std::string::npos) << log_.Text();
}

}  // namespace damaged_documents_test
}  // namespace
