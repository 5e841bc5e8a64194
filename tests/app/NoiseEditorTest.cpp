// The noise sample editor over the page rig and the real sample cache, with the system's
// own test WAVs and a multi-sample set written by the data layer: the folder scan and its
// table, loads by panel keys and table, the views of samples and voice regions, bad files,
// names with several dots, the preset-only sample and the front panel's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/MultiWaveReader.h"
#include "data/SampleFile.h"
#include "engine/RegionPlayer.h"
#include "pages/editors/modNoise.h"
#include "pages/widgets/uxScopeView.h"
#include "tests/app/PageMessages.h"
#include "tests/app/PageRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxTableRow.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace noise_editor_test {

using page_rig::PageRig;
using Names = std::vector<std::string>;

constexpr uint32_t kPartC = 0x20000;
constexpr int kPart = 2;
constexpr char kNoiseDir[] = "/var/lib/ruv/working/wave/noises";
constexpr char kAlsa[] = "/usr/share/sounds/alsa/";

// A stereo sample: left a rising ramp, right a falling one, with a loop at 250..750.
std::unique_ptr<SampleFile> Ramps(int frames, bool loop) {
  auto s = std::make_unique<SampleFile>();
  s->Resize(2, frames);
  for (int i = 0; i < frames; ++i) {
    s->Channel(0)[i] = static_cast<float>(i) / static_cast<float>(frames);
    s->Channel(1)[i] = -static_cast<float>(i) / static_cast<float>(frames);
  }
  s->SetSampleRate(48000);
  s->SetBitDepth(16);
  if (loop) {
    s->Loop().chunkId = 0x6C706D73;
    s->Loop().loopStart = static_cast<uint32_t>(frames / 4);
    s->Loop().loopEnd = static_cast<uint32_t>(3 * frames / 4);
  }
  return s;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::size_t keep = SIZE_MAX) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(std::min(keep, bytes.size())));
}

class NoiseEditor : public ::testing::Test {
 protected:
  void SetUp() override { dir = root.MakeDir(kNoiseDir) + "/"; }
  modNoise& Build() { return rig.Build(kPartC, "NOISE", uxPOINT(0, 40), 800, 440, uxCOLOR(0x303030)); }
  void Alsa(const char* from, const std::string& to) { std::filesystem::copy_file(std::string(kAlsa) + from, dir + to); }
  void Wav(const std::string& name, int frames, bool loop) {
    std::vector<uint8_t> bytes;
    Ramps(frames, loop)->EncodeWave(bytes);
    WriteBytes(dir + name, bytes);
  }
  // Two items of 1000 frames and two regions: region 0 on item 0, panned left, region 1 on
  // item 1, panned right and looped at 100..300 within its 200..800.
  void Msw(const std::string& name, std::size_t keep = SIZE_MAX) {
    MultiWaveReader set;
    set.AddItem(Ramps(1000, false));
    set.AddItem(Ramps(1000, false));
    MswfRegion a, b;
    a.endFrame = 1000, a.pan = -50.0f;
    b.sampleIndex = 1, b.startFrame = 200, b.endFrame = 800, b.loopStart = 300, b.loopEnd = 500, b.loopMode = 3;
    b.pan = 50.0f;
    set.Regions() = {a, b};
    std::vector<uint8_t> bytes;
    ASSERT_GT(set.CreateStream(bytes, 1), 0u);
    WriteBytes(dir + name, bytes, keep);
  }
  // One item of 1000 frames and one region on its frames 500..1000, with no loop mode.
  void OtherMsw(const std::string& name) {
    MultiWaveReader set;
    set.AddItem(Ramps(1000, false));
    MswfRegion a;
    a.startFrame = 500, a.endFrame = 1000;
    set.Regions() = {a, a};
    std::vector<uint8_t> bytes;
    ASSERT_GT(set.CreateStream(bytes, 1), 0u);
    WriteBytes(dir + name, bytes);
  }
  // Regions by key and velocity over two items, the second at 44.1 kHz: keys below 60 play
  // region 0 (left); above, soft notes layer regions 1 (left) and 2 (right, its own loop) and
  // loud ones region 3 (right) up to key 126.
  void Layered(const std::string& name) {
    MultiWaveReader set;
    set.AddItem(Ramps(1000, true));
    set.AddItem(Ramps(2000, false));
    set.Item(1)->SetSampleRate(44100);
    MswfRegion r0, r1, r2, r3;
    r0.highKey = 59, r0.rootKey = 48, r0.endFrame = 1000, r0.pan = -50.0f;
    r1.lowKey = 60, r1.highVelocity = 63, r1.sampleIndex = 1, r1.startFrame = 100, r1.endFrame = 1900, r1.pan = -50.0f;
    r1.rootKey = 72;
    r2.lowKey = 60, r2.highVelocity = 63, r2.startFrame = 200, r2.endFrame = 800, r2.loopStart = 300, r2.loopEnd = 500;
    r2.loopMode = 3, r2.pan = 50.0f;
    r3.lowKey = 60, r3.highKey = 126, r3.lowVelocity = 64, r3.sampleIndex = 1, r3.rootKey = 60, r3.endFrame = 2000;
    r3.pan = 50.0f;
    set.Regions() = {r0, r1, r2, r3};
    std::vector<uint8_t> bytes;
    ASSERT_GT(set.CreateStream(bytes, 1), 0u);
    WriteBytes(dir + name, bytes);
  }
  void Panel(int canId, float value, int part = kPart) {
    tagUX_Message msg(EN_MSG_SET_VALUE, canId, part);
    msg.pData = &value;
    rig.Give(msg);
  }
  // Browses from none to `index` and loads it.
  void Load(int index) {
    for (int i = 0; i < index; ++i) Panel(modNoise::kNameId, 2);
    Panel(modNoise::kNameId, 4);
  }
  Names Calls(const std::string& prefix = "") {
    Names out;
    for (const std::string& line : rig.services.Take())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  const char* RowText(int row, int column) {
    return static_cast<uxButton*>(rig.page().Table()->getRow(row)->getColumn(column))->GetText();
  }
  bool Flat(int view) {
    const uxScopeView::Point* p = rig.page().View(view)->Points();
    for (int i = 0; i < modNoise::kPoints; ++i)
      if (p[i].a != 0.4f || p[i].marks[0] != 0) return false;
    return true;
  }

  testing_support::TempDataRoot root;
  std::string dir;
  PageRig<modNoise> rig;
};

TEST_F(NoiseEditor, TheScanListsWavsAndSetsWithTheirTypes) {
  EXPECT_EQ(Build().Names(), Names{"[OFF]"});
  Alsa("Noise.wav", "a.wav");
  Msw("b.msw");
  Alsa("Front_Left.wav", "my.kick.wav");
  std::ofstream(dir + "c.txt") << "x";
  modNoise& page = Build();
  EXPECT_EQ(page.Names(), (Names{"[OFF]", "a.wav", "b.msw", "my.kick.wav"}));
  ASSERT_EQ(page.Table()->getRowCount(), 4);
  struct Row { int row; const char* number; const char* name; const char* type; uxCOLOR colour; };
  for (const Row& r : {Row{0, "01", "[OFF]", nullptr, 0xFFFFFF}, Row{1, "02", "a", "S", 0xFFFFFF},
                       Row{2, "03", "b", "M", 0x00FFFF}, Row{3, "04", "my.kick", "S", 0xFFFFFF}}) {
    EXPECT_STREQ(RowText(r.row, 0), r.number);
    EXPECT_STREQ(RowText(r.row, 1), r.name);
    EXPECT_EQ(static_cast<uxButton*>(page.Table()->getRow(r.row)->getColumn(1))->GetColor(ButtonTextColor), r.colour);
    if (r.type != nullptr) EXPECT_STREQ(RowText(r.row, 2), r.type);
    else EXPECT_EQ(page.Table()->getRow(r.row)->getColumnCount(), 2);
  }
}

TEST_F(NoiseEditor, AWavLoadsIntoThePartAndDrawsBothChannels) {
  Wav("ramp.wav", 3800, true);
  Alsa("Front_Left.wav", "my.kick.wav");
  modNoise& page = Build();
  rig.services.Take();
  Load(2);
  EXPECT_EQ(Calls("Set"), (Names{"SetSampleName 20002 ramp 0", "SetSampleData 20000 1 ramp sample"}));
  EXPECT_EQ(page.Caption(), "[ramp]");
  EXPECT_FALSE(page.ValueLabel(modNoise::kMode)->isGrayed());
  EXPECT_FALSE(page.ValueLabel(modNoise::kPan)->isGrayed());
  // g = 10 frames a point. The marks are what a note loops in at each MODE: REPEAT the whole
  // sample, TRANS. nothing (it plays once), LOOPED the sample's loop 950..2850, points 95..284.
  struct Marks { float mode; int firstMarked, lastMarked; };
  for (const Marks& m : {Marks{0.0f, 0, 378}, Marks{1.0f, -1, -1}, Marks{2.0f, 95, 284}}) {
    page.ApplyLabelValue(8, m.mode);
    for (int v : {0, 1}) {
      const uxScopeView::Point* p = page.View(v)->Points();
      for (int i : {0, 1, 200, 378})
        EXPECT_NEAR(p[i].a, 0.4f + (v == 0 ? 1.0f : -1.0f) * static_cast<float>(i * 10) / 3800.0f * 0.6f, 1e-4f) << i;
      for (int i : {0, 94, 95, 200, 284, 285, 378})
        EXPECT_EQ(p[i].marks[0], m.firstMarked <= i && i <= m.lastMarked ? 1 : 0) << "MODE " << m.mode << " point " << i;
    }
  }
  // Several dots: listed and loaded as itself.
  Panel(modNoise::kNameId, 3);
  Panel(modNoise::kNameId, 4);
  EXPECT_EQ(Calls("SetSampleData"), Names{"SetSampleData 20000 1 my.kick sample"});

  // Back to none.
  Panel(modNoise::kNameId, 3);
  Panel(modNoise::kNameId, 4);
  EXPECT_EQ(Calls("C"), Names{"ClearWaveData 20000 0"});
  EXPECT_EQ(page.Caption(), "[OFF]");
  EXPECT_TRUE(Flat(0) && Flat(1));
}

TEST_F(NoiseEditor, ASetShowsProgressAndDrawsVoiceRegions) {
  Msw("set.msw");
  modNoise& page = Build();
  rig.Show();
  rig.services.Take();
  Load(1);
  EXPECT_EQ(Calls(), (Names{"sendPanelText 324 2 set alt", "ShowProgress Load Sample set", "SetSampleName 20002 set 1", "HideProgress",
                            "SetSampleData 20000 1 set sample", "sendPanelText 324 2 set"}));
  // Region 0 has no loop mode of its own: it plays MODE's and PAN's, which stay turnable.
  EXPECT_FALSE(page.ValueLabel(modNoise::kMode)->isGrayed());
  EXPECT_FALSE(page.ValueLabel(modNoise::kPan)->isGrayed());
  ASSERT_NE(page.Current(), nullptr);

  RegionDisplay& display = rig.services.voices[kPart].noise;
  struct Case { int left, right; bool leftDrawn, rightDrawn; };
  // Region 0 has no loop mode of its own and plays at the part's PAN (the middle): both
  // channels sound it. Region 1 pans right by its own, and sounds on the left at half. A
  // region past the table draws nothing.
  for (const Case& c : {Case{7, 9, false, false}, Case{0, -1, true, true}, Case{1, -1, true, true}}) {
    page.View(0)->SetTexts("", "LEFT", "");
    page.View(1)->SetTexts("", "RIGTH", "");
    display.regionIndex[0] = c.left, display.regionIndex[1] = c.right, display.ratio[0] = 0.5f, display.shown = 0;
    rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
    EXPECT_EQ(display.shown.load(), 1);
    EXPECT_EQ(!page.View(0)->TopRight().empty(), c.leftDrawn) << c.left;
    EXPECT_EQ(!page.View(1)->TopRight().empty(), c.rightDrawn) << c.left;
  }
  EXPECT_EQ(page.View(1)->TopRight(), "Rgn:1 Smp:1 Ratio:0.500000");
  // Region 1: from frame 200, 600/380 frames a point; its loop 300..500 holds points 64..189.
  const uxScopeView::Point* p = page.View(1)->Points();
  EXPECT_NEAR(p[0].a, 0.4f - 0.2f * 0.6f, 1e-4f);
  for (int i : {63, 190}) EXPECT_EQ(p[i].marks[0], 0) << i;
  for (int i : {64, 189}) EXPECT_EQ(p[i].marks[0], 1) << i;
}

// A region with no loop mode of its own loops as MODE says: a turn of MODE, or a load that
// brings another MODE, redraws the loop the voice now plays in the region it last played,
// without waiting for the next note.
TEST_F(NoiseEditor, ASetsRegionsRedrawTheirLoopAtAModeTurnAndAfterALoad) {
  Msw("set.msw");
  modNoise& page = Build();
  rig.Show();
  Load(1);
  ASSERT_NE(page.Current(), nullptr);
  const MswfRegion& region = page.Current()->Regions()[0];
  const SampleFile& item = *page.Current()->Item(0);
  RegionDisplay& display = rig.services.voices[kPart].noise;
  display.regionIndex[0] = 0, display.regionIndex[1] = -1, display.ratio[0] = 1.0f, display.shown = 0;
  rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
  ASSERT_EQ(display.shown.load(), 1);
  // Whether the voice loops the region under MODE's choice, and how many points it marks.
  auto loops = [&](int choice) {
    return RegionPlayer::PlayedSpan(region, item, RegionPlayer::ModeOfChoice(choice)).mode == RegionPlayer::kLoopPoints;
  };
  auto marked = [&] {
    int n = 0;
    for (int i = 0; i < modNoise::kPoints; ++i) n += page.View(0)->Points()[i].marks[0] != 0;
    return n;
  };
  for (const int choice : {1, 0, 2}) {
    for (const bool byLoad : {false, true}) {
      SCOPED_TRACE(testing::Message() << "MODE " << choice << (byLoad ? " by a load" : " by a turn"));
      // From a choice that loops otherwise, so that each step changes what loops.
      const int other = loops(choice) ? 1 : 0;
      page.ApplyLabelValue(8, static_cast<float>(other));
      ASSERT_EQ(marked() > 0, loops(other));
      if (byLoad) {
        rig.services.params[static_cast<int>(kPartC | 0x243)] = static_cast<float>(choice);
        rig.Give(page_msg::ValuesChanged(kPart));
      } else {
        page.ApplyLabelValue(8, static_cast<float>(choice));
      }
      EXPECT_EQ(marked() > 0, loops(choice));
    }
  }
}

// MODE turned on the page's own encoder changes what loops as a turn from anywhere else does:
// a lone sample's marks and a set's region follow it at once.
TEST_F(NoiseEditor, ModeTurnedByItsEncoderRedrawsTheLoop) {
  Wav("ramp.wav", 3800, true);
  Msw("set.msw");
  modNoise& page = Build();
  rig.Show();
  auto marked = [&] {
    int n = 0;
    for (int i = 0; i < modNoise::kPoints; ++i) n += page.View(0)->Points()[i].marks[0] != 0;
    return n;
  };
  uxValueLabel& mode = *page.ValueLabel(modNoise::kMode);
  auto turn = [&](float choice) {
    mode.SetChecked(true, false);
    mode.SetFloatValue(choice, 0);
    rig.Give(page_msg::EncoderValueChanged(1));
  };
  // Names: [OFF], ramp.wav, set.msw. The lone sample loops the whole of it at REPEAT, nothing
  // at TRANS.
  Load(1);
  page.ApplyLabelValue(8, 0.0f);
  ASSERT_GT(marked(), 0);
  turn(1.0f);
  EXPECT_EQ(marked(), 0) << "lone sample, TRANS.";
  turn(0.0f);
  EXPECT_GT(marked(), 0) << "lone sample, REPEAT";
  // The set's region 0 names no loop mode of its own: it loops as MODE says.
  Panel(modNoise::kNameId, 2);
  Panel(modNoise::kNameId, 4);
  ASSERT_NE(page.Current(), nullptr);
  RegionDisplay& display = rig.services.voices[kPart].noise;
  display.regionIndex[0] = 0, display.regionIndex[1] = -1, display.ratio[0] = 1.0f, display.shown = 0;
  rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
  ASSERT_GT(marked(), 0);
  turn(1.0f);
  EXPECT_EQ(marked(), 0) << "set, TRANS.";
  turn(0.0f);
  EXPECT_GT(marked(), 0) << "set, REPEAT";
}

// A set the part takes is drawn at once as the part's next note plays it, by the voice's own
// choice of regions and rate at its latest key and velocity and its settings: the picture at
// the load (and after a MODE turn) is the one that note then draws from what the voice played,
// and a view with no region of the new set shows nothing of the former one.
TEST_F(NoiseEditor, ALoadedSetIsDrawnAtOnceAsTheVoicesNextNotePlaysIt) {
  Msw("a.msw");
  Layered("b.msw");
  modNoise& page = Build();
  rig.Show();
  RegionDisplay& display = rig.services.voices[kPart].noise;
  RegionPlayer voice;
  voice.SetDisplay(&display);
  struct View {
    std::vector<float> a;
    std::vector<int> marks;
    std::string text;
    bool operator==(const View&) const = default;
  };
  auto picture = [&] {
    std::vector<View> views;
    for (int v : {0, 1}) {
      View view{{}, {}, page.View(v)->TopRight()};
      for (int i = 0; i < modNoise::kPoints; ++i) {
        view.a.push_back(page.View(v)->Points()[i].a);
        view.marks.push_back(page.View(v)->Points()[i].marks[0]);
      }
      views.push_back(view);
    }
    return views;
  };
  // As the engine hands a loaded set to the part's voices.
  auto load = [&](int row) {
    ASSERT_TRUE(page.LoadNoise(row));
    voice.AttachSample(page.Current());
  };
  struct Case { int key; float velocity; float speed; bool keyTrack; float mode; int leftRegion, rightRegion; };
  // Names: [OFF], a.msw, b.msw. Velocity 0.3 is 38, 0.9 is 114.
  // Regions 0, 1 and 3 have no loop mode of their own and play at the part's PAN (the
  // middle); region 2 pans right by its own and sounds on the left at half, under region 1.
  for (const Case& c : {Case{40, 0.9f, 1.0f, true, 0.0f, 0, 0}, Case{70, 0.3f, 0.5f, true, 2.0f, 1, 2},
                        Case{70, 0.9f, 2.0f, false, 1.0f, 3, 3}, Case{127, 0.9f, 1.0f, true, 0.0f, -1, -1}}) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " velocity " << c.velocity);
    voice.SetSpeed(c.speed);
    voice.SetKeyTrack(c.keyTrack ? 1 : 0);
    page.ApplyLabelValue(8, c.mode == 0.0f ? 1.0f : 0.0f);
    load(1);
    voice.NoteOn(c.key, c.velocity);
    rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
    ASSERT_FALSE(Flat(0)) << "set a drawn";
    load(2);
    const std::vector<View> atLoad = picture();
    page.ApplyLabelValue(8, c.mode);
    const std::vector<View> atTurn = picture();
    voice.NoteOn(c.key, c.velocity);
    ASSERT_EQ(display.regionIndex[0].load(), c.leftRegion >= 0 ? c.leftRegion : c.rightRegion);
    rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
    const std::vector<View> played = picture();
    EXPECT_EQ(atTurn, played);
    EXPECT_EQ(Flat(0), c.leftRegion < 0);
    EXPECT_EQ(Flat(1), c.rightRegion < 0);
    if (c.rightRegion >= 0) {
      EXPECT_EQ(played[1].text.rfind("Rgn:" + std::to_string(c.rightRegion) + " ", 0), 0u) << played[1].text;
    }
    // The load drew the same regions, under the MODE before the turn.
    for (int v : {0, 1}) {
      EXPECT_EQ(atLoad[static_cast<std::size_t>(v)].a, played[static_cast<std::size_t>(v)].a) << v;
      EXPECT_EQ(atLoad[static_cast<std::size_t>(v)].text, played[static_cast<std::size_t>(v)].text) << v;
    }
  }
}

// The views show the channels the voice sounds a region on, rendered: a region's own pan
// where it has its own loop mode, the part's PAN where not, whatever side its own pan names;
// a channel the balance leaves silent is drawn flat. Two layered regions: each view shows
// the one its channel sounds loudest.
TEST_F(NoiseEditor, EachViewShowsTheRegionItsChannelSoundsAsTheVoiceRendersIt) {
  struct Case {
    float pan[2];  // the regions' own pans; NaN: no second region
    int32_t mode[2];
    float partPan;
    int left, right;  // the region each view shows, -1 flat
  };
  const float kNone = std::nanf("");
  const Case cases[] = {
      {{-100, kNone}, {0, 0}, 0, 0, 0},      {{-100, kNone}, {1, 0}, 0, 0, -1},     {{100, kNone}, {1, 0}, 0, -1, 0},
      {{-50, kNone}, {2, 0}, 0, 0, 0},       {{50, kNone}, {0, 0}, -100, 0, -1},    {{-50, kNone}, {0, 0}, 100, -1, 0},
      {{0, kNone}, {1, 0}, 100, 0, 0},       {{300, kNone}, {1, 0}, 0, -1, 0},      {{-100, 100}, {1, 1}, 0, 0, 1},
      {{100, -100}, {1, 1}, 0, 1, 0},        {{-100, 100}, {0, 0}, 0, 0, 1},        {{-100, 60}, {1, 1}, 100, 0, 1},
      {{20, 60}, {1, 1}, 0, 0, 1},           {{-60, -20}, {1, 1}, 0, 0, 1},         {{-100, -100}, {1, 1}, 0, 0, -1},
      {{100, 100}, {1, 1}, 0, -1, 1},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pans " << c.pan[0] << " " << c.pan[1] << " modes " << c.mode[0] << " "
                                    << c.mode[1] << " part " << c.partPan);
    // Each region on an item of its own, so that a view shows which one it draws.
    MultiWaveReader written;
    std::vector<MswfRegion> regions;
    for (int k = 0; k < 2; ++k) {
      if (std::isnan(c.pan[k])) break;
      written.AddItem(Ramps(1000, false));
      MswfRegion r;
      r.sampleIndex = static_cast<uint32_t>(k), r.endFrame = 1000, r.pan = c.pan[k], r.loopMode = c.mode[k];
      regions.push_back(r);
    }
    written.Regions() = regions;
    std::vector<uint8_t> bytes;
    ASSERT_GT(written.CreateStream(bytes, 1), 0u);
    std::filesystem::remove_all(dir);
    root.MakeDir(kNoiseDir);
    // A name of its own: the sample cache keeps the sets it loaded by name.
    WriteBytes(dir + "set" + std::to_string(++file) + ".msw", bytes);
    modNoise& page = Build();
    rig.Show();
    page.ValueLabel(modNoise::kPan)->SetFloatValue(c.partPan, 0);
    RegionDisplay& display = rig.services.voices[kPart].noise;
    RegionPlayer voice;
    voice.SetDisplay(&display);
    voice.SetOutputRate(48000);
    voice.SetFrames(128);
    voice.SetGain(1.0f);
    voice.SetPan(c.partPan / 100.0f);
    ASSERT_TRUE(page.LoadNoise(1));
    voice.AttachSample(page.Current());
    voice.NoteOn(60, 1.0f);
    rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
    // Each slot rendered alone: what it sounds on each channel.
    double energy[2][2] = {};
    for (int k = 0; k < static_cast<int>(regions.size()); ++k) {
      MultiWaveReader alone;
      alone.AddItem(Ramps(1000, false));
      MswfRegion r = regions[static_cast<std::size_t>(k)];
      r.sampleIndex = 0;
      alone.Regions() = {r};
      RegionPlayer one;
      one.SetOutputRate(48000);
      one.SetFrames(128);
      one.SetGain(1.0f);
      one.SetPan(c.partPan / 100.0f);
      one.AttachSample(&alone);
      one.NoteOn(60, 1.0f);
      float left[128], right[128];
      for (int b = 0; b < 4; ++b) {
        std::fill(std::begin(left), std::end(left), 0.0f);
        std::fill(std::begin(right), std::end(right), 0.0f);
        one.Render(left, right, nullptr, 0.0f);
        for (int n = 0; n < 128; ++n) energy[k][0] += left[n] * left[n], energy[k][1] += right[n] * right[n];
      }
    }
    for (int v = 0; v < 2; ++v) {
      const int shown = v == 0 ? c.left : c.right;
      EXPECT_EQ(Flat(v), shown < 0) << "view " << v;
      if (shown < 0) {
        for (std::size_t k = 0; k < regions.size(); ++k) EXPECT_EQ(energy[k][v], 0.0) << "view " << v << " region " << k;
        continue;
      }
      EXPECT_EQ(page.View(v)->TopRight().rfind("Rgn:" + std::to_string(shown) + " ", 0), 0u)
          << "view " << v << ": " << page.View(v)->TopRight();
      // The region shown sounds on that channel, at least as loud as any other.
      EXPECT_GT(energy[shown][v], 0.0) << "view " << v;
      for (std::size_t k = 0; k < regions.size(); ++k) EXPECT_GE(energy[shown][v], energy[k][v]) << "view " << v;
    }
  }
}

// Which channels the views draw follows PAN however it is changed (a turn, the panel, a load),
// for a lone sample as for a set whose regions take the part's PAN, held against the channels
// the voice renders: before any note those of the next note at that PAN; while a note holds,
// those it sounds at the balance it started with, until the next note takes the new one.
TEST_F(NoiseEditor, TheChannelsDrawnFollowPanAsTheVoiceSoundsThem) {
  Wav("a.wav", 1000, false);
  OtherMsw("b.msw");
  enum Way { kTurn, kPanelValue, kLoad };
  // The channels (bit 0 left, bit 1 right) a voice sounds: `held` renders on from the note it
  // holds, otherwise a fresh note at the part's PAN.
  auto sounding = [](RegionPlayer& voice) {
    double energy[2] = {};
    float left[128], right[128];
    for (int b = 0; b < 2; ++b) {
      voice.Render(left, right, nullptr, 0.0f);
      for (int n = 0; n < 128; ++n) energy[0] += left[n] * left[n], energy[1] += right[n] * right[n];
    }
    return (energy[0] > 0.0 ? 1 : 0) | (energy[1] > 0.0 ? 2 : 0);
  };
  auto drawn = [&] { return (Flat(0) ? 0 : 1) | (Flat(1) ? 0 : 2); };
  const float pans[] = {-100.0f, -1.0f, 0.0f, 1.0f, 100.0f};
  for (const int row : {1, 2}) {
    for (const Way way : {kTurn, kPanelValue, kLoad}) {
      for (const float pan : pans) {
        SCOPED_TRACE(testing::Message() << "row " << row << " way " << way << " PAN " << pan);
        modNoise& page = Build();
        rig.Show();
        uxValueLabel& label = *page.ValueLabel(modNoise::kPan);
        auto setPan = [&](float value) {
          if (way == kTurn) {
            label.SetChecked(true, false);
            label.SetFloatValue(value, 0);
            rig.Give(page_msg::EncoderValueChanged(3));
          } else if (way == kPanelValue) {
            page.ApplyLabelValue(24, value);
          } else {
            rig.services.params[static_cast<int>(kPartC | 0x241)] = value;
            rig.Give(page_msg::ValuesChanged(kPart));
          }
        };
        // From the far side, so that each step changes which channels sound.
        const float from = pan <= 0.0f ? 100.0f : -100.0f;
        setPan(from);
        Load(row);
        // The part's sample, as the voice takes it.
        MultiWaveReader* sample = rig.services.waveCache.Find(row == 1 ? "a" : "b");
        ASSERT_NE(sample, nullptr);
        RegionDisplay& display = rig.services.voices[kPart].noise;
        auto voiceAt = [&](RegionPlayer& voice, float at, RegionDisplay* record) {
          voice.SetDisplay(record);
          voice.SetOutputRate(48000);
          voice.SetFrames(128);
          voice.SetGain(1.0f);
          voice.SetPan(at / 100.0f);
          voice.AttachSample(sample);
          voice.NoteOn(60, 1.0f);
        };
        setPan(pan);
        {
          RegionPlayer next;
          voiceAt(next, pan, nullptr);
          EXPECT_EQ(drawn(), sounding(next)) << "before any note";
        }
        // A note held at PAN, then PAN turned away: the held note keeps its balance.
        RegionPlayer held;
        voiceAt(held, pan, &display);
        rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
        setPan(from);
        held.SetPan(from / 100.0f);
        EXPECT_EQ(drawn(), sounding(held)) << "while a note holds";
        // The next note takes the new PAN.
        held.NoteOn(60, 1.0f);
        rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
        RegionPlayer next;
        voiceAt(next, from, nullptr);
        EXPECT_EQ(drawn(), sounding(next)) << "after the next note";
        held.SetDisplay(nullptr);
      }
    }
  }
}

// MODE and PAN are greyed (their encoders left) only for a sample no region of which plays
// them, however it comes: a table load, the panel, a preset load; the next sample's own
// regions decide again, and none leaves the views flat.
TEST_F(NoiseEditor, ModeAndPanAreGreyedOnlyWhereNoRegionPlaysThem) {
  Wav("a.wav", 1000, true);
  Msw("b.msw");
  {
    MultiWaveReader set;
    set.AddItem(Ramps(1000, true));
    MswfRegion own;
    own.endFrame = 1000, own.loopMode = 2, own.pan = 30.0f;
    set.Regions() = {own, own};
    std::vector<uint8_t> bytes;
    ASSERT_GT(set.CreateStream(bytes, 1), 0u);
    WriteBytes(dir + "c.msw", bytes);
  }
  // Names: [OFF], a.wav, b.msw, c.msw.
  struct Case { int row; bool greyed; };
  const Case order[] = {{3, true}, {1, false}, {3, true}, {2, false}, {3, true}, {1, false}, {0, false}};
  for (const int way : {0, 1, 2}) {
    modNoise& page = Build();
    rig.Show();
    for (const Case& c : order) {
      SCOPED_TRACE(testing::Message() << "way " << way << " row " << c.row);
      if (way == 0) {
        page.Table()->selectRow(c.row);
        rig.Give(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, 0, 0));
      } else if (way == 1) {
        // Back to the first row from wherever the keys stood, then on to the row.
        for (int i = 0; i < 4; ++i) Panel(modNoise::kNameId, 3);
        for (int i = 0; i < c.row; ++i) Panel(modNoise::kNameId, 2);
        Panel(modNoise::kNameId, 4);
      } else {
        rig.services.sampleNames[0x20002] = c.row == 0 ? "" : std::string(1, static_cast<char>('a' + c.row - 1));
        rig.Give(page_msg::ValuesChanged(kPart));
      }
      EXPECT_EQ(page.ValueLabel(modNoise::kMode)->isGrayed(), c.greyed);
      EXPECT_EQ(page.ValueLabel(modNoise::kPan)->isGrayed(), c.greyed);
      // No sample leaves no drawing of the one before.
      if (c.row == 0) {
        EXPECT_TRUE(Flat(0) && Flat(1));
      }
    }
  }
}

// A set with a damaged item plays with that item silent, and the page says the file is
// damaged, also once the caption is put back after a table touch.
TEST_F(NoiseEditor, ASetWithADamagedItemLoadsAndIsShownDamaged) {
  Msw("set.msw");
  std::ifstream in(dir + "set.msw", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The last item's channel count (22 bytes into its RIFF image) set to 0.
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t last = text.rfind("RIFF");
  ASSERT_NE(last, std::string::npos);
  bytes[last + 22] = 0;
  bytes[last + 23] = 0;
  WriteBytes(dir + "set.msw", bytes);
  modNoise& page = Build();
  rig.Show();
  testing_support::LogCapture log;
  Load(1);
  ASSERT_NE(page.Current(), nullptr);
  EXPECT_EQ(page.Current()->Item(1), nullptr);
  EXPECT_EQ(page.Caption(), "[set] <FILE DAMAGED>");
  EXPECT_NE(log.Text().find("Load multi sample file set: damaged, 1 of 2 items silent\n"), std::string::npos);
  page.Table()->selectRow(1);
  rig.Give(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, 0, 5));
  rig.Give(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, 0, 0));
  EXPECT_EQ(page.Caption(), "[set] <FILE DAMAGED>");
}

TEST_F(NoiseEditor, RegionsPastTheSampleDrawFlatNeverOutside) {
  Build();
  auto sample = Ramps(100, false);
  MswfRegion region;
  struct Case { uint32_t start, end; };
  for (const Case& c : {Case{500, 900}, Case{90, 20}, Case{50, 5000}}) {
    region.startFrame = c.start, region.endFrame = c.end;
    rig.page().DrawSample(sample.get(), &region, 0, nullptr);
    const uxScopeView::Point* p = rig.page().View(0)->Points();
    for (int i = 0; i < modNoise::kPoints; ++i) {
      ASSERT_GE(p[i].a, 0.4f) << c.start;
      ASSERT_LE(p[i].a, 1.0f) << c.start;
    }
  }
  region.startFrame = 500, region.endFrame = 900;
  rig.page().DrawSample(sample.get(), &region, 0, nullptr);
  EXPECT_TRUE(Flat(0) && Flat(1));
}

// A refused file leaves the part's sample, and the page goes on showing that one: its name in
// the caption, on the panel and as the table's row (the caption used to take the refused name).
TEST_F(NoiseEditor, BadFilesLogAnErrorAndLeaveThePartsSample) {
  std::vector<uint8_t> wav;
  Ramps(1000, false)->EncodeWave(wav);
  WriteBytes(dir + "cut.wav", wav, 30);
  Msw("cut.msw", 60);
  Wav("good.wav", 1000, false);
  modNoise& page = Build();
  rig.Show();
  Load(3);
  ASSERT_EQ(page.Caption(), "[good]");
  struct Case { int index; const char* log; };
  for (const Case& c : {Case{1, "ERROR: Load multi sample file cut\n"}, Case{2, "ERROR: Load sample file cut\n"}}) {
    SCOPED_TRACE(c.index);
    rig.services.Take();
    testing_support::LogCapture log;
    for (int k = 0; k < 4; ++k) Panel(modNoise::kNameId, 3);
    Load(c.index);
    EXPECT_NE(log.Text().find(c.log), std::string::npos) << log.Text();
    EXPECT_EQ(page.Caption(), "[good]");
    EXPECT_EQ(page.Selection(), 3);
    const Names calls = Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& l) { return l.rfind("SetSample", 0) == 0; }), 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "sendPanelText 324 2 good");
    EXPECT_FALSE(page.ValueLabel(modNoise::kMode)->isGrayed());
    // From the table: "Selecting..." while the touch lasts, then the loaded sample again.
    page.Table()->selectRow(c.index);
    rig.Give(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, 0, 5));
    rig.Give(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, 0, 0));
    EXPECT_EQ(page.Caption(), "[good]");
    EXPECT_EQ(page.Table()->getSelection(), 3);
    EXPECT_EQ(page.Selection(), 3);
    EXPECT_TRUE(Calls("SetSample").empty());
  }
}

// The panel's "next" goes on from a refused file, so the files after it can be reached.
TEST_F(NoiseEditor, BrowsingGoesOnPastARefusedFile) {
  std::vector<uint8_t> wav;
  Ramps(1000, false)->EncodeWave(wav);
  WriteBytes(dir + "cut.wav", wav, 30);
  Msw("cut.msw", 60);
  Wav("good.wav", 1000, false);
  modNoise& page = Build();
  rig.Show();
  for (int press = 0; press < 3; ++press) {
    Panel(modNoise::kNameId, 2);
    Panel(modNoise::kNameId, 4);
  }
  EXPECT_EQ(page.Caption(), "[good]");
  EXPECT_EQ(page.Selection(), 3);
}

TEST_F(NoiseEditor, APresetSampleOutsideTheFolderIsShownAsPresetOnly) {
  Alsa("Noise.wav", "a.wav");
  modNoise& page = Build();
  rig.services.sampleNames[0x20002] = "gone";
  rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
  EXPECT_STREQ(page.PresetButton()->GetText(), "PS:gone");
  EXPECT_TRUE(page.PresetButton()->isChecked());
  EXPECT_EQ(page.Caption(), "gone");
  EXPECT_EQ(page.Selection(), -1);
  EXPECT_EQ(Calls("sendPanelText 324"), Names{"sendPanelText 324 2 gone"});
  // A listed name selects its row and clears the preset-only state.
  rig.services.sampleNames[0x20002] = "a";
  rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, 2, 0));
  EXPECT_EQ(page.Selection(), 1);
  EXPECT_EQ(page.Caption(), "[a]");
  EXPECT_FALSE(page.PresetButton()->isChecked());
  EXPECT_TRUE(page.PresetOnlyName().empty());
}

TEST_F(NoiseEditor, PanelKeysWrapAndBrowseFromNone) {
  modNoise& page = Build();
  Panel(modNoise::kNameId, 2);
  EXPECT_EQ(page.BrowseIndex(), 0) << "only [OFF]";
  Alsa("Noise.wav", "a.wav");
  rig.Give(tagUX_Message(283));
  Panel(modNoise::kNameId, 3);
  Panel(modNoise::kNameId, 3);
  rig.services.Take();
  for (int t = 0; t < 50; ++t) rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
  EXPECT_EQ(page.BrowseIndex(), -1);
  Panel(modNoise::kNameId, 2);
  EXPECT_EQ(page.BrowseIndex(), 1);
  EXPECT_EQ(Calls("sendPanelText 324"), (Names{"sendPanelText 324 2 ", "sendPanelText 324 2 a alt"}));

  struct Case { int id; int label; float from; const char* text; };
  for (const Case& c : {Case{modNoise::kModeId, modNoise::kMode, 2, "REPEAT"},
                        Case{modNoise::kFreqTrgId, modNoise::kFreqTrg, 1, "MAN"}}) {
    page.ApplyLabelValue(c.label == modNoise::kMode ? 8 : 16, c.from);
    rig.services.Take();
    Panel(c.id, 1);
    EXPECT_EQ(page.ValueLabel(c.label)->GetFloatRawValue(), 0.0f);
    EXPECT_EQ(Calls("sendPanelText"), Names{"sendPanelText " + std::to_string(c.id) + " 2 " + c.text});
  }
  rig.Give(tagUX_Message(UX_MSG_FOCUS, 1, 0));
  EXPECT_EQ(Calls("sendCANFocus"), Names{"sendCANFocus 6"});
}

TEST_F(NoiseEditor, ARescanFindsTheChoiceAgainAndKeepsIndicesInside) {
  for (const char* f : {"a.wav", "b.wav", "c.wav"}) Alsa("Noise.wav", f);
  modNoise& page = Build();
  Load(3);
  Panel(modNoise::kNameId, 2);
  ASSERT_EQ(page.Selection(), 3);
  std::remove((dir + "a.wav").c_str());
  rig.Give(tagUX_Message(283));
  EXPECT_EQ(page.Selection(), 2) << "c.wav moved up";
  EXPECT_EQ(page.BrowseIndex(), 2);
  std::remove((dir + "c.wav").c_str());
  rig.Give(tagUX_Message(283));
  EXPECT_EQ(page.Selection(), -1) << "c.wav went";
  EXPECT_EQ(page.BrowseIndex(), 1);
  rig.services.Take();
  for (int t = 0; t < 50; ++t) rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
  Panel(modNoise::kNameId, 2);
  Panel(modNoise::kNameId, 4);
  EXPECT_EQ(Calls("SetSampleData"), Names{"SetSampleData 20000 1 b sample"});
}

TEST_F(NoiseEditor, ATableChoiceLogsItsFlagAndLoads) {
  Alsa("Noise.wav", "a.wav");
  modNoise& page = Build();
  rig.Show();
  page.Table()->selectRow(1);
  testing_support::LogCapture log;
  rig.Give(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, 0, 5));
  EXPECT_EQ(page.Caption(), "Selecting...");
  rig.Give(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, 0, 132));
  EXPECT_NE(log.Text().find("select flag 05\nselect flag 84\n"), std::string::npos) << log.Text();
  EXPECT_EQ(page.Selection(), 1);
  EXPECT_EQ(page.Caption(), "[a]");
}

TEST_F(NoiseEditor, GoldenLoopedSample) {
  Wav("loop.wav", 3800, true);
  Build();
  rig.Show();
  Load(1);
  rig.Paint();
  EXPECT_TRUE(toolkit_test::MatchesGolden("noise_looped_sample", rig.Screen()));
}

}  // namespace noise_editor_test
}  // namespace
