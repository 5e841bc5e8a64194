#include "toolkit/uxValueLabel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/ArmConvert.h"
#include "platform/LogSink.h"
#include "toolkit/CTheme.h"
#include "toolkit/uxDC.h"

namespace {
namespace ux_value_label {

int16_t Short(int v) { return static_cast<int16_t>(v); }

// How one encoder detent moves each value type, and where the value stops.
enum class Step { None, Linear, Half, Choice, Pair, InstrumentOnly };
struct StepRow {
  Step kind;
  float unit;  // detent in steps of s
  float lo, hi;
};
constexpr StepRow kSteps[] = {
    {Step::None, 0, 0, 0},                 // 0
    {Step::Linear, 1, 0, 100},             // 1
    {Step::Linear, 1, -100, 100},          // 2
    {Step::Linear, 1, -50, 50},            // 3
    {Step::Linear, 1, -50, 50},            // 4
    {Step::Linear, 1, -24, 24},            // 5
    {Step::Linear, 1, 0, 128},             // 6
    {Step::Linear, 1, 0, 256},             // 7
    {Step::Half, 0.5f, 0, 0},              // 8: 0..N-1
    {Step::Linear, 1, 0, 50},              // 9
    {Step::Linear, 1, 0, 100},             // 10
    {Step::Choice, 1, 0, 0},               // 11: 0..N-1
    {Step::None, 0, 0, 0},                 // 12
    {Step::None, 0, 0, 0},                 // 13
    {Step::Pair, 1, 0, 15},                // 14: either nibble
    {Step::Linear, 1, 30, 220},            // 15
    {Step::Linear, 1, 0, 200},             // 16
    {Step::Linear, 5, 0, 1000},            // 17
    {Step::InstrumentOnly, 10, 0, 1000},   // 18
};

// What a controller value u (0..127) becomes for each value type: a line from lo at 0 to hi
// at 127. The instrument's line spans the range the encoder walks, so the controller's top is
// the top a detent reaches; the scripts' labels keep the module's own lines (COARSE to +-12,
// POS to 254, RATIO to 200). A type whose value a controller cannot place (None) neither
// learns a controller nor takes one: mapping it to a constant would wipe the stored value at
// the first move.
enum class Map { None, Linear, WholeLinear, WholeChoice, Choice, ScriptLinear };
struct MapRow {
  Map kind;
  float lo, hi;              // the instrument's
  float scriptLo, scriptHi;  // the scripting module's
};
constexpr MapRow kMaps[] = {
    {Map::None, 0, 0, 0, 0},                   // 0
    {Map::Linear, 0, 100, 0, 100},             // 1
    {Map::Linear, -100, 100, -100, 100},       // 2
    {Map::Linear, -50, 50, -50, 50},           // 3
    {Map::Linear, -50, 50, -50, 50},           // 4
    // Whole semitones, cut toward 0 as the voice cuts them: a fraction was stored, shown
    // rounded and played cut (-11.6 showed -12 and played -11).
    {Map::WholeLinear, -24, 24, -12, 12},      // 5
    {Map::Linear, 0, 128, 0, 127},             // 6
    {Map::Linear, 0, 256, 0, 254},             // 7
    {Map::WholeChoice, 0, 0, 0, 0},            // 8
    {Map::Linear, 0, 50, 0, 200},              // 9
    {Map::Linear, 0, 100, 0, 100},             // 10
    {Map::Choice, 0, 0, 0, 0},                 // 11
    // The encoder leaves type 12 where it is: the instrument's controller does too (no page
    // uses it); the scripts' labels keep the module's line.
    {Map::ScriptLinear, 0, 0, 0, 100},         // 12
    {Map::None, 0, 0, 0, 0},                   // 13: nothing to move
    {Map::None, 0, 0, 0, 0},                   // 14: a pair of nibbles has no order to sweep
    {Map::Linear, 30, 220, 30, 220},           // 15: the encoder's range
    {Map::Linear, 0, 200, 0, 200},             // 16
    {Map::Linear, 0, 1000, 0, 1000},           // 17
    {Map::Linear, 0, 1000, 0, 1000},           // 18
};

constexpr int kCaptionFont = 9;
constexpr int kFactorFont = 8;
constexpr int kFrameRadius = 8;
constexpr int kMarkerRadius = 3;
// A long press is this many ticks; a checked-but-idle label keeps its bright value this long
// after a change.
constexpr int kLongPressTicks = 30;
constexpr int kChangeTicks = 6;
// Pixels kept free between the frame and the value's text.
constexpr int kTextMargin = 2;

// The user data carries two fields: bits 0-11 the encoder slot (slot / 8 the encoder, slot % 8
// the place in its group) and bits 12-15 the part whose controllers the label follows. The
// encoder is read from the slot field alone, so a label of part B still answers its encoder.
constexpr uint32_t kSlotBits = 0x0FFF;
uint32_t EncoderOf(uint32_t userData) { return (userData & kSlotBits) / 8; }
uint32_t PartOf(uint32_t userData) { return (userData >> 12) & 15; }

uxCOLOR ConstructColour(const char* role, const std::string& name, uxCOLOR given) {
  if constexpr (ux::kScriptFlavour) return CTheme::ColorFromName(role, "ValLbl", name, given, false);
  return given;
}

uxCOLOR PaintColour(const char* role, const std::string& name, uxCOLOR fallback) {
  if constexpr (ux::kScriptFlavour) return CTheme::ColorFromName(role, "ValLbl", name, fallback, true);
  return fallback;
}

#if SYNTH_TOOLKIT_SCRIPT
// The scripts' four-colour labels have no accent border of their own: they take the dim
// frame colour the unchecked look already uses.
constexpr uxCOLOR kDefaultAccentBorder = 0x404040;
#endif

}  // namespace ux_value_label
}  // namespace

uxValueLabel::uxValueLabel(uxHost* manager, const char* name, int id, uint32_t userData, uxPOINT pos, int16_t w,
                           int16_t h, uxCOLOR background, uxCOLOR accentBorder, uxCOLOR titleText, uxCOLOR text,
                           uxCOLOR textAccent, bool midi, int)
    : uxBaseElement(manager, id, userData, name),
      background_(ux_value_label::ConstructColour("Bg", name_, background)),
      accentBorder_(ux_value_label::ConstructColour("BorderAcc", name_, accentBorder)),
      text_colour_(ux_value_label::ConstructColour("Text", name_, text)),
      titleText_(ux_value_label::ConstructColour("TitleText", name_, titleText)),
      textAccent_(ux_value_label::ConstructColour("TextAcc", name_, textAccent)),
      border_(ux_value_label::ConstructColour("Border", name_, dc_ ? dc_->getSelectColor() : 0)),
      enums_(&ownEnums_),
      midiEnabled_(midi) {
  rect_ = uxRECT(pos.x, pos.y, pos.x + w, pos.y + h, w, h);
  repaint_ = true;
  enabled_ = true;
  if constexpr (ux::kScriptFlavour) {
    if (midi) {
      midiState_ = STATE_MIDI_CC_ASSIGNED;
      std::snprintf(ccText_, sizeof ccText_, "0");
    }
  } else {
    const int cc = manager_ ? manager_->GetCCAssignment(static_cast<uint32_t>(id_)) : -1;
    if (midi && cc >= 0 && cc <= 127) {
      midiState_ = STATE_MIDI_CC_ASSIGNED;
      std::snprintf(ccText_, sizeof ccText_, "%d", cc);
    }
  }
}

#if SYNTH_TOOLKIT_SCRIPT
uxValueLabel::uxValueLabel(uxHost* manager, const char* name, int id, uint32_t userData, uxPOINT pos, int16_t w,
                           int16_t h, uxCOLOR background, uxCOLOR accentBorder, uxCOLOR titleText, uxCOLOR text,
                           uxCOLOR textAccent, bool midi)
    : uxValueLabel(manager, name, id, userData, pos, w, h, background, accentBorder, titleText, text, textAccent, midi,
                   0) {}

uxValueLabel::uxValueLabel(uxHost* manager, int id, uint32_t userData, uxPOINT pos, int16_t w, int16_t h,
                           uxCOLOR background, uxCOLOR accentBorder, uxCOLOR titleText, uxCOLOR text,
                           uxCOLOR textAccent, bool midi)
    : uxValueLabel(manager, "ValueLabel", id, userData, pos, w, h, background, accentBorder, titleText, text,
                   textAccent, midi, 0) {}

uxValueLabel::uxValueLabel(uxHost* manager, const char* name, int id, uint32_t userData, uxPOINT pos, int16_t w,
                           int16_t h, uxCOLOR background, uxCOLOR titleText, uxCOLOR text, uxCOLOR textAccent,
                           bool midi)
    : uxValueLabel(manager, name, id, userData, pos, w, h, background, ux_value_label::kDefaultAccentBorder, titleText, text,
                   textAccent, midi, 0) {}

uxValueLabel::uxValueLabel(uxHost* manager, int id, uint32_t userData, uxPOINT pos, int16_t w, int16_t h,
                           uxCOLOR background, uxCOLOR titleText, uxCOLOR text, uxCOLOR textAccent, bool midi)
    : uxValueLabel(manager, "ValueLabel", id, userData, pos, w, h, background, ux_value_label::kDefaultAccentBorder, titleText, text,
                   textAccent, midi, 0) {}
#else
uxValueLabel::uxValueLabel(uxHost* manager, int id, uint32_t userData, uxPOINT pos, int16_t w, int16_t h,
                           uxCOLOR background, uxCOLOR accentBorder, uxCOLOR titleText, uxCOLOR text,
                           uxCOLOR textAccent, bool midi)
    : uxValueLabel(manager, "ValueLabel", id, userData, pos, w, h, background, accentBorder, titleText, text,
                   textAccent, midi, 0) {}
#endif

const char* uxValueLabel::Format(float v, bool flag) const {
  const char* text = convert_ ? convert_(v, flag) : nullptr;
  return text ? text : "";
}

float uxValueLabel::convert(float v) const { return convert_ ? static_cast<float>(std::strtod(Format(v, true), nullptr)) : v; }

void uxValueLabel::Report(float value, unsigned flags) {
  if (!manager_ || showingHeld_) return;
  manager_->ValueChanged(static_cast<uint32_t>(id_), value, flags);
  // The set may have held the value to its range or refused it: the label shows what plays.
  float held = 0.0f;
  if (!(flags & FLAG_UPDATE_DS) || !manager_->HeldValue(static_cast<uint32_t>(id_), held) || held == value) return;
  showingHeld_ = true;
  SetFloatValue(held, flags | FLAG_REPAINT);
  showingHeld_ = false;
}

void uxValueLabel::SetLabelText(const char* label, const char* unit, int font) {
  if (!label) return;
  valueFont_ = font;
  unit_ = unit ? std::string(unit).substr(0, 4) : std::string();
  if (!ux::kScriptFlavour && unit) fullUnit_ = unit;
  label_ = label;
  repaint_ = true;
  enums_->clear();
  steps_ = 0;
}

void uxValueLabel::SetActive(bool active, bool force) {
  active_ = active;
  if (active || force) forceRepaint_ = true;
}

void uxValueLabel::SetEnabled(bool enabled, bool force) {
  enabled_ = enabled;
  repaint_ = true;
  if (enabled || force) forceRepaint_ = true;
}

void uxValueLabel::SetEncoderMode(int type, int steps) {
  type_ = type;
  if (type == 0) {
    SetGrayed(true);
    value_ = 0.0f;
  } else {
    SetGrayed(false);
  }
  steps_ = enums_->empty() ? steps + 1 : static_cast<int>(enums_->size());
}

float uxValueLabel::Detent() const {
  if (type_ < 0 || type_ >= static_cast<int>(std::size(ux_value_label::kSteps))) return 0.0f;
  const ux_value_label::StepRow& row = ux_value_label::kSteps[type_];
  if (row.kind != ux_value_label::Step::Linear && row.kind != ux_value_label::Step::InstrumentOnly) return 0.0f;
  return (second_ ? factor_ : 1.0f) * row.unit;
}

void uxValueLabel::EncoderStep(bool up) {
  if (type_ < 0 || type_ >= static_cast<int>(std::size(ux_value_label::kSteps))) return;
  const ux_value_label::StepRow& row = ux_value_label::kSteps[type_];
  const float dir = up ? 1.0f : -1.0f;
  const float s = second_ ? factor_ : 1.0f;
  switch (row.kind) {
    case ux_value_label::Step::None:
      return;
    case ux_value_label::Step::InstrumentOnly:
      if constexpr (ux::kScriptFlavour) return;
      [[fallthrough]];
    case ux_value_label::Step::Linear:
      // From a value beyond the steps' range (one the voice plays that the steps do not
      // reach), a detent goes one step from it, never across to the far end of the range.
      raw_ = std::clamp(raw_ + dir * s * row.unit, std::min(row.lo, raw_), std::max(row.hi, raw_));
      return;
    case ux_value_label::Step::Half:
    case ux_value_label::Step::Choice: {
      // From a value the choices lack: the nearest choice in the detent's direction (never
      // across to the far end of the list); none that way, the value stays.
      if (unlisted_ && (raw_ < 0.0f || raw_ > static_cast<float>(steps_ - 1))) {
        const bool above = raw_ > 0.0f;
        if (steps_ > 0 && up != above) raw_ = above ? static_cast<float>(steps_ - 1) : 0.0f;
        return;
      }
      raw_ += dir * (row.kind == ux_value_label::Step::Half ? row.unit : s);
      // N - 1 first, then 0: with no choices at all the value rests at 0.
      if (raw_ >= static_cast<float>(steps_)) raw_ = static_cast<float>(steps_ - 1);
      if (raw_ < 0.0f) raw_ = 0.0f;
      return;
    }
    case ux_value_label::Step::Pair: {
      const int shift = second_ ? 4 : 0;
      const int nibble = std::clamp(((pair_ >> shift) & 15) + (up ? 1 : -1), 0, 15);
      pair_ = (pair_ & ~(15 << shift)) | (nibble << shift);
      return;
    }
  }
}

int uxValueLabel::LearnedController() const {
  if (ux::kScriptFlavour || !manager_) return -1;
  const int own = manager_->GetCCAssignment(static_cast<uint32_t>(id_));
  if (own >= 0 || sharedId_ < 0) return own;
  return manager_->GetCCAssignment(static_cast<uint32_t>(sharedId_));
}

void uxValueLabel::SetSharedId(int id) {
  sharedId_ = id;
  if constexpr (!ux::kScriptFlavour) {
    const int cc = LearnedController();
    if (midiEnabled_ && midiState_ == STATE_MIDI_NONE && cc >= 0 && cc <= 127) {
      midiState_ = STATE_MIDI_CC_ASSIGNED;
      std::snprintf(ccText_, sizeof ccText_, "%d", cc);
      repaint_ = true;
    }
  }
}

void uxValueLabel::FollowAssignment() {
  if (ux::kScriptFlavour || !midiEnabled_) return;
  const int cc = id_ >= 0 ? LearnedController() : -1;
  if (cc >= 0 && cc <= 127) {
    midiState_ = STATE_MIDI_CC_ASSIGNED;
    std::snprintf(ccText_, sizeof ccText_, "%d", cc);
  } else {
    midiState_ = STATE_MIDI_NONE;
  }
  repaint_ = true;
}

void uxValueLabel::FollowMap(bool adopt) {
  // The mark shows what the map holds for the label, on every page, shown or held: another
  // label learning its controller takes the mark off, one learning another controller changes
  // its number, by the next tick or paint. The same value's label on another page learning one
  // puts it on when the label is drawn (a look in the map for every label at every tick would
  // cost more than a hidden mark).
  if (ux::kScriptFlavour || !midiEnabled_ || midiState_ == STATE_MIDI_CC_LEARN) return;
  if (midiState_ == STATE_MIDI_NONE && !adopt) return;
  // A long press taking the mark off forgets the controller at its release: until then the map
  // still holds it.
  if (midiState_ == STATE_MIDI_NONE && touchState_ == uxValueLabel_state_2nd) return;
  const int cc = id_ >= 0 ? LearnedController() : -1;
  if (cc < 0 || cc > 127) {
    if (midiState_ != STATE_MIDI_CC_ASSIGNED) return;
    midiState_ = STATE_MIDI_NONE;
    repaint_ = true;
    return;
  }
  char text[sizeof ccText_];
  std::snprintf(text, sizeof text, "%d", cc);
  if (midiState_ == STATE_MIDI_CC_ASSIGNED && std::strcmp(text, ccText_) == 0) return;
  midiState_ = STATE_MIDI_CC_ASSIGNED;
  std::snprintf(ccText_, sizeof ccText_, "%s", text);
  repaint_ = true;
}

bool uxValueLabel::TakesController() const {
  // The scripts' labels keep the module's contract: controller 0 reaches every one of them.
  if constexpr (ux::kScriptFlavour) return true;
  if (type_ < 0 || type_ >= static_cast<int>(std::size(ux_value_label::kMaps))) return false;
  if (ux_value_label::kMaps[type_].kind == ux_value_label::Map::None ||
      ux_value_label::kMaps[type_].kind == ux_value_label::Map::ScriptLinear)
    return false;
  // The controller map is kept by UID; a label without one (-1 clears an entry) has nowhere
  // to keep what it learns.
  return id_ >= 0;
}

float uxValueLabel::MapController(int u) const { return ControllerValue(type_, steps_, u); }

float uxValueLabel::ControllerValue(int type, int steps, int u) {
  if (type < 0 || type >= static_cast<int>(std::size(ux_value_label::kMaps))) return 0.0f;
  const ux_value_label::MapRow& row = ux_value_label::kMaps[type];
  const float fu = static_cast<float>(u);
  const float lo = ux::kScriptFlavour ? row.scriptLo : row.lo;
  const float hi = ux::kScriptFlavour ? row.scriptHi : row.hi;
  const float line = lo + (hi - lo) * fu / 127.0f;
  // Float division: a label without choices maps everything to 0 instead of dividing by 0.
  const float perChoice = 127.0f / static_cast<float>(steps);
  switch (row.kind) {
    case ux_value_label::Map::None:
      return 0.0f;
    case ux_value_label::Map::ScriptLinear:
      return ux::kScriptFlavour ? line : 0.0f;
    case ux_value_label::Map::Linear: {
      if constexpr (ux::kScriptFlavour) return line;
      // The steps a detent walks from the range's foot, nearest the line: a fraction between
      // two was stored and played while the label showed it rounded (POS 64.5 shown as 65).
      const float unit = ux_value_label::kSteps[type].unit;
      if (ux_value_label::kSteps[type].kind == ux_value_label::Step::None || !(unit > 0.0f)) return line;
      return std::min(lo + std::round((line - lo) / unit) * unit, hi);
    }
    case ux_value_label::Map::WholeLinear:
      // The scripts' labels keep the module's plain line.
      if constexpr (ux::kScriptFlavour) return line;
      return std::trunc(line);
    // The top of the controller is the last choice: u / (127 / N) reaches N there, a
    // choice past the list that would show the previous one's text.
    case ux_value_label::Map::WholeChoice:
      return steps > 0 ? std::min(std::trunc(fu / perChoice), static_cast<float>(steps - 1)) : 0.0f;
    case ux_value_label::Map::Choice:
      return steps > 0 ? std::min(fu / perChoice, static_cast<float>(steps - 1)) : 0.0f;
  }
  return 0.0f;
}

void uxValueLabel::AddEnumText(const char* text, uint32_t attr) {
  tEnumItem item;
  item.text = text ? text : "";
  if constexpr (ux::kScriptFlavour) {
    item.attr = attr;
  } else {
    item.unit = fullUnit_;
  }
  enums_->push_back(std::move(item));
  steps_ = static_cast<int>(enums_->size());
}

void uxValueLabel::ClearEnums() {
  std::lock_guard<std::mutex> lock(listMutex_);
  enums_->clear();
}

void uxValueLabel::SetEnumRef(tEnumList* list) {
  enums_ = list ? list : &ownEnums_;
  steps_ = static_cast<int>(enums_->size());
}

const char* uxValueLabel::getEnumText(int i) const {
  return i >= 0 && i < static_cast<int>(enums_->size()) ? (*enums_)[std::size_t(i)].text.c_str() : "";
}

uint32_t uxValueLabel::getEnumAttr(int i) const {
  return i >= 0 && i < static_cast<int>(enums_->size()) ? (*enums_)[std::size_t(i)].attr : 0;
}

void uxValueLabel::setEnableMidiCC(bool on) {
  midiEnabled_ = on;
  if (!on) midiState_ = STATE_MIDI_NONE;
}

void uxValueLabel::setEncoderFactor(float factor, const char* text) {
  factor_ = factor;
  factorText_ = text ? text : "";
}

void uxValueLabel::ShowEntry(int index) {
  const tEnumItem& item = (*enums_)[std::size_t(index)];
  unlisted_ = false;
  if (item.text.find(':', 1) != std::string::npos) {
    ShowText(item.text);
  } else {
    text_ = item.text;
    if constexpr (!ux::kScriptFlavour) unit_ = item.unit;
  }
  attr_ = item.attr;
}

void uxValueLabel::ShowText(const std::string& entry) {
  const std::size_t colon = entry.find(':', 1);
  text_ = entry.substr(0, colon);
  if (colon != std::string::npos) unit_ = entry.substr(colon + 1);
}

void uxValueLabel::ShowUnlisted(float value, const char* entry, unsigned flags) {
  ShowText(entry != nullptr ? entry : "");
  attr_ = 0;
  unlisted_ = true;
  value_ = value;
  raw_ = value;
  Report(value_, flags);
  if (flags & FLAG_REPAINT) repaint_ = true;
}

void uxValueLabel::SetFloatValue(float v, unsigned flags) {
  unlisted_ = false;
  if (convert_) {
    SetTextValue(Format(v, false), flags);
    value_ = v;
    Report(v, flags);
  } else {
    char formatted[32];
    std::snprintf(formatted, sizeof formatted, format_.c_str(), static_cast<double>(v));
    attr_ = 0;
    if (!enums_->empty()) {
      const int size = static_cast<int>(enums_->size());
      int index = arm::ToInt32(v);
      // Out of the list (either side) the shown choice stays and the index is pulled in.
      if (index >= size || index < 0) {
        index = index < 0 ? 0 : size - 1;
      } else {
        ShowEntry(index);
      }
      value_ = static_cast<float>(index);
      // The next detent starts from the choice shown; a half-way position inside it stays.
      if (arm::ToInt32(raw_) != index) raw_ = value_;
      Report(value_, flags);
    } else if (type_ == 14) {
      pair_ = std::clamp(arm::ToInt32(v), 0, 255);
      const int hi = pair_ >> 4, lo = (pair_ & 15) + 1;
      char pair[16];
      if (hi == 0) {
        std::snprintf(pair, sizeof pair, ">off");
        second_ = true;
      } else {
        std::snprintf(pair, sizeof pair, second_ ? ">%d:%d" : "%d:%d<", hi, lo);
      }
      text_ = pair;
      Report(static_cast<float>(pair_), flags);
    } else {
      text_ = formatted;
      value_ = v;
      // Whoever set the value (a load, the host, a controller), the next detent starts here.
      raw_ = v == 0.0f ? 0.0f : v;
      Report(v, flags);
    }
  }
  if (flags & FLAG_REPAINT) repaint_ = true;
}

void uxValueLabel::SetIntValue(int i, unsigned flags) {
  unlisted_ = false;
  if (enums_->empty()) {
    text_ = std::to_string(i);
  } else if (i >= 0 && i < static_cast<int>(enums_->size())) {
    text_ = (*enums_)[std::size_t(i)].text;
  }
  if (flags & FLAG_REPAINT) repaint_ = true;
  value_ = static_cast<float>(i);
  if (arm::ToInt32(raw_) != i) raw_ = value_;
  Report(value_, flags);
}

void uxValueLabel::SetTextValue(const char* text, unsigned flags) {
  if (!text) return;
  // A formatter's text goes through here from SetFloatValue; were it matched against the
  // choices, a text equal to one would send it back into SetFloatValue without end.
  if (!convert_) {
    for (std::size_t i = 0; i < enums_->size(); ++i) {
      if ((*enums_)[i].text == text) {
        SetFloatValue(static_cast<float>(i), flags);
        raw_ = static_cast<float>(i);
        return;
      }
    }
  }
  text_ = text;
  attr_ = 0;
  if (flags & FLAG_REPAINT) repaint_ = true;
}

void uxValueLabel::SetFloatRawValue(float v) {
  raw_ = v == 0.0f ? 0.0f : v;
  if (focus_ && enabled_) changeTicks_ = ux_value_label::kChangeTicks;
}

float uxValueLabel::GetFloatValue() { return type_ == 14 ? static_cast<float>(pair_) : value_; }

int uxValueLabel::OnMessage(tagUX_Message* msg) {
  const int result = uxBaseElement::OnMessage(msg);
  if (msg->type == UX_MSG_TICK_EVENT) {
    if (changeTicks_ == 1) {
      changeTicks_ = 0;
      repaint_ = true;
    } else if (changeTicks_ > 1) {
      --changeTicks_;
    }
    if (enabled_) ++pressTicks_;
    FollowMap(false);
  }
  if (!enabled_) return result;

  if (msg->type == UX_MSG_ENCODER_EVENT) {
    // A label its page has made inactive shows "-": a turn must not change what it hides.
    if (!focus_ || !checked_ || grayed_ || !active_ || (msg->param & 7) != ux_value_label::EncoderOf(userData_))
      return result;
    switch (msg->flag) {
      case 131:
        EncoderStep(false);
        break;
      case 130:
        EncoderStep(true);
        break;
      case 132:
        second_ = !second_;
        break;
      default:
        break;
    }
    const float stepped = type_ == 14 ? static_cast<float>(pair_) : raw_;
    // A detent that found no choice beyond an unlisted value changes nothing.
    if (unlisted_ && stepped == value_) return result;
    if (convert_) {
      SetTextValue(Format(raw_, true), notifyFlags_);
      value_ = stepped;
      Report(std::strtof(Format(value_, true), nullptr), notifyFlags_);
    } else {
      SetFloatValue(stepped, notifyFlags_);
    }
    tagUX_Message changed(UX_MSG_ENCODER_VALUE_CHANGED, static_cast<int>(msg->param), static_cast<int>(msg->flag));
    SendMessage(&changed);
    platform::LogPrintf("LABEL %x, value changed %f\n", userData_, static_cast<double>(GetFloatValue()));
  } else if (msg->type == UX_MSG_TOUCH_EVENT && focus_) {
    if (msg->m_evt_type == TYPE_PRESS && intersect(uxPOINT(msg->m_x, msg->m_y))) {
      SetChecked(true);
      tagUX_Message on(UX_MSG_ON_LABEL, static_cast<int>(userData_), 0);
      SendMessage(&on);
      pressTicks_ = 0;
      repaint_ = true;
      touchState_ = uxValueLabel_state_pressed;
    } else if (msg->m_evt_type == TYPE_RELEASE) {
      const bool afterLongPress = touchState_ == uxValueLabel_state_2nd;
      touchState_ = uxValueLabel_state_released;
      if (!ux::kScriptFlavour && afterLongPress && midiState_ == STATE_MIDI_NONE && manager_ &&
          intersect(uxPOINT(msg->m_x, msg->m_y))) {
        // Forgotten where it was learned: under this label's UID or the shared one.
        const int cc = LearnedController();
        if (cc >= 0) manager_->SetCCAssignment(cc, -1);
      }
    }
  }
  return result;
}

int uxValueLabel::OnMidiCC(int, int part, int controller, int u) {
  if (ux_value_label::PartOf(userData_) != static_cast<uint32_t>(part)) return 0;
  if (midiState_ == STATE_MIDI_CC_LEARN) {
    std::snprintf(ccText_, sizeof ccText_, "%d", controller);
    repaint_ = true;
    midiState_ = STATE_MIDI_CC_ASSIGNED;
    if (!ux::kScriptFlavour && manager_) {
      // One controller a label: one the map still held for it (a forget let go off the label,
      // the same value learned on another page) would take the controller's place, as the
      // lowest is the one that moves the label, and leave the one shown moving nothing.
      for (int n = 0, held = manager_->GetCCAssignment(static_cast<uint32_t>(id_));
           n < 128 && held >= 0 && held != controller; ++n, held = manager_->GetCCAssignment(static_cast<uint32_t>(id_)))
        manager_->SetCCAssignment(held, -1);
      manager_->SetCCAssignment(controller, id_);
    }
    return 0;
  }
  const int own = ux::kScriptFlavour ? 0 : LearnedController();
  if (controller != own || !TakesController()) return 0;
  if (midiState_ != STATE_MIDI_CC_ASSIGNED) {
    // The map is kept by value: a label of the same value on another page (the drum level
    // on the mix and on the kit page) follows what one of them learned.
    if (ux::kScriptFlavour || !midiEnabled_ || midiState_ != STATE_MIDI_NONE) return 0;
    midiState_ = STATE_MIDI_CC_ASSIGNED;
    std::snprintf(ccText_, sizeof ccText_, "%d", controller);
    repaint_ = true;
  }
  const float v = MapController(u);
  if (!isEnabled() || v == value_) return 0;
  if (convert_) {
    // A table's label takes the controller's position: the next detent starts there too.
    value_ = v;
    raw_ = v;
    SetTextValue(Format(v, true), FLAG_REPAINT);
  } else {
    SetFloatValue(v, FLAG_REPAINT);
  }
  return 1;
}

void uxValueLabel::LongPress() {
  if (!midiEnabled_ || touchState_ != uxValueLabel_state_pressed || pressTicks_ <= ux_value_label::kLongPressTicks) return;
  // A label no controller can move learns none (a learned one can still be forgotten).
  if (midiState_ == STATE_MIDI_NONE && !TakesController()) return;
  touchState_ = uxValueLabel_state_2nd;
  repaint_ = true;
  midiState_ = midiState_ == STATE_MIDI_NONE ? STATE_MIDI_CC_LEARN : STATE_MIDI_NONE;
}

int uxValueLabel::OnPaint() {
  LongPress();
  FollowMap(true);
  if (!dc_ || !(forceRepaint_ || (enabled_ && repaint_))) return 1;
  forceRepaint_ = false;
  const int w = rect_.width;
  const int h = rect_.height;
  dc_->BeginPaint(ux_value_label::Short(rect_.left), ux_value_label::Short(rect_.top), ux_value_label::Short(w), ux_value_label::Short(h), false, false);

  const bool bright = checked_ || changeTicks_ > 0;
  const uxCOLOR dimUnit = ux_value_label::PaintColour("TextAccDisabled", name_, 0x404040);
  const uxCOLOR background = checked_ ? background_ : ux_value_label::PaintColour("BgDisabled", name_, 0x101010);
  const uxCOLOR unitColour = checked_ ? textAccent_ : dimUnit;
  const uxCOLOR markerBg = ux_value_label::PaintColour("BgML", name_, 0x606060);
  const uxCOLOR markerText = ux_value_label::PaintColour("TextML", name_, 0xFFFFFF);

  dc_->FillFrame(0, 0, ux_value_label::Short(w), ux_value_label::Short(h), background);
  dc_->FontSelect(ux_value_label::kCaptionFont);
  dc_->SetForecolor(titleText_);
  dc_->SetBackcolor(background);
  const tFontSize small = dc_->getFontSize(ux_value_label::kCaptionFont);
  if (drawFrame_) {
    const int i = inset_;
    const uxCOLOR frame = !active_ ? dimUnit : checked_ ? border_ : accentBorder_;
    dc_->DrawRoundFrame(ux_value_label::Short(i), ux_value_label::Short(i), ux_value_label::Short(w - 2 * i), ux_value_label::Short(h - 2 * i), ux_value_label::kFrameRadius, frame);
    dc_->PutString(ux_value_label::Short(w / 2 - static_cast<int>(label_.size()) * small.width / 2), ux_value_label::Short(i + 1 - small.height / 2),
                   label_.c_str());
    if (midiState_ == STATE_MIDI_CC_LEARN || midiState_ == STATE_MIDI_CC_ASSIGNED) {
      dc_->FillRoundFrame(ux_value_label::Short(w - 32), 2, ux_value_label::Short(w - 10), 20, ux_value_label::kMarkerRadius, markerBg);
      dc_->SetForecolor(markerText);
      dc_->SetBackcolor(markerBg);
      if (midiState_ == STATE_MIDI_CC_LEARN)
        dc_->PutChar('L', ux_value_label::Short(w - 24), 3, markerText, markerBg);
      else
        dc_->PutString(ux_value_label::Short(w - 30), 4, ccText_);
    } else if (midiEnabled_) {
      dc_->FillRoundFrame(ux_value_label::Short(w - 32), 2, ux_value_label::Short(w - 10), 10, ux_value_label::kMarkerRadius, checked_ ? border_ : accentBorder_);
    }
  }

  uxCOLOR valueColour = text_colour_;
  if (!bright)
    valueColour = ux_value_label::PaintColour("TextDisabled", name_, 0x505050);
  else if (attr_ & 1)
    valueColour = ux::kScriptFlavour ? dimUnit : 0x606060;
  dc_->FontSelect(static_cast<uint16_t>(valueFont_));
  dc_->SetForecolor(valueColour);
  dc_->SetBackcolor(background);
  const tFontSize cell = dc_->getFontSize(valueFont_);
  const int y = h / 2 - cell.height / 2;
  if (!active_ || grayed_) {
    dc_->PutString(ux_value_label::Short(w / 2 - static_cast<int>(grayedText_.size()) * cell.width / 2), ux_value_label::Short(y),
                   grayedText_.c_str());
  } else {
    const int u = static_cast<int>(unit_.size());
    // A long value (a folder name) is cut to what fits inside the frame, never drawn over it.
    const int room = w - 2 * (inset_ + ux_value_label::kTextMargin) - u * small.width;
    const int fits = cell.width > 0 ? std::max(room / cell.width, 0) : 0;
    const std::string shown = static_cast<int>(text_.size()) > fits ? text_.substr(0, static_cast<std::size_t>(fits)) : text_;
    const int n = static_cast<int>(shown.size());
    dc_->PutString(ux_value_label::Short(w / 2 - (u * small.width + n * cell.width) / 2), ux_value_label::Short(y), shown.c_str());
    dc_->FontSelect(ux_value_label::kCaptionFont);
    dc_->SetForecolor(unitColour);
    // The unit's lower edge sits 2 pixels above the value's.
    dc_->PutString(ux_value_label::Short(w / 2 + n * cell.width / 2), ux_value_label::Short(y + cell.height - 2 - small.height), unit_.c_str());
  }
  if (second_ && factor_ != 1.0f) {
    dc_->FontSelect(ux_value_label::kFactorFont);
    dc_->SetForecolor(ux::kScriptFlavour ? markerText : 0xFFFFFF);
    dc_->PutString(20, 0, factorText_.c_str());
  }
  repaint_ = false;
  dc_->EndPaint();
  return 1;
}
