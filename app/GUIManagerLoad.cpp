// The UI core's side of loading and storing: the device configuration at start-up, the pages'
// notifications and the progress and delete popups; the loads themselves are the Loader's.
#include <mutex>
#include <string>

#include "app/GUIManager.h"
#include "app/PageFactory.h"
#include "app/Startup.h"
#include "data/DataTree.h"
#include "toolkit/uxMessageBox.h"
#include "toolkit/uxPopupMsg.h"
#include "toolkit/uxPopupPB.h"
#include "toolkit/uxTabCtrl.h"

namespace {
namespace gui_manager_load {

// The device configuration's file name, given to both its load and its store.
constexpr char kDeviceConfig[] = "DeviceConfig";
// ProgressCountdown_ is set to this when a progress display opens and to kProgressStep on each
// update; while it is non-zero, updates are taken and the wavetable and delete popups are held
// off.
constexpr int kProgressStart = 100;
constexpr int kProgressStep = 10;
// Popup count for the start-up warnings about a mixed song and a failed store.
constexpr int kMixedSongTicks = 150;

}  // namespace gui_manager_load
}  // namespace

// Returns 1 as soon as the device configuration load returns non-zero; every other path reports on
// the splash and returns 0.
int GUIManager::InitialLoad() {
  // Before anything is read or stored: a store into a folder the tree lacks would fail.
  data_tree::Create();
  // The splash comes from splashSink_ when one is set, else splashBox_.
  uxMessageBox* splash = splashSink_ ? splashSink_->load() : splashBox_;
  // A store the disk would not let the start complete: the song plays as it is, part old and
  // part new, until a start that can write completes it.
  for (const std::string& first : data_tree::FinishInterruptedStores()) {
    // Only the part after the last slash is shown; with no slash, rfind gives npos and npos + 1
    // wraps to 0, so the whole string stays.
    const std::string name = first.substr(first.rfind('/') + 1);
    SplashText(splash, ("Store not completed <" + name + ">: song may be mixed").c_str());
    // Taken for each warning after its splash text: a later warning overwrites the popup text and
    // restarts the count at 150, so the last one is what shows.
    std::lock_guard lock(uiMutex_);
    popupMessage_->Message("STORE NOT COMPLETED", name.c_str(), "song may be mixed");
    popupMessage_->show();
    popupTimer_[popupMsg].store(gui_manager_load::kMixedSongTicks);
  }
  if (deviceConfig_.XMLLoadDeviceConfig(gui_manager_load::kDeviceConfig) != 0) return 1;
  // The defaults go to disk only where there was no file: a damaged one stays for the user.
  const bool damaged = deviceConfig_.LastFileDamaged();
  SplashText(splash, damaged ? "Load Device Config [DAMAGED]" : "Load Device Config [ERROR]");
  // Stored only when the file was missing; a store that returns 0 is reported on the splash and as
  // a popup.
  if (deviceConfig_.LastFileMissing() && deviceConfig_.XMLStoreDeviceConfig(gui_manager_load::kDeviceConfig) == 0) {
    SplashText(splash, "Store Device Config [FAILED]");
    ShowStartStoreFailed("DeviceConfig.xml");
  }
  return 0;
}

void GUIManager::ShowStartStoreFailed(const char* name) {
  std::lock_guard lock(uiMutex_);
  popupMessage_->Message("STORE FAILED", name, "nothing was written");
  popupMessage_->show();
  popupTimer_[popupMsg].store(gui_manager_load::kMixedSongTicks);
}

// Delivered at once under the UI mutex, not through the message queue, as a values-changed message
// carrying the target and flag.
void GUIManager::NotifyPages(int param, int flag) {
  tagUX_Message msg(UX_MSG_VALUES_CHANGED, param, flag);
  std::lock_guard lock(uiMutex_);
  DeliverToPage(&msg);
}

// State 0 closes the display; any other state only updates a display already open, so progress
// with none open is dropped. The Loader passes done * 100 / total against 100: 10 of 40 draws 25
// of 100.
void GUIManager::OnStoreProgress(int percent, int state) {
  std::lock_guard lock(uiMutex_);
  if (state == 0) {
    if (popupProgress_ != nullptr) popupProgress_->hide();
    progressCountdown_ = 0;
    return;
  }
  if (progressCountdown_ == 0 || popupProgress_ == nullptr) return;
  progressCountdown_ = gui_manager_load::kProgressStep;
  popupProgress_->setProgress(static_cast<float>(percent), static_cast<float>(state));
  popupProgress_->setRepaint();
  popupProgress_->OnPaint();
}

// Refused while a value, message, wavetable or delete popup counts down, or with no progress
// popup; on false the caller skips its steps. Takes no lock itself.
bool GUIManager::BeginSongProgress(const char* name, int steps) {
  if (PopupTimersRunning(true) || popupProgress_ == nullptr) return false;
  songSteps_ = steps;
  popupProgress_->setProgress(0.0f, static_cast<float>(steps));
  popupProgress_->Message("LOAD ARRANGEMENT", name);
  progressCountdown_ = gui_manager_load::kProgressStart;
  return true;
}

// Drawn against the total set by BeginSongProgress: with 5 steps, step 2 draws 2 of 5.
void GUIManager::ShowSongStep(int step) {
  if (progressCountdown_ == 0 || popupProgress_ == nullptr) return;
  progressCountdown_ = gui_manager_load::kProgressStep;
  popupProgress_->setProgress(static_cast<float>(step), static_cast<float>(songSteps_));
  popupProgress_->setRepaint();
  popupProgress_->OnPaint();
}

void GUIManager::EndSongProgress() {
  if (popupProgress_ != nullptr) popupProgress_->hide();
  progressCountdown_ = 0;
}

// The delete timer counts only with withDelete, so HideDeletePopup is not blocked by the popup it
// hides.
bool GUIManager::PopupTimersRunning(bool withDelete) const {
  for (int popup : {popupValue, popupMsg, popupWT})
    if (popupTimer_[popup].load(std::memory_order_relaxed) != 0) return true;
  return withDelete && popupTimer_[popupDel].load(std::memory_order_relaxed) != 0;
}

bool GUIManager::ShowProgress(const char* title, const char* text) {
  std::lock_guard lock(uiMutex_);
  if (PopupTimersRunning(true) || popupProgress_ == nullptr) return false;
  popupProgress_->setProgress(0.0f, 1.0f);
  popupProgress_->Message(title, text);
  popupProgress_->setRepaint();
  popupProgress_->OnPaint();
  progressCountdown_ = gui_manager_load::kProgressStart;
  return true;
}

// Takes no lock. Its own timer is not checked, so a call while it shows refills it and restarts
// its count at 100.
bool GUIManager::ShowWavetablePopup(const char* title, const WaveTable* table) {
  // A value, message or delete popup, or the progress bar, keeps the screen.
  for (int popup : {popupValue, popupMsg, popupDel})
    if (popupTimer_[popup].load(std::memory_order_relaxed) != 0) return false;
  if (progressCountdown_ != 0 || popupWT_ == nullptr) return false;
  if (pages_ != nullptr) pages_->SetWavetablePopup(popupWT_, title, table);
  popupWT_->show();
  popupWT_->setRepaint();
  popupTimer_[popupWT].store(100);
  return true;
}

void GUIManager::HideProgress() {
  std::lock_guard lock(uiMutex_);
  EndSongProgress();
}

// Copied under the lock; a part with no slot gives an empty name.
std::string GUIManager::PresetName(int part) {
  std::lock_guard lock(uiMutex_);
  const PartSlot* slot = arranger_.Slot(part);
  return slot != nullptr ? slot->name : std::string();
}

std::string GUIManager::KitName() {
  std::lock_guard lock(uiMutex_);
  return arranger_.KitName();
}

std::string GUIManager::SongName() {
  std::lock_guard lock(uiMutex_);
  return arranger_.Name();
}

void GUIManager::HideDeletePopup() {
  std::lock_guard lock(uiMutex_);
  if (PopupTimersRunning(false) || progressCountdown_ != 0 || popupDelete_ == nullptr) return;
  popupDelete_->hide();
  popupTimer_[popupDel].store(0);
}

// Types 1 and 2 go to the listener and open the track tab; type 3 opens the drum tab only for
// track 4; anything else changes nothing.
void GUIManager::SetTrackType(int track, int type) {
  constexpr int kTrackTab = 5;
  constexpr int kDrumTab = 6;
  constexpr int kDrumTrack = 4;
  std::lock_guard lock(uiMutex_);
  if (type == 1 || type == 2) {
    if (trackTypeListener_ != nullptr) trackTypeListener_->SetTrackType(track, type);
    if (mainMenu_ != nullptr) mainMenu_->setActiveTab(kTrackTab);
  } else if (type == 3 && track == kDrumTrack) {
    if (mainMenu_ != nullptr) mainMenu_->setActiveTab(kDrumTab);
  }
}
