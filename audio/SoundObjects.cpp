/*
 * Fills a SoundObjectFactory with three makers, each allocating a new audio process: the synth
 * engine, a CSamplePlayer for drums and a CFXEngine for effects.
 */
#include "audio/CAudioProcess.h"
#include "audio/CFXEngine.h"
#include "audio/CSamplePlayer.h"
#include "audio/CKLTSynthEngine.h"

namespace {
namespace sound_objects {

IAudioProcess* MakeDrums() { return new CSamplePlayer(); }
IAudioProcess* MakeEffects() { return new CFXEngine(); }

}  // namespace sound_objects
}  // namespace

SoundObjectFactory DefaultSoundObjects() {
  SoundObjectFactory f;
  f.makeEngine = MakeSynthEngine;
  f.makeDrums = sound_objects::MakeDrums;
  f.makeEffects = sound_objects::MakeEffects;
  return f;
}
