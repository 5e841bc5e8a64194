#include "audio/EffectRegistry.h"

#include "audio/C3BandEQ.h"
#include "audio/CDynamicProcessor.h"
#include "audio/CEffectBase.h"
#include "audio/CJ6Chorus.h"
#include "audio/CModDelay.h"
#include "audio/CMoogBiquadLadder.h"
#include "audio/CPhaser.h"
#include "audio/CReverb.h"
#include "audio/CStereoDelay.h"
#include "audio/CTubePreamp.h"

namespace effect_registry {
namespace {
namespace effect_registry_cpp {

// Reset is not virtual: each effect has its own, reached through its row.
template <class Effect>
CEffectBase* Create() {
  return new Effect;
}

template <class Effect>
void ResetAt(CEffectBase* effect, int sampleRate) {
  static_cast<Effect*>(effect)->Reset(sampleRate);
}

template <class Effect>
void ClearStateOf(CEffectBase* effect) {
  static_cast<Effect*>(effect)->ClearState();
}

template <class Effect>
void FadeOf(CEffectBase* effect, float from, float to) {
  static_cast<Effect*>(effect)->Fade(from, to);
}

}  // namespace effect_registry_cpp
}  // namespace

// The modulated delay keeps its state when chosen; the delays start with parameter 0 at 0
// and the reverb with parameter 0 at 4. The EQ fades itself: its output differs from its
// input in phase alone, and a mix of the two would cancel where they are half a turn apart.
// Silent spans: the filters' own ringing (a few ms at their lowest corners), the chorus's 14 ms
// lines and the modulated delay's longest delay (its chorus mode's 40 ms: no mode reads further
// into its 100 ms lines, and only the flanger's 7 ms feed back); the stereo delay's lines
// (2.6 s) and the reverb's feedback tank outlast any fade.
constexpr Table kTypes = {{
    {1, effect_registry_cpp::Create<CModDelay>, effect_registry_cpp::ResetAt<CModDelay>, kNoStep, kResetParam0To0, effect_registry_cpp::ClearStateOf<CModDelay>, nullptr, 40},
    {2, effect_registry_cpp::Create<C3BandEQ>, effect_registry_cpp::ResetAt<C3BandEQ>, kReset, kReset, effect_registry_cpp::ClearStateOf<C3BandEQ>, effect_registry_cpp::FadeOf<C3BandEQ>, 5},
    {3, effect_registry_cpp::Create<CStereoDelay>, effect_registry_cpp::ResetAt<CStereoDelay>, kResetParam0To0, kResetParam0To0, effect_registry_cpp::ClearStateOf<CStereoDelay>,
     nullptr, kHoldsSound},
    {4, effect_registry_cpp::Create<CMoogBiquadLadder>, effect_registry_cpp::ResetAt<CMoogBiquadLadder>, kReset, kReset, effect_registry_cpp::ClearStateOf<CMoogBiquadLadder>, nullptr,
     5},
    {5, effect_registry_cpp::Create<CTubePreamp>, effect_registry_cpp::ResetAt<CTubePreamp>, kReset, kReset, effect_registry_cpp::ClearStateOf<CTubePreamp>, nullptr, 5},
    {6, effect_registry_cpp::Create<CReverb>, effect_registry_cpp::ResetAt<CReverb>, kResetParam0To4, kResetParam0To4, effect_registry_cpp::ClearStateOf<CReverb>, nullptr,
     kHoldsSound},
    {7, effect_registry_cpp::Create<CDynamicProcessor>, effect_registry_cpp::ResetAt<CDynamicProcessor>, kReset, kReset, effect_registry_cpp::ClearStateOf<CDynamicProcessor>, nullptr,
     0},
    {8, effect_registry_cpp::Create<CPhaser>, effect_registry_cpp::ResetAt<CPhaser>, kReset, kReset, effect_registry_cpp::ClearStateOf<CPhaser>, nullptr, 5},
    {9, effect_registry_cpp::Create<CJ6Chorus>, effect_registry_cpp::ResetAt<CJ6Chorus>, kReset, kReset, effect_registry_cpp::ClearStateOf<CJ6Chorus>, nullptr, 15},
}};

namespace {
namespace effect_registry_cpp {

constexpr bool RowsInTypeOrder() {
  for (int i = 0; i < kTypeCount; ++i)
    if (kTypes[i].type != i + 1) return false;
  return true;
}
static_assert(RowsInTypeOrder());

}  // namespace effect_registry_cpp
}  // namespace

void Apply(const TypeRow& row, const Step& step, CEffectBase* effect, int sampleRate) {
  if (effect == nullptr) return;
  if (step.reset && row.reset != nullptr) row.reset(effect, sampleRate);
  if (step.setParam0) effect->SetParam(0, step.param0Value);
}

}  // namespace effect_registry
