#pragma once
// An application GUIManager with its page tree over the memory framebuffer, a real audio
// process built with recording sound objects, and a CAN device on a virtual bus with one
// panel member that reads what the instrument sends. The manager records every message it
// gives the page tree, in order, as "type param flag arg [value]".
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/GUIManager.h"
#include "audio/CAudioProcess.h"
#include "data/CDataSetSampler.h"
#include "midi/FakeRawMidiBackend.h"
#include "numeric/MathTables.h"
#include "pages/StandardPages.h"
#include "platform/MemoryFrameBuffer.h"
#include "tests/audio/AudioProcessFakes.h"
#include "tests/toolkit/support/BusPeer.h"
#include "toolkit/CCANDev.h"
#include "toolkit/uxDC.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTabItemCtrl.h"

namespace app_test {

class RecordingManager : public GUIManager {
 public:
  using GUIManager::GUIManager;
  using GUIManager::SendMessage;

  int SendMessage(tagUX_Message* msg, bool queued = false) override {
    if (msg && record) {
      std::string line = std::to_string(msg->type) + " " + std::to_string(static_cast<int>(msg->param)) + " " +
                         std::to_string(static_cast<int>(msg->flag)) + " " + std::to_string(static_cast<int>(msg->arg));
      if (msg->pData && (msg->type == EN_MSG_SET_VALUE || msg->type == UX_MSG_ASSIGN_DESTINATION)) {
        float v;
        std::memcpy(&v, msg->pData, sizeof v);
        char text[32];
        std::snprintf(text, sizeof text, " %g", static_cast<double>(v));
        line += text;
      }
      messages.push_back(line);
    }
    return GUIManager::SendMessage(msg, queued);
  }
  std::vector<std::string> Take() { return std::exchange(messages, {}); }

  bool record = true;
  std::vector<std::string> messages;
};

struct PanelRig {
  PanelRig() {
    initMathTables();
    audio_fakes::g_journal = &journal;
    bus.Root().MakeDir("/usr/share/ruv/gui/");
    bus.Root().MakeDir("/var/lib/ruv/working/");
    EXPECT_EQ(dc.Init(), 0);
    audio = std::make_unique<CAudioProcess>(audio_fakes::Fakes());
    EXPECT_EQ(InitAudioProcess(audio.get(), nullptr), 0);
    manager = std::make_unique<RecordingManager>(&dc, midi, &StandardPages());
    manager->SetSleep([](uint32_t) {});
    manager->SetAudioProcess(audio.get());
    if (!bus.Ready())
      noBus = "the virtual CAN bus did not start";
    else if (can.Open("can0") != 0)
      noBus = "the CAN device did not open on the virtual bus";
    else
      manager->SetCanDevice(&can);
    manager->BuildPages();
    // Whatever the page build sent: the reload's label frames overrun the bus while nobody
    // reads, so they are taken as they come before the marker goes out behind them.
    if (HasBus()) {
      while (!bus.NothingWaiting()) {
      }
      FramesSent();
    }
    journal.Take();
    manager->Take();
  }
  ~PanelRig() {
    manager.reset();
    can.Close();
    audio.reset();
    audio_fakes::g_journal = nullptr;
  }
  bool HasBus() const { return manager->CanDevice() != nullptr; }
  // Why HasBus() is false: what a test that needs the bus skips with.
  const std::string& NoBusReason() const { return noBus; }
  int Tab() { return manager->MainMenu() ? manager->MainMenu()->getActiveTab() : -1; }
  // The main tab named `name`, -1 for none.
  int TabNamed(const char* name) {
    uxTabCtrl* tabs = manager->MainMenu();
    for (int i = 0; i < tabs->GetTabCount(); ++i)
      if (std::string(tabs->GetTabItem(i)->getTabName()) == name) return i;
    return -1;
  }
  void Frame(uint16_t id, const std::vector<uint8_t>& bytes) {
    manager->OnCanFrame(id, bytes.data(), static_cast<uint8_t>(bytes.size()));
  }
  // The frames the instrument sent up to a marker frame that the test sends last: the
  // marker proves that nothing else is still on its way. A reload sends every editor
  // label's value, several hundred frames; the bound only stops a runaway read.
  std::vector<toolkit_test::BusFrame> FramesSent() {
    manager->sendPanelEnum(0x7FF, 0xEE, 0xEE);
    std::vector<toolkit_test::BusFrame> frames;
    for (int i = 0; i < 8192; ++i) {
      toolkit_test::BusFrame f = bus.Next();
      if (f.id == 0x7FF || f.id == ~0u) break;
      frames.push_back(f);
    }
    return frames;
  }

  toolkit_test::BusPeer bus;  // first: its data root is the one in force
  audio_fakes::Journal journal;
  platform::MemoryFrameBuffer fb;
  uxDC dc{&fb};
  FakeRawMidiBackend midi;
  std::unique_ptr<CAudioProcess> audio;
  CCANDev can{bus.Sockets()};
  std::unique_ptr<RecordingManager> manager;
  std::string noBus;
};

// A test that reads what the instrument sends to the panel skips, giving the reason, where the
// rig has no bus.
#define SKIP_WITHOUT_PANEL_BUS(rig) \
  if (!(rig).HasBus()) GTEST_SKIP() << (rig).NoBusReason()

inline std::vector<uint8_t> FloatFrame(uint8_t command, uint8_t part, uint8_t kind, float v) {
  std::vector<uint8_t> f = {command, part, kind, 0, 0, 0, 0};
  std::memcpy(f.data() + 3, &v, sizeof v);
  return f;
}

// Gives every pad of the kit values that differ from the built-in defaults, so a page showing
// the defaults rather than the kit is seen.
inline void SetOddPads(CDataSetSampler& kit) {
  for (int pad = 0; pad < CDataSetSampler::kPads; ++pad) {
    kit.SetPadParam(pad, CDataSetSampler::kCtrlLevel, 37.0f);
    kit.SetPadParam(pad, CDataSetSampler::kCtrlPan, -20.0f);
    kit.SetPadParam(pad, CDataSetSampler::kCtrlPitch, 12.0f);
    kit.SetPadParam(pad, CDataSetSampler::kCtrlStart, 20.0f);
    kit.SetPadParam(pad, CDataSetSampler::kCtrlEnd, 70.0f);
    kit.SetPadParam(pad, CDataSetSampler::kCtrlFadeOut, 40.0f);
    kit.SetPadParam(pad, CDataSetSampler::kCtrlSideChainLevel, 30.0f);
    kit.SetPadParam(pad, CDataSetSampler::kCtrlTrigger, static_cast<float>(40 + pad));
  }
}

}  // namespace app_test
