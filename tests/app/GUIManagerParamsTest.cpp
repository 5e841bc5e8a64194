// Parameter routing seen from outside: what reaches the recording sound objects of a real
// audio process, the part data sets, the kit, the settings, the panel bus and a host client.
// The effects engine of part p records itself as "fx<p + 3>".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/GUIManager.h"
#include "app/host/HostUIManager.h"
#include "data/CDataSets.h"
#include "tests/app/PanelRig.h"
#include "tests/host/HostTestKit.h"
#include "tests/midi/ClipRig.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/LogCapture.h"

namespace {

using app_test::PanelRig;
using Frame = toolkit_test::BusFrame;

// Short names for the update flags the cases combine; kHost is the bit 32 that the host test below
// uses to mirror values other than part values to a host client.
constexpr unsigned kDs = FLAG_UPDATE_DS;
constexpr unsigned kIm = FLAG_UPDATE_ENGINE_IM;
constexpr unsigned kLater = FLAG_UPDATE_ENGINE;
constexpr unsigned kCan = FLAG_SEND_CAN;
constexpr unsigned kHost = 32;

// The value labels' order is (uid, flags, value); the toolkit's seam order must not be callable.
template <class M>
concept TakesFlagsThenValue = requires(M& g) { g.ValueChanged(1u, 7u, 2.0f); };
// The mirror of the concept above, with the same arguments in the swapped (uid, value, flags)
// order.
template <class M>
concept TakesValueThenFlags = requires(M& g) { g.ValueChanged(1u, 2.0f, 7u); };
// These are compile-time checks. The negative one holds only while a call with the value second is
// ill-formed, so any overload that accepts that order breaks the build here.
static_assert(TakesFlagsThenValue<GUIManager>);
static_assert(!TakesValueThenFlags<GUIManager>);

// One read-back expectation: data set of `part`, `getParam(ctrl, instance)` must equal `value`
// after the case's call.
struct StoredValue {
  int part;
  int ctrl;
  int instance;
  float value;
};

// One ValueChanged call with what each sink must show afterwards. An empty `sound` or `frames`
// means nothing may reach the audio process or the panel bus.
struct RouteCase {
  const char* what;
  uint32_t uid;
  unsigned flags;
  float value;
  std::vector<std::string> sound;  // what the recording sound objects saw
  std::vector<Frame> frames;       // what the panel saw
  std::vector<StoredValue> stored;
};

// Runs every case on one rig in order, so a later case sees the stores of the earlier ones. That
// is why the drum pad level is checked after the loop.
TEST(ParamRouting, ValueChangedReachesWhatTheFlagsAsk) {
  // Traced from the rows: a uid keeps its row id in the low 12 bits and a slot or instance in bits
  // 12-15. Bits 16 and up pick a part, an effects engine, the kit or nothing. For example, 0x9100F
  // journals as "fx4 ... slot 1 id F" and is stored in data set 1 as 0x8000F instance 1. 0x30003
  // stores part 3's row 3. 2.7f on a byte kind goes out as 2.
  const std::vector<RouteCase> cases = {
      {"GLIDE_Mode, a byte kind, truncated", 0x00001, kCan, 2.7f, {}, {{0x1A7, {0xB0, 0, 9, 2}}}, {}},
      {"GLIDE_Rate, a float kind", 0x00003, kCan, 1.0f, {}, {{0x1A4, {0xB0, 0, 1, 0x00, 0x00, 0x80, 0x3F}}}, {}},
      {"part D all at once", 0x30003, kDs | kIm | kCan, 0.5f,
       {"param rt 1 part 3 uid 30003 value 0.5"}, {{0x1A4, {0xB0, 3, 1, 0x00, 0x00, 0x00, 0x3F}}},
       {{3, 0x3, 0, 0.5f}}},
      {"flag 8 alone on a part does nothing", 0x10003, kLater, 9.0f, {}, {}, {{1, 0x3, 0, 60.0f}}},
      {"a row without panel kind sends no frame", 0x00800, kCan | kIm, 0.25f,
       {"param rt 1 part 0 uid 800 value 0.25"}, {}, {}},
      {"transient mixer controls reach the engine, never the data set", 0x00B01, kDs | kIm, 0.7f,
       {"param rt 1 part 0 uid B01 value 0.7"}, {}, {}},
      {"effects store above the synth rows", 0x9100F, kDs | kIm, 0.0f,
       {"fx4 param rt 1 slot 1 id F value 0"}, {}, {{1, 0x8000F, 1, 0.0f}}},
      {"effects later", 0x80001, kLater | kCan, 0.3f, {"fx3 param rt 0 slot 0 id 1 value 0.3"}, {}, {}},
      {"drum kit pad", 0x43A04, kDs | kIm | kCan, 0.4f, {"drums param rt 1 part 4 uid 43A04 value 0.4"}, {}, {}},
      {"kind 6 addresses nothing", 0x60003, kDs | kIm | kLater | kCan | kHost, 1.0f, {}, {}, {}},
      {"kind 7 addresses nothing", 0x70003, kDs | kIm | kLater | kCan | kHost, 1.0f, {}, {}, {}},
      {"kind 12 addresses nothing", 0xC0003, kDs | kIm | kLater | kCan | kHost, 1.0f, {}, {}, {}},
      {"kind 15 addresses nothing", 0xF0003, kDs | kIm | kLater | kCan | kHost, 1.0f, {}, {}, {}},
  };
  // One rig for all cases; the skip ends the test where the panel bus cannot be opened.
  PanelRig rig;
  SKIP_WITHOUT_PANEL_BUS(rig);
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture per case, so the "setParam" check below blames only this case's call.
    testing_support::LogCapture log;
    rig.manager->ValueChanged(c.uid, c.flags, c.value);
    // Take drains the journal, so each case compares only the sound lines its own call produced.
    EXPECT_EQ(rig.journal.Take(), c.sound);
    // Frames are compared as (id, bytes); for example, the float kind sends 1.0f as its
    // little-endian IEEE bytes 00 00 80 3F after the part and row bytes.
    EXPECT_EQ(rig.FramesSent(), c.frames);
    for (const StoredValue& s : c.stored)
      EXPECT_FLOAT_EQ(rig.manager->DataSet(s.part)->getParam(s.ctrl, s.instance), s.value);
    // Nothing was offered to a data set that does not know the parameter.
    EXPECT_EQ(log.Text().find("setParam"), std::string::npos) << log.Text();
  }
  // Pad 3 comes from the "drum kit pad" case (uid 0x43A04); its level must still hold after the
  // cases that address nothing.
  EXPECT_EQ(rig.manager->Arranger().Sampler().Pads()[3].Level, 0.4f);
}

TEST(ParamRouting, SettingsAreStoredAndForwardedButNeverSentToThePanel) {
  PanelRig rig;
  SKIP_WITHOUT_PANEL_BUS(rig);
  CSettings& settings = rig.manager->Settings();
  // Builds setting uid 0x105B16: bit 20 marks a setting, 5 is the instance and 0xB16 the setting
  // id, as Find(0xB16, 5) below reads it.
  const uint32_t volume = 0x100000 | (5 << 12) | 0xB16;
  rig.manager->ValueChanged(volume, kDs | kCan, 42.0f);
  EXPECT_EQ(settings.GetValue(settings.Find(0xB16, 5)), 42.0f);
  // GetSetting takes the whole uid, so this checks the same decoding from the read side.
  EXPECT_FLOAT_EQ(rig.manager->GetSetting(volume), 42.0f);
  EXPECT_GT(settings.SaveCountdown(), 0) << "the settings file follows the change";
  // kCan was set, yet a setting produces no frame.
  EXPECT_TRUE(rig.FramesSent().empty());
  // A setting the table lacks stores nothing anywhere.
  rig.manager->ValueChanged(0x100000 | 0x777, kDs, 1.0f);
  // Find answers -1 for an id the table lacks; the write above must not have added one.
  EXPECT_EQ(settings.Find(0x777, 0), -1);
}

// SetParamById takes no flags: it stores and forwards live (rt 1) in one call, yet sends nothing
// to the panel.
TEST(ParamRouting, SetParamByIdStoresAndForwardsLiveWithoutAPanelFrame) {
  PanelRig rig;
  SKIP_WITHOUT_PANEL_BUS(rig);
  rig.manager->SetParamById(0x00001, 2.0f);
  // Effects of part 0, slot 1, row F, so the journal names "fx3".
  rig.manager->SetParamById(0x8100F, 0.0f);
  // The kit pad is taken from bits 12-15, so 0x42A04 lands in pad 2.
  rig.manager->SetParamById(0x42A04, 0.9f);
  // A kind 6 uid is accepted silently: it adds no journal line, which is why only three lines are
  // expected.
  rig.manager->SetParamById(0x60001, 1.0f);
  EXPECT_EQ(rig.journal.Take(), (std::vector<std::string>{"param rt 1 part 0 uid 1 value 2",
                                                          "fx3 param rt 1 slot 1 id F value 0",
                                                          "drums param rt 1 part 4 uid 42A04 value 0.9"}));
  EXPECT_EQ(rig.manager->GetParamById(0x00001), 2.0f);
  EXPECT_EQ(rig.manager->GetParamById(0x8100F), 0.0f);
  EXPECT_EQ(rig.manager->Arranger().Sampler().Pads()[2].Level, 0.9f);
  EXPECT_TRUE(rig.FramesSent().empty());
}

TEST(ParamRouting, SetEngineParamForwardsOnlySettingsAndEffectsLater) {
  PanelRig rig;
  // Of these four uids, only the effects one (part 2, slot 2) reaches the journal, and with rt 0.
  // Nothing is stored, as the read of 0x00003 below shows.
  rig.manager->SetEngineParam(0x00003, 1.0f);
  rig.manager->SetEngineParam(0x50B10, 1.0f);
  rig.manager->SetEngineParam(0x42A04, 1.0f);
  rig.manager->SetEngineParam(0xA2001, 0.5f);
  EXPECT_EQ(rig.journal.Take(), (std::vector<std::string>{"fx5 param rt 0 slot 2 id 1 value 0.5"}));
  // 60 is the value row 3 holds before any write; an unchanged read means SetEngineParam did not
  // store.
  EXPECT_EQ(rig.manager->GetParamById(0x00003), 60.0f) << "nothing stored";
}

TEST(ParamRouting, GetParamByIdReadsEffectRowsForEffectKinds) {
  PanelRig rig;
  // Effects values live in the part's own data set under 0x8000-range ids, with the slot as
  // instance. Here slot 3, row 2 of part 1 is what 0x93002 must read.
  rig.manager->DataSet(1)->setParam(0x80002, 3, 0, 7.0f, 255);
  rig.manager->DataSet(1)->setParam(0x2, 0, 0, 5.0f, 255);
  EXPECT_EQ(rig.manager->GetParamById(0x93002), 7.0f);  // effects of part B
  // The plain part uid for part 1, row 2 reads the synth row, not the effects row with the same
  // low bits.
  EXPECT_EQ(rig.manager->GetParamById(0x10002), 5.0f);
}

// Whatever a value's kind, the read finds what the store left: the mixer's rows included.
TEST(ParamRouting, AStoredValueIsReadBackForEveryDataSetKind) {
  PanelRig rig;
  struct Stored {
    uint32_t uid;
    float value;  // this and the next whole number: choices the row has, unlike what the rows before hold
  };
  // An empty effect slot's P4 takes any number.
  const Stored rows[] = {{0x00010, 2.0f}, {0x31010, 1.0f}, {0x50010, 0.0f}, {0x81003, 21.0f}, {0xB3002, 31.0f}};
  for (const Stored& r : rows) {
    const uint32_t uid = r.uid;
    // Only FLAG_UPDATE_DS is given, so this exercises the store without any engine or panel
    // traffic.
    rig.manager->ValueChanged(static_cast<int>(uid), FLAG_UPDATE_DS, r.value);
    EXPECT_EQ(rig.manager->GetParamById(static_cast<int>(uid)), r.value) << std::hex << uid;
    rig.manager->SetParamById(static_cast<int>(uid), r.value + 1.0f);
    EXPECT_EQ(rig.manager->GetParamById(static_cast<int>(uid)), r.value + 1.0f) << std::hex << uid;
  }
}

// The LFO is chosen by bits 12-15: 1 and 2 have records, 3 has none.
TEST(ParamRouting, LfoStepRecordsHoldThirtyTwoStepsAtMost) {
  PanelRig rig;
  EXPECT_EQ(rig.manager->GetLfoStepData(0x03000), nullptr) << "LFO 3 does not exist";
  uint8_t wave[40];
  for (int i = 0; i < 40; ++i) wave[i] = static_cast<uint8_t>(i + 1);
  uint8_t* lfo2 = rig.manager->GetLfoStepData(0x12000);
  uint8_t* lfo1 = rig.manager->GetLfoStepData(0x11000);
  ASSERT_NE(lfo1, nullptr);
  // The two records are adjacent, so any write past LFO 1's record would show in lfo2[0].
  ASSERT_EQ(lfo2, lfo1 + sizeof(LfoStepData));
  const uint8_t after = lfo2[0];
  // Forty steps are offered and only 32 are kept. Byte 0 takes the count and the steps follow it,
  // so with wave[i] = i + 1 the 32nd step (value 32) sits at lfo1[32].
  rig.manager->SetLfoStepData(1, 0x11000, wave, 40);
  EXPECT_EQ(lfo1[0], 32);
  EXPECT_EQ(lfo1[32], 32);
  EXPECT_EQ(lfo2[0], after) << "the next LFO's record is untouched";
  // LFO 3 has no record: the call must neither crash nor create one.
  rig.manager->SetLfoStepData(1, 0x13000, wave, 4);  // no record, still forwarded
  EXPECT_EQ(rig.manager->GetLfoStepData(0x13000), nullptr);
}

TEST(ParamRouting, SampleNamesAreKeptPerSlotAndCutToTheBuffer) {
  PanelRig rig;
  const std::string longName(100, 'x');
  // A 100-character name is stored, then read back with a buffer pre-filled with '#'. A missing
  // terminator would leave '#' in the string and fail the comparison.
  rig.manager->SetSampleName(0x20002, longName.c_str(), 1);
  char name[GUIManager::kSampleNameSize + 8];
  std::memset(name, '#', sizeof name);
  rig.manager->GetSampleName(0x20002, name);
  // The stored name is cut to kSampleNameSize - 1 characters plus the terminator.
  EXPECT_EQ(std::string(name), std::string(GUIManager::kSampleNameSize - 1, 'x'));
  // The last argument of SetSampleName is reflected in the embedded slot's encoding.
  EXPECT_EQ(rig.manager->DataSet(2)->Embedded(3)->encoding, "MSWF");
  rig.manager->DataSet(2)->Embedded(2)->name = "osc2";
  rig.manager->GetSampleName(0x21001, name);
  EXPECT_STREQ(name, "osc2");
  rig.manager->GetSampleName(0x25001, name);
  // A slot that does not exist still gets an empty, terminated string rather than stale buffer
  // contents.
  EXPECT_STREQ(name, "") << "oscillator slot 5 does not exist";
}

// The host link mirrors part values with flag 4 and everything else only with flag 32.
TEST(ParamRouting, HostSeesValuesAsTheFlagsAsk) {
  PanelRig rig;
  clip_test::Rig clips(nullptr);
  host_test::FakeHost services(clips.core.get());
  HostUIManager link;
  link.init(&services, 0);
  rig.manager->SetHostLink(&link);
  host_test::Client client(link.BoundPort());
  ASSERT_TRUE(client.Connected());
  auto grid = client.ReadPacket();
  ASSERT_TRUE(grid.has_value());
  // The first packet, with 16 in its first word, is read off before any value packet, so the loop
  // below sees only the cases' packets.
  ASSERT_EQ(host_test::Get32(*grid, 0), 16u);

  struct Case {
    uint32_t uid;
    unsigned flags;
    float value;
    bool byId;
  };
  // Packets are expected for six of the eight cases, in case order. The second case (no flag 4)
  // and the fourth (effects without 32) send nothing.
  const Case cases[] = {
      {0x21003, kIm, 0.5f, false},               // part C live: 0x102
      {0x21003, kDs | kLater | kCan, 1.0f, false},  // no flag 4: silent
      {0x50B10, kIm, 20.0f, false},              // the mixer: kind word 0x101, like part B
      {0x9200F, kDs | kIm, 1.0f, false},         // effects without 32: silent
      {0x9200F, kHost, 0.0f, false},             // 0x111
      {0x45A04, kHost, 0.3f, false},             // drum kit: 1
      {0x107B16, kHost, 30.0f, false},           // setting, instance 7: 0x127
      {0x30002, 0, 4.0f, true},                  // SetParamById: 0x103
  };
  for (const Case& c : cases) {
    // SetParamById is called without flags, yet it still mirrors to the host (kind 0x103 for part
    // D).
    if (c.byId) rig.manager->SetParamById(static_cast<int>(c.uid), c.value);
    else rig.manager->ValueChanged(c.uid, c.flags, c.value);
  }
  // Unlinking first means the marker below comes only from the link itself, so it bounds what the
  // manager sent.
  rig.manager->SetHostLink(nullptr);
  link.SendValue(0xEEEE, 0, 0, 0.0f);  // marker

  std::vector<std::string> seen;
  // At most 16 reads, so a missing marker cannot hang the test.
  for (int i = 0; i < 16; ++i) {
    auto p = client.ReadPacket();
    if (!p || host_test::Get32(*p, 4) == 0xEEEE) break;
    float v;
    std::memcpy(&v, p->data() + 16, 4);
    char text[64];
    std::snprintf(text, sizeof text, "%u %X %u %X %g", host_test::Get32(*p, 0), host_test::Get32(*p, 4),
                  host_test::Get32(*p, 8), host_test::Get32(*p, 12), static_cast<double>(v));
    seen.push_back(text);
  }
  // Traced from the first case: uid 0x21003 with kIm gives kind 0x102 (part C), instance 1, row 3,
  // value 0.5.
  EXPECT_EQ(seen, (std::vector<std::string>{"5 102 1 3 0.5", "5 101 0 B10 20", "5 111 2 F 0", "5 1 5 A04 0.3",
                                            "5 127 7 B16 30", "5 103 0 2 4"}));
}

// The controller map calls ValueChanged on the MIDI threads.
TEST(ParamRouting, ValueChangedAllocatesNothing) {
  PanelRig rig;
  SKIP_WITHOUT_PANEL_BUS(rig);
  rig.manager->ValueChanged(0x00003, kDs | kIm | kCan, 1.0f);  // first use outside the count
  rig.journal.Take();
  // The journal formats strings for every sound event, and those allocations would be counted
  // against the manager.
  audio_fakes::g_journal = nullptr;  // the recorder's own strings would count
  std::size_t count = 0;
  {
    testing_support::AllocGuard guard;
    for (int i = 0; i < 50; ++i) {
      rig.manager->ValueChanged(0x00003, kDs | kIm | kCan, static_cast<float>(i));
      rig.manager->ValueChanged(0x100000 | (5 << 12) | 0xB16, kDs | kIm, 50.0f);
      rig.manager->ValueChanged(0x8000F, kDs | kIm | kHost, 1.0f);
    }
    // The count is read inside the block, before the guard ends.
    count = guard.Count();
  }
  EXPECT_EQ(count, 0u);
}

}  // namespace
