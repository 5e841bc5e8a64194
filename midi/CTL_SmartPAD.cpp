/*
 * Drives a pad grid whose colours are note velocities and whose blinking is timed by the clock.
 * SetPadLed and SetSceneLed record each pad's steady and blink velocities along with an update
 * mark. Once every 24 ticks, OnClockTick sends each marked pad again, choosing between the two
 * velocities by blinkPhase_. Every LED change sends a note-off and then a note-on for the pad's
 * note. Pads decode from channel-0 note-ons, and launch buttons from notes 112-119 on channel 2;
 * scene, shift and function buttons are never reported.
 */
#include "midi/CTL_SmartPAD.h"

namespace {
namespace ctl_smart_pad {

// Velocity of LED states 1-6 (odd steady, even blinking).
constexpr uint8_t kStateVelocity[] = {
    0,
    96,
    96,
    127,
    127,
    32,
    32,
};

// OnClockTick acts only on multiples of 24 ticks, so each half of a blink lasts 24 ticks.
constexpr int kTicksPerQuarter = 24;
constexpr int kLaunchChannel = 2;
constexpr uint8_t kFirstLaunchNote = 112;

}  // namespace ctl_smart_pad
}  // namespace

void CTL_SmartPAD::ResetLeds() {
  // Only marks the pads. The note-offs go out at the next tick that acts, after which each pad is
  // marked kNothing.
  for (Pad& p : pads_) p.update = kNoteOff;
}

void CTL_SmartPAD::SetPadLed(int column, int row, int state) {
  if (!InGrid(column) || !InGrid(row)) return;
  Pad& p = pads_[column + row * 8];
  const uint8_t note = PadNote(column, row);
  Send(0, 0x80, note, 0);
  // States outside 1-6 clear both velocities, and the pad gets one more note-off at the next
  // acting tick.
  if (state < 1 || state > 6) {
    p.steady = 0;
    p.blinking = 0;
    p.update = kNoteOff;
    return;
  }
  const uint8_t velocity = ctl_smart_pad::kStateVelocity[state];
  // An even state changes only p.blink, so it alternates with the steady velocity already held.
  // For example, state 2 after state 3 alternates between 96 and 127.
  if (state % 2 == 0) {
    p.blink = velocity;
    p.blinking = 1;
  } else {
    p.steady = velocity;
    p.blinking = 0;
  }
  p.update = kColour;
  // The note-on goes out at once; the clock then keeps sending it again while the pad is marked
  // kColour.
  Send(0, 0x90, note, velocity);
}

void CTL_SmartPAD::SetTrackLed(int, int) {}

void CTL_SmartPAD::SetSceneLed(int column, int row, int on) {
  if (!InGrid(column) || !InGrid(row)) return;
  Pad& p = pads_[column + row * 8];
  const uint8_t note = PadNote(column, row);
  Send(0, 0x80, note, 0);
  // On blinks at 127 against the pad's current steady velocity; off makes the pad steady at 32.
  if (on) {
    p.blinking = 1;
    p.blink = 127;
  } else {
    p.blinking = 0;
    p.steady = 32;
  }
  p.update = kColour;
  Send(0, 0x90, note, on ? 127 : 32);
}

void CTL_SmartPAD::SetShiftLed(int) {}

int CTL_SmartPAD::DecodePad(int channel, int status, uint8_t data1, uint8_t, int& row,
                            int& column) {
  // Row is data1 / 16 and column is data1 % 16, so note 35 is row 2, column 3. Velocity is
  // ignored.
  if (channel != 0 || status != 0x90 || !InGrid(data1 % 16) || !InGrid(data1 / 16)) return 0;
  row = data1 / 16;
  column = data1 % 16;
  return 1;
}

int CTL_SmartPAD::DecodeTrackButton(int channel, int status, uint8_t data1, uint8_t,
                                    int& position) {
  if (channel != ctl_smart_pad::kLaunchChannel || status != 0x90 || data1 < ctl_smart_pad::kFirstLaunchNote ||
      data1 >= ctl_smart_pad::kFirstLaunchNote + 8)
    return 0;
  position = data1 - ctl_smart_pad::kFirstLaunchNote;
  return 1;
}

int CTL_SmartPAD::DecodeSceneButton(int, int, uint8_t, uint8_t, int&) { return 0; }

int CTL_SmartPAD::DecodeShift(int, int, uint8_t, uint8_t, int& pressed) {
  // Always reports not pressed, so ClipMaster clears its shift state on every message that reaches
  // this call.
  pressed = 0;
  return 0;
}

int CTL_SmartPAD::IsFunctionButton(int, int, uint8_t, uint8_t) { return 0; }

int CTL_SmartPAD::IsNotControlChange(int, int status) { return status != 0xB0; }

void CTL_SmartPAD::OnClockTick(int tick) {
  if (tick % ctl_smart_pad::kTicksPerQuarter != 0) return;
  for (int i = 0; i < 64; ++i) {
    Pad& p = pads_[i];
    const uint8_t note = PadNote(i % 8, i / 8);
    if (p.update == kColour) {
      Send(0, 0x80, note, 0);
      // A blinking pad uses p.blink when blinkPhase_ is set and p.steady otherwise; non-blinking
      // pads always use p.steady.
      Send(0, 0x90, note, p.blinking && blinkPhase_ ? p.blink : p.steady);
    } else if (p.update == kNoteOff) {
      Send(0, 0x80, note, 0);
      p.update = kNothing;
    }
  }
  // Flips once per acting tick, after all 64 pads have been sent.
  blinkPhase_ = !blinkPhase_;
}
