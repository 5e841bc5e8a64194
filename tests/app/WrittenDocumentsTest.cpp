// What every writer puts in a document, with every optional part of it on, stands where its
// reader reads it: a store loads back to the same object, and no element of it is passed over.
#include <gtest/gtest.h>

#include <filesystem>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "data/CArranger.h"
#include "data/CDataSetSampler.h"
#include "data/CDataSets.h"
#include "data/CDeviceConfig.h"
#include "data/CMidiCCSets.h"
#include "data/CSettings.h"
#include "data/XmlTagName.h"
#include "midi/CClipCore.h"
#include "midi/FakeRawMidiBackend.h"
#include "midi/TrackServices.h"
#include "platform/Paths.h"
#include "tests/data/DocumentFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"

namespace {
namespace written_documents_test {

using document_files::Read;
using document_files::Write;

constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

// One kind that stores: its folder, its reader's tags, a fresh object's store and load by name,
// and a state with every optional part of its document on.
struct Kind {
  const char* what;
  const char* dir;
  const char* extension;
  std::span<const XmlTagName> tags;
  // Elements of the table no writer puts in a document (read from older or hand-made files).
  std::set<std::string> neverWritten;
  // Makes an object, fills it or leaves it fresh, loads `load` (when given) and stores under
  // `store` (when given): what the load and the store gave.
  std::function<std::pair<int, int>(bool fill, const char* load, const char* store)> run;
};

struct Element {
  std::string name;
  std::string parent;  // empty for the root
};

// The elements of a document this program wrote, each with the element around it.
std::vector<Element> Elements(const std::string& text) {
  std::vector<Element> out;
  std::vector<std::string> open;
  for (std::size_t i = text.find('<'); i != std::string::npos; i = text.find('<', i + 1)) {
    if (text.compare(i, 4, "<!--") == 0) {
      i = text.find("-->", i);
      continue;
    }
    if (text[i + 1] == '?') continue;
    if (text[i + 1] == '/') {
      if (!open.empty()) open.pop_back();
      continue;
    }
    const std::size_t nameEnd = text.find_first_of(" \t\n/>", i + 1);
    const std::string name = text.substr(i + 1, nameEnd - i - 1);
    out.push_back({name, open.empty() ? "" : open.back()});
    // The start tag's end, outside quoted values.
    std::size_t k = nameEnd;
    for (char quote = 0; k < text.size() && (quote != 0 || text[k] != '>'); ++k)
      if (text[k] == '"' || text[k] == '\'') quote = quote == text[k] ? 0 : quote == 0 ? text[k] : quote;
    if (text[k - 1] != '/') open.push_back(name);
    i = k;
  }
  return out;
}

class WrittenDocuments : public ::testing::Test {
 protected:
  WrittenDocuments() {
    for (const char* dir : {"/var/lib/ruv/working/presets/", "/var/lib/ruv/working/arrangments/",
                            "/var/lib/ruv/working/sampler/", "/var/lib/ruv/working/clips/"})
      root_.MakeDir(dir);
  }
  testing_support::TempDataRoot root_;
  testing_support::LogCapture log_;
};

// A clip set with a clip of every kind, each with its pattern.
const char kClipSet[] =
    "<LAUNCHER Version=\"1\"><MASTER bpm=\"97\" qn2c=\"8\"><INSTRUMENT Track=\"2\" Type=\"internal\">"
    "<CLIP Nr=\"0\" SubType=\"Arpeggiator\" Name=\"arp\" QN=\"2\"><ARP StepCount=\"2\" GateWidth=\"70\" Factor=\"2\" "
    "OpMode=\"1\" OrderAlgo=\"1\" KeySubstitute=\"1\" RestartMode=\"1\">"
    "<ASTEP Pos=\"0\" Key=\"3\" Mode=\"1\" Octave=\"1\" Semitone=\"2\" Velocity=\"90\" CVA=\"1\" CVB=\"2\" CVC=\"3\"/>"
    "<ASTEP Pos=\"1\" Key=\"5\" Mode=\"0\" Octave=\"0\" Semitone=\"0\" Velocity=\"60\" CVA=\"0\" CVB=\"0\" CVC=\"0\"/>"
    "</ARP></CLIP>"
    "<CLIP Nr=\"1\" SubType=\"MidiSeq\" Name=\"seq\" QN=\"4\"><SEQ Imported=\"x\" PP=\"96\" Numerator=\"4\" "
    "Denominator=\"4\" Loop_PP=\"384\" Length_QN=\"4\" Length_PP=\"384\" Transpose=\"2\">"
    "<NOTE Key=\"60\" Velocity=\"100\" Start=\"0\" End=\"96\"/><CC Control=\"7\" Value=\"64\" Tick=\"48\"/></SEQ></CLIP>"
    "<CLIP Nr=\"2\" SubType=\"TrgSeq\" Name=\"trg\" QN=\"2\"><TRG-SEQUENCE Kit=\"?\" StepCount=\"2\">"
    "<TSTEP Pos=\"0\"><TRIGGER Index=\"3\" Fire=\"1\" Note=\"5\" Accent=\"1\" Pitch=\"-3.5\" Pan=\"0.25\"/></TSTEP>"
    "<TSTEP Pos=\"1\"/></TRG-SEQUENCE></CLIP>"
    "</INSTRUMENT></MASTER></LAUNCHER>";

std::vector<Kind> Kinds() {
  const auto path = [](const char* dir, const char* ext, const std::string& name) {
    return platform::DataPath(dir) + name + ext;
  };
  return {
      {"preset", "/var/lib/ruv/working/presets/", ".preset", xml_tags::kDS, {"Metadata", "Attribute", "Tag"},
       [](bool fill, const char* load, const char* store) {
         CDataSets doc;
         if (fill) {
           // Every slot with an effect of its own, every record with data, every route.
           for (int slot = 0; slot < 8; ++slot) doc.setParam(0x800F0, slot, 0, static_cast<float>(slot + 1), 255);
           for (int osc = 0; osc < 2; ++osc) doc.setParam(0x10, osc, 0, 0.0f, 255);
           for (int r = 1; r <= 3; ++r) {
             EmbeddedData* e = doc.Embedded(r);
             e->name = "rec" + std::to_string(r);
             e->encoding = r == 3 ? "RIFF" : "PCM16";
             e->data.assign(64 * r, static_cast<uint8_t>(r));
           }
           for (uint16_t s = 0; s < 4; ++s)
             doc.Routes().push_back(ModRoute{s, static_cast<uint8_t>(1 + s), static_cast<uint8_t>(2 + s), s % 3u, 12.5f, 1.0f});
           for (int lfo = 0; lfo < 3; ++lfo) {
             doc.StepData(lfo)->count = 4;
             for (int k = 0; k < 4; ++k) doc.StepData(lfo)->steps[k] = static_cast<uint8_t>(16 * k + lfo);
           }
         }
         const int loaded = load ? doc.XMLLoadPreset(load) : 0;
         return std::make_pair(loaded, store ? doc.XMLStorePreset(store) : 0);
       }},
      {"settings", "/var/lib/ruv/working/arrangments/", ".settings", xml_tags::kSettings, {"SETTINGS", "CONFIG"},
       [](bool fill, const char* load, const char* store) {
         CSettings doc;
         if (fill)
           for (int i = 0; i < 8; ++i) doc.SetValue(i, 1.0f);
         const int loaded = load ? doc.XMLLoadSettings(load, false) : 0;
         return std::make_pair(loaded, store ? doc.XMLStoreSettings(store) : 0);
       }},
      {"device configuration", "/var/lib/ruv/working/", ".xml", xml_tags::kDevConfig, {"MIDI_PORTS"},
       [](bool fill, const char* load, const char* store) {
         CDeviceConfig doc;
         if (fill)
           for (int p = 0; p < 5; ++p) *doc.Port(p) = MidiPortConfig{p + 1, 1, p, p % 2 == 0 ? "Keys" : "Pads", p % 3};
         const int loaded = load ? doc.XMLLoadDeviceConfig(load) : 0;
         return std::make_pair(loaded, store ? doc.XMLStoreDeviceConfig(store) : 0);
       }},
      {"controller map", "/var/lib/ruv/working/", ".cc", xml_tags::kMidiCCSets, {},
       [](bool fill, const char* load, const char* store) {
         CMidiCCSets doc;
         if (fill)
           for (int cc = 1; cc < 128; cc += 9) doc.SetCC(cc, cc + 3);
         const int loaded = load ? doc.XMLLoadMidiCCMap(load) : 0;
         return std::make_pair(loaded, store ? doc.XMLStoreMidiCCMap(store) : 0);
       }},
      {"kit", "/var/lib/ruv/working/sampler/", ".smpl", xml_tags::kSampler, {"SAMPLER"},
       [](bool fill, const char* load, const char* store) {
         CDataSetSampler doc;
         if (fill)
           for (int pad = 0; pad < 16; ++pad) {
             doc.SetPadParam(pad, 0xA04, static_cast<float>(10 + pad));
             doc.SetPadSample(pad, CDataSetSampler::kCtrlSample, pad + 1, ("snare/" + std::to_string(pad)).c_str());
           }
         const int loaded = load ? doc.XMLLoadSampler(load) : 0;
         return std::make_pair(loaded, store ? doc.XMLStoreSampler(store) : 0);
       }},
      {"arrangement", "/var/lib/ruv/working/arrangments/", ".arr", xml_tags::kArranger, {},
       [](bool fill, const char* load, const char* store) {
         CArranger doc;
         if (fill) {
           doc.SetKitName("kit");
           doc.SetKitLevel(12.0f);
           for (int part = 0; part < CArranger::kParts; ++part) doc.OnPreset(part, ("p" + std::to_string(part)).c_str(), part % 2);
           for (int program = 0; program < 5; ++program) doc.OnProgram(("p" + std::to_string(program)).c_str(), program * 7);
         }
         const int loaded = load ? doc.XMLLoadArranger(load) : 0;
         return std::make_pair(loaded, store ? doc.Store(store) : 0);
       }},
      {"clip set", "/var/lib/ruv/working/clips/", ".launch", xml_tags::kClipLauncher, {},
       [path](bool fill, const char* load, const char* store) {
         SilentTrackServices tracks;
         FakeRawMidiBackend midi;
         CClipCore core(tracks, midi);
         if (fill) {
           Write(path("/var/lib/ruv/working/clips/", ".launch", "full"), std::string(kDecl) + kClipSet);
           if (core.XMLLoadClipLauncher("full") == 0) return std::make_pair(0, 0);
         }
         const int loaded = load ? core.XMLLoadClipLauncher(load) : 0;
         return std::make_pair(loaded, store ? core.XMLStoreClipLauncher(store) : 0);
       }},
  };
}

// Every element of a full document of each kind is one its reader knows and reads where the
// writer puts it, every element the reader knows is written by some state, and the document
// loads back to itself with nothing passed over.
TEST_F(WrittenDocuments, EveryElementAWriterPutsIsReadWhereItStands) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.what);
    const std::string file = platform::DataPath(kind.dir) + "stored" + kind.extension;
    ASSERT_EQ(kind.run(true, nullptr, "stored").second, 1);
    const std::string stored = Read(file);
    const std::size_t unknown = kind.tags.size() - 1;
    std::set<std::string> seen;
    for (const Element& e : Elements(stored)) {
      seen.insert(e.name);
      if (e.parent.empty()) continue;  // the root: its own check
      const std::size_t tag = xml_tags::Lookup(kind.tags, e.name.c_str());
      ASSERT_NE(tag, unknown) << "<" << e.name << "> is written, and its reader does not know it";
      std::size_t parent = xml_tags::Lookup(kind.tags, e.parent.c_str());
      if (parent == unknown || Elements(stored).front().name == e.parent) parent = 1;
      EXPECT_NE((kind.tags[tag].within >> parent) & 1u, 0u) << "<" << e.name << "> written inside <" << e.parent << ">";
    }
    for (std::size_t k = 1; k < unknown; ++k)
      if (!kind.neverWritten.contains(kind.tags[k].name)) {
        EXPECT_TRUE(seen.contains(kind.tags[k].name)) << "no full state writes <" << kind.tags[k].name << ">";
      }
    // A fresh object loads it and stores the same document again.
    log_.Clear();
    const auto again = kind.run(false, "stored", "stored");
    EXPECT_GT(again.first, 0);
    EXPECT_EQ(again.second, 1);
    EXPECT_EQ(log_.Text().find("passed over"), std::string::npos) << log_.Text();
    EXPECT_TRUE(Read(file) == stored) << "a store of the load differs";
  }
}


// An element name a changed byte made, in any element of a full document of each kind: the
// document is refused as a damaged one is (nothing taken, a copy kept), and the store that
// follows leaves the file as it is; passed over, a whole group (a voice, a track's clips, a
// part's preset) would go, the load would say it loaded, and the store would write it away.
TEST_F(WrittenDocuments, ANameAByteChangedRefusesTheDocument) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.what);
    ASSERT_EQ(kind.run(true, nullptr, "stored").second, 1);
    const std::string stored = Read(platform::DataPath(kind.dir) + "stored" + kind.extension);
    std::set<std::string> names;
    for (const Element& e : Elements(stored))
      if (!e.parent.empty()) names.insert(e.name);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      // Every element of the name renamed, start and end tags alike.
      std::string text = stored;
      for (const std::string& mark : {"<" + name + " ", "<" + name + ">", "<" + name + "/", "</" + name + ">"})
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
          const std::size_t first = at + (mark[1] == '/' ? 2 : 1);
          text[first] = text[first] == 'Q' ? 'Z' : 'Q';
        }
      const std::string path = platform::DataPath(kind.dir) + "renamed" + kind.extension;
      std::filesystem::remove(path + ".damaged");
      Write(path, text);
      const auto r = kind.run(false, "renamed", "renamed");
      EXPECT_EQ(r.first, 0) << "taken";
      EXPECT_EQ(r.second, 0) << "stored over it";
      EXPECT_TRUE(Read(path) == text) << "replaced";
      EXPECT_TRUE(Read(path + ".damaged") == text) << "no copy kept";
    }
  }
}

}  // namespace written_documents_test
}  // namespace
