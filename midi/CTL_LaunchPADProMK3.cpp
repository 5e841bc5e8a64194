/*
 * Drives a pad controller's LEDs and decodes its buttons over MIDI. Each LED state 0-6 maps
 * through Code to a channel and a value, and SendState sends that pair as a control change. The
 * pad, launch and scene states are kept in pads_, launches_ and scenes_, so Repaint can send them
 * all again when the device sends the repaint note. ResetLeds sends the kProgrammerMode SysEx,
 * blanks every LED and zeroes the three arrays. Pads arrive as channel-0 notes whose decimal
 * digits give row and column, and launch and scene buttons arrive as channel-0 control changes.
 */
#include "midi/CTL_LaunchPADProMK3.h"

namespace {
namespace ctl_launch_pad_pro_mk3 {

// The channel and value of the one control change that sets an LED; the status is always 0xB0.
struct LedCode {
  uint8_t channel;  // 0 steady, 1 pulsing
  uint8_t value;    // colour
};

// By LED state 0-6; any other state is off.
constexpr LedCode kLedCodes[] = {
    {0, 0},
    {0, 21},
    {1, 21},
    {0, 72},
    {1, 72},
    {0, 13},
    {1, 13},
};

// Sent first by ResetLeds, and again before each repaint in OnMidiInput.
constexpr uint8_t kProgrammerMode[] = {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x0E, 0x01, 0xF7};
// The device's answer when it asks to leave programmer mode (controller 96).
constexpr uint8_t kLeaveRequestReply[] = {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E,
                                          0x00, 0x03, 0x00, 0x00, 0xF7};

// The pause passed to Wait after each row of eight pad messages in ResetLeds.
constexpr unsigned kRowPauseUs = 10000;
// The pause passed to Wait after every single message in Repaint: 64 pads, 8 launch and 8 scene
// buttons give 80 waits.
constexpr unsigned kRepaintPauseUs = 1000;

// IsFunctionButton matches this controller, and ResetLeds lights it with value 45.
constexpr uint8_t kFunctionController = 8;
// A channel-0 note-on of note 60 with velocity 21 or more triggers a repaint; velocity 20 or lower
// is ignored.
constexpr uint8_t kRepaintNote = 60;
constexpr uint8_t kRepaintMinVelocity = 21;

// States outside 0-6, negative ones included, fall back to entry 0 and turn the LED off. For
// example, state 4 gives channel 1 and value 72, and state 9 gives channel 0 and value 0.
LedCode Code(int state) { return state >= 0 && state <= 6 ? kLedCodes[state] : kLedCodes[0]; }

}  // namespace ctl_launch_pad_pro_mk3
}  // namespace

// The pulsing states differ from the steady ones only by being sent on channel 1.
void CTL_LaunchPADProMK3::SendState(uint8_t controller, int state) {
  const ctl_launch_pad_pro_mk3::LedCode code = ctl_launch_pad_pro_mk3::Code(state);
  Send(code.channel, 0xB0, controller, code.value);
}

void CTL_LaunchPADProMK3::ResetLeds() {
  SendSysEx(ctl_launch_pad_pro_mk3::kProgrammerMode, sizeof ctl_launch_pad_pro_mk3::kProgrammerMode);
  // The pads are cleared row by row, with a wait after each row.
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) Send(0, 0xB0, PadController(c, r), 0);
    Wait(ctl_launch_pad_pro_mk3::kRowPauseUs);
  }
  for (int i = 0; i < 8; ++i) {
    // Besides the scene and launch controllers, this also clears controllers 91-98 and 1-8.
    Send(0, 0xB0, 91 + i, 0);
    Send(0, 0xB0, SceneController(i), 0);
    Send(0, 0xB0, LaunchController(i), 0);
    Send(0, 0xB0, 1 + i, 0);
  }
  // Clears controllers 90, 80, and so on down to 10: nine messages.
  for (int c = 90; c >= 10; c -= 10) Send(0, 0xB0, c, 0);
  // After the blanking, three controllers are lit with fixed values.
  Send(0, 0xB0, ctl_launch_pad_pro_mk3::kFunctionController, 45);
  Send(0, 0xB0, 93, 48);
  Send(0, 0xB0, 96, 48);
  // The stored states are zeroed to match what was sent, so a later Repaint shows everything off.
  for (int& s : pads_) s = 0;
  for (int& s : scenes_) s = 0;
  for (int& s : launches_) s = 0;
}

// An out-of-range column or row leaves both the state and the device untouched. pads_ is row-major
// with eight pads per row, so column 3, row 2 is index 19.
void CTL_LaunchPADProMK3::SetPadLed(int column, int row, int state) {
  if (!InGrid(column) || !InGrid(row)) return;
  pads_[column + row * 8] = state;
  SendState(PadController(column, row), state);
}

void CTL_LaunchPADProMK3::SetTrackLed(int position, int state) {
  if (!InGrid(position)) return;
  launches_[position] = state;
  SendState(LaunchController(position), state);
}

void CTL_LaunchPADProMK3::SetSceneLed(int position, int row, int state) {
  // Row -1 changes only the scene button; any other row also sets the pad at (position, row).
  if (!InGrid(position) || (row != -1 && !InGrid(row))) return;
  if (row != -1) {
    // Scene off sets the pad to state 5 and turns the scene button off. Any other state sets the
    // pad to 4 and goes on below.
    if (state == 0) {
      SetPadLed(position, row, 5);
      scenes_[position] = 0;
      Send(0, 0xB0, SceneController(position), 0);
      return;
    }
    SetPadLed(position, row, 4);
  }
  scenes_[position] = state;
  // The scene button has only three looks. State 2 sends value 72 on channel 1, states 4 and 6
  // send value 0 on channel 1, and every other state sends 0 on channel 0. scenes_ still records
  // the raw state.
  if (state == 2)
    Send(1, 0xB0, SceneController(position), 72);
  else if (state == 4 || state == 6)
    Send(1, 0xB0, SceneController(position), 0);
  else
    Send(0, 0xB0, SceneController(position), 0);
}

void CTL_LaunchPADProMK3::SetShiftLed(int) {}

int CTL_LaunchPADProMK3::DecodePad(int channel, int status, uint8_t data1, uint8_t, int& row,
                                   int& column) {
  if (channel != 0 || status != 0x90) return 0;
  // The tens digit counts rows from the bottom and the units digit is column + 1. Note 81 gives
  // row 0, column 0, and note 18 gives row 7, column 7.
  const int r = 8 - data1 / 10;
  const int c = data1 % 10 - 1;
  // The outputs are written only when both values pass InGrid. Velocity is ignored, so a note-on
  // with velocity 0 also decodes as a pad.
  if (!InGrid(r) || !InGrid(c)) return 0;
  row = r;
  column = c;
  return 1;
}

int CTL_LaunchPADProMK3::DecodeTrackButton(int channel, int status, uint8_t data1, uint8_t,
                                           int& position) {
  if (channel != 0 || status != 0xB0) return 0;
  // A linear search over the eight launch controllers; position is written only on a match.
  for (int i = 0; i < 8; ++i) {
    if (LaunchController(i) == data1) {
      position = i;
      return 1;
    }
  }
  return 0;
}

int CTL_LaunchPADProMK3::DecodeSceneButton(int channel, int status, uint8_t data1, uint8_t,
                                           int& position) {
  // The scene controllers are treated as one ascending range, and position is the offset from
  // SceneController(0).
  if (channel != 0 || status != 0xB0 || data1 < SceneController(0) || data1 > SceneController(7))
    return 0;
  position = data1 - SceneController(0);
  return 1;
}

// The device has no shift button; the clip launcher still reads `pressed`.
int CTL_LaunchPADProMK3::DecodeShift(int, int, uint8_t, uint8_t, int& pressed) {
  pressed = 1;
  return 0;
}

int CTL_LaunchPADProMK3::IsFunctionButton(int channel, int status, uint8_t data1, uint8_t) {
  return channel == 0 && status == 0xB0 && data1 == ctl_launch_pad_pro_mk3::kFunctionController;
}

// Returns non-zero for everything except a control change on channel 15.
// ClipMaster::OnControllerInput drops the messages for which this returns 0.
int CTL_LaunchPADProMK3::IsNotControlChange(int channel, int status) {
  return !(status == 0xB0 && channel == 15);
}

int CTL_LaunchPADProMK3::OnMidiInput(int channel, int status, uint8_t data1, uint8_t data2) {
  // Runs before ClipMaster takes its lock, and a return of 1 ends the handling of the message
  // there.
  if (channel != 0) return 0;
  // Controller 96 is answered with kLeaveRequestReply whatever its value.
  if (status == 0xB0 && data1 == 96) {
    SendSysEx(ctl_launch_pad_pro_mk3::kLeaveRequestReply, sizeof ctl_launch_pad_pro_mk3::kLeaveRequestReply);
    return 1;
  }
  if (status == 0x90 && data1 == ctl_launch_pad_pro_mk3::kRepaintNote && data2 >= ctl_launch_pad_pro_mk3::kRepaintMinVelocity) {
    SendSysEx(ctl_launch_pad_pro_mk3::kProgrammerMode, sizeof ctl_launch_pad_pro_mk3::kProgrammerMode);
    Repaint();
    return 1;
  }
  return 0;
}

void CTL_LaunchPADProMK3::Repaint() {
  // Sends every stored state again through SendState's table, with a wait after each message:
  // first the pads row by row, then the launch buttons, then the scene buttons.
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      SendState(PadController(c, r), pads_[c + r * 8]);
      Wait(ctl_launch_pad_pro_mk3::kRepaintPauseUs);
    }
  }
  for (int i = 0; i < 8; ++i) {
    SendState(LaunchController(i), launches_[i]);
    Wait(ctl_launch_pad_pro_mk3::kRepaintPauseUs);
  }
  for (int i = 0; i < 8; ++i) {
    SendState(SceneController(i), scenes_[i]);
    Wait(ctl_launch_pad_pro_mk3::kRepaintPauseUs);
  }
}
