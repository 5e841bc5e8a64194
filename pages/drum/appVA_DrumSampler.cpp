/*
 * Builds the drum section as one tab control with, in order, a KIT page, a GRID page, a left
 * arrow, one instrument page per entry of kInstrumentSpecs, and a right arrow. It registers itself
 * as a controller listener for its whole lifetime. It hands every controller change to the kit
 * page and to each instrument page. A drum-player host value that no instrument page edits is
 * passed on to manager_ when one is set.
 */
#include "pages/drum/appVA_DrumSampler.h"

#include <cstring>
#include <utility>

#include "app/PageServices.h"
#include "pages/drum/appVA_DrumGrid.h"
#include "pages/drum/appVA_DrumInstrument.h"
#include "pages/drum/appVA_DrumKit.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTabItemCtrl.h"

namespace {
namespace app_va_drum_sampler {

// The tab text, the page name, and the sub-folder each instrument page appends to every kit
// folder.
struct InstrumentSpec {
  const char* tab;
  const char* page;
  const char* subFolder;
};
// The array index becomes the pad number; the snare pages share one sub-folder, as do the tom and
// percussion pages, so they list the same files.
constexpr InstrumentSpec kInstrumentSpecs[appVA_DrumSampler::kInstruments] = {
    {"KICK", "KICK", "/kick"},           {"SNARE1", "SNARE1", "/snare"},     {"SNARE2", "SNARE2", "/snare"},
    {"CLHAT", "CL-HAT", "/clhat"},       {"OPHAT", "OP-HAT", "/ophat"},      {"RIDE", "RIDE", "/ride"},
    {"CRASH", "CRASH", "/crash"},        {"TOM1", "TOM1", "/percusion"},     {"TOM2", "TOM2", "/percusion"},
    {"TOM3", "TOM3", "/percusion"},      {"PRC1", "PRC1", "/percusion"},     {"PRC2", "PRC2", "/percusion"},
    {"PRC3", "PRC3", "/percusion"},      {"MIS", "MISC", "/misc"},
};
const uxPOINT kSubPagePos(0, 80);
constexpr int16_t kSubPageWidth = 800;
constexpr int16_t kSubPageHeight = 400;
// Height of the last instrument page (MISC) only.
constexpr int16_t kMiscHeight = 330;
// The drum player's parameters: kind 4, the pad in bits 12-15.
constexpr uint32_t kDrumKind = 0x40000;

}  // namespace app_va_drum_sampler
}  // namespace

appVA_DrumSampler::appVA_DrumSampler(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w,
                                     int16_t h, uxCOLOR colour)
    : uxPanelCtrl(services, id, name, pos, w, h, colour) {
  setRepaint();
  tabs_ = new uxTabCtrl(services, 0, "DRUM", uxPOINT(0, 40), 800, 40, 0x404040, 0xC0C0C0, 0, 10);
  AddElement(tabs_);

  auto* kitTab = new uxTabItemCtrl(services, 0, "KIT", 0x303030, 0xFFFFFF, nullptr);
  kit_ = new appVA_DrumKit(services, "KIT", app_va_drum_sampler::kSubPagePos, app_va_drum_sampler::kSubPageWidth, app_va_drum_sampler::kSubPageHeight, "kit_bkg.png");
  kitTab->AddPanel(kit_);
  tabs_->AddTabItem(kitTab);

  auto* gridTab = new uxTabItemCtrl(services, 1, "GRID", 0x101010, 0xFFFFFF, nullptr);
  grid_ = new appVA_DrumGrid(services, 0, "GRID", app_va_drum_sampler::kSubPagePos, app_va_drum_sampler::kSubPageWidth, app_va_drum_sampler::kSubPageHeight, 0x101010,
                             services->ClipLauncher());
  gridTab->AddPanel(grid_);
  tabs_->AddTabItem(gridTab);

  // Tab ids are 0 and 1 for KIT and GRID, 2 and 17 for the arrows, and 3 to 16 for the
  // instruments.
  tabs_->AddTabItem(new uxTabItemCtrl(services, 2, " << ", 0x101010, 0xFFFFFF, nullptr, false, uxTabItemCtrl::kLeftArrow));
  for (int i = 0; i < kInstruments; ++i) {
    const app_va_drum_sampler::InstrumentSpec& s = app_va_drum_sampler::kInstrumentSpecs[i];
    auto* tab = new uxTabItemCtrl(services, static_cast<unsigned>(3 + i), s.tab, 0x101010, 0xFFFFFF, nullptr,
                                  i < kInstruments - 1);
    instruments_[i] = new appVA_DrumInstrument(services, i, s.page, app_va_drum_sampler::kSubPagePos, app_va_drum_sampler::kSubPageWidth,
                                               i == kInstruments - 1 ? app_va_drum_sampler::kMiscHeight : app_va_drum_sampler::kSubPageHeight, 0x101010,
                                               s.subFolder);
    tab->AddPanel(instruments_[i]);
    tabs_->AddTabItem(tab);
  }
  tabs_->AddTabItem(
      new uxTabItemCtrl(services, 17, " >> ", 0x101010, 0xFFFFFF, nullptr, false, uxTabItemCtrl::kRightArrow));
  tabs_->setActiveTab(0);
  tabs_->SetFocus(true);
  services_ = services;
  // Paired with the removal in the destructor, which uses services_.
  services_->AddControllerListener(this);
}

appVA_DrumSampler::~appVA_DrumSampler() { services_->RemoveControllerListener(this); }

int appVA_DrumSampler::OnPaint() {
  uxPanelCtrl::OnPaint();
  repaint_ = false;
  return 1;
}

int appVA_DrumSampler::OnMessage(tagUX_Message* msg) {
  const int result = uxPanelCtrl::OnMessage(msg);
  // A host value that no instrument page edits (the pad has none, or its page no label for
  // the value, as the velocity amount) still reaches the pad.
  const int pad = static_cast<int>((msg->param >> 12) & 15);
  if (msg->type == EN_MSG_SET_VALUE && msg->pData != nullptr && manager_ != nullptr &&
      (msg->param & ~0xFFFFu) == app_va_drum_sampler::kDrumKind &&
      (pad >= kInstruments || !instruments_[pad]->Edits(msg->param))) {
    float value;
    std::memcpy(&value, msg->pData, sizeof value);
    manager_->ValueChanged(msg->param, value, FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM);
  }
  return result;
}

// The kit page's level and the instrument pages' labels learn controllers.
int appVA_DrumSampler::OnMidiCC(int port, int channel, int controller, int value) {
  // Each page receives every controller change; the results are ignored and 1 is always returned.
  kit_->OnMidiCC(port, channel, controller, value);
  for (appVA_DrumInstrument* page : instruments_) page->OnMidiCC(port, channel, controller, value);
  return 1;
}
