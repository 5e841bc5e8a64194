// Only the script flavour has this GUIManager; the instrument links its own under the same
// name.
#include "toolkit/Flavour.h"
#if SYNTH_TOOLKIT_SCRIPT

#include "toolkit/GUIManager.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/ClientLog.h"
#include "platform/LogSink.h"
#include "platform/Paths.h"
#include "toolkit/CCANDev.h"
#include "toolkit/CTheme.h"
#include "toolkit/uxBaseElement.h"
#include "toolkit/uxDC.h"

namespace {
namespace gui_manager {

// Focus frames from sendCANFocus and mode frames from setPanelMode are both sent to this id.
constexpr uint16_t kPanelControlId = 40;
// sendCANMidiMsg sends every one of its frames to this id.
constexpr uint16_t kPanelMidiId = 16;
// doTick sets a pending tick on calls 0, 34, 68 and so on. Because it is only a flag, ticks that
// come due between two slow passes reach the elements as a single tick message.
constexpr uint32_t kTickEvery = 34;
// sendPanelText reads at most this many characters and splits them into two frames of up to
// kPanelTextChunk each. A 13-character text sends 6 characters and then 6 more, and the 13th is
// never read.
constexpr int kPanelTextMax = 12;
constexpr int kPanelTextChunk = 6;

// Shared by every manager of the process: one GUI pass in four does the slow work.
unsigned g_guiPass = 0;

}  // namespace gui_manager
}  // namespace

void GUIManagerCB::run(int) { platform::LogWrite("Not implemented: GUIManagerCB.run()\n"); }

void GUIManagerCB::MessageReceived(tagUX_Message*) {
  platform::LogWrite("Not implemented: GUIManagerCB.MessageReceived()\n");
}

// CTheme::Init runs for each manager, writing the default colours back into the shared table over
// any same-named entries. Elements read the drawing context from the manager when they are built,
// so a null dc here leaves them with nothing to paint on.
GUIManager::GUIManager(uxDC* dc, CCANDev* can, std::string inputDevice)
    : dc_(dc), can_(can), inputDevice_(std::move(inputDevice)) {
  CTheme::Init();
  if (dc_) dc_->Init();
}

GUIManager::~GUIManager() = default;

// The manager never deletes what it lists. Release only takes an element out of the list, and a
// null pointer is never added.
void GUIManager::AddElement(uxBaseElement* element) {
  if (element) elements_.push_back(element);
}

// An element is in the list once; a container that lets all go lets the last one go first,
// which is found at once.
void GUIManager::Release(uxBaseElement* element) {
  // Searches from the back, and std::next(it).base() turns the reverse iterator into the forward
  // iterator of the same element. For the list [a, b, c], releasing c finds it on the first step.
  // An element that is not listed leaves the list as it was.
  if (const auto it = std::find(elements_.rbegin(), elements_.rend(), element); it != elements_.rend())
    elements_.erase(std::next(it).base());
}

// uxBaseElement::OnMessage calls this for each message an element receives, so the hook callback
// sees a message once per element it reaches. A focus message with param 2, which is the one that
// clears an element's focus, also resets focusIndex_.
int GUIManager::HookSendMessage(tagUX_Message* msg) {
  if (!msg) return 0;
  if (m_hooksendmsg_cb) m_hooksendmsg_cb->MessageReceived(msg);
  if (msg->type == UX_MSG_FOCUS && msg->param == 2) focusIndex_ = -1;
  return 0;
}

// The callback sees the message before any element does, and the return value is always 0.
int GUIManager::SendMessage(tagUX_Message* msg, bool) {
  if (!msg) return 0;
  if (m_sendmsg_cb) m_sendmsg_cb->MessageReceived(msg);
  // By index: an element may add elements while it handles the message, and those are
  // reached too.
  for (std::size_t i = 0; i < elements_.size(); ++i) elements_[i]->OnMessage(msg);
  return 0;
}

// Blocks its thread for the two-second settle wait. Callers that must keep other threads running
// call the three steps separately.
void GUIManager::InitGUI(unsigned colour) {
  OpenScreenAndTouch(colour);
  WaitForTouchToSettle();
  AnnounceValues();
}

// The descriptor returned by open is not checked. If the device cannot be opened, DoService
// returns at once on every pass and touches never arrive.
void GUIManager::OpenScreenAndTouch(unsigned colour) {
  if (dc_) dc_->FillScreen(colour);
  open(inputDevice_.c_str());
}

// The touch controller needs this long after opening before its reports settle.
void GUIManager::WaitForTouchToSettle() { std::this_thread::sleep_for(std::chrono::seconds(2)); }

// Sent with -1 for both parameters to every listed element.
void GUIManager::AnnounceValues() {
  tagUX_Message msg(static_cast<int>(UX_MSG_VALUES_CHANGED), -1, -1);
  SendMessage(&msg);
}

void GUIManager::doTick() {
  if (tickCounter_ % gui_manager::kTickEvery == 0) tickPending_ = true;
  ++tickCounter_;
}

// Only passes 0, 4, 8 and so on of the file-wide counter do the slow work. On those passes a
// pending tick is delivered first, then the touch device is read (touches come back through
// OnTouchEvent as messages), then the two popup countdowns step.
void GUIManager::DoGUI() {
  if (gui_manager::g_guiPass++ % 4 == 0) {
    if (tickPending_) {
      tickPending_ = false;
      tagUX_Message tick(static_cast<int>(UX_MSG_TICK_EVENT));
      SendMessage(&tick);
    }
    DoService();
    // Only the message and delete popups count down, one step per slow pass, and they stop at 1
    // rather than 0. A count of 5 reaches 1 after four slow passes (sixteen GUI passes) and stays
    // showing until something sets it to 0.
    if (popups_[popupMsg] > 1) --popups_[popupMsg];
    if (popups_[popupDel] > 1) --popups_[popupDel];
  }
  // Every pass paints, and each element decides for itself whether anything needs drawing. Going
  // by index reaches elements added during the paint in the same pass.
  for (std::size_t i = 0; i < elements_.size(); ++i) elements_[i]->OnPaint();
}

// popupAny is answered by isOtherPopup, which counts every slot whose index is not popupAny. Any
// other kind outside 0..popupSize-1 answers false.
bool GUIManager::isPopup(int kind) const {
  if (kind == popupAny) return isOtherPopup(popupAny);
  return kind >= 0 && kind < popupSize && popups_[kind] != 0;
}

bool GUIManager::isOtherPopup(int kind) const {
  for (int k = 0; k < popupSize; ++k)
    if (k != kind && popups_[k] != 0) return true;
  return false;
}

// Elements get the touch as a message first, and only then does the driver's handler log it.
void GUIManager::OnTouchEvent(int x, int y, int type) {
  tagUX_Message msg(static_cast<int>(UX_MSG_TOUCH_EVENT), x, y, type);
  SendMessage(&msg);
  CDrvInput::OnTouchEvent(x, y, type);
}

void GUIManager::LoggerText(const char* text) { platform::ClientLog::Append(text); }

void GUIManager::ValueChanged(uint32_t uid, float value, unsigned flags) {
  platform::LogPrintf("[ValChgd] (assign) UID:%04X,value:%f, [Flags: %04X]\n", uid, value, flags);
}

void GUIManager::CANValueNotify(int id, int part, float value) {
  platform::LogPrintf("[RecvCAN] (value) part:%d, UID:%04X,val:%f, [CANRX ID: %04X]\n", part,
                      static_cast<unsigned>(id), value, static_cast<unsigned>(id));
}

void GUIManager::CANAssignNotify(int id, int part, float value) {
  platform::LogPrintf("[RecvCAN] (assign) part:%d, UID:%04X,val:%f, [CANRX ID: %04X]\n", part,
                      static_cast<unsigned>(id), value, static_cast<unsigned>(id));
}

void GUIManager::CANEncoderEvent(int id, int code) {
  platform::LogPrintf("[RecvCAN] (encoder) canID:%04X, [Flags: %04X]\n", static_cast<unsigned>(id),
                      static_cast<unsigned>(code));
}

void GUIManager::CANKeyEvent(int id, int code) {
  platform::LogPrintf("[RecvCAN] (key) canID:%04X, [Flags: %04X]\n", static_cast<unsigned>(id),
                      static_cast<unsigned>(code));
}

void GUIManager::ActivatePanel(int panel, int arg) {
  platform::LogPrintf("[ActivatePanel] (assign) nr:%04X, [arg: %04X]\n", static_cast<unsigned>(panel),
                      static_cast<unsigned>(arg));
}

// With no CAN device the frame is dropped without notice. The id is cut to 16 bits, so 0x10028
// goes out as 0x0028.
void GUIManager::Send(int id, const unsigned char* data, int length) {
  if (can_) can_->SendRAW(static_cast<uint16_t>(id), data, length);
}

void GUIManager::sendRawPanelMsg(int id, const unsigned char* data, int length) { Send(id, data, length); }

// a and b are cut to one byte each, so 300 goes out as 44.
void GUIManager::sendPanelEnum(int id, int a, int b) {
  const unsigned char frame[4] = {0xB0, static_cast<unsigned char>(a), 0x0A, static_cast<unsigned char>(b)};
  Send(id, frame, 4);
}

// The float's four bytes are copied in the host's byte order into bytes 3 to 6 of the seven-byte
// frame.
void GUIManager::sendPanelFloat(int id, int part, int kind, float value) {
  unsigned char frame[7] = {0xB0, static_cast<unsigned char>(part), static_cast<unsigned char>(kind)};
  std::memcpy(frame + 3, &value, sizeof value);
  Send(id, frame, 7);
}

// The panel's displays take twelve characters in two frames of up to six.
void GUIManager::sendPanelText(int id, int idx, const char* text, bool alt) {
  // With no text or no CAN device nothing is sent, not even the two header frames. For "OK" the
  // first frame carries 2 characters (4 bytes) and the second carries only its two header bytes.
  // Neither frame holds a terminating zero.
  if (!text || !can_) return;
  const int length = static_cast<int>(strnlen(text, gui_manager::kPanelTextMax));
  const int first = length < gui_manager::kPanelTextChunk ? length : gui_manager::kPanelTextChunk;
  const unsigned char index = static_cast<unsigned char>(idx);
  unsigned char frame[2 + gui_manager::kPanelTextChunk] = {static_cast<unsigned char>(alt ? 0xE0 : 0xC0), index};
  std::memcpy(frame + 2, text, static_cast<std::size_t>(first));
  Send(id, frame, 2 + first);
  // The second frame keeps the index byte from the first. Bytes beyond the new length still hold
  // the first chunk, but they are not sent.
  frame[0] = alt ? 0xE1 : 0xC1;
  std::memcpy(frame + 2, text + first, static_cast<std::size_t>(length - first));
  Send(id, frame, 2 + length - first);
}

void GUIManager::sendCANMidiMsg(int status, unsigned char channel, unsigned char data1, unsigned char data2) {
  const unsigned char frame[4] = {static_cast<unsigned char>(status), channel, data1, data2};
  Send(gui_manager::kPanelMidiId, frame, 4);
}

// Does not change focusIndex_; only a focus message with param 2 through HookSendMessage does.
void GUIManager::sendCANFocus(int n) {
  const unsigned char frame[2] = {0xA1, static_cast<unsigned char>(n)};
  Send(gui_manager::kPanelControlId, frame, 2);
}

// panelMode_ changes only when a frame could be sent, so getPanelMode reports the last mode that
// went to the panel.
void GUIManager::setPanelMode(int mode) {
  if (!can_) return;
  const unsigned char frame[2] = {0xA2, static_cast<unsigned char>(mode)};
  Send(gui_manager::kPanelControlId, frame, 2);
  panelMode_ = mode;
}

#endif  // SYNTH_TOOLKIT_SCRIPT
