/*
 * Edits one part's mixer: the levels of oscillator 1, oscillator 2 and noise, the filter blend,
 * the cross-fade, and two selectors that route each oscillator to filter A, filter B or, for
 * oscillator 1 only, the cross-fade. Every label carries its slot in the low byte of its user data
 * and the part from bit 12 up. ApplyValue maps a slot to its bar, the cross-fade control or the
 * routing picture, and sends the selectors out as panel enums. Encoders, MIDI controllers, panel
 * messages and store reloads all end in ApplyValue, so the picture and bars follow the labels
 * whichever way they change.
 */
#include "pages/editors/modMIX.h"

#include <algorithm>
#include <cstring>

#include "app/PageServices.h"
#include "data/ParamTable.h"
#include "data/ParamUid.h"
#include "pages/editors/EditorLabels.h"
#include "pages/editors/PanelAddress.h"
#include "pages/editors/PanelFocus.h"
#include "pages/widgets/uxXFadeCtrl.h"
#include "toolkit/uxBarCtrl.h"
#include "toolkit/uxGroup.h"
#include "toolkit/uxImage.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace mod_mix {

constexpr int kMixerGroup = 5;
constexpr int kSelAKey = 356;
constexpr int kSelBKey = 357;
constexpr int kShaperKey = 339;
constexpr int kFocusFrame = 13;
// kAll repaints and sets FLAG_UPDATE_DS and FLAG_UPDATE_ENGINE_IM; kFromController keeps those
// two, drops the repaint and adds FLAG_SEND_CAN.
constexpr unsigned kAll = FLAG_REPAINT | FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM;
constexpr unsigned kFromController = FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM | FLAG_SEND_CAN;

struct LabelSpec {
  uint32_t offset;
  int slot;
  int x, y;
  const char* caption;
  const char* unit;
  int mode;
  float initial;
  bool selected;
  int group;  // 0..2 for A..C, -1 on the page
  const char* texts[3];
};

// Member order: every loop over the labels goes this way.
constexpr LabelSpec kSpecs[modMIX::kLabels] = {
    {0x011, 0, 10, 410, "OSC1", "%", 1, 20.0f, true, 0, {}},
    {0x1011, 8, 210, 410, "OSC2", "%", 1, 20.0f, true, 1, {}},
    {0x2011, 16, 410, 410, "NOISE", "%", 1, 0.0f, true, 2, {}},
    {0x2012, 17, 410, 340, "FLT-BLEND", "%", 2, 0.0f, false, 2, {}},
    {0x013, 24, 610, 410, "XFADE", "%", 2, 0.0f, true, -1, {}},
    {0x012, 1, 10, 340, "SEL", nullptr, 8, 0.0f, false, 0, {"FLT-A", "FLT-B", "OSC-XFADE"}},
    {0x1012, 9, 210, 340, "SEL", nullptr, 8, 0.0f, false, 1, {"FLT-A", "FLT-B"}},
};

// Indexed by UpdateRouting: 0 while oscillator 1 feeds the cross-fade, otherwise 1 + selA + 2 *
// selB.
constexpr const char* kRoutingPictures[] = {"MixXFade.png", "MixO1AO2A.png", "MixO1BO2A.png", "MixO1AO2B.png",
                                            "MixO1BO2B.png"};

// Gives -1 for anything outside ±1e6, and also for NaN because every comparison with it fails, so
// the selectors' range checks reject such values instead of casting them.
int Int(float v) { return v >= -1e6f && v <= 1e6f ? static_cast<int>(v) : -1; }

}  // namespace mod_mix
}  // namespace

modMIX::modMIX(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h,
               uxCOLOR colour, int* shaperIndex)
    : uxPanelCtrl(services, id, name, pos, w, h, colour, OPTION_FLAG_CAPTION | OPTION_FLAG_CLOSE),
      services_(services), part_(static_cast<int>((id >> 16) & 0xF)), shaperIndex_(shaperIndex) {
  if (dc_ != nullptr) backgroundImage_ = dc_->loadImage("MixerBKG.png");
  const int y = pos.y;
  // The routing image holds all five pictures; showImage later only picks which one is shown.
  routing_ = new uxImage(services, uxPOINT(261, static_cast<int16_t>(y + 64)), mod_mix::kRoutingPictures[0]);
  for (int i = 1; i < 5; ++i) routing_->addImage(mod_mix::kRoutingPictures[i]);
  AddElement(routing_);
  const uxPOINT icons[3] = {uxPOINT(163, static_cast<int16_t>(y + 72)), uxPOINT(163, static_cast<int16_t>(y + 142)),
                            uxPOINT(470, static_cast<int16_t>(y + 104))};
  for (int k = 0; k < 3; ++k) {
    // Each icon has two pictures: 0 is the empty background and 1 is the icon that ShowShaperIcons
    // lights.
    shaperIcons_[k] = new uxImage(services, icons[k], "ShaperIconBKG.png");
    shaperIcons_[k]->addImage("ShaperIcon.png");
    AddElement(shaperIcons_[k]);
  }
  // The oscillator and noise bars fill bottom-up from 0 to 100; the blend bar sits at x 306 on the
  // noise bar's row and is bipolar from -100 to 100.
  const int barY[kBars] = {64, 132, 200, 200};
  for (int b = 0; b < kBars; ++b) {
    bars_[b] = new uxBarCtrl(services, 0, static_cast<int16_t>(b == kBlendBar ? 306 : 240),
                             static_cast<int16_t>(y + barY[b]), 15, 50, 0x000000, 0x808080, 0xFF0000);
    bars_[b]->setMax(100.0f);
    bars_[b]->setOrientation(b == kBlendBar ? uxBarCtrl_verticalBipolar : uxBarCtrl_BottomUp);
    if (b == kBlendBar) bars_[b]->setMin(-100.0f);
    bars_[b]->setLevel(0.0f);
    AddElement(bars_[b]);
  }
  // The control spans 0..200 while the label runs -100..100. Its wedge and marker start at 150 and
  // 100, and ApplyValue later moves both to the label value plus 100.
  xfade_ = new uxXFadeCtrl(services, 0, 272, static_cast<int16_t>(y + 101), 100, 40, 0x000000, 0x808080, 0xFFFFFF,
                           0xFF0000);
  xfade_->SetRange(200.0f);
  xfade_->SetWedge(150.0f);
  xfade_->SetMarker(100.0f);
  AddElement(xfade_);

  uxGroup* groups[3];
  for (int g = 0; g < 3; ++g) {
    const char* names[3] = {"ENCODER A", "ENCODER B", "ENCODER C"};
    groups[g] = new uxGroup(services, 0, names[g], uxPOINT(static_cast<int16_t>(10 + 200 * g), 340), 180, 150,
                            0x2C0000);
    AddElement(groups[g]);
  }
  for (int i = 0; i < kLabels; ++i) {
    const mod_mix::LabelSpec& s = mod_mix::kSpecs[i];
    // Ids are the panel id plus the spec's offset. The user data packs the slot with the part, so
    // the controller and encoder paths can recover both. Only the cross-fade label gets the darker
    // third colour.
    auto* label = new uxValueLabel(services, static_cast<int>(id + s.offset),
                                   static_cast<uint32_t>(s.slot) | static_cast<uint32_t>(part_) << 12,
                                   uxPOINT(static_cast<int16_t>(s.x), static_cast<int16_t>(s.y)), 180, 70, 0x202020,
                                   0xC00000, i == kXfade ? 0x808080 : 0xC0C0C0, 0xFFFFFF, 0xA4A4A4, true);
    label->SetLabelText(s.caption, s.unit, 13);
    // Unused text entries are null and skipped, so SEL A offers three choices and SEL B two.
    for (const char* t : s.texts)
      if (t != nullptr) label->AddEnumText(t);
    label->SetEncoderMode(s.mode);
    label->SetFloatValue(s.initial, 0);
    label->SetChecked(s.selected, false);
    labels_[i] = label;
    // Groups 0..2 are encoder groups A..C; the cross-fade, with group -1, sits on the panel
    // itself.
    if (s.group >= 0)
      groups[s.group]->AddElement(label);
    else
      AddElement(label);
  }
}

int modMIX::Raw(int label) const { return mod_mix::Int(labels_[label]->GetFloatRawValue()); }

// Walks the specs to map a slot back to its label index. It gives -1 for a slot no label has, and
// ApplyValue then does nothing.
int modMIX::LabelForSlot(int slot) const {
  for (int i = 0; i < kLabels; ++i)
    if (mod_mix::kSpecs[i].slot == slot) return i;
  return -1;
}

// selA 2 routes oscillator 1 to the cross-fade: picture 0 is shown and the control is enabled.
// Otherwise each selector picks filter A (0) or B (1) and the picture is 1 + a + 2 * b; for
// example, a = 1 and b = 0 give picture 2, with the cross-fade disabled.
void modMIX::UpdateRouting() {
  const int a = Raw(kSelA), b = Raw(kSelB);
  if (a == 2) {
    routing_->showImage(0);
    xfade_->SetEnabled(true);
    return;
  }
  // Anything outside the table keeps the routing shown.
  if (a < 0 || a > 1 || b < 0 || b > 1) return;
  routing_->showImage(1 + a + 2 * b);
  xfade_->SetEnabled(false);
}

void modMIX::ApplyValue(int slot, unsigned flags, float x, bool withPosition) {
  const int label = LabelForSlot(slot);
  if (label < 0) return;
  if (slot == 9 && Raw(kSelA) == 2) return;  // selB is inert while oscillator 1 goes to the cross-fade
  // withPosition also moves the label's raw value so its encoder steps on from x. Callers whose
  // label the encoder has already moved pass false.
  if (withPosition) labels_[label]->SetFloatRawValue(x);
  // Bars are capped only at their maximum; values below the minimum are passed on as they are.
  const auto bar = [&](int b) { bars_[b]->setLevel(std::min(x, bars_[b]->getMax())); };
  switch (slot) {
    case 0: bar(kOsc1Bar); break;
    case 8: bar(kOsc2Bar); break;
    case 16: bar(kNoiseBar); break;
    case 17: bar(kBlendBar); break;
    case 1:
      // Panel enums are one-based, so selA x goes out as x + 1. With x = 2, selB is sent as 0;
      // otherwise selB's current value is sent again, e.g. 1 as 2.
      services_->sendPanelEnum(mod_mix::kSelAKey, part_, mod_mix::Int(x) + 1);
      services_->sendPanelEnum(mod_mix::kSelBKey, part_, mod_mix::Int(x) == 2 ? 0 : Raw(kSelB) + 1);
      UpdateRouting();
      break;
    case 9:
      services_->sendPanelEnum(mod_mix::kSelBKey, part_, mod_mix::Int(x) + 1);
      UpdateRouting();
      break;
    case 24: {
      // The label is updated even without focus, but then FLAG_REPAINT is cleared.
      labels_[kXfade]->SetFloatValue(x, isFocus() ? flags : flags & ~FLAG_REPAINT);
      // Maps -100..100 % onto the control's 0..200 and holds values outside that range at the
      // ends. For example, x = -30 puts the wedge and marker at 70.
      const float v = std::clamp(x + 100.0f, 0.0f, 200.0f);
      xfade_->SetWedge(v);
      xfade_->SetMarker(v);
      xfade_->setRepaint();
      break;
    }
    default: break;
  }
}

// Clears all three icons, then lights the one the shared shaper index names (1..3). A null pointer
// or any other value leaves all three empty.
void modMIX::ShowShaperIcons() {
  for (uxImage* icon : shaperIcons_) icon->showImage(0);
  const int at = shaperIndex_ != nullptr ? *shaperIndex_ : 0;
  if (at >= 1 && at <= 3) shaperIcons_[at - 1]->showImage(1);
}

int modMIX::OnMidiCC(int a, int part, int controller, int value) {
  // Each label that takes the controller has its new value pushed through ApplyValue with position
  // and repaint. The method always returns 1.
  editor_labels::TakeControllerMove(*services_, labels_, a, part, controller, value, mod_mix::kFromController,
                                    [this](uxValueLabel* label) {
                                      const float v = label->GetFloatValue();
                                      ApplyValue(static_cast<int>(label->GetUserData() & 0xFF), mod_mix::kAll, v, true);
                                      return v;
                                    });
  return 1;
}

int modMIX::OnMessage(tagUX_Message* msg) {
  // The base class handles the message first, and its result is what the panel returns whatever
  // the switch below does.
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case EN_MSG_SET_VALUE: {
      float value;
      // Only messages for this part that carry a readable value go on; flag holds the part and
      // param the CAN id.
      if (static_cast<int>(msg->flag) != part_ || !ReadPanelValue(*msg, value)) break;
      const int canId = static_cast<int>(msg->param);
      if (canId == mod_mix::kSelAKey) {
        // Value 4 cycles selA through 0, 1, 2 and back to 0; an unreadable raw value counts as 0
        // and moves to 1. Values 2 and 3 step the cross-fade instead, 2 in one direction and 3 in
        // the other.
        if (value == 4.0f) {
          const int next = (std::max(Raw(kSelA), 0) + 1) % 3;
          labels_[kSelA]->SetFloatValue(static_cast<float>(next), mod_mix::kAll);
          ApplyValue(1, mod_mix::kAll, static_cast<float>(next), true);
        } else if (value == 2.0f || value == 3.0f) {
          labels_[kXfade]->EncoderStep(value == 2.0f);
          ApplyValue(24, mod_mix::kAll, labels_[kXfade]->GetFloatRawValue(), true);
        }
      } else if (canId == mod_mix::kSelBKey) {
        if (Raw(kSelA) == 2) break;
        // Toggles selB: 0 goes to 1 and anything else to 0. Nothing happens while selA routes to
        // the cross-fade.
        const float next = Raw(kSelB) == 0 ? 1.0f : 0.0f;
        labels_[kSelB]->SetFloatValue(next, mod_mix::kAll);
        ApplyValue(9, mod_mix::kAll, next, true);
      } else if (canId == mod_mix::kShaperKey) {
        if (isFocus()) ShowShaperIcons();
      } else {
        // Any other id is matched against each label's address in the mixer group for this part. A
        // matching label is applied, then set, and repainted only when the panel has focus.
        const PanelAddress address(canId, mod_mix::kMixerGroup, part_);
        for (uxValueLabel* label : labels_) {
          if (!address.Names(*label)) continue;
          ApplyValue(static_cast<int>(label->GetUserData() & 0xFF), mod_mix::kAll, value, true);
          label->SetFloatValue(value, isFocus() ? mod_mix::kAll : mod_mix::kAll & ~FLAG_REPAINT);
        }
      }
      break;
    }
    case UX_MSG_ENCODER_VALUE_CHANGED:
      if (!isFocus()) break;
      for (uxValueLabel* label : labels_) {
        const int slot = static_cast<int>(label->GetUserData() & 0xFF);
        // The encoder has already moved the label, so ApplyValue leaves its position alone.
        if (editor_labels::TurnedBy(*msg, label, slot)) ApplyValue(slot, mod_mix::kAll, label->GetFloatValue(), false);
      }
      break;
    case UX_MSG_FOCUS:
      // param 1 means focus was gained: the icons, bars and picture are brought up to date, and
      // the CAN focus frame goes out only when flag is 0. param 2 disables the bars and the
      // cross-fade.
      if (msg->param == 1) {
        ShowShaperIcons();
        for (uxBarCtrl* b : bars_) b->SetEnabled(true);
        UpdateRouting();
        if (msg->flag == 0) services_->sendCANFocus(mod_mix::kFocusFrame);
      } else if (msg->param == 2) {
        for (uxBarCtrl* b : bars_) b->SetEnabled(false);
        xfade_->SetEnabled(false);
      }
      break;
    case UX_MSG_VALUES_CHANGED:
      if (!editor_labels::ReloadsPart(*msg, part_)) break;
      // Rereads every label for this part and applies each with flags 0, which only the cross-fade
      // label's own SetFloatValue uses.
      editor_labels::ReloadLabels(*services_, labels_, FLAG_SEND_CAN, [this](uxValueLabel* label, float v) {
        ApplyValue(static_cast<int>(label->GetUserData() & 0xFF), 0, v, true);
      });
      break;
    case UX_MSG_CLOSE_PANEL:
      CloseOnRequest(*this, *msg);
      break;
    default: break;
  }
  return result;
}
