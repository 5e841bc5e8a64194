/*
 * Shows a piano keyboard whose keys carry flag bytes: marked, second dot, second colour, range
 * start and range end. The flags are atomics in white_ and black_, indexed octave by octave.
 * SetKey and ClearKey change them and set keysChanged_. OnPaint draws when keys changed, when
 * repaint_ is set, or on every tenth call. It draws white keys, then black keys over them, then a
 * band from rangeStart_ to rangeEnd_. firstOctave_, which SetRangeStart moves, chooses the first
 * octave shown.
 */
#include "pages/widgets/uxPianoCtrl.h"

#include <algorithm>

#include "pages/widgets/WidgetDraw.h"
#include "platform/LogSink.h"
#include "toolkit/uxDC.h"

using widgets::Short;

namespace {
namespace ux_piano_ctrl {

// Place of each semitone in the octave: white or black, and its index among them.
struct KeyPlace {
  bool black;
  int index;
};
// For example, semitone 6 (F#) is black key 2 of its octave, and semitone 7 (G) is white key 4.
constexpr KeyPlace kPlaces[12] = {{false, 0}, {true, 0}, {false, 1}, {true, 1}, {false, 2}, {false, 3},
                                  {true, 2},  {false, 4}, {true, 3}, {false, 5}, {true, 4}, {false, 6}};
// The black key that sits left of each white key (-1: none).
constexpr int kBlackBefore[7] = {-1, 0, 1, -1, 2, 3, 4};

constexpr uxCOLOR kWhite = 0xFFFFFF;
constexpr uxCOLOR kBlack = 0x101010;
constexpr uxCOLOR kSecondDot = 0x5050FF;
constexpr uxCOLOR kBand = 0x202020;
constexpr uxCOLOR kRangeBand = 0x4040FF;
constexpr int kMaxOctaves = 10;
constexpr int kLabelFont = 1;

}  // namespace ux_piano_ctrl
}  // namespace

uxPianoCtrl::uxPianoCtrl(uxHost* manager, uint32_t userData, const char* name, uxPOINT pos, int16_t w, int16_t h,
                         int octaves, uxCOLOR mark, uxCOLOR frame)
    : uxBaseElement(manager, -1, userData, name),
      mark_(mark),
      frame_(frame),
      octaves_(octaves),
      shownOctaves_(std::clamp(octaves, 0, ux_piano_ctrl::kMaxOctaves)) {
  rect_ = uxRECT(pos.x, pos.y, pos.x + w, pos.y + h, w, h);
  enabled_ = true;
  // Each shown octave has seven white slots and one more goes to the closing C. With width 800 and
  // 7 octaves, k is 16, white keys are 12 wide and black keys 8.
  const int k = w / (shownOctaves_ * 7 + 1);
  whiteWidth_ = k - 4;
  blackWidth_ = ((k - 3) / 3) * 2;
}

std::atomic<uint8_t>* uxPianoCtrl::Flag(int note) {
  if (note < 0 || note > kLastNote) return nullptr;
  const ux_piano_ctrl::KeyPlace p = ux_piano_ctrl::kPlaces[note % 12];
  const int octave = note / 12;
  // Note 61 is octave 5, black index 0, so it uses black_[25]. Note 60 uses white_[35].
  return p.black ? &black_[std::size_t(octave * 5 + p.index)] : &white_[std::size_t(octave * 7 + p.index)];
}

uint8_t uxPianoCtrl::KeyFlags(int note) const {
  const std::atomic<uint8_t>* f = Flag(note);
  return f ? f->load(std::memory_order_relaxed) : 0;
}

void uxPianoCtrl::SetKey(int note, bool second) {
  // Bit 0x80 asks for the second colour and the low seven bits give the key, so 0x85 marks note 5
  // in the second colour.
  if (note < 0 || note > 0xFF) return;
  std::atomic<uint8_t>* f = Flag(note & 0x7F);
  if (!f) return;
  // A second mark sets only the dot flag and leaves the key's fill as it was.
  uint8_t bits = second ? kSecond : kMarked;
  if (note & 0x80) bits |= kSecondColour;
  f->fetch_or(bits, std::memory_order_relaxed);
  // The changed flag makes the next OnPaint draw even with no repaint due.
  keysChanged_.store(true, std::memory_order_relaxed);
}

void uxPianoCtrl::ClearKey(int note, bool second) {
  if (note < 0 || note > 0xFF) return;
  std::atomic<uint8_t>* f = Flag(note & 0x7F);
  if (!f) return;
  // Clearing either mark also clears the second-colour bit.
  const uint8_t bits = static_cast<uint8_t>((second ? kSecond : kMarked) | kSecondColour);
  f->fetch_and(static_cast<uint8_t>(~bits), std::memory_order_relaxed);
  keysChanged_.store(true, std::memory_order_relaxed);
}

void uxPianoCtrl::SetRangeStart(int note) {
  rangeStart_ = note;
  platform::LogPrintf("Start:%d\n", note);
  // Only one key carries the range-start flag, so every key is cleared before one is set.
  for (auto& f : white_) f.fetch_and(static_cast<uint8_t>(~kRangeStart), std::memory_order_relaxed);
  for (auto& f : black_) f.fetch_and(static_cast<uint8_t>(~kRangeStart), std::memory_order_relaxed);
  if (std::atomic<uint8_t>* f = Flag(note)) {
    f->fetch_or(kRangeStart, std::memory_order_relaxed);
    // The shown octaves follow the start only if they still fit below 10. With 5 octaves, note 48
    // (octave 4) gives 9 and moves them. Note 72 (octave 6) gives 11 and leaves them.
    if (note / 12 + octaves_ < ux_piano_ctrl::kMaxOctaves) firstOctave_ = note / 12;
  }
  repaint_ = true;
}

void uxPianoCtrl::SetRangeEnd(int note) {
  rangeEnd_ = note;
  platform::LogPrintf("End:%d\n", note);
  for (auto& f : white_) f.fetch_and(static_cast<uint8_t>(~kRangeEnd), std::memory_order_relaxed);
  for (auto& f : black_) f.fetch_and(static_cast<uint8_t>(~kRangeEnd), std::memory_order_relaxed);
  if (std::atomic<uint8_t>* f = Flag(note)) f->fetch_or(kRangeEnd, std::memory_order_relaxed);
  repaint_ = true;
}

int uxPianoCtrl::KeyX(int note) const {
  const int step = whiteWidth_ + 4;
  const int first = firstOctave_ * 12;
  // Keys off either end of the keyboard put the band's edge at that end.
  if (note < first) return 0;
  // The top C one shown-octave span above first is still a key, and anything higher maps to the
  // right edge.
  if (note > first + shownOctaves_ * 12) return KeyboardRight();
  const ux_piano_ctrl::KeyPlace p = ux_piano_ctrl::kPlaces[note % 12];
  const int octave = note / 12 - firstOctave_;
  if (!p.black) return 4 + (octave * 7 + p.index) * step;
  // Black keys 0 and 1 lie left of whites 1 and 2, and keys 2–4 lie left of whites 4–6. With first
  // octave 5 and width 12, note 61 sits at 4 + 16 − 6 = 14, as in the black-key pass.
  const int nextWhite = p.index < 2 ? p.index + 1 : p.index + 2;
  return 4 + (octave * 7 + nextWhite) * step - (whiteWidth_ / 3 + 2);
}

int uxPianoCtrl::OnPaint() {
  // Redraws every tenth call even without a request. The keys-changed flag is taken and cleared on
  // every call, whether or not drawing follows.
  const bool due = (++paintCount_ % 10) == 0;
  const bool changed = keysChanged_.exchange(false, std::memory_order_relaxed);
  if (!visible_ || !dc_ || !(due || repaint_ || changed)) return 0;
  const int w = rect_.width, h = rect_.height;
  dc_->BeginPaint(Short(rect_.left), Short(rect_.top), Short(w), Short(h));
  const int right = KeyboardRight();
  dc_->DrawFrame(0, 0, Short(right), Short(h - 1), frame_);
  // White keys end 18 pixels above the bottom, clear of the 15-pixel range band. When that would
  // fall below 0 they end 11 pixels up.
  const int g = h - 18 >= 0 ? h - 18 : h - 11;
  const int ww = whiteWidth_, bw = blackWidth_;
  const int step = ww + 4;
  const int lastOctave = std::min(firstOctave_ + shownOctaves_, ux_piano_ctrl::kMaxOctaves);
  // With first octave 3 and 5 shown, the keys span octaves 3..7 and the closing C makes 36 white
  // keys. At octave 10 no closing C is added.
  const int whiteKeys = (lastOctave - firstOctave_) * 7 + (lastOctave < ux_piano_ctrl::kMaxOctaves ? 1 : 0);
  dc_->FontSelect(ux_piano_ctrl::kLabelFont);
  for (int i = 0; i < whiteKeys; ++i) {
    const int octave = firstOctave_ + i / 7, index = i % 7;
    const int x = 4 + i * step;
    // White indices 0–2 are semitones 0, 2, 4, and indices 3–6 are 5, 7, 9, 11.
    const int note = octave * 12 + (index < 3 ? index * 2 : index * 2 - 1);
    const uint8_t f = KeyFlags(note);
    const uxCOLOR fill = (f & kMarked) ? ((f & kSecondColour) ? kSecondMarkColour : mark_) : ux_piano_ctrl::kWhite;
    dc_->FillFrame(Short(x), 1, Short(x + ww), Short(g), fill);
    if (f & kSecond) dc_->FillCircle(Short(x + ww / 2), Short(g / 4 * 3), Short(ww / 2), ux_piano_ctrl::kSecondDot);
    if (index == 0) {
      dc_->PutChar('C', Short(x + ww / 2 - 2), Short(g / 8 * 6), 0x000000, fill);
      // Octave 0 is labelled "1".
      dc_->PutChar(static_cast<char>('1' + octave), Short(x + ww / 2 - 1), Short(g / 8 * 7), 0x000000, fill);
    }
  }
  // Black keys are drawn in a second pass so they lie over the white keys.
  for (int i = 0; i < whiteKeys; ++i) {
    const int octave = firstOctave_ + i / 7, index = i % 7;
    const int b = ux_piano_ctrl::kBlackBefore[index];
    // The first white key's left neighbour belongs to an octave not shown, so it is skipped.
    if (b < 0 || i == 0) continue;
    const int x = 4 + i * step - (ww / 3 + 2);
    // The black key left of white index 1 is semitone 1, of index 2 is 3, and of indices 4–6 are
    // 6, 8 and 10.
    const int note = octave * 12 + (index < 3 ? index * 2 - 1 : index * 2 - 2);
    const uint8_t f = KeyFlags(note);
    if (f & kMarked) {
      dc_->FillFrame(Short(x), 1, Short(x + bw), Short(g / 3 * 2), (f & kSecondColour) ? kSecondMarkColour : mark_);
      dc_->DrawFrame(Short(x), 1, Short(x + bw), Short(g / 3 * 2), frame_);
    } else {
      dc_->FillFrame(Short(x), 1, Short(x + bw), Short(g / 3 * 2), ux_piano_ctrl::kBlack);
    }
    if (f & kSecond) dc_->FillCircle(Short(x + bw / 2), Short(g / 3), Short(ww / 2), ux_piano_ctrl::kSecondDot);
  }
  dc_->FillFrame(0, Short(h - 15), Short(right), Short(h - 1), ux_piano_ctrl::kBand);
  // The band is drawn only for a start below the end. KeyX puts an end that lies off the keyboard
  // at its edge.
  if (rangeStart_ < rangeEnd_) {
    dc_->FillFrame(Short(KeyX(rangeStart_)), Short(h - 15), Short(KeyX(rangeEnd_)), Short(h - 1), ux_piano_ctrl::kRangeBand);
  }
  dc_->EndPaint();
  repaint_ = false;
  return 1;
}

int uxPianoCtrl::OnMessage(tagUX_Message* msg) {
  const int result = uxBaseElement::OnMessage(msg);
  // A touch move forces a redraw on the next paint.
  if (msg->type == UX_MSG_TOUCH_EVENT && msg->m_evt_type == TYPE_MOVE) repaint_ = true;
  return result;
}
