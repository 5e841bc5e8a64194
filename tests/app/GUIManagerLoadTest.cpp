// Loading and storing through the GUIManager, on the real documents under a temporary data
// root, with a real audio process whose engine writes down every call it gets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/GUIManager.h"
#include "app/Startup.h"
#include "audio/CAudioProcess.h"
#include "data/CDataSets.h"
#include "data/DamagedDocument.h"
#include "data/ParamRange.h"
#include "data/XmlFileSet.h"
#include "midi/FakeRawMidiBackend.h"
#include "data/MultiWaveReader.h"
#include "pages/StandardPages.h"
#include "pages/editors/modNoise.h"
#include "pages/widgets/uxPopupWT.h"
#include "data/WaveTable.h"
#include "platform/MemoryFrameBuffer.h"
#include "tests/app/LoadFixtures.h"
#include "tests/app/PageMessages.h"
#include "tests/audio/AudioProcessFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Waits.h"
#include "toolkit/uxDC.h"
#include "toolkit/uxMessageBox.h"
#include "toolkit/uxPopupMsg.h"
#include "toolkit/uxPopupPB.h"
#include "toolkit/uxTabCtrl.h"

namespace {

using audio_fakes::Journal;

constexpr char kWorking[] = "/var/lib/ruv/working/";

class RecordingManager : public GUIManager {
 public:
  using GUIManager::GUIManager;

 protected:
  void NotifyPages(int param, int flag) override {
    audio_fakes::Note("notify %d %d", param, flag);
    progressSeen.push_back(PopupProgress()->isVisible() && ProgressShown());
  }

 public:
  std::vector<bool> progressSeen;  // whether the progress popup was up at each notification
};

bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Index of the first line beginning with prefix, or -1.
int Find(const std::vector<std::string>& lines, const std::string& prefix) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class GUIManagerLoad : public ::testing::Test {
 protected:
  GUIManagerLoad() : dc(&fb), audio(audio_fakes::Fakes()), gm(&dc, midi, &StandardPages()) {}

  void SetUp() override {
    ASSERT_EQ(dc.Init(), 0);
    audio_fakes::g_journal = &calls;
    ASSERT_EQ(InitAudioProcess(&audio, nullptr), 0);
    calls.Take();  // the sound objects' start-up
    gm.SetAudioProcess(&audio);
    gm.SetSleep([this](uint32_t micros) { sleeps.push_back(micros); });
    for (const char* dir : {"presets/test", "arrangments", "sampler", "clips", "wave/noises"})
      root.MakeDir(std::string(kWorking) + dir);
  }
  void TearDown() override {
    audio.Stop();
    audio_fakes::g_journal = nullptr;
  }

  std::string Working(const std::string& name) const { return root.Root() + kWorking + name; }

  // A preset written by the project's own writer; the part's data set is left as written.
  void WritePreset(int part, const char* name, float value) {
    CDataSets* ds = gm.DataSet(part);
    ds->setParam(FirstEngineCtrl(), 0, 0, value, 0);
    ASSERT_EQ(ds->XMLStorePreset(name), 1);
  }
  // The first engine value that takes fractions (no choice, switch or whole-step value, which a
  // data set cuts as the voice plays them), so a test reads back what it stored.
  uint32_t FirstEngineCtrl() {
    const ParamEntry* e = gm.DataSet(0)->Entries();
    for (int i = 0; i < gm.DataSet(0)->EntryCount(); ++i) {
      if (e[i].ctrl >= 0x80000 || e[i].instance != 0) continue;
      const ParamRange::Row* row = ParamRange::Find(static_cast<int32_t>(e[i].ctrl), 0);
      if (row != nullptr && row->kind == ParamRange::kContinuous && row->lo <= 0.0f && row->hi >= 1.0f) return e[i].ctrl;
    }
    return 0;
  }

  testing_support::TempDataRoot root;
  testing_support::LogCapture log;
  Journal calls;
  std::vector<uint32_t> sleeps;
  platform::MemoryFrameBuffer fb;
  uxDC dc;
  FakeRawMidiBackend midi;
  CAudioProcess audio;
  RecordingManager gm;
};

TEST_F(GUIManagerLoad, PresetLoadLogsEveryRequestAndSwapsOnlyAfterSuccess) {
  WritePreset(2, "test/good", 0.25f);
  calls.Take();

  EXPECT_EQ(gm.LoadPreset(2, "test/missing", 1, 1), 0);
  EXPECT_NE(log.Text().find("[PART:3] ERROR preset load <test/missing>\n"), std::string::npos);
  EXPECT_EQ(Find(calls.Take(), "swap"), -1);

  EXPECT_EQ(gm.LoadPreset(2, "test/good", 1, 1), 1);
  const auto lines = calls.Take();
  const int notify = Find(lines, "notify 2 0");
  const int swap = Find(lines, "swap 2");
  ASSERT_GE(notify, 0);
  EXPECT_LT(notify, swap);
  EXPECT_EQ(sleeps, std::vector<uint32_t>{50000});

  // Without load only the swap is asked for; without notify the pages hear nothing.
  EXPECT_EQ(gm.LoadPreset(2, "test/good", 0, 0), 1);
  EXPECT_EQ(calls.Take(), std::vector<std::string>{"swap 2"});

  EXPECT_EQ(ReadFile(Working("logClient.txt")),
            "MESSAGE <test/missing>\nMESSAGE <test/good>\nMESSAGE <test/good>\n");
}

TEST_F(GUIManagerLoad, MissingPresetKeepsThePartsValues) {
  WritePreset(1, "default", 0.5f);
  EXPECT_EQ(gm.LoadPreset(1, "", 0, 1), 1) << "an empty name loads the default preset";
  WritePreset(0, "test/kept", 0.75f);
  ASSERT_EQ(gm.LoadPreset(0, "test/kept", 0, 1), 1);
  EXPECT_EQ(gm.LoadPreset(0, "test/gone", 0, 1), 0);
  EXPECT_FLOAT_EQ(gm.DataSet(0)->getParam(static_cast<int>(FirstEngineCtrl()), 0), 0.75f);
}

// A link to nothing at a preset's or a kit's name is there and unreadable, not missing: the
// load is refused and called damaged, and the part and the pads keep what they hold.
TEST_F(GUIManagerLoad, ALinkToNothingAtADocumentsNameIsDamagedNotMissing) {
  const int ctrl = static_cast<int>(FirstEngineCtrl());
  WritePreset(0, "test/kept", 0.75f);
  ASSERT_EQ(gm.LoadPreset(0, "test/kept", 0, 1), 1);
  ASSERT_EQ(gm.StoreKit("kit1"), 1);
  gm.Arranger().Sampler().SetPadSample(3, CDataSetSampler::kCtrlSample, 7, "snare");
  const std::string nowhere = Working("nowhere");
  std::filesystem::create_symlink(nowhere, Working("presets/test/link.preset"));
  std::filesystem::create_symlink(nowhere, Working("sampler/link.smpl"));
  log.Clear();
  EXPECT_EQ(gm.LoadPreset(0, "test/link", 1, 1), 0);
  EXPECT_FLOAT_EQ(gm.DataSet(0)->getParam(ctrl, 0), 0.75f);
  EXPECT_NE(log.Text().find("[PART:1] preset file damaged <test/link>, the part keeps its sound\n"), std::string::npos)
      << log.Text();
  EXPECT_EQ(gm.LoadKit("link"), 0);
  EXPECT_NE(log.Text().find("Load Kit ERROR<link> damaged, the kit stays as it was\n"), std::string::npos) << log.Text();
  EXPECT_STREQ(gm.Arranger().Sampler().Pads()[3].Sample, "snare");
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  for (const char* copy : {"presets/test/link.preset", "sampler/link.smpl"})
    DamagedDocument::Taken(Working(copy));
}

// A preset file that is not a whole document is refused whole: the engine gets nothing (the
// part plays on), the data set keeps the sound it had, and the log says the file is damaged.
// The same document whole loads as ever.
TEST_F(GUIManagerLoad, DamagedPresetIsRefusedAndThePartKeepsItsSound) {
  const int ctrl = static_cast<int>(FirstEngineCtrl());
  WritePreset(0, "test/kept", 0.75f);
  ASSERT_EQ(gm.LoadPreset(0, "test/kept", 0, 1), 1);
  WritePreset(1, "test/new", 0.25f);
  const std::string whole = ReadFile(Working("presets/test/new.preset"));
  const std::size_t lastClose = whole.rfind("</");
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"cut in half", whole.substr(0, whole.size() / 2)},
      {"last two bytes missing", whole.substr(0, whole.size() - 2)},
      {"one byte changed", whole.substr(0, lastClose + 1) + "x" + whole.substr(lastClose + 2)},
  };
  for (const Case& c : cases) {
    std::ofstream(Working("presets/test/broken.preset"), std::ios::binary) << c.text;
    calls.Take();
    log.Clear();
    EXPECT_EQ(gm.LoadPreset(0, "test/broken", 1, 1), 0) << c.what;
    const auto lines = calls.Take();
    EXPECT_EQ(Count(lines, "clear"), 0) << c.what;
    EXPECT_EQ(Count(lines, "swap"), 0) << c.what;
    EXPECT_EQ(Count(lines, "notify"), 0) << c.what;
    EXPECT_FLOAT_EQ(gm.DataSet(0)->getParam(ctrl, 0), 0.75f) << c.what;
    EXPECT_EQ(gm.DataSet(0)->PresetName(), "test/kept") << c.what;
    EXPECT_NE(log.Text().find("[PART:1] preset file damaged <test/broken>, the part keeps its sound\n"),
              std::string::npos)
        << c.what << "\n"
        << log.Text();
  }
  EXPECT_NE(ReadFile(Working("logClient.txt")).find("MESSAGE <test/broken damaged, not loaded>\n"),
            std::string::npos);

  std::ofstream(Working("presets/test/broken.preset"), std::ios::binary) << whole;
  log.Clear();
  EXPECT_EQ(gm.LoadPreset(0, "test/broken", 0, 1), 1);
  EXPECT_FLOAT_EQ(gm.DataSet(0)->getParam(ctrl, 0), 0.25f);
  EXPECT_EQ(log.Text().find("damaged"), std::string::npos) << log.Text();
  EXPECT_EQ(gm.LoadPreset(0, "test/gone", 0, 1), 0);
  EXPECT_EQ(log.Text().find("damaged"), std::string::npos) << "a missing file is not called damaged";
}

// A program change to a preset the part does not take (damaged, or holding only its root)
// leaves the part's sound and its name: SAVE ALL stores that sound under its own name, and
// neither a store of the part under the refused name nor SAVE ALL rewrites the refused file.
TEST_F(GUIManagerLoad, APresetThePartDidNotTakeIsNotRewrittenByItsStores) {
  const int ctrl = static_cast<int>(FirstEngineCtrl());
  WritePreset(1, "test/other", 0.25f);
  const std::string whole = ReadFile(Working("presets/test/other.preset"));
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"damaged", whole.substr(0, whole.size() / 2)},
      {"its root alone", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Program></Program>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritePreset(0, "test/kept", 0.75f);
    ASSERT_EQ(gm.LoadPreset(0, "test/kept", 0, 1), 1);
    std::ofstream(Working("presets/test/refused.preset"), std::ios::binary) << c.text;
    EXPECT_EQ(gm.LoadPreset(0, "test/refused", 1, 1), 0);
    EXPECT_EQ(gm.StoreSong("song", 1), 1);
    EXPECT_TRUE(ReadFile(Working("presets/test/refused.preset")) == c.text);
    EXPECT_EQ(gm.LoadPreset(1, "test/kept", 0, 1), 1);
    EXPECT_FLOAT_EQ(gm.DataSet(1)->getParam(ctrl, 0), 0.75f);
    if (std::string(c.what) == "damaged") {
      EXPECT_EQ(gm.StorePreset(0, "test/refused"), 0) << "stored nothing, said it stored";
      EXPECT_TRUE(ReadFile(Working("presets/test/refused.preset")) == c.text);
    }
  }
}

TEST_F(GUIManagerLoad, NonFiniteValuesInAPresetNeverReachTheEngine) {
  WritePreset(0, "test/nan", 0.5f);
  const std::string path = Working("presets/test/nan.preset");
  std::string text = ReadFile(path);
  std::size_t replaced = 0;
  for (std::size_t at = text.find("Value=\""); at != std::string::npos; at = text.find("Value=\"", at + 1)) {
    const std::size_t end = text.find('"', at + 7);
    text.replace(at + 7, end - at - 7, replaced % 2 ? "inf" : "nan");
    ++replaced;
  }
  ASSERT_GT(replaced, 10u);
  std::ofstream(path, std::ios::binary) << text;
  calls.Take();
  gm.LoadPreset(0, "test/nan", 0, 1);
  for (const std::string& line : calls.Take()) {
    EXPECT_EQ(line.find("nan"), std::string::npos) << line;
    EXPECT_EQ(line.find("inf"), std::string::npos) << line;
  }
}

TEST_F(GUIManagerLoad, SwapThatNeverCompletesTimesOutAfterTwentyPolls) {
  WritePreset(1, "test/slow", 0.5f);
  calls.swapNeverCompletes = true;
  EXPECT_EQ(gm.LoadPreset(1, "test/slow", 0, 1), 0);
  EXPECT_EQ(calls.swapPolls.load(), 20);
  EXPECT_EQ(sleeps, std::vector<uint32_t>(20, 50000));
  EXPECT_NE(log.Text().find("[PART:2] ERROR timeout swap loading <test/slow>\n"), std::string::npos);
}

// The wait for a swap follows the audio thread's periods, not the clock. Periods that come
// slowly (one every third poll, far past the twenty polls a stream that runs none is given)
// see the swap through; periods that run on and never take it end the wait once the board's
// second of them passed; a stream that runs none gives up after twenty polls.
TEST_F(GUIManagerLoad, TheSwapWaitFollowsTheAudioThreadsPeriods) {
  struct Case {
    const char* name;
    int pollsPerPeriod;  // 0: no period runs
    int donePoll;        // the poll after which the swap is done; 0: never
    int result;
    const char* line;
  } const cases[] = {
      {"slow periods", 3, 90, 1, nullptr},
      {"periods that never take it", 1, 0, 0, "[PART:2] ERROR swap not taken in 375 periods <test/slow>\n"},
      {"no period", 0, 0, 0, "[PART:2] ERROR timeout swap loading <test/slow>\n"},
  };
  WritePreset(1, "test/slow", 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int polls = 0;
    gm.SetSleep([&](uint32_t) {
      ++polls;
      if (c.pollsPerPeriod > 0 && polls % c.pollsPerPeriod == 0) audio.ProcessCycle(0, 0.0f);
      if (polls == c.donePoll) calls.swapNeverCompletes = false;
    });
    calls.swapNeverCompletes = true;
    log.Clear();
    EXPECT_EQ(gm.LoadPreset(1, "test/slow", 0, 1), c.result);
    if (c.donePoll > 0) {
      EXPECT_EQ(polls, c.donePoll);
    }
    if (c.line != nullptr) {
      EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
    }
    calls.swapNeverCompletes = false;
    EXPECT_EQ(gm.LoadPreset(1, "test/slow", 0, 1), 1);  // what gave up is done: the next load runs
  }
}

// A load after a wait that gave up on a stopped stream finds that swap still pending: the
// shadow bank it would bring in is not cleared nor written, and the load is refused. Once the
// swap is done, loads go through again.
TEST_F(GUIManagerLoad, ALoadKeepsTheBankOfASwapAnEarlierWaitGaveUpOn) {
  WritePreset(1, "test/slow", 0.5f);
  calls.swapNeverCompletes = true;
  EXPECT_EQ(gm.LoadPreset(1, "test/slow", 0, 1), 0);
  calls.Take();
  EXPECT_EQ(gm.LoadPreset(1, "test/slow", 0, 1), 0);
  const auto lines = calls.Take();
  EXPECT_EQ(Find(lines, "clear 1"), -1);
  EXPECT_EQ(Find(lines, "param rt 0 part 1 "), -1);
  EXPECT_EQ(Find(lines, "swap 1"), -1);
  calls.swapNeverCompletes = false;
  EXPECT_EQ(gm.LoadPreset(1, "test/slow", 0, 1), 1);
  EXPECT_NE(Find(calls.Take(), "clear 1"), -1);
}

TEST_F(GUIManagerLoad, EngineLoadSequence) {
  const int part = 1;
  CDataSets* ds = gm.DataSet(part);
  ds->Routes() = {{7, 3, 4, 1, 50.0f, 0.0f}, {2, 5, 6, 0, -20.0f, 0.0f}};
  // Wavetable of oscillator 0 only.
  std::vector<float> ramp(2048);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 2048.0f - 0.5f;
  gm.StoreSamplePCM16(part << 16, "ramp", ramp.data(), static_cast<int>(ramp.size()));
  ds->Embedded(3)->encoding = "[OFF]";
  ds->StepData(0)->count = 16;
  ds->StepData(1)->count = 15;
  calls.Take();

  ASSERT_EQ(gm.LoadEngine(part), 1);
  const auto lines = calls.Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "clear 1");
  // The effect types of the part's ten slots go to its effects engine (target 9).
  for (int slot = 0; slot < 10; ++slot) {
    char expect[64];
    std::snprintf(expect, sizeof expect, "fx%d param rt 0 slot %d id F0 value 0", 4, slot);
    EXPECT_EQ(lines[1 + slot], expect);
  }
  // Every engine entry with the part and instance in its UID, on the shadow bank.
  int engineEntries = 0;
  const ParamEntry* e = ds->Entries();
  for (int i = 0; i < ds->EntryCount(); ++i)
    if ((e[i].ctrl & 0x180000) == 0) ++engineEntries;
  EXPECT_EQ(CountPrefix(lines, "param rt 0 part 1 uid "), engineEntries);
  char first[64];
  std::snprintf(first, sizeof first, "param rt 0 part 1 uid %X value ", (e[0].ctrl & 0x180FFF) | 0x10000 | e[0].instance << 12);
  EXPECT_EQ(Find(lines, first), 11);

  const int clear = Find(lines, "route rt 0 part 1 route 255 ");
  ASSERT_GT(clear, 11);
  EXPECT_EQ(lines[clear + 1], "route rt 0 part 1 route 7 amount 50 3->4 mode 1");
  EXPECT_EQ(lines[clear + 2], "route rt 0 part 1 route 2 amount -20 5->6 mode 0");
  EXPECT_EQ(lines[clear + 3], "wavetable 0 1 0 ramp");
  EXPECT_EQ(lines[clear + 4], "wavetable 0 1 1 null");
  EXPECT_EQ(lines[clear + 5], "sample 0 1 10000 null");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + clear + 6, lines.end()), std::vector<std::string>{"lfo 0 1 0 16"});
  EXPECT_NE(log.Text().find("TIME: Load Engine us:"), std::string::npos);
}

TEST_F(GUIManagerLoad, EmbeddedSampleIsDecodedOnceAndItsBytesFreed) {
  EmbeddedData* sample = gm.DataSet(0)->Embedded(3);
  sample->name = "sine";
  sample->encoding = "RIFF";
  sample->data = app_fixtures::WaveImage(480, 440.0f);
  calls.Take();

  ASSERT_EQ(gm.LoadEngine(0), 1);
  EXPECT_GE(Find(calls.Take(), "sample 0 0 0 sine"), 0);
  EXPECT_TRUE(sample->data.empty());
  ASSERT_EQ(gm.WaveCache().Count(), 1u);
  EXPECT_EQ(static_cast<int32_t>(sample->key), gm.WaveCache().Entry(0)->Hash());
  // Loading the part again finds the decoded entry by its name and identifier.
  ASSERT_EQ(gm.LoadEngine(0), 1);
  EXPECT_GE(Find(calls.Take(), "sample 0 0 0 sine"), 0);

  sample->name = "broken";
  sample->data = {'R', 'I', 'F', 'F', 1, 2, 3};
  EXPECT_EQ(gm.LoadEngine(0), 0);
  EXPECT_NE(log.Text().find("LoadEngine: WavefileCache error loading Resource <broken>\n"), std::string::npos);
}

TEST_F(GUIManagerLoad, StoredPresetLoadsBackEqual) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* tag;
  };
  const Case cases[] = {
      {"test/riff", app_fixtures::WaveImage(480, 440.0f), "RIFF"},
      {"test/multi", app_fixtures::MultiImage(3, 256), "MSWF"},
  };
  for (const Case& c : cases) {
    CDataSets* ds = gm.DataSet(0);
    ds->setParam(FirstEngineCtrl(), 0, 0, 0.125f, 0);
    ds->Routes() = {{3, 2, 9, 1, 33.0f, 0.0f}};
    ds->StepData(1)->count = 20;
    for (int k = 0; k < 20; ++k) ds->StepData(1)->steps[k] = static_cast<uint8_t>(k * 7);
    EmbeddedData* sample = ds->Embedded(3);
    sample->name = c.name + 5;
    sample->encoding = c.tag;
    sample->data = c.image;
    ASSERT_EQ(gm.LoadEngine(0), 1) << c.name;
    const uint32_t key = sample->key;

    ASSERT_EQ(gm.StorePreset(0, c.name), 1) << c.name;
    EXPECT_TRUE(sample->data.empty());
    EXPECT_EQ(sample->encoding, c.tag);
    EXPECT_NE(log.Text().find(std::string("[PART:1] Preset Stored <") + c.name + ">\n"), std::string::npos);

    // Into another part: the same values, route, steps and sample.
    ASSERT_EQ(gm.LoadPreset(3, c.name, 0, 1), 1) << c.name;
    CDataSets* back = gm.DataSet(3);
    for (int i = 0; i < ds->EntryCount(); ++i)
      EXPECT_EQ(back->Entries()[i].value, ds->Entries()[i].value) << c.name << " " << ds->Entries()[i].name;
    ASSERT_EQ(back->Routes().size(), 1u);
    EXPECT_EQ(back->Routes()[0].destination, 9);
    EXPECT_EQ(back->StepData(1)->count, 20);
    EXPECT_EQ(back->StepData(1)->steps[19], 133);
    EXPECT_EQ(back->Embedded(3)->encoding, c.tag);
    EXPECT_EQ(back->Embedded(3)->key, key) << "the same decoded content";
  }
}

// A part's preset whose multi-sample set has a damaged item, stored (SAVE) and loaded again:
// the hole stays at its position, the noise page says the sample is damaged after the
// reload, and the damaged item's bytes are in the stored file as they were.
TEST_F(GUIManagerLoad, ADamagedItemOfAPresetsSampleStaysAHoleThroughASaveAndAReload) {
  std::vector<uint8_t> image = app_fixtures::MultiImage(3, 256);
  const std::string text(image.begin(), image.end());
  std::vector<std::size_t> riffs;
  for (std::size_t at = text.find("RIFF"); at != std::string::npos; at = text.find("RIFF", at + 1)) riffs.push_back(at);
  ASSERT_GE(riffs.size(), 3u);
  const std::size_t item1 = riffs[riffs.size() - 2], item2 = riffs.back();
  image[item1 + 22] = 0;  // the middle item's channel count 0
  image[item1 + 23] = 0;
  const std::vector<uint8_t> damaged(image.begin() + static_cast<std::ptrdiff_t>(item1),
                                     image.begin() + static_cast<std::ptrdiff_t>(item2));
  {
    CDataSets written;
    EmbeddedData* sample = written.Embedded(3);
    sample->name = "holes";
    sample->encoding = "MSWF";
    sample->data = image;
    ASSERT_EQ(written.XMLStorePreset("test/holes"), 1);
  }
  modNoise page(&gm, 0, "NOISE", uxPOINT(0, 40), 800, 440, uxCOLOR(0x303030));
  const auto shown = [&] {
    tagUX_Message changed = page_msg::ValuesChanged(0);
    page.OnMessage(&changed);
    return page.Caption();
  };
  ASSERT_EQ(gm.LoadPreset(0, "test/holes", 0, 1), 1);
  EXPECT_EQ(shown(), "holes <FILE DAMAGED>");
  ASSERT_EQ(gm.StorePreset(0, "test/holes"), 1);  // SAVE
  ASSERT_EQ(gm.LoadPreset(0, "test/holes", 0, 1), 1);
  EXPECT_EQ(shown(), "holes <FILE DAMAGED>");
  // What the file holds, read on its own.
  CDataSets stored;
  ASSERT_GT(stored.XMLLoadPreset("test/holes"), 0);
  const std::vector<uint8_t>& bytes = stored.Embedded(3)->data;
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), damaged.begin(), damaged.end()), bytes.end()) << "the damaged bytes dropped";
  MultiWaveReader set;
  ASSERT_NE(set.loadStream(bytes.data(), bytes.size()), 0);
  ASSERT_EQ(set.ItemCount(), 3);
  EXPECT_EQ(set.DamagedItems(), 1);
  EXPECT_NE(set.Item(0), nullptr);
  EXPECT_EQ(set.Item(1), nullptr);
  EXPECT_NE(set.Item(2), nullptr);
}

TEST_F(GUIManagerLoad, PresetWithoutCachedSampleIsStoredWithoutOne) {
  EmbeddedData* sample = gm.DataSet(0)->Embedded(3);
  sample->name = "never-decoded";
  sample->encoding = "RIFF";
  ASSERT_EQ(gm.StorePreset(0, "test/plain"), 1);
  EXPECT_EQ(sample->name, "");
  EXPECT_EQ(sample->encoding, "");
  EXPECT_EQ(ReadFile(Working("presets/test/plain.preset")).find("never-decoded"), std::string::npos);
}

TEST_F(GUIManagerLoad, UnsafePresetNamesFailCleanly) {
  for (const char* name : {"../escape", "/abs", "test/../../x"}) {
    EXPECT_EQ(gm.StorePreset(0, name), 0) << name;
    EXPECT_EQ(log.Text().find(std::string("Preset Stored <") + name), std::string::npos) << name;
    EXPECT_EQ(gm.LoadPreset(0, name, 0, 1), 0) << name;
  }
  EXPECT_FALSE(Exists(root.Root() + "/var/lib/ruv/working/escape.preset"));
}

TEST_F(GUIManagerLoad, StoreProgressEndsWithStateZero) {
  uxPopupPB* popup = gm.PopupProgress();
  popup->Message("STORE", "x");
  gm.OnStoreProgress(40, 100);  // no progress running: the popup is left alone
  EXPECT_FALSE(gm.ProgressShown());
  gm.OnStoreProgress(100, 0);
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(GUIManagerLoad, DeletePopupWaitsForTheOtherPopups) {
  for (int other : {popupValue, popupMsg, popupWT, -1}) {
    gm.PopupDelete()->show();
    gm.PopupTimer(popupDel) = 500;
    if (other >= 0) gm.PopupTimer(other) = 3;
    gm.HideDeletePopup();
    EXPECT_EQ(gm.PopupDelete()->isVisible(), other >= 0) << other;
    EXPECT_EQ(gm.PopupTimer(popupDel).load(), other >= 0 ? 500 : 0) << other;
    if (other >= 0) gm.PopupTimer(other) = 0;
  }
}

TEST_F(GUIManagerLoad, DefaultSongWritesOnlyTheSettings) {
  EXPECT_EQ(gm.StoreSong("[default]", 1), 1);
  EXPECT_NE(log.Text().find("Store song skipped"), std::string::npos);
  EXPECT_TRUE(Exists(Working("[default].settings")));
  EXPECT_FALSE(Exists(Working("arrangments/[default].arr")));
  EXPECT_FALSE(Exists(Working("clips/[default].launch")));
}

TEST_F(GUIManagerLoad, SongWithPresetsSkipsPlaceholderNamesAndParses) {
  WritePreset(0, "test/a", 0.1f);
  WritePreset(1, "test/b", 0.2f);
  ASSERT_EQ(gm.LoadPreset(0, "test/a", 0, 1), 1);
  ASSERT_EQ(gm.LoadPreset(1, "test/b", 0, 1), 1);
  gm.Arranger().OnPreset(1, "<init>", 2);
  gm.Arranger().OnPreset(1, "[empty]", 3);
  std::remove(Working("presets/test/a.preset").c_str());

  EXPECT_EQ(gm.StoreSong("song1", 1), 1);
  const std::string text = log.Text();
  EXPECT_NE(text.find("[PART:3] skipped store preset <<init>>\n"), std::string::npos);
  EXPECT_NE(text.find("[PART:4] skipped store preset <[empty]>\n"), std::string::npos);
  EXPECT_TRUE(Exists(Working("presets/test/a.preset")));

  const std::string files[] = {Working("arrangments/song1.arr"), Working("clips/song1.launch"),
                               Working("arrangments/song1.settings")};
  for (const std::string& f : files) {
    const auto out = testing_support::RunCommand(
        testing_support::Python() + " -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' " + testing_support::Quote(f) + " 2>&1");
    EXPECT_EQ(out.status, 0) << f << ": " << out.text;
  }
}

// A song whose files cannot all be written replaces none of them: with the clips' folder
// unusable (as a full disk refuses a file) the previous arrangement and settings stay.
TEST_F(GUIManagerLoad, ASongNotWrittenWholeLeavesThePreviousSetWhole) {
  ASSERT_EQ(gm.StoreSong("song5", 0), 1);
  const std::string arr = Working("arrangments/song5.arr");
  const std::string settings = Working("arrangments/song5.settings");
  const std::string before = ReadFile(arr);
  const std::string settingsBefore = ReadFile(settings);
  gm.Arranger().OnPreset(1, "test/changed", 0);

  std::filesystem::remove_all(Working("clips"));
  std::ofstream(Working("clips")) << "no folder";
  EXPECT_EQ(gm.StoreSong("song5", 0), 0);
  EXPECT_EQ(ReadFile(arr), before);
  EXPECT_EQ(ReadFile(settings), settingsBefore);
  for (const auto& entry : std::filesystem::directory_iterator(Working("arrangments")))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

  // Room again: the whole set goes in.
  std::filesystem::remove(Working("clips"));
  root.MakeDir(std::string(kWorking) + "clips");
  EXPECT_EQ(gm.StoreSong("song5", 0), 1);
  EXPECT_NE(ReadFile(arr).find("test/changed"), std::string::npos);
  EXPECT_TRUE(Exists(Working("clips/song5.launch")));
}

// The song a store wrote whole is the current one from then on (what a rebuild of the pages
// reloads), settings name and all: the store wrote the settings under the song's name. A
// store that replaced nothing, or one of the built-in songs, leaves the current song as it was.
TEST_F(GUIManagerLoad, AStoredSongBecomesCurrentOnlyWhenWrittenWhole) {
  ASSERT_EQ(gm.StoreSong("first", 0), 1);
  ASSERT_EQ(gm.LoadSong("first", 0, 0), 1);
  EXPECT_EQ(gm.SongName(), "first");
  EXPECT_EQ(gm.Arranger().SettingsName(), "first");
  ASSERT_EQ(gm.StoreSong("second", 0), 1);
  EXPECT_EQ(gm.SongName(), "second");
  EXPECT_EQ(gm.Arranger().SettingsName(), "second");
  EXPECT_NE(ReadFile(Working("arrangments/second.arr")).find("\"second\""), std::string::npos);
  std::filesystem::remove(Working("arrangments/first.arr"));
  log.Clear();
  gm.RebuildPages();
  EXPECT_NE(log.Text().find("XMLLoadArranger: OK"), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("XMLLoadArranger: ERROR"), std::string::npos) << "the pages rebuilt over \"first\"";
  EXPECT_EQ(gm.StoreSong("[default]", 0), 1);
  EXPECT_EQ(gm.SongName(), "second");
  std::filesystem::remove_all(Working("clips"));
  std::ofstream(Working("clips")) << "no folder";
  EXPECT_EQ(gm.StoreSong("third", 0), 0);
  EXPECT_EQ(gm.SongName(), "second");
  EXPECT_EQ(gm.Arranger().SettingsName(), "second");
}

// SAVE ALL says "Preset Stored" for the presets it replaced, and for none when the song's set
// could not be written whole (the presets then stay as they were).
TEST_F(GUIManagerLoad, ASongStoredWithItsPresetsLogsOnlyPresetsReplaced) {
  WritePreset(0, "test/a", 0.1f);
  WritePreset(1, "test/b", 0.2f);
  ASSERT_EQ(gm.LoadPreset(0, "test/a", 0, 1), 1);
  ASSERT_EQ(gm.LoadPreset(1, "test/b", 0, 1), 1);
  const std::string presetA = ReadFile(Working("presets/test/a.preset"));
  for (const bool clipsFolder : {false, true}) {
    SCOPED_TRACE(clipsFolder ? "written whole" : "clips folder unusable");
    std::filesystem::remove_all(Working("clips"));
    if (clipsFolder)
      root.MakeDir(std::string(kWorking) + "clips");
    else
      std::ofstream(Working("clips")) << "no folder";
    gm.DataSet(0)->setParam(FirstEngineCtrl(), 0, 0, clipsFolder ? 0.75f : 0.5f, 0);
    log.Clear();
    EXPECT_EQ(gm.StoreSong("song7", 1), clipsFolder ? 1 : 0);
    for (const char* line : {"[PART:1] Preset Stored <test/a>\n", "[PART:2] Preset Stored <test/b>\n"})
      EXPECT_EQ(log.Text().find(line) != std::string::npos, clipsFolder) << line << log.Text();
    EXPECT_EQ(ReadFile(Working("presets/test/a.preset")) == presetA, !clipsFolder);
  }
}

// SAVE ALL whose one member a full disk cuts off halfway (files may grow only so far) stores
// no member: every file of the song and each part's preset stays as it was, no member says
// it was stored, and the store says it failed.
TEST_F(GUIManagerLoad, ASongStoreWhoseOneMemberTheDiskCutsOffStoresNoMember) {
  WritePreset(0, "test/a", 0.1f);
  ASSERT_EQ(gm.LoadPreset(0, "test/a", 0, 1), 1);
  ASSERT_EQ(gm.StoreSong("song8", 1), 1);
  std::vector<std::pair<std::string, std::string>> before;
  std::uintmax_t largest = 0, smallest = std::numeric_limits<std::uintmax_t>::max();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Working("")))
    if (entry.is_regular_file() && entry.path().string().find("song8") != std::string::npos) {
      before.emplace_back(entry.path().string(), ReadFile(entry.path().string()));
      largest = std::max(largest, entry.file_size());
      smallest = std::min(smallest, entry.file_size());
    }
  before.emplace_back(Working("presets/test/a.preset"), ReadFile(Working("presets/test/a.preset")));
  largest = std::max<std::uintmax_t>(largest, before.back().second.size());
  ASSERT_GE(before.size(), 4u);
  ASSERT_LT(smallest, largest / 2);
  gm.DataSet(0)->setParam(FirstEngineCtrl(), 0, 0, 0.75f, 0);
  gm.Arranger().OnPreset(1, "test/changed", 1);
  struct sigaction ignore {}, was {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &was);
  rlimit room {};
  getrlimit(RLIMIT_FSIZE, &room);
  rlimit capped = room;
  capped.rlim_cur = largest / 2;  // the small members fit, the largest is cut off halfway
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
  log.Clear();
  const int stored = gm.StoreSong("song8", 1);
  setrlimit(RLIMIT_FSIZE, &room);
  sigaction(SIGXFSZ, &was, nullptr);
  EXPECT_EQ(stored, 0);
  for (const auto& [path, text] : before) EXPECT_TRUE(ReadFile(path) == text) << path << " changed";
  EXPECT_EQ(log.Text().find("Preset Stored"), std::string::npos) << log.Text();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Working("")))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A song store stopped after any step of its commit (as a kill would stop it) is, after the
// next start, the old song or the new one in every file, and leaves no temporary file or
// journal: also with a part's preset a folder below the categories (a name an arrangement
// may carry), whose journal the start must find as well.
TEST_F(GUIManagerLoad, ASongStoreStoppedAtAnyStepIsOldOrNewAfterTheNextStart) {
  struct Stop {};
  static int stopAt;  // -1: not at all
  static bool stopped;
  XmlFileSet::SetStepHook([](int step) {
    if (step != stopAt) return;
    stopped = true;
    throw Stop{};  // the commit does nothing more, as after a kill
  });
  root.MakeDir(std::string(kWorking) + "presets/test/deep");
  for (const std::string presetA : {"test/a", "test/deep/a"}) {
    SCOPED_TRACE(presetA);
    WritePreset(0, presetA.c_str(), 0.1f);
    WritePreset(1, "test/b", 0.2f);
    ASSERT_EQ(gm.LoadPreset(0, presetA.c_str(), 0, 1), 1);
    ASSERT_EQ(gm.LoadPreset(1, "test/b", 0, 1), 1);
    const std::vector<std::string> files = {Working("arrangments/song.arr"), Working("presets/" + presetA + ".preset"),
                                            Working("presets/test/b.preset"), Working("arrangments/song.settings")};
    auto contents = [&] {
      std::vector<std::string> out;
      for (const std::string& f : files) out.push_back(ReadFile(f));
      return out;
    };
    auto change = [&](float value) {
      gm.DataSet(0)->setParam(static_cast<int>(FirstEngineCtrl()), 0, 0, value, 0);
      gm.DataSet(1)->setParam(static_cast<int>(FirstEngineCtrl()), 0, 0, value, 0);
      gm.Settings().SetValue(0, value);
      gm.Arranger().OnPreset(1, value > 0.5f ? "test/b" : presetA.c_str(), 2);
    };
    stopAt = -1;
    change(0.3f);
    ASSERT_EQ(gm.StoreSong("song", 1), 1);
    const std::vector<std::string> before = contents();
    change(0.7f);
    ASSERT_EQ(gm.StoreSong("song", 1), 1);
    const std::vector<std::string> after = contents();
    for (std::size_t i = 0; i < files.size(); ++i) ASSERT_NE(before[i], after[i]) << files[i];

    for (stopAt = 0;; ++stopAt) {
      SCOPED_TRACE("stopped after step " + std::to_string(stopAt));
      const int step = stopAt;
      stopAt = -1;
      change(0.3f);
      stopped = false;
      ASSERT_EQ(gm.StoreSong("song", 1), 1) << "the old song again";
      change(0.7f);
      stopAt = step;
      try {
        gm.StoreSong("song", 1);
      } catch (const Stop&) {
      }
      if (!stopped) break;
      gm.InitialLoad();
      const std::vector<std::string> now = contents();
      EXPECT_TRUE(now == before || now == after) << "a mixed song";
      for (const auto& entry : std::filesystem::recursive_directory_iterator(Working("")))
        EXPECT_TRUE(entry.path().filename().string().find(".tmp") == std::string::npos &&
                    entry.path().filename().string().find(".journal") == std::string::npos)
            << entry.path();
    }
    EXPECT_GE(stopAt, 9) << "before the journals, one for each of two folders, four renames and each journal's removal";
  }
  XmlFileSet::SetStepHook(nullptr);
}

// A start that cannot complete a store's renames (a read-only disk) says on the screen and in
// the log that the song may be mixed, and keeps the store for a start that can write, which
// completes it.
TEST_F(GUIManagerLoad, AStoreTheStartCannotCompleteSaysTheSongMayBeMixed) {
  struct Stop {};
  static std::string preset, oldPreset;
  preset = Working("presets/test/a.preset");
  const std::string settings = Working("arrangments/song.settings");
  WritePreset(0, "test/a", 0.1f);
  ASSERT_EQ(gm.LoadPreset(0, "test/a", 0, 1), 1);
  const std::vector<std::string> files = {Working("arrangments/song.arr"), preset, settings};
  auto store = [&](float value) {
    gm.DataSet(0)->setParam(static_cast<int>(FirstEngineCtrl()), 0, 0, value, 0);
    gm.Settings().SetValue(0, value);
    return gm.StoreSong("song", 1);
  };
  auto contents = [&] {
    std::vector<std::string> out;
    for (const std::string& f : files) out.push_back(ReadFile(f));
    return out;
  };
  ASSERT_EQ(store(0.7f), 1);
  const std::vector<std::string> after = contents();
  ASSERT_EQ(store(0.3f), 1);
  oldPreset = ReadFile(preset);
  // Stopped as a kill would stop it, once the preset is in place and the settings not.
  XmlFileSet::SetStepHook([](int) {
    if (ReadFile(preset) != oldPreset) throw Stop{};
  });
  EXPECT_THROW(store(0.7f), Stop);
  XmlFileSet::SetStepHook(nullptr);
  testing_support::UnwritableFolder readOnly(Working("arrangments"));
  if (!readOnly.Held()) GTEST_SKIP() << "this file system cannot hold a folder unwritable";

  uxMessageBox splash(&gm, "Splash", 400, 300, 0, 0xFFFFFF, 0xFFFFFF);
  splash.show(uxPOINT(200, 90), "START");
  std::atomic<uxMessageBox*> sink{&splash};
  gm.SetSplashSink(&sink);
  log.Clear();
  gm.InitialLoad();
  EXPECT_NE(log.Text().find("Store not completed at start: the song may be mixed, kept for the next start <"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(log.Text().find(" documents <"), std::string::npos) << "no store completed";
  EXPECT_NE(std::find(splash.Lines().begin(), splash.Lines().end(), "Store not completed <song.arr>: song may be mixed"),
            splash.Lines().end());
  EXPECT_TRUE(gm.PopupMessage()->isVisible());
  EXPECT_EQ(gm.PopupMessage()->Title(), "STORE NOT COMPLETED");
  EXPECT_GT(gm.PopupTimer(popupMsg).load(), 0);
  gm.SetSplashSink(nullptr);

  readOnly.Release();
  log.Clear();
  gm.InitialLoad();
  EXPECT_NE(log.Text().find("Store completed at start: "), std::string::npos) << log.Text();
  EXPECT_TRUE(contents() == after) << "the new song in every file";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Working("")))
    EXPECT_TRUE(entry.path().filename().string().find(".tmp") == std::string::npos &&
                entry.path().filename().string().find(".journal") == std::string::npos)
        << entry.path();
}

TEST_F(GUIManagerLoad, SongLoadOrder) {
  WritePreset(0, "test/a", 0.1f);
  WritePreset(2, "test/c", 0.3f);
  ASSERT_EQ(gm.LoadPreset(0, "test/a", 0, 1), 1);
  ASSERT_EQ(gm.LoadPreset(2, "test/c", 0, 1), 1);
  ASSERT_EQ(gm.StoreKit("kit1"), 1);
  ASSERT_EQ(gm.StoreSong("song2", 1), 1);
  std::remove(Working("arrangments/song2.settings").c_str());
  calls.Take();

  EXPECT_EQ(gm.LoadSong("song2", 0, 1), 1);
  const auto lines = calls.Take();
  EXPECT_NE(log.Text().find("Load Settings <song2> [ERROR] use default settings\n"), std::string::npos);
  const int kit = Find(lines, "notify 4 -1");
  const int partA = Find(lines, "notify 0 0");
  const int partC = Find(lines, "notify 2 0");
  const int reload = Find(lines, "notify 10 0");
  ASSERT_GE(kit, 0);
  EXPECT_LT(kit, partA);
  EXPECT_LT(partA, partC);
  EXPECT_LT(partC, reload);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"notify 5 0", "notify 10 0", "notify 11 0", "notify 15 0"}));
  EXPECT_EQ(Find(lines, "notify 1 0"), -1) << "a part without a preset is not loaded";
  EXPECT_FALSE(gm.PopupProgress()->isVisible());
  EXPECT_FALSE(gm.ProgressShown());

  calls.Take();
  EXPECT_EQ(gm.LoadSong("nosuchsong", 0, 1), 0);
  EXPECT_TRUE(calls.Take().empty());
  EXPECT_EQ(gm.Arranger().Slot(0)->name, "test/a");
}

// A song's files go in together or not at all: after a load refused its arrangement (damaged,
// or giving nothing), SAVE ALL under its name fails and replaces none of them (the unchanged
// arrangement would have stayed beside new settings and clips), and SAVE AS replaces them all.
TEST_F(GUIManagerLoad, ASongWhoseArrangementWasRefusedIsStoredWholeOrNotAtAll) {
  ASSERT_EQ(gm.StoreSong("refused", 0), 1);
  const std::string arr = ReadFile(Working("arrangments/refused.arr"));
  for (const std::string& refused : {arr.substr(0, arr.size() / 2),
                                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<ARRANGMENT></ARRANGMENT>\n")}) {
    std::ofstream(Working("arrangments/refused.arr"), std::ios::binary) << refused;
    std::filesystem::remove(Working("arrangments/refused.arr.damaged"));
    const std::string settings = ReadFile(Working("arrangments/refused.settings"));
    const std::string clips = ReadFile(Working("clips/refused.launch"));
    EXPECT_EQ(gm.LoadSong("refused", 0, 0), 0);
    gm.Settings().SetValue(0, gm.Settings().GetValue(0) + 1.0f);
    EXPECT_EQ(gm.StoreSong("refused", 1), 0);
    EXPECT_TRUE(ReadFile(Working("arrangments/refused.arr")) == refused);
    EXPECT_TRUE(ReadFile(Working("arrangments/refused.settings")) == settings) << "a mixed song";
    EXPECT_TRUE(ReadFile(Working("clips/refused.launch")) == clips);
    {
      const DamagedDocument::NamedStore named;
      EXPECT_EQ(gm.StoreSong("refused", 0), 1);
    }
    EXPECT_TRUE(ReadFile(Working("arrangments/refused.arr.damaged")) == refused);
    EXPECT_EQ(gm.LoadSong("refused", 0, 0), 1);
  }
}

TEST_F(GUIManagerLoad, WavetablePopupGivesWayToTheOtherPopups) {
  auto* popup = dynamic_cast<uxPopupWT*>(gm.PopupWT());
  ASSERT_NE(popup, nullptr);
  for (int other : {popupValue, popupMsg, popupDel}) {
    gm.PopupTimer(other) = 3;
    EXPECT_FALSE(gm.ShowWavetablePopup("busy", nullptr)) << other;
    EXPECT_EQ(gm.PopupTimer(popupWT).load(), 0) << other;
    gm.PopupTimer(other) = 0;
  }
  ASSERT_TRUE(gm.ShowProgress("Load", "x"));
  EXPECT_FALSE(gm.ShowWavetablePopup("busy", nullptr));
  gm.HideProgress();
  // Its own countdown does not keep it away: browsing shows the next table at once.
  gm.PopupTimer(popupWT) = 40;
  WaveTable table;
  EXPECT_TRUE(gm.ShowWavetablePopup("sweep", &table));
  EXPECT_EQ(gm.PopupTimer(popupWT).load(), 100);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_TRUE(popup->Shown());
}

TEST_F(GUIManagerLoad, SongProgressOnlyWithoutARunningPopupTimer) {
  ASSERT_EQ(gm.StoreSong("song3", 0), 1);
  struct Case {
    int showProgress, timer;
    bool shown;
  };
  for (const Case c : {Case{1, 0, true}, Case{1, 30, false}, Case{0, 0, false}}) {
    gm.PopupTimer(popupMsg) = c.timer;
    gm.progressSeen.clear();
    ASSERT_EQ(gm.LoadSong("song3", 0, c.showProgress), 1);
    ASSERT_EQ(gm.progressSeen.size(), 4u);  // 5, 10, 11, 15: no kit, no presets
    EXPECT_EQ(gm.progressSeen[0], c.shown) << c.showProgress << " " << c.timer;
    EXPECT_FALSE(gm.PopupProgress()->isVisible());
    EXPECT_FALSE(gm.ProgressShown());
  }
}

TEST_F(GUIManagerLoad, KitLoadClearsThePadsAndKeepsThemOnFailure) {
  ASSERT_EQ(gm.StoreKit("kit1"), 1);
  calls.Take();
  ASSERT_EQ(gm.LoadKit("kit1"), 1);
  auto lines = calls.Take();
  for (int pad = 0; pad < 16; ++pad) {
    char expect[32];
    std::snprintf(expect, sizeof expect, "pad %X null", 0x40000 | pad << 12);
    EXPECT_EQ(lines[static_cast<std::size_t>(pad)], expect);
  }
  EXPECT_EQ(lines.back(), "notify 4 -1");
  EXPECT_EQ(gm.Arranger().KitName(), "kit1");

  gm.Arranger().Sampler().SetPadSample(3, CDataSetSampler::kCtrlSample, 7, "snare");
  EXPECT_EQ(gm.LoadKit("nokit"), 0);
  EXPECT_NE(log.Text().find("Load Kit ERROR<nokit>\n"), std::string::npos);
  EXPECT_TRUE(calls.Take().empty());
  EXPECT_STREQ(gm.Arranger().Sampler().Pads()[3].Sample, "snare");
  EXPECT_EQ(gm.Arranger().KitName(), "kit1");

  // A kit file that is there and damaged is refused before a pad is touched.
  std::ofstream(Working("sampler/kit2.smpl")) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
  log.Clear();
  EXPECT_EQ(gm.LoadKit("kit2"), 0);
  EXPECT_NE(log.Text().find("Load Kit ERROR<kit2> damaged, the kit stays as it was\n"), std::string::npos) << log.Text();
  EXPECT_TRUE(calls.Take().empty());
  EXPECT_STREQ(gm.Arranger().Sampler().Pads()[3].Sample, "snare");
  EXPECT_EQ(gm.Arranger().KitName(), "kit1");

  EXPECT_EQ(gm.StoreKit("../outside"), 0);
  EXPECT_NE(log.Text().find("Store Kit ERROR<../outside>\n"), std::string::npos);
  EXPECT_EQ(gm.Arranger().KitName(), "kit1");
}

TEST_F(GUIManagerLoad, SamplesBecomeLittleEndianSixteenBit) {
  struct Case {
    float in;
    uint8_t lo, hi;
  };
  const Case cases[] = {
      {0.5f, 0xFF, 0x3F},   // 16383
      {-1.0f, 0x01, 0x80},  // -32767
      {1.0f, 0xFF, 0x7F},
      {2.0f, 0xFF, 0x7F},   // beyond full scale: held at the limit, not wrapped
      {-3.0f, 0x00, 0x80},
      {std::numeric_limits<float>::quiet_NaN(), 0x00, 0x00},
  };
  std::vector<float> in;
  for (const Case& c : cases) in.push_back(c.in);
  gm.StoreSamplePCM16(0x21000, "osc2", in.data(), static_cast<int>(in.size()));
  const EmbeddedData* record = gm.DataSet(2)->Embedded(2);
  ASSERT_EQ(record->data.size(), 2 * in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(record->data[2 * i], cases[i].lo) << cases[i].in;
    EXPECT_EQ(record->data[2 * i + 1], cases[i].hi) << cases[i].in;
  }
  EXPECT_EQ(record->name, "osc2");
  EXPECT_EQ(record->encoding, "PCM_S16");

  const float three[] = {0.0f, 0.1f, -0.1f};
  gm.StoreSamplePCM16(0x0000, "three", three, 3);
  EXPECT_EQ(gm.DataSet(0)->Embedded(1)->data.size(), 6u);
}

TEST_F(GUIManagerLoad, ModMatrixEdits) {
  auto packed = [](int s, int d) { return static_cast<uint32_t>(s) << 16 | static_cast<uint32_t>(d) << 24; };
  std::vector<ModRoute>& routes = gm.DataSet(1)->Routes();
  struct Step {
    int uid;
    uint32_t packed;
    int immediate;
    const char* line;      // printed, or "" for none
    std::size_t entries;   // after the edit
    const char* engine;    // what the engine got
  };
  const Step steps[] = {
      {0x10005, packed(0, 7), 0, "", 0, "route rt 1 part 1 route 5 amount 25 0->7 mode 1"},         // no source: nothing inserted
      {0x10005, packed(3, 7), 0, "MATRIX->insert 5\n", 1, "route rt 1 part 1 route 5 amount 25 3->7 mode 1"},
      {0x10006, packed(4, 8), 0, "MATRIX->insert 6\n", 2, "route rt 1 part 1 route 6 amount 25 4->8 mode 1"},
      {0x10005, packed(0, 0), 1, "MATRIX->replace 5\n", 2, "amount 1 5 25"},
      {0x100FF, packed(9, 9), 0, "clear MX\n", 0, "route rt 1 part 1 route 255 amount 25 9->9 mode 1"},
  };
  for (const Step& s : steps) {
    log.Clear();
    gm.EditModMatrix(s.uid, s.packed, 1, 25.0f, s.immediate);
    EXPECT_EQ(log.Text(), s.line) << s.uid;
    EXPECT_EQ(routes.size(), s.entries) << s.uid;
    EXPECT_EQ(calls.Take(), std::vector<std::string>{s.engine}) << s.uid;
  }
}

// The lines the start puts on the splash, as the simulator's echo shows them.
std::vector<std::string>& EchoedSplash() {
  static std::vector<std::string> lines;
  return lines;
}

TEST_F(GUIManagerLoad, FreshTreeGetsADefaultDeviceConfiguration) {
  uxMessageBox splash(&gm, "Splash", 400, 300, 0, 0xFFFFFF, 0xFFFFFF);
  splash.show(uxPOINT(200, 90), "START");
  std::atomic<uxMessageBox*> sink{&splash};
  gm.SetSplashSink(&sink);
  EchoedSplash().clear();
  SetSplashEcho([](const char* line) { EchoedSplash().emplace_back(line); });
  EXPECT_EQ(gm.InitialLoad(), 0);
  SetSplashEcho(nullptr);
  EXPECT_TRUE(Exists(Working("DeviceConfig.xml")));
  ASSERT_FALSE(splash.Lines().empty());
  EXPECT_EQ(splash.Lines().front(), "Load Device Config [ERROR]");
  EXPECT_EQ(EchoedSplash(), std::vector<std::string>{"Load Device Config [ERROR]"});
  EXPECT_EQ(gm.InitialLoad(), 1);
  EXPECT_EQ(splash.Lines().size(), 1u);
  gm.SetSplashSink(nullptr);
}

// A device configuration or controller map that is there and not taken (damaged, or whole
// but giving its reader nothing) stays for the user: the start runs on the defaults without
// writing them over it, and keeps a copy aside.
class GUIManagerLoadKeeps : public GUIManagerLoad, public ::testing::WithParamInterface<int> {};

TEST_P(GUIManagerLoadKeeps, AConfigurationNotTakenIsNotReplacedByDefaultsAtStart) {
  const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
  const std::pair<std::string, std::string> kCases[] = {
      {"<DEVICE_CONFIG><MIDI_DEVICES>", ""},
      {"<DEVICE_CONFIG></DEVICE_CONFIG>\n", "<CCMAP></CCMAP>\n"},
      {"<DEVICE_CONFIG><MIDI_DEVICEQ><QORT Nr=\"0\" Name=\"Keys\"/></MIDI_DEVICEQ></DEVICE_CONFIG>\n",
       "<CCMAP><QC Nr=\"5\" Value=\"77\"/></CCMAP>\n"},
  };
  const std::string config = kDeclaration + kCases[GetParam()].first;
  const std::string map = kDeclaration + kCases[GetParam()].second;
  std::ofstream(Working("DeviceConfig.xml")) << config;
  std::ofstream(Working("MidiCCMap.cc")) << map;
  uxMessageBox splash(&gm, "Splash", 400, 300, 0, 0xFFFFFF, 0xFFFFFF);
  splash.show(uxPOINT(200, 90), "START");
  std::atomic<uxMessageBox*> sink{&splash};
  gm.SetSplashSink(&sink);
  EXPECT_EQ(gm.InitialLoad(), 0);
  ASSERT_FALSE(splash.Lines().empty());
  EXPECT_EQ(splash.Lines().front(), "Load Device Config [DAMAGED]");
  gm.SetSplashSink(nullptr);
  gm.BuildPages();
  // The learned controllers are not in use: the screen says which file was not taken.
  EXPECT_TRUE(gm.PopupMessage()->isVisible());
  EXPECT_EQ(gm.PopupMessage()->Title(), "FILE DAMAGED");
  EXPECT_EQ(gm.PopupMessage()->Text(), "MidiCCMap.cc");
  EXPECT_EQ(ReadFile(Working("DeviceConfig.xml")), config);
  EXPECT_EQ(ReadFile(Working("MidiCCMap.cc")), map);
  EXPECT_EQ(ReadFile(Working("DeviceConfig.xml.damaged")), config);
  EXPECT_EQ(ReadFile(Working("MidiCCMap.cc.damaged")), map);
}

INSTANTIATE_TEST_SUITE_P(DamagedOrGivingNothing, GUIManagerLoadKeeps, ::testing::Values(0, 1, 2));

// A tree made with its working folder alone (as the run script, the factory bank and a board
// image make it) gets every folder a song is stored in at start, so a stored song keeps its
// clip set; a folder that cannot be made makes the store fail.
TEST_F(GUIManagerLoad, StartMakesTheFoldersASongIsStoredIn) {
  std::filesystem::remove_all(root.Root() + kWorking);
  root.MakeDir(kWorking);
  gm.InitialLoad();
  for (const char* dir : {"presets", "arrangments", "sampler", "clips", "effects", "midifiles"})
    EXPECT_TRUE(std::filesystem::is_directory(Working(dir))) << dir;
  ASSERT_EQ(gm.StoreSong("song5", 0), 1);
  EXPECT_TRUE(Exists(Working("arrangments/song5.arr")));
  EXPECT_TRUE(Exists(Working("clips/song5.launch")));

  // A file where the clips folder should be: logged at start, and the store says it failed.
  std::filesystem::remove_all(Working("clips"));
  std::ofstream(Working("clips")) << "";
  log.Clear();
  gm.InitialLoad();
  EXPECT_NE(log.Text().find("Data folder " + Working("clips") + " cannot be made: Not a directory\n"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(gm.StoreSong("song6", 0), 0);
}

// A program change loads in a MIDI thread while the pages edit the same part's routes.
using GUIManagerLoadThreads = GUIManagerLoad;
TEST_F(GUIManagerLoadThreads, LoadsAndRouteEditsAreSerialised) {
  WritePreset(0, "test/a", 0.1f);
  std::thread midiThread([this] {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(gm.LoadPreset(0, "test/a", 0, 1), 1);
  });
  for (int i = 0; i < 200; ++i) gm.EditModMatrix(i % 24, 3u << 16 | 4u << 24, 0, static_cast<float>(i), 0);
  midiThread.join();
  EXPECT_LE(gm.DataSet(0)->Routes().size(), 24u);
}

// A load holds the UI mutex until it has asked for the swap; while it waits for the swap a
// page's call on another thread (the preset name, under the UI mutex) is answered at once.
TEST_F(GUIManagerLoadThreads, TheSwapIsWaitedForWithoutTheUiMutex) {
  WritePreset(0, "test/w", 0.3f);
  calls.swapNeverCompletes = true;
  std::vector<bool> answered;
  std::vector<std::future<std::string>> asked;
  gm.SetSleep([&](uint32_t) {
    if (answered.size() == 3) return;
    asked.push_back(std::async(std::launch::async, [&] { return gm.PresetName(0); }));
    answered.push_back(asked.back().wait_for(testing_support::HangBound(std::chrono::seconds(2))) == std::future_status::ready);
  });
  std::thread loader([&] { EXPECT_EQ(gm.LoadPreset(0, "test/w", 0, 1), 0); });
  loader.join();
  asked.clear();
  EXPECT_EQ(answered, std::vector<bool>(3, true));
}

// A mapped program change is loaded by the program loader: the MIDI thread is back before
// the swap is even polled, and the GUI tick tells the pages only once the preset is in.
TEST_F(GUIManagerLoadThreads, ProgramChangeLoadsOffTheMidiThreadAndTheTickTellsThePages) {
  std::ofstream(Working("arrangments/map.arr")) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                                  "<ARRANGMENT NAME=\"map\" SynthType=\"PX415\" Version=\"1\">\n"
                                                  "<PGM-MAP><PROGRAM Nr=\"7\" Preset=\"test/pgm\"></PROGRAM></PGM-MAP>\n"
                                                  "</ARRANGMENT>\n";
  ASSERT_EQ(gm.Arranger().Load("map"), 1);
  WritePreset(1, "test/pgm", 0.5f);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> polling{false};
  gm.SetSleep([&](uint32_t) {
    polling = true;
    released.wait();
  });
  calls.Take();

  std::future<int> routed = std::async(std::launch::async, [this] { return gm.ProgramChange(1, 7); });
  const bool back = routed.wait_for(testing_support::HangBound(std::chrono::seconds(10))) == std::future_status::ready;
  EXPECT_TRUE(back) << "the MIDI thread waited for the load";
  while (!polling) std::this_thread::yield();
  EXPECT_EQ(gm.MidiFifo().ReadIndex(), gm.MidiFifo().WriteIndex()) << "nothing for the tick before the load is done";
  const auto loading = calls.Take();
  EXPECT_EQ(Find(loading, "notify"), -1);
  release.set_value();
  EXPECT_EQ(routed.get(), 1);
  gm.WaitForProgramLoads();

  EXPECT_EQ(Count(loading, "swap 1") + Count(calls.Take(), "swap 1"), 1) << "the load swaps once";

  gm.Tick();
  const auto lines = calls.Take();
  EXPECT_EQ(lines, std::vector<std::string>{"notify 1 0"}) << "a second swap would bring the old sound back";
  EXPECT_EQ(gm.MidiFifo().ReadIndex(), gm.MidiFifo().WriteIndex());
}

// A program mapped to a preset that is not there (or does not load) leaves the part on its
// sound: no swap puts stale shadow data in, and the pages are not told of a new preset.
TEST_F(GUIManagerLoadThreads, AFailedProgramLoadSwapsNothingAndTellsNoPage) {
  std::ofstream(Working("arrangments/map.arr")) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                                  "<ARRANGMENT NAME=\"map\" SynthType=\"PX415\" Version=\"1\">\n"
                                                  "<PGM-MAP><PROGRAM Nr=\"3\" Preset=\"test/missing\"></PROGRAM></PGM-MAP>\n"
                                                  "</ARRANGMENT>\n";
  ASSERT_EQ(gm.Arranger().Load("map"), 1);
  calls.Take();
  EXPECT_EQ(gm.ProgramChange(2, 3), 1);
  gm.WaitForProgramLoads();
  gm.Tick();
  const auto lines = calls.Take();
  EXPECT_EQ(Count(lines, "swap"), 0);
  EXPECT_EQ(Count(lines, "notify"), 0);
  EXPECT_EQ(gm.MidiFifo().ReadIndex(), gm.MidiFifo().WriteIndex());
}

}  // namespace

namespace {

// The page build waits for a touch controller's reports to settle after its open; a stand-in
// for it (the sim's FIFO) is not waited for.
TEST(GUIManagerTouchSettle, ThePageBuildWaitsForATouchControllerNotForAStandIn) {
  for (const bool settles : {true, false}) {
    SCOPED_TRACE(settles ? "controller" : "stand-in");
    testing_support::TempDataRoot root;
    platform::MemoryFrameBuffer fb;
    uxDC dc(&fb);
    ASSERT_EQ(dc.Init(), 0);
    FakeRawMidiBackend midi;
    GUIManager gm(&dc, midi, &StandardPages());
    std::vector<uint32_t> sleeps;
    gm.SetSleep([&sleeps](uint32_t micros) { sleeps.push_back(micros); });
    gm.SetTouchSettles(settles);
    gm.BuildPages();
    EXPECT_EQ(sleeps, settles ? std::vector<uint32_t>{2'000'000} : std::vector<uint32_t>{});
  }
}

TEST(GUIManagerTrackType, OpensTheTrackOrDrumTab) {
  testing_support::TempDataRoot root;
  platform::MemoryFrameBuffer fb;
  uxDC dc(&fb);
  ASSERT_EQ(dc.Init(), 0);
  FakeRawMidiBackend midi;
  GUIManager gm(&dc, midi, &StandardPages());
  gm.SetSleep([](uint32_t) {});
  gm.BuildPages();
  struct Case {
    int track, type, tab;
  };
  const Case cases[] = {{0, 1, 5}, {2, 2, 5}, {4, 3, 6}, {1, 3, 1}, {0, 0, 1}, {4, 4, 1}};
  for (const Case& c : cases) {
    gm.MainMenu()->setActiveTab(1);
    gm.SetTrackType(c.track, c.type);
    EXPECT_EQ(gm.MainMenu()->getActiveTab(), c.tab) << c.track << " " << c.type;
  }
}

}  // namespace

// A start on a data folder it cannot write (a read-only card) writes nothing and loses
// nothing, and says on the screen that the defaults it would have stored were not.
TEST_F(GUIManagerLoad, AStartOnAnUnwritableFolderSaysItsStoreFailed) {
  const auto listing = [this] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Working(""))) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  testing_support::UnwritableFolder readOnly(Working(""));
  if (!readOnly.Held()) GTEST_SKIP() << "this file system cannot hold a folder unwritable";
  uxMessageBox splash(&gm, "Splash", 400, 300, 0, 0xFFFFFF, 0xFFFFFF);
  splash.show(uxPOINT(200, 90), "START");
  std::atomic<uxMessageBox*> sink{&splash};
  gm.SetSplashSink(&sink);
  EXPECT_EQ(gm.InitialLoad(), 0);
  gm.SetSplashSink(nullptr);
  EXPECT_NE(std::find(splash.Lines().begin(), splash.Lines().end(), "Store Device Config [FAILED]"), splash.Lines().end());
  EXPECT_TRUE(gm.PopupMessage()->isVisible());
  EXPECT_EQ(gm.PopupMessage()->Title(), "STORE FAILED");
  EXPECT_GT(gm.PopupTimer(popupMsg).load(), 0);
  readOnly.Release();
  EXPECT_EQ(listing(), before);
}

// A song, a preset and a kit stored under a new name (SAVE AS) into a folder that takes no file
// (a card gone read-only) fail, say so, write nothing, and leave the names the pages show as
// they were: the song, the part's preset and the kit are still the ones stored before.
TEST_F(GUIManagerLoad, ASaveAsIntoAFolderThatTakesNoFileKeepsTheNames) {
  WritePreset(0, "test/kept", 0.75f);
  ASSERT_EQ(gm.LoadPreset(0, "test/kept", 0, 1), 1);
  ASSERT_EQ(gm.StoreKit("kit1"), 1);
  ASSERT_EQ(gm.StoreSong("song1", 0), 1);
  const std::string song = gm.SongName(), preset = gm.PresetName(0), kit = gm.KitName();
  struct Case {
    const char* what;
    const char* folder;
    std::function<int()> store;
  };
  const Case cases[] = {
      {"song", "arrangments", [this] { return gm.StoreSong("song2", 1); }},
      {"preset", "presets/test", [this] { return gm.StorePreset(0, "test/new"); }},
      {"kit", "sampler", [this] { return gm.StoreKit("kit2"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    int stored = 1;
    {
      testing_support::UnwritableFolder readOnly(Working(c.folder));
      if (!readOnly.Held()) GTEST_SKIP() << "this file system cannot hold a folder unwritable";
      const DamagedDocument::NamedStore named;
      stored = c.store();
    }
    EXPECT_EQ(stored, 0) << "failure reported as success";
    EXPECT_NE(log.Text().find("> not stored: "), std::string::npos) << log.Text();
    EXPECT_EQ(gm.SongName(), song);
    EXPECT_EQ(gm.PresetName(0), preset);
    EXPECT_EQ(gm.KitName(), kit);
  }
  for (const char* file : {"arrangments/song2.arr", "presets/test/new.preset", "sampler/kit2.smpl"})
    EXPECT_FALSE(Exists(Working(file))) << file;
}
