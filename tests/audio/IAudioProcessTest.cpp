/*
 * Checks the binary shape of the IAudioProcess interface: the size of tagPluginAttr, the fixed
 * virtual-table slot of every listed operation, and where a derived class's own virtuals begin. It
 * also checks that a class overriding only init inherits defaults that return null or zero and
 * start with flag 0 and gain 1.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "audio/IAudioProcess.h"
#include "tests/audio/VtableSlot.h"

namespace {

static_assert(sizeof(tagPluginAttr) == 12, "three 32-bit integers, passed by value to init");

using vtable_test::SlotOf;

// Implementers are built against this order; a slot moved or dropped (the no-operation
// slot included) shifts every operation after it.
TEST(IAudioProcess, OperationsSitInTheirFixedSlots) {
  // Pairs the index SlotOf reports with the expected one; the name only labels a failure, so a
  // mismatch says which operation moved.
  struct Slot {
    std::ptrdiff_t actual;
    std::ptrdiff_t expected;
    const char* name;
  };
  const Slot slots[] = {
      {SlotOf(&IAudioProcess::init), 0, "init"},
      {SlotOf(&IAudioProcess::Process), 1, "Process"},
      {SlotOf(&IAudioProcess::Render), 2, "Render"},
      {SlotOf(&IAudioProcess::RenderWorker), 3, "RenderWorker"},
      {SlotOf(&IAudioProcess::OnEvent), 4, "OnEvent"},
      {SlotOf(&IAudioProcess::OnMidi), 5, "OnMidi"},
      {SlotOf(&IAudioProcess::OnClock), 6, "OnClock"},
      {SlotOf(&IAudioProcess::SetParam), 7, "SetParam"},
      {SlotOf(&IAudioProcess::Reserved8), 8, "no operation"},
      {SlotOf(&IAudioProcess::SetModRoute), 9, "SetModRoute"},
      {SlotOf(&IAudioProcess::SetModAmount), 10, "SetModAmount"},
      {SlotOf(&IAudioProcess::SetPadSample), 11, "SetPadSample"},
      {SlotOf(&IAudioProcess::SetSample), 12, "SetSample"},
      {SlotOf(&IAudioProcess::SetLfoWave), 13, "SetLfoWave"},
      {SlotOf(&IAudioProcess::SetWavetable), 14, "SetWavetable"},
      {SlotOf(&IAudioProcess::GetPartVoiceState), 15, "GetPartVoiceState"},
      {SlotOf(&IAudioProcess::GetVoiceAllocState), 16, "GetVoiceAllocState"},
      {SlotOf(&IAudioProcess::TriggerSwap), 17, "TriggerSwap"},
      {SlotOf(&IAudioProcess::IsSwapPending), 18, "IsSwapPending"},
      {SlotOf(&IAudioProcess::SwapPage), 19, "SwapPage"},
      {SlotOf(&IAudioProcess::GetParamBlock), 20, "GetParamBlock"},
      {SlotOf(&IAudioProcess::StreamStopped), 21, "StreamStopped"},
      {SlotOf(&IAudioProcess::ClearShadowBank), 22, "ClearShadowBank"},
      {SlotOf(&IAudioProcess::GetVoice), 23, "GetVoice"},
  };
  // EXPECT rather than ASSERT, so one shifted slot also reports every operation displaced after
  // it.
  for (const Slot& s : slots) EXPECT_EQ(s.actual, s.expected) << s.name;

  // The two destructor entries close the table: 26 slots, so a derived class's first
  // virtual of its own lands in slot 26.
  struct Derived : IAudioProcess {
    void init(tagPluginAttr, EngineLogFn) override {}
    virtual void Extra() {}
  };
  EXPECT_EQ(SlotOf(&Derived::Extra), 26);
}

TEST(IAudioProcess, DefaultsDoNothingAndReturnZero) {
  // Overrides only init, so every other call below reaches the interface's own defaults.
  struct Minimal : IAudioProcess {
    void init(tagPluginAttr, EngineLogFn) override {}
    // Flag and Gain read the base's flag_ and gain_ from inside a derived class, so their starting
    // values can be checked.
    uint8_t Flag() const { return flag_; }
    float Gain() const { return gain_; }
  };
  Minimal m;
  IAudioProcess& p = m;
  EXPECT_EQ(m.Flag(), 0);
  // The gain starts at exactly 1.0, unlike the other defaults, which are 0 or null.
  EXPECT_EQ(m.Gain(), 1.0f);
  // Called through the base reference p, so virtual dispatch reaches the defaults for part 0.
  EXPECT_EQ(p.GetPartVoiceState(0), nullptr);
  EXPECT_EQ(p.GetVoiceAllocState(0), nullptr);
  EXPECT_EQ(p.IsSwapPending(0), 0);
  EXPECT_EQ(p.GetParamBlock(0), nullptr);
  EXPECT_EQ(p.GetVoice(0), nullptr);
}

}  // namespace
