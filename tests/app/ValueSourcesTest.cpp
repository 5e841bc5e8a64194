// Every way a value enters the instrument against what the sound objects are then given: the
// part's voice values, each effect type's values and the modulation routes, set by a page's
// label, the encoder, a learned controller, a page's direct set, a slot's new type, a preset
// load and a song load. What plays must be what the part's data set holds, and what a store
// writes, whatever was offered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/GUIManager.h"
#include "audio/CAudioProcess.h"
#include "data/CDataSets.h"
#include "data/ParamUid.h"
#include "midi/FakeRawMidiBackend.h"
#include "numeric/MathTables.h"
#include "platform/MemoryFrameBuffer.h"
#include "tests/audio/AudioProcessFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"
#include "toolkit/uxDC.h"

namespace {

using param_uid::InstanceBits;
using param_uid::KindBits;

constexpr uint32_t kTypeCtrl = 0xF0;
constexpr int kTypes = 9;

// What the sound objects were last given, by parameter UID.
std::map<uint32_t, float>* g_heard = nullptr;

// A part engine that keeps the last value of every UID it is given.
class HeardEngine : public IAudioProcess {
 public:
  void init(tagPluginAttr, EngineLogFn) override {}
  void SetParam(int, int, uint32_t uid, float value) override { (*g_heard)[uid] = value; }
};

// An effects engine that plays a slot's type as the instrument's does: a type that stands in
// another slot is refused, and a new type starts from values of its own, not the slot's.
class HeardEffects : public IAudioProcess {
 public:
  void init(tagPluginAttr attr, EngineLogFn) override { part_ = attr.instance - 3; }
  void SetParam(int, int slot, uint32_t id, float value) override {
    const uint32_t base = KindBits(8 + part_) | InstanceBits(slot);
    if ((id & 0xFFF) == kTypeCtrl) {
      for (int s = 0; s < 10; ++s) {
        auto it = g_heard->find(KindBits(8 + part_) | InstanceBits(s) | kTypeCtrl);
        if (s != slot && value > 0.0f && it != g_heard->end() && it->second == value) return;
      }
      for (uint32_t v = 0; v <= 0xF; ++v) g_heard->erase(base | v);
    }
    (*g_heard)[base | (id & 0xFFF)] = value;
  }

 private:
  int part_ = 0;
};

IAudioProcess* MakeHeardEngine(EngineSwapFn, EngineReleasesFn, void*) { return new HeardEngine(); }
IAudioProcess* MakeHeardEffects() { return new HeardEffects(); }

struct Source {
  const char* name;
  std::function<void(GUIManager&, uint32_t, float)> set;
};

const std::vector<Source>& Sources() {
  static const std::vector<Source> sources = {
      {"value label", [](GUIManager& g, uint32_t uid, float v) { g.ValueChanged(uid, 7u, v); }},
      {"encoder", [](GUIManager& g, uint32_t uid, float v) { g.ValueChanged(uid, 23u, v); }},
      {"learned controller",
       [](GUIManager& g, uint32_t uid, float v) { g.ValueChanged(uid, FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM | FLAG_SEND_CAN, v); }},
      {"page's direct set", [](GUIManager& g, uint32_t uid, float v) { g.SetParamById(static_cast<int>(uid), v); }},
  };
  return sources;
}

// Beyond either end, no number, a fraction, a value a choice does not have.
constexpr float kOffers[] = {1.0e6f, -1.0e6f, std::numeric_limits<float>::quiet_NaN(), 0.37f, 2.5f, 1.0f};

class ValueSources : public ::testing::Test {
 protected:
  void SetUp() override {
    initMathTables();
    g_heard = &heard;
    ASSERT_EQ(dc.Init(), 0);
    SoundObjectFactory objects = audio_fakes::Fakes();
    objects.makeEngine = MakeHeardEngine;
    objects.makeEffects = MakeHeardEffects;
    audio = std::make_unique<CAudioProcess>(objects);
    ASSERT_EQ(InitAudioProcess(audio.get(), nullptr), 0);
    gui = std::make_unique<GUIManager>(&dc, midi);
    gui->SetAudioProcess(audio.get());
    gui->SetSleep([](uint32_t) {});
    for (const char* dir : {"presets", "arrangments", "sampler", "clips"}) root.MakeDir(std::string("/var/lib/ruv/working/") + dir);
    gui->LoadEngine(0);
  }
  void TearDown() override {
    gui.reset();
    audio.reset();
    g_heard = nullptr;
  }

  CDataSets& Part() { return *gui->DataSet(0); }
  static uint32_t Uid(const ParamEntry& e) { return (e.ctrl & 0x180FFF) | InstanceBits(static_cast<int>(e.instance)); }
  static bool IsEffect(const ParamEntry& e) { return e.ctrl >= 0x80000; }
  // Mixer values a preset never keeps, and the table's spare rows no UID reaches.
  static bool IsTransient(const ParamEntry& e) {
    return (!IsEffect(e) && e.ctrl >= 0xB00 && e.ctrl <= 0xB03) || (!IsEffect(e) && e.ctrl > 0xFFF);
  }

  // The sound objects hold `uid` as the data set holds it.
  ::testing::AssertionResult PlaysAsHeld(const ParamEntry& e) {
    const auto it = heard.find(Uid(e));
    if (it == heard.end()) return ::testing::AssertionFailure() << e.name << " never reached the engine, holds " << e.value;
    if (std::memcmp(&it->second, &e.value, sizeof(float)) != 0)
      return ::testing::AssertionFailure() << e.name << " plays " << it->second << ", the part holds " << e.value;
    return ::testing::AssertionSuccess();
  }
  // Every value of the part (its voice and its effect slots) plays as held.
  void EverythingPlaysAsHeld(const char* when) {
    SCOPED_TRACE(when);
    const ParamEntry* entries = Part().Entries();
    for (int i = 0; i < Part().EntryCount(); ++i)
      if (!IsTransient(entries[i])) {
        EXPECT_TRUE(PlaysAsHeld(entries[i]));
      }
  }
  // What a preset keeps: not the oscillators' crossfade, nor the amplifier gains no module
  // reads, nor an empty slot's values; a shaper without insert loads its pregain as 80.
  bool KeptByAPreset(const ParamEntry& e) {
    if (e.ctrl == 0x13 || e.ctrl == 0x807 || e.ctrl == 0x601) return false;
    return !IsEffect(e) || e.ctrl == 0x800F0 || Entry(0x800F0, static_cast<int>(e.instance))->value != 0.0f;
  }
  const ParamEntry* Entry(uint32_t ctrl, int instance) { return Part().Entry(static_cast<int>(ctrl), instance); }

  testing_support::TempDataRoot root;
  testing_support::LogCapture log;
  std::map<uint32_t, float> heard;
  platform::MemoryFrameBuffer fb;
  uxDC dc{&fb};
  FakeRawMidiBackend midi;
  std::unique_ptr<CAudioProcess> audio;
  std::unique_ptr<GUIManager> gui;
};

TEST_F(ValueSources, EveryVoiceValuePlaysAsThePartHoldsItFromEverySource) {
  EverythingPlaysAsHeld("after the engine's load");
  for (const Source& source : Sources()) {
    SCOPED_TRACE(source.name);
    for (int i = 0; i < Part().EntryCount(); ++i) {
      const ParamEntry& e = Part().Entries()[i];
      if (IsEffect(e) || IsTransient(e)) continue;
      for (float offer : kOffers) {
        source.set(*gui, Uid(e), offer);
        ASSERT_TRUE(PlaysAsHeld(e)) << "offered " << offer;
      }
    }
  }
}

// For each type: the slot's new type, then each of its values from every source.
TEST_F(ValueSources, EveryEffectTypesValuesPlayAsThePartHoldsThem) {
  constexpr int kSlot = 2;
  for (const Source& source : Sources()) {
    SCOPED_TRACE(source.name);
    for (int type = 1; type <= kTypes; ++type) {
      SCOPED_TRACE(type);
      const uint32_t typeUid = KindBits(8) | InstanceBits(kSlot) | kTypeCtrl;
      source.set(*gui, typeUid, static_cast<float>(type));
      ASSERT_EQ(Entry(0x800F0, kSlot)->value, static_cast<float>(type));
      for (uint32_t v = 0; v <= 0xF; ++v)
        if (const ParamEntry* e = Entry(0x80000 + v, kSlot)) {
          ASSERT_TRUE(PlaysAsHeld(*e)) << "after the type";
        }
      for (uint32_t v = 0; v <= 0xF; ++v) {
        const ParamEntry* e = Entry(0x80000 + v, kSlot);
        if (e == nullptr) continue;
        for (float offer : kOffers) {
          source.set(*gui, Uid(*e), offer);
          ASSERT_TRUE(PlaysAsHeld(*e)) << "offered " << offer;
        }
      }
    }
  }
}

// The engine plays each type in one slot of a part: a second slot is refused the type by the
// part as by the engine, from every source, and both keep what they played.
TEST_F(ValueSources, ATypeTakenInAnotherSlotIsRefusedAndTheSlotPlaysOn) {
  for (const Source& source : Sources()) {
    SCOPED_TRACE(source.name);
    source.set(*gui, KindBits(8) | InstanceBits(0) | kTypeCtrl, 4.0f);
    source.set(*gui, KindBits(8) | InstanceBits(1) | kTypeCtrl, 2.0f);
    source.set(*gui, KindBits(8) | InstanceBits(1) | kTypeCtrl, 4.0f);
    EXPECT_EQ(Entry(0x800F0, 1)->value, 2.0f);
    EXPECT_TRUE(PlaysAsHeld(*Entry(0x800F0, 1)));
    EXPECT_TRUE(PlaysAsHeld(*Entry(0x800F0, 0)));
    source.set(*gui, KindBits(8) | InstanceBits(0) | kTypeCtrl, 0.0f);
    source.set(*gui, KindBits(8) | InstanceBits(1) | kTypeCtrl, 0.0f);
  }
}

// Whatever the sources left, a preset and a song stored from it load back as the part held
// it, and the engine plays what they load.
TEST_F(ValueSources, WhatAStoreKeepsLoadsBackAndPlaysAsHeld) {
  const Source& source = Sources()[0];
  source.set(*gui, KindBits(8) | InstanceBits(0) | kTypeCtrl, 3.0f);
  source.set(*gui, KindBits(8) | InstanceBits(1) | kTypeCtrl, 6.0f);
  for (int i = 0; i < Part().EntryCount(); ++i) {
    const ParamEntry& e = Part().Entries()[i];
    if (!IsTransient(e) && e.ctrl != 0x800F0) source.set(*gui, Uid(e), 1.0e6f);
  }
  gui->EditModMatrix(3, (2u << 16) | (5u << 24), 1, 1.0e6f, 0);
  ASSERT_FALSE(Part().Routes().empty());
  const float routeAmount = Part().Routes().front().amount;
  std::vector<float> held;
  for (int i = 0; i < Part().EntryCount(); ++i) held.push_back(Part().Entries()[i].value);
  EverythingPlaysAsHeld("after the edits");

  ASSERT_EQ(gui->StorePreset(0, "sources"), 1);
  ASSERT_EQ(gui->StoreSong("sources", 1), 1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the preset" : "the song");
    source.set(*gui, KindBits(8) | InstanceBits(0) | kTypeCtrl, 0.0f);
    heard.clear();
    if (round == 0)
      ASSERT_EQ(gui->LoadPreset(0, "sources", 0, 1), 1);
    else
      ASSERT_EQ(gui->LoadSong("sources", 0, 0), 1);
    for (int i = 0; i < Part().EntryCount(); ++i) {
      const ParamEntry& e = Part().Entries()[i];
      if (!IsTransient(e) && KeptByAPreset(e)) {
        EXPECT_EQ(e.value, held[static_cast<std::size_t>(i)]) << e.name;
      }
    }
    ASSERT_FALSE(Part().Routes().empty());
    EXPECT_EQ(Part().Routes().front().amount, routeAmount);
    EverythingPlaysAsHeld("after the load");
  }
}

}  // namespace

namespace {

// Two slots that trade their types: a preset or a song holding them the other way round loads
// whole over the part that holds them one way, and the engine plays each in its new slot.
TEST_F(ValueSources, SlotsThatTradeTheirTypesLoadFromAPresetAndASong) {
  const Source& source = Sources()[0];
  const auto setTypes = [&](float a, float b) {
    for (int slot : {0, 1}) source.set(*gui, KindBits(8) | InstanceBits(slot) | kTypeCtrl, 0.0f);
    source.set(*gui, KindBits(8) | InstanceBits(0) | kTypeCtrl, a);
    source.set(*gui, KindBits(8) | InstanceBits(1) | kTypeCtrl, b);
    ASSERT_EQ(Entry(0x800F0, 0)->value, a);
    ASSERT_EQ(Entry(0x800F0, 1)->value, b);
  };
  setTypes(3.0f, 6.0f);
  ASSERT_EQ(gui->StorePreset(0, "one way"), 1);
  ASSERT_EQ(gui->StoreSong("one way", 1), 1);
  setTypes(6.0f, 3.0f);
  ASSERT_EQ(gui->StorePreset(0, "other way"), 1);
  ASSERT_EQ(gui->StoreSong("other way", 1), 1);
  struct Load {
    const char* name;
    bool song;
    float a, b;
  };
  for (const Load& load : {Load{"one way", false, 3, 6}, Load{"other way", false, 6, 3}, Load{"one way", true, 3, 6},
                           Load{"other way", true, 6, 3}, Load{"one way", false, 3, 6}}) {
    SCOPED_TRACE(std::string(load.name) + (load.song ? " song" : " preset"));
    if (load.song)
      ASSERT_EQ(gui->LoadSong(load.name, 0, 0), 1);
    else
      ASSERT_EQ(gui->LoadPreset(0, load.name, 0, 1), 1);
    EXPECT_EQ(Entry(0x800F0, 0)->value, load.a);
    EXPECT_EQ(Entry(0x800F0, 1)->value, load.b);
    EverythingPlaysAsHeld("after the load");
  }
}

}  // namespace
