// Every document the factory data holds is one the readers take, and what a store of it
// writes is taken again: the readers' refusals (numbers, nesting, kinds) never catch a file
// this program ships or writes, nor pass over an element of one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "data/CArranger.h"
#include "data/CDataSetSampler.h"
#include "data/CDataSets.h"
#include "data/CDeviceConfig.h"
#include "data/CMidiCCSets.h"
#include "data/CSettings.h"
#include "data/CXMLParserFXParam.h"
#include "midi/CClipCore.h"
#include "midi/FakeRawMidiBackend.h"
#include "midi/TrackServices.h"
#include "platform/Paths.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"
#include "tests/data/DocumentFiles.h"
#include "tools/factory/FactoryBank.h"

namespace {
namespace shipped_documents_test {

class FxCount : public CXMLParserFXParam {
 public:
  int Load(const std::string& path) { return ParseFile(path.c_str()) == kOk ? count : 0; }
  int count = 0;

 private:
  void OnFXPreset() override {}
  void OnParameter(int /*nr*/, const char* /*name*/, float /*value*/) override { ++count; }
};

struct ClipSet {
  ClipSet() : core(tracks, midi) {}
  SilentTrackServices tracks;
  FakeRawMidiBackend midi;
  CClipCore core;
};

// A load and a store under another name, by the name a document has in its folder; both
// give what the object counts as loaded (0: not taken).
struct Kind {
  std::function<int(const std::string& name)> load;
  std::function<int(const std::string& name)> loadStoreLoad;
};

std::map<std::string, Kind> Kinds() {
  return {
      {".preset",
       {[](const std::string& n) { return CDataSets().XMLLoadPreset(n.c_str()); },
        [](const std::string& n) {
          CDataSets d;
          if (d.XMLLoadPreset(n.c_str()) <= 0 || d.XMLStorePreset("stored") != 1) return 0;
          return CDataSets().XMLLoadPreset("stored");
        }}},
      {".smpl",
       {[](const std::string& n) { return CDataSetSampler().XMLLoadSampler(n.c_str()); },
        [](const std::string& n) {
          CDataSetSampler d;
          if (d.XMLLoadSampler(n.c_str()) <= 0 || d.XMLStoreSampler("stored") != 1) return 0;
          return CDataSetSampler().XMLLoadSampler("stored");
        }}},
      {".arr",
       {[](const std::string& n) { return CArranger().XMLLoadArranger(n.c_str()); },
        [](const std::string& n) {
          CArranger d;
          if (d.XMLLoadArranger(n.c_str()) == 0 ||
              d.XMLStoreArranger("stored", d.KitName().c_str(), d.SettingsName().c_str()) != 1)
            return 0;
          return CArranger().XMLLoadArranger("stored");
        }}},
      {".launch",
       {[](const std::string& n) { return ClipSet().core.XMLLoadClipLauncher(n.c_str()); },
        [](const std::string& n) {
          ClipSet d;
          if (d.core.XMLLoadClipLauncher(n.c_str()) <= 0 || d.core.XMLStoreClipLauncher("stored") != 1) return 0;
          return ClipSet().core.XMLLoadClipLauncher("stored");
        }}},
  };
}

TEST(ShippedDocuments, EveryFactoryDocumentAndItsStoreAreTaken) {
  testing_support::TempDataRoot root;
  testing_support::LogCapture log;
  ASSERT_TRUE(FactoryBank::Write());
  // The whole-folder documents a start reads, and what their stores write.
  {
    CDeviceConfig d;
    EXPECT_GT(d.XMLLoadDeviceConfig("DeviceConfig"), 0);
    EXPECT_EQ(d.XMLStoreDeviceConfig("stored"), 1);
    EXPECT_GT(CDeviceConfig().XMLLoadDeviceConfig("stored"), 0);
    CMidiCCSets m;
    EXPECT_GT(m.XMLLoadMidiCCMap("MidiCCMap"), 0);
    EXPECT_EQ(m.XMLStoreMidiCCMap("stored"), 1);
    EXPECT_GT(CMidiCCSets().XMLLoadMidiCCMap("stored"), 0);
    CSettings s;
    EXPECT_GT(s.XMLLoadSettings("[default]", true), 0);
    EXPECT_EQ(s.XMLStoreSettings("stored"), 1);
    EXPECT_GT(CSettings().XMLLoadSettings("stored", false), 0);
  }
  const std::map<std::string, Kind> kinds = Kinds();
  std::map<std::string, int> seen;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(platform::DataPath("/var/lib/ruv/"))) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    const std::string name = entry.path().stem().string();
    if (name == "stored") continue;
    SCOPED_TRACE(entry.path().string());
    if (ext == ".reverbfx") {
      EXPECT_GT(FxCount().Load(entry.path().string()), 0);
      ++seen[ext];
      continue;
    }
    if (ext == ".settings" && entry.path().parent_path().filename() != "working") {
      EXPECT_GT(CSettings().XMLLoadSettings(name.c_str(), false), 0);
      ++seen[ext];
      continue;
    }
    const auto kind = kinds.find(ext);
    if (kind == kinds.end()) continue;
    EXPECT_GT(kind->second.load(name), 0);
    EXPECT_GT(kind->second.loadStoreLoad(name), 0);
    // What a load took is all the file holds: its store writes the file again, byte for byte
    // (an arrangement names itself by the name it is stored under).
    const auto unnamed = [](std::string text) {
      const std::size_t at = text.find(" NAME=\"");
      if (at != std::string::npos) text.erase(at, text.find('"', at + 7) + 1 - at);
      return text;
    };
    const std::string stored = (entry.path().parent_path() / ("stored" + ext)).string();
    EXPECT_TRUE(unnamed(document_files::Read(stored)) == unnamed(document_files::Read(entry.path().string()))) << stored;
    ++seen[ext];
  }
  for (const char* ext : {".preset", ".smpl", ".arr", ".launch", ".reverbfx"}) EXPECT_GT(seen[ext], 0) << ext;
  EXPECT_EQ(log.Text().find("not a number"), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("inside another"), std::string::npos) << log.Text();
  // Every element the program writes stands where its reader reads it.
  EXPECT_EQ(log.Text().find("passed over"), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("kept as"), std::string::npos) << log.Text();
}

}  // namespace shipped_documents_test
}  // namespace
