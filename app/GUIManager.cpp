#include "app/GUIManager.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "audio/CAudioProcess.h"
#include "engine/VoiceStatus.h"
#include "midi/CClipCore.h"
#include "platform/Paths.h"
#include "toolkit/uxDC.h"
#include "toolkit/uxMessageBox.h"
#include "toolkit/uxPanelCtrl.h"
#include "toolkit/uxPopup.h"
#include "toolkit/uxPopupMsg.h"
#include "toolkit/uxPopupPB.h"
#include "toolkit/uxPopupValue.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTabItemCtrl.h"

namespace {
namespace gui_manager {

constexpr const char* kCCMapName = "MidiCCMap";
constexpr int kStoreFailedTicks = 150;
constexpr const char* kTouchDevice = "/dev/input/event0";
constexpr uint32_t kTouchSettleMicros = 2'000'000;

const uxPOINT kPagePos(0, 40);
constexpr int16_t kPageWidth = 800;
constexpr int16_t kPageHeight = 440;

// The main tabs this manager creates, in order, each with its page; the Master page adds
// tabs 2-5 itself while it is built, after its own tab is in place.
struct TabRow {
  unsigned id;
  const char* caption;
  uxCOLOR background;
  uxCOLOR text;
  PageId page;
  const char* pageName;
  uxCOLOR pageColour;
};
constexpr TabRow kTabs[] = {
    {0, "ARRANGER", 0x404040, 0xFFFFFF, PageId::kArrange, "PANEL_SONG", 0x404040},
    {1, "MASTER", 0x404040, 0xFFFFFF, PageId::kMaster, "MASTER", 0x404040},
    {6, "DRUM", 0x606060, 0xFFFFFF, PageId::kDrum, "PANEL_DRUM", 0x303030},
    {7, "CLIP", 0x404040, 0xFFFFFF, PageId::kClips, "PANEL_CLIP", 0x404040},
    {8, "MIDI", 0x404040, 0xFFFFFF, PageId::kMidi, "PANEL_MIDIIN", 0x404040},
    {9, "DIAG", 0x404040, 0xFFFFFF, PageId::kDiag, "PANEL_DIAG", 0x404040},
};

void DefaultSleep(uint32_t micros) { ::usleep(micros); }

}  // namespace gui_manager
}  // namespace

GUIManager::GUIManager(uxDC* dc, RawMidiBackend& midiBackend, const PageFactory* pages)
    : pages_(pages), dc_(dc), sleep_(gui_manager::DefaultSleep) {
  messageQueue_.Clear();
  midiFifo_.Clear();
  clipCore_ = new CClipCore(*this, midiBackend);
  clipCore_->DetectController();
  midi_.SetClipCore(clipCore_);
  loader_.SetClipCore(clipCore_);
  midiPorts_ = new CAlsaMidi(midiBackend);
  midi_.SetMidiPorts(midiPorts_);

  popupValue_ = new uxPopupValue(this, "PopupValue", uxPOINT(300, 200), 200, 80, 0x202020, 0xFFFFFF);
  popupMessage_ = new uxPopupMsg(this, "PopupMessage", uxPOINT(200, 150), 300, 110, 0x202020, 0xFFFFFF);
  popupDelete_ = new uxPopupMsg(this, "PopupDelete", uxPOINT(200, 210), 300, 110, 0x202020, 0xFFFFFF);
  popupProgress_ = new uxPopupPB(this, "PopupProgress", uxPOINT(50, 200), 300, 100, 0x404040, 0xFFFFFF);
  const uxPOINT wtPos(175, 150);
  if (pages_ != nullptr) popupWT_ = pages_->MakeWavetablePopup(this, "PopupWT", wtPos, 450, 210, 0x202020, 0xFFFFFF);
  if (popupWT_ == nullptr) popupWT_ = new uxPopup(this, "PopupWT", wtPos, 450, 210, 0x202020, 0xFFFFFF);
}

// The tab items own the pages they hold, so deleting the main tab control deletes every page
// of the tree; the pages take their registrations back as they go.
GUIManager::~GUIManager() {
  programLoader_.Stop();
  {
    std::lock_guard lock(uiMutex_);
    delete mainMenu_;
    mainMenu_ = nullptr;
  }
  delete popupValue_;
  delete popupMessage_;
  delete popupDelete_;
  delete popupProgress_;
  delete popupWT_;
  delete messageBox_;
  if (splashSink_) splashSink_->store(nullptr);
  delete splashBox_;
  delete splashPanel_;
  midi_.SetMidiPorts(nullptr);
  delete midiPorts_;
  delete clipCore_;
}

void GUIManager::Sleep(uint32_t micros) const {
  if (sleep_) sleep_(micros);
}

void GUIManager::BuildPages() {
  std::lock_guard lock(uiMutex_);
  // Other threads may still log to the splash; they must stop seeing it before it goes.
  if (splashSink_) splashSink_->store(nullptr);
  delete splashBox_;
  splashBox_ = nullptr;
  delete splashPanel_;
  splashPanel_ = nullptr;

  // The empty map goes to disk only where there was no file: a damaged one stays for the user.
  const bool ccLoaded = ccMap_.XMLLoadMidiCCMap(gui_manager::kCCMapName) != 0;
  const bool ccStoreFailed = !ccLoaded && ccMap_.LastFileMissing() && ccMap_.XMLStoreMidiCCMap(gui_manager::kCCMapName) == 0;
  // The player's learned controllers are not in use: the log alone would leave them to find
  // that out from the knobs.
  const bool ccRefused = !ccLoaded && ccMap_.LastFileDamaged();

  if (dc_) dc_->FillScreen(0);
  MakePageTree();
  if (ccStoreFailed) {
    popupMessage_->Message("STORE FAILED", "MidiCCMap.cc", "nothing was written");
    popupMessage_->show();
    popupTimer_[popupMsg].store(gui_manager::kStoreFailedTicks);
  } else if (ccRefused) {
    popupMessage_->Message("FILE DAMAGED", "MidiCCMap.cc", "not loaded, the file stays");
    popupMessage_->show();
    popupTimer_[popupMsg].store(gui_manager::kStoreFailedTicks);
  }

  open(platform::DataPath(gui_manager::kTouchDevice).c_str());
  if (touchSettles_) Sleep(gui_manager::kTouchSettleMicros);

  tagUX_Message loadValues(UX_MSG_VALUES_CHANGED, -1, -1);
  mainMenu_->OnMessage(&loadValues);
}

void GUIManager::RebuildPages() {
  std::lock_guard lock(uiMutex_);
  delete mainMenu_;
  mainMenu_ = nullptr;
  delete messageBox_;
  messageBox_ = nullptr;
  // Queued messages may point at the old pages' controls.
  tagUX_Message stale;
  while (messageQueue_.Take(stale)) {
  }
  if (dc_) dc_->FillScreen(0);
  MakePageTree();
  tagUX_Message loadValues(UX_MSG_VALUES_CHANGED, -1, -1);
  mainMenu_->OnMessage(&loadValues);
  // What a start does next: the song's load, which tells the pages of the kit, the parts'
  // presets, the arrangement, the clips and the mixer. Its files are the song's own.
  const std::string song = arranger_.Name();  // the load replaces the arrangement's name
  loader_.LoadSong(song.c_str(), 0, 0);
  RepaintScreen();
}

void GUIManager::MakePageTree() {
  messageBox_ = new uxMessageBox(this, "MessageBox", 400, 300, 0x000000, 0xFFFFFF, 0xFFFFFF, 7);
  mainMenu_ = new uxTabCtrl(this, 0, "MainMenu", uxPOINT(0, 0), 800, 40, 0, 0xC0C0C0, 0x404040, 10);

  for (const gui_manager::TabRow& row : gui_manager::kTabs) {
    auto* item = new uxTabItemCtrl(this, row.id, row.caption, row.background, row.text, nullptr);
    mainMenu_->AddTabItem(item);
    const PageFrame frame{row.pageName, gui_manager::kPagePos, gui_manager::kPageWidth, gui_manager::kPageHeight, row.pageColour};
    uxPanelCtrl* page = pages_ != nullptr ? pages_->MakePage(row.page, frame, *this, mainMenu_) : nullptr;
    if (page == nullptr)
      page = new uxPanelCtrl(this, 0, frame.name, frame.pos, frame.width, frame.height, frame.colour);
    item->AddPanel(page);
  }

  mainMenu_->setActiveTab(1);
  mainMenu_->SetFocus(true);
  pageState_[0] = 1;
  pageState_[1] = 0;
}

void GUIManager::SetPadSample(int id, uint32_t uid, std::shared_ptr<SampleFile> sample) {
  padSamples_.Give(id, uid, std::move(sample));
}

void GUIManager::PostEvent(const EngineEvent& event) {
  if (links_.audio != nullptr) links_.audio->PostEvent(&event);
}

CAudioProcess::TimingRecord GUIManager::AudioTiming(int record) const {
  if (links_.audio == nullptr || record < 0 || record >= CAudioProcess::kTimingRecords) return {};
  return links_.audio->ReadTiming(record);
}

// ---- registration of pages ----

void GUIManager::AddControllerListener(uxBaseElement* page) {
  if (page == nullptr) return;
  std::lock_guard lock(controllerMutex_);
  controllerListeners_.push_back(page);
}

void GUIManager::RemoveControllerListener(uxBaseElement* page) {
  std::lock_guard lock(controllerMutex_);
  controllerListeners_.erase(std::remove(controllerListeners_.begin(), controllerListeners_.end(), page),
                             controllerListeners_.end());
}

void GUIManager::AddIdleJob(IdleJob* job) {
  if (job == nullptr) return;
  std::lock_guard lock(idleJobsMutex_);
  idleJobs_.push_back(job);
}

void GUIManager::RemoveIdleJob(IdleJob* job) {
  std::lock_guard lock(idleJobsMutex_);
  idleJobs_.erase(std::remove(idleJobs_.begin(), idleJobs_.end(), job), idleJobs_.end());
}

void GUIManager::SetMidiLineMonitor(MidiLineMonitor* monitor) { midi_.SetMidiLineMonitor(monitor); }

void GUIManager::RemoveMidiLineMonitor(MidiLineMonitor* monitor) { midi_.RemoveMidiLineMonitor(monitor); }

void GUIManager::SetTrackTypeListener(TrackTypeListener* listener) {
  std::lock_guard lock(uiMutex_);
  trackTypeListener_ = listener;
}

void GUIManager::RemoveTrackTypeListener(TrackTypeListener* listener) {
  std::lock_guard lock(uiMutex_);
  if (trackTypeListener_ == listener) trackTypeListener_ = nullptr;
}

const void* GUIManager::VoiceMonitor(int part) const {
  const auto* status = static_cast<const VoiceStatus*>(voiceMonitor_[part].load(std::memory_order_relaxed));
  if (status != nullptr) status->Watch();
  return status;
}

const void* GUIManager::VoiceSlot(int slot) const {
  IAudioProcess* engine = links_.audio != nullptr ? links_.audio->Engine() : nullptr;
  const auto* status = static_cast<const VoiceStatus*>(engine != nullptr ? engine->GetVoice(slot) : nullptr);
  if (status != nullptr) status->Watch();
  return status;
}
