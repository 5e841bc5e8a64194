#pragma once
// How the voice editors read back the value labels they built: each label carries its
// editor slot in its user data, the slot's eighth is the encoder row it sits on, and enum
// labels hold their index as a float. After a preset load each editor reads its labels back
// from the parameter store the same way.
#include <cstddef>
#include <cstdint>

#include "app/PageServices.h"
#include "data/ParamRange.h"
#include "toolkit/uxDefs.h"
#include "toolkit/uxValueLabel.h"

namespace editor_labels {

// Who follows a label change: one the front panel sent repaints the label and updates the
// store and the engine; one a controller made updates the store and the engine and goes out
// to the front panel.
constexpr unsigned kFlagsFromPanel = FLAG_REPAINT | FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM;
constexpr unsigned kFlagsFromController = FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM | FLAG_SEND_CAN;

inline int SlotOf(const uxValueLabel* label) { return static_cast<int>(label->GetUserData() & 0xFFF); }

// A stored value far outside any index (or not a number) reads as the first entry.
inline int IndexOf(float v) { return v >= -1e6f && v <= 1e6f ? static_cast<int>(v) : 0; }

// The choice a voice plays once `stored` reaches it, `had` the one it played: a number beyond
// the engine's choices (or none) is refused and the voice plays on with what it had; a
// fraction is cut off towards zero.
inline int ChoicePlayed(int32_t ctrl, int instance, float stored, int had) {
  return ParamRange::Hold(ctrl, instance, stored) ? static_cast<int>(stored) : had;
}

// True when an encoder message turned this label: the one checked on the message's row.
inline bool TurnedBy(const tagUX_Message& msg, uxValueLabel* label, int slot) {
  return slot / 8 == static_cast<int>(msg.param & 3) && label->isChecked() && label->isActive();
}

// A label whose text is a scaled view of its value (a tenth of the pitch, of the spread): the
// label would report the text's number after a turn, so it only repaints itself and the editor
// reports the value the voice takes with ReportScaledTurn.
constexpr unsigned kFlagsFromScaledTurn = FLAG_REPAINT | FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM | FLAG_SEND_CAN;
inline void ShowScaled(uxValueLabel& label, uxConvertFn format) {
  label.setConvertFunction(format);
  label.setEncoderNotifications(static_cast<int>(FLAG_REPAINT));
}
inline void ReportScaledTurn(PageServices& services, uxValueLabel& label) {
  services.ValueChanged(static_cast<uint32_t>(label.GetID()), kFlagsFromScaledTurn, label.GetFloatValue());
}

// True when a values-changed message is for every part (-1) or for this one.
inline bool ReloadsPart(const tagUX_Message& msg, int part) {
  return static_cast<int>(msg.param) == -1 || static_cast<int>(msg.param) == part;
}

// The stored value of `uid` as the voice plays it: how every editor reads its values back.
inline float PlayedValue(PageServices& services, int uid) { return services.PlayedParamById(uid); }

// True when the voice refuses `stored` for `uid` (a choice it does not have, not a number) and
// plays on with what it had.
inline bool Refused(int uid, float stored) {
  const auto u = static_cast<uint32_t>(uid);
  if (uid <= 0 || param_uid::IsSetting(u) || param_uid::Kind(u) > 3) return false;
  return !ParamRange::Hold(static_cast<int32_t>(param_uid::Ctrl(u)), param_uid::Instance(u), stored);
}

// What a label shows of its stored value after a load: the value as the voice plays it, and
// for a value the voice refuses the one it plays on with, which the label already shows (the
// stored number named no choice, or the list's last).
inline float PlayedValue(PageServices& services, uxValueLabel& label) {
  const float stored = services.GetParamById(label.GetID());
  return Refused(label.GetID(), stored) ? label.GetFloatValue() : PageServices::Played(label.GetID(), stored);
}

// Sets every label to its played value with these flags, then hands label and value on. The
// encoder turns on from the value shown (a label left at its value before the load went one
// detent from there, far from what it showed); an editor whose encoder steps through an
// index sets its own in `apply`.
template <std::size_t N, class Apply>
void ReloadLabels(PageServices& services, uxValueLabel* const (&labels)[N], unsigned flags, Apply&& apply) {
  for (uxValueLabel* label : labels) {
    const float v = PlayedValue(services, *label);
    label->SetFloatValue(v, flags);
    label->SetFloatRawValue(label->GetFloatValue());
    apply(label, v);
  }
}

// Offers a controller move to every label. For each label it moved, `take` applies the
// label's new value to the editor and returns the value to report, which goes to the store
// with these flags.
// A value the voice plays in whole steps (an envelope's curve) takes the step it plays: the
// controller's line falls between steps, and the part stored the fraction while the label
// rounded it one way and the voice cut it the other.
inline void HoldAsPlayed(uxValueLabel& label) {
  const auto uid = static_cast<uint32_t>(label.GetID());
  const ParamRange::Row* row = ParamRange::Find(static_cast<int32_t>(param_uid::Ctrl(uid)), param_uid::Instance(uid));
  if (label.GetID() <= 0 || param_uid::IsSetting(uid) || param_uid::Kind(uid) > 3 || row == nullptr ||
      row->kind != ParamRange::kWhole)
    return;
  const float held = PageServices::Played(label.GetID(), label.GetFloatValue());
  if (held == label.GetFloatValue()) return;
  label.SetFloatValue(held, FLAG_REPAINT);
  label.SetFloatRawValue(held);
}

template <std::size_t N, class Take>
void TakeControllerMove(PageServices& services, uxValueLabel* const (&labels)[N], int a, int part, int controller,
                        int value, unsigned flags, Take&& take) {
  for (uxValueLabel* label : labels) {
    if (label->OnMidiCC(a, part, controller, value) == 0) continue;
    HoldAsPlayed(*label);
    const float v = take(label);
    services.ValueChanged(static_cast<uint32_t>(label->GetID()), flags, v);
  }
}

}  // namespace editor_labels
