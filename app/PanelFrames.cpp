/*
 * ReadPanelFrame turns one raw front-panel CAN frame (id, bytes, length) into a PanelRequest,
 * choosing the kind from the id range and the command byte and checking the length each frame
 * shape needs. A frame that is too short or matches no rule comes back carrying only its id and
 * the kind the request starts with. PanelPageMessage then turns the three page-bound kinds into a
 * toolkit message for the page tree. The message points into the request it was built from.
 */
#include "app/PanelFrames.h"

#include <cstring>

#include "app/PanelTables.h"

namespace {
namespace panel_frames {

// Copies the bytes instead of casting the pointer, so a float at any offset of the frame is read
// without alignment or aliasing trouble.
float FloatAt(const uint8_t* bytes) {
  float v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

bool InValueRange(uint16_t id) { return id >= panel::kValueFirst && id <= panel::kValueLast; }

}  // namespace panel_frames
}  // namespace

// The rules are tried in order: the value and assign commands only inside the value id range, then
// the encoder and key ranges (any command byte), then the MIDI id, then the control commands on
// the control id.
PanelRequest ReadPanelFrame(uint16_t id, const uint8_t* data, uint8_t length) {
  PanelRequest r;
  r.id = id;
  // Every rule below reads at least the command byte.
  if (!data || length < 1) return r;
  const uint8_t command = data[0];

  // Value frames are laid out as command, part (low two bits, so 0-3), kind, then the value from
  // byte 3. A kind that is neither float nor byte leaves the request without a kind.
  if (command == panel::kValue && panel_frames::InValueRange(id)) {
    if (length < 3) return r;
    const int kind = data[2];
    r.part = data[1] & 3;
    if (panel::IsFloatKind(kind)) {
      if (length < panel::kFloatFrame) return r;
      r.value = panel_frames::FloatAt(data + 3);
      // The headphone and master-volume ids lie inside the value range but get their own kinds, so
      // they go to the audio levels instead of to the pages.
      r.kind = id == panel::kHeadphoneId       ? PanelRequest::kHeadphone
               : id == panel::kMasterVolumeId ? PanelRequest::kMasterVolume
                                              : PanelRequest::kValue;
    } else if (panel::IsByteKind(kind)) {
      if (length < panel::kByteFrame) return r;
      r.value = static_cast<float>(data[3]);
      r.kind = PanelRequest::kValue;
    }
    return r;
  }
  // An assign frame always carries a float and its kind byte is not looked at.
  if (command == panel::kAssign && panel_frames::InValueRange(id)) {
    if (length < panel::kFloatFrame) return r;
    r.part = data[1] & 3;
    r.value = panel_frames::FloatAt(data + 3);
    r.kind = PanelRequest::kAssign;
    return r;
  }
  // For encoders and keys the whole command byte is the code; nothing past it is read.
  if (id >= panel::kEncoderFirst && id <= panel::kEncoderLast) {
    r.code = command;
    r.kind = PanelRequest::kEncoder;
    return r;
  }
  if (id >= panel::kKeyFirst && id <= panel::kKeyLast) {
    r.code = command;
    r.kind = PanelRequest::kKey;
    return r;
  }
  if (id == panel::kMidiId) {
    if (length < panel::kMidiFrame) return r;
    std::memcpy(r.bytes, data, panel::kMidiFrame);
    r.kind = PanelRequest::kMidi;
    return r;
  }
  // A value or assign command that reaches this point was outside the value range and is dropped,
  // not read as a control command.
  if (id != panel::kControlId || command == panel::kValue || command == panel::kAssign) return r;

  switch (command) {
    case panel::kSelectPart:
    case panel::kFocus:
    case panel::kAssignSource:
      // Select part, focus and assign source need their argument byte; shutdown and toggle play
      // carry none.
      if (length < panel::kControlFrame) return r;
      r.code = data[1];
      r.kind = command == panel::kSelectPart ? PanelRequest::kSelectPart
               : command == panel::kFocus    ? PanelRequest::kFocus
                                             : PanelRequest::kAssignSource;
      break;
    case panel::kShutdown:
      r.kind = PanelRequest::kShutdown;
      break;
    case panel::kTogglePlay:
      r.kind = PanelRequest::kTogglePlay;
      break;
    default:
      break;
  }
  return r;
}

// msg.pData points at request.value, so the message is good only while the request lives. Kinds
// other than value, assign and encoder give no message and false.
bool PanelPageMessage(PanelRequest& request, tagUX_Message& msg) {
  switch (request.kind) {
    case PanelRequest::kValue:
      msg = tagUX_Message(EN_MSG_SET_VALUE, request.id, request.part);
      msg.pData = &request.value;
      return true;
    case PanelRequest::kAssign:
      msg = tagUX_Message(UX_MSG_ASSIGN_DESTINATION, request.id, request.part);
      msg.pData = &request.value;
      return true;
    case PanelRequest::kEncoder:
      msg = tagUX_Message(UX_MSG_ENCODER_EVENT, request.id, request.code);
      return true;
    default:
      return false;
  }
}
