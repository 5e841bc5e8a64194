/*
 * Builds the editor panel for one voice-page module kind, each at the frame's uid, name, position
 * and size. Most kinds take only the frame. The filter also gets a partner panel, the oscillator
 * gets a function that builds its type-specific sub-editor, and the shaper and mixer get the
 * caller's shared int. Kinds with no case fall through to a plain panel.
 */
#include "pages/voice/VoiceEditors.h"

#include "app/PageServices.h"
#include "pages/editors/modADSR.h"
#include "pages/editors/modALGOsc.h"
#include "pages/editors/modFilter.h"
#include "pages/editors/modLFO.h"
#include "pages/editors/modMIX.h"
#include "pages/editors/modMatrix.h"
#include "pages/editors/modNoise.h"
#include "pages/editors/modOsc.h"
#include "pages/editors/modRESOsc.h"
#include "pages/editors/modShaper.h"
#include "pages/editors/modWTOsc.h"

namespace voice_editors {

namespace {
namespace voice_editors_cpp {

// The three editors an oscillator container swaps between by the oscillator's type.
uxPanelCtrl* MakeOscillatorEditor(int type, PageServices* services, uint32_t id, const char* name, uxPOINT pos,
                                  int16_t w, int16_t h) {
  switch (type) {
    case modOsc::kWavetable:
      return new modWTOsc(services, id, name, pos, w, h, 0x303030);
    case modOsc::kAlgorithmic:
      return new modALGOsc(services, id, name, pos, w, h, 0x303030);
    case modOsc::kResonator:
      return new modRESOsc(services, id, name, pos, w, h, 0x303030);
    // Any other type builds nothing and returns null.
    default:
      return nullptr;
  }
}

}  // namespace voice_editors_cpp
}  // namespace

uxPanelCtrl* Make(Kind kind, PageServices* services, const Frame& f, uxPanelCtrl* partner, int* shared) {
  switch (kind) {
    case Kind::kEnvelope:
      return new modADSR(services, f.uid, f.name, f.pos, f.width, f.height, 0);
    case Kind::kFilter:
      // The partner arrives as a plain panel; dynamic_cast hands the filter null when there is
      // none or it is not a modFilter.
      return new modFilter(services, f.uid, f.name, f.pos, f.width, f.height, 0, dynamic_cast<modFilter*>(partner));
    case Kind::kLfo:
      return new modLFO(services, f.uid, f.name, f.pos, f.width, f.height, 0);
    case Kind::kOscillator:
      // The oscillator is handed the builder function itself, not a built editor.
      return new modOsc(services, f.uid, f.name, f.pos, f.width, f.height, 0x303030, &voice_editors_cpp::MakeOscillatorEditor);
    case Kind::kNoise:
      return new modNoise(services, f.uid, f.name, f.pos, f.width, f.height, 0x303030);
    case Kind::kShaper:
      // The shaper and the mixer are handed the same pointer, which may be null.
      return new modShaper(services, f.uid, f.name, f.pos, f.width, f.height, 0x303030, shared);
    case Kind::kMatrix:
      return new modMatrix(services, f.uid, f.name, f.pos, f.width, f.height, 0x303030);
    case Kind::kMixer:
      return new modMIX(services, f.uid, f.name, f.pos, f.width, f.height, 0x303030, shared);
    default:
      break;
  }
  // Editors still to come: a bare panel under the editor's name.
  return new uxPanelCtrl(services, f.uid, f.name, f.pos, f.width, f.height, 0x303030);
}

}  // namespace voice_editors
