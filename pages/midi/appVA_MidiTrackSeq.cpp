/*
 * Builds and runs the page of one clip-launcher track: a tab bar holding the GRID, SETTINGS and
 * MIDI-FILE panels, the LOOP and TEMPO value labels, and labels for the edit clip's name, metre
 * and play position. The two value labels are made first and handed to all three panels as one
 * MidiTrackLabels, so every panel moves the same two labels. Encoder turns and MIDI controllers
 * both end in Apply, which writes the tempo to the master or the loop length to the edit clip and
 * redraws the grid. Clip notices reread the edit clip and its loop.
 */
#include "pages/midi/appVA_MidiTrackSeq.h"

#include <cmath>
#include <cstdio>

#include "app/PageServices.h"
#include "midi/CClipCore.h"
#include "pages/midi/MidiTrackClip.h"
#include "pages/midi/appVA_MidiTrackFiles.h"
#include "pages/midi/appVA_MidiTrackGrid.h"
#include "pages/midi/appVA_MidiTrackSettings.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"
#include "toolkit/uxLabel.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTabItemCtrl.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace app_va_midi_track_seq {

constexpr const char* kNoClipName = "<empty>";
constexpr uxCOLOR kPageColour = 0x303030;
const uxPOINT kSubPagePos(0, 80);
// Apply takes these encoder numbers: an encoder message carries its encoder in the low two bits of
// param, and each label's slot is the encoder times 8.
constexpr int kLoopEncoder = 2;   // C
constexpr int kTempoEncoder = 3;  // D

}  // namespace app_va_midi_track_seq
}  // namespace

appVA_MidiTrackSeq::appVA_MidiTrackSeq(uxHost* manager, CClipCore* clips, int track, const char* name, uxPOINT pos,
                                       int16_t w, int16_t h, uxCOLOR colour, PageServices* services)
    : uxPanelCtrl(manager, static_cast<uint32_t>(track), name, pos, w, h, colour),
      services_(services),
      clips_(clips),
      track_(track) {
  setRepaint();
  tabs_ = new uxTabCtrl(manager, 0, "MIDI-SEQ", uxPOINT(0, 40), 800, 40, 0x303030, 0xC0C0C0, 0, 10);
  AddElement(tabs_);

  // The uid puts the track, plus one, in bits 12 and up: track 0 gives 249 + 4096 = 4345, and
  // track 1 gives 249 + 8192 = 8441.
  auto* loop = new uxValueLabel(manager, kLoopUid + ((track + 1) << 12), static_cast<uint32_t>(app_va_midi_track_seq::kLoopEncoder * 8), uxPOINT(410, 420), 180,
                                70, 0x202020, 0xC00000, 0xC0C0C0, 0xFFFFFF, 0xA4A4A4, true);
  loop->SetSharedId(kLoopUid);
  loop->SetLabelText(" LOOP ", "Bar", 13);
  // OFF is entry 0 and entry i reads i, so the label's value is the bar count that Apply reads
  // directly.
  loop->AddEnumText("OFF");
  for (int i = 1; i <= kLoopChoices; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", i);
    loop->AddEnumText(text);
  }
  loop->SetEncoderMode(8, 0);
  // The page stores LOOP and TEMPO itself; neither is a parameter the labels could report.
  loop->setEncoderNotifications(FLAG_REPAINT);
  loop->SetFloatRawValue(1.0f);
  loop->SetFloatValue(1.0f, FLAG_REPAINT);
  loop->SetChecked(true, true);
  AddElement(loop);

  auto* tempo = new uxValueLabel(manager, kTempoUid, static_cast<uint32_t>(app_va_midi_track_seq::kTempoEncoder * 8), uxPOINT(610, 420),
                                 180, 70, 0x202020, 0xC00000, 0xC0C0C0, 0xFFFFFF, 0xA4A4A4, true);
  tempo->SetLabelText(" TEMPO ", "BPM", 13);
  // Without a clip core the tempo label starts at 120.
  const float bpm = clips_ ? static_cast<float>(clips_->Master().bpm.load(std::memory_order_relaxed)) : 120.0f;
  tempo->SetEncoderMode(15, 0);
  tempo->setEncoderNotifications(FLAG_REPAINT);
  tempo->SetFloatRawValue(bpm);
  tempo->SetFloatValue(bpm, FLAG_REPAINT);
  tempo->SetChecked(true, true);
  AddElement(tempo);
  // Set before the panels below are built, because each of them takes a copy of these two label
  // pointers.
  labels_ = {loop, tempo};

  auto* caption = new uxLabel(manager, uxPOINT(15, 420), 70, 35, 0x404040, 0x404040, 0xFFFFFF, 11);
  caption->setText("CLIP:");
  AddElement(caption);
  clipName_ = new uxLabel(manager, uxPOINT(90, 420), 150, 35, 0x802020, 0x802020, 0xC0C0C0, 11);
  clipName_->setText(app_va_midi_track_seq::kNoClipName);
  metre_ = new uxLabel(manager, uxPOINT(259, 420), 50, 35, 0x802020, 0x802020, 0xC0C0C0, 11);
  metre_->setText("4/4");
  position_ = new uxLabel(manager, uxPOINT(319, 420), 80, 35, 0x802020, 0x802020, 0xC0C0C0, 11);
  position_->setText("1-1,1");
  for (uxLabel* l : {clipName_, metre_, position_}) AddElement(l);

  grid_ = new appVA_MidiTrackGrid(manager, track, "MIDI GRID", app_va_midi_track_seq::kSubPagePos, 800, 320, app_va_midi_track_seq::kPageColour, clips_, labels_);
  settings_ = new appVA_MidiTrackSettings(manager, track, "SEQ-SETTINGS", app_va_midi_track_seq::kSubPagePos, 800, 320, app_va_midi_track_seq::kPageColour,
                                          clips_, labels_);
  files_ = new appVA_MidiTrackFiles(manager, track, "MIDI FILE", app_va_midi_track_seq::kSubPagePos, 800, 320, app_va_midi_track_seq::kPageColour, clips_,
                                    labels_, services);
  static constexpr const char* kTabNames[] = {"GRID", "SETTINGS", "MIDI-FILE"};
  uxPanelCtrl* pages[] = {grid_, settings_, files_};
  for (int i = 0; i < 3; ++i) {
    auto* item = new uxTabItemCtrl(manager, static_cast<unsigned>(i), kTabNames[i], app_va_midi_track_seq::kPageColour, 0xFFFFFF, nullptr);
    item->AddPanel(pages[i]);
    tabs_->AddTabItem(item);
  }
  tabs_->setActiveTab(0);
  tabs_->SetFocus(true);
  // The destructor undoes this registration under the same null check.
  if (services_ != nullptr) services_->AddControllerListener(this);
}

appVA_MidiTrackSeq::~appVA_MidiTrackSeq() {
  if (services_ != nullptr) services_->RemoveControllerListener(this);
}

int appVA_MidiTrackSeq::OnPaint() {
  uxPanelCtrl::OnPaint();
  // Shown only while the track has an edit clip. Bar and beat count from 1 and the tick is folded
  // into 1..24, so Bar 0, Beat 2 and Tick 30 read "1-3,07".
  if (clip_ != -1 && clips_) {
    char text[48];
    std::snprintf(text, sizeof text, "%d-%d,%02d", clips_->Bar() + 1, clips_->Beat() + 1, clips_->Tick() % 24 + 1);
    position_->setText(text);
    position_->setRepaint();
  }
  repaint_ = false;
  return 1;
}

int appVA_MidiTrackSeq::OnMidiCC(int port, int channel, int data1, int data2) {
  // A controller's value goes where the encoder's does, or the next detent would start from
  // a value nothing plays.
  if (labels_.loop->OnMidiCC(port, channel, data1, data2) != 0) Apply(app_va_midi_track_seq::kLoopEncoder);
  if (labels_.tempo->OnMidiCC(port, channel, data1, data2) != 0) {
    Apply(app_va_midi_track_seq::kTempoEncoder);
    // The launcher keeps whole beats a minute; the label shows the tempo it plays.
    if (clips_) {
      const float bpm = static_cast<float>(clips_->Master().bpm.load(std::memory_order_relaxed));
      labels_.tempo->SetFloatValue(bpm, FLAG_REPAINT);
      labels_.tempo->SetFloatRawValue(bpm);
    }
  }
  // Returns 1 whether or not either label took the controller.
  return 1;
}

void appVA_MidiTrackSeq::Apply(int encoder) {
  if (!clips_) return;
  if (encoder == app_va_midi_track_seq::kTempoEncoder) {
    // To the nearest whole beat, as the label prints it and as the sequencer pages store it.
    clips_->Master().SetTempo(labels_.tempo->GetFloatValue());
  } else if (encoder == app_va_midi_track_seq::kLoopEncoder && clip_ != -1) {
    // The loop label's value is the bar count, with OFF as 0 bars. A loop change needs an edit
    // clip; a tempo change does not.
    const int bars = static_cast<int>(labels_.loop->GetFloatValue());
    midi_track::WithClip(clips_, track_, clip_, [&](ClipData& c) {
      // Worked in 64 bits and clamped to INT32_MAX before it is stored. For example, 4 bars of a
      // 4-quarter bar give 16 quarters times kSeqPulsesPerQuarter pulses.
      const int64_t pp = static_cast<int64_t>(bars) * midi_track::BarQuarters(c.Numerator) * kSeqPulsesPerQuarter;
      c.Loop_PP = static_cast<int32_t>(std::min<int64_t>(pp, INT32_MAX));
    });
    // The grid is redrawn so its columns follow the new loop length.
    grid_->ShowClip(track_, clip_);
  }
}

void appVA_MidiTrackSeq::ReadEditClip() {
  // After a notice the header names the edit clip or none: a load or the host may have left
  // the track without the clip it named.
  clip_ = midi_track::EditClip(clips_, track_);
  // The name is cut to 63 characters. When no clip is found it reads <empty>.
  char name[64] = {};
  if (!midi_track::WithClip(clips_, track_, clip_,
                            [&](ClipData& c) { std::snprintf(name, sizeof name, "%s", c.name.c_str()); }))
    std::snprintf(name, sizeof name, "%s", app_va_midi_track_seq::kNoClipName);
  clipName_->setText(name);
}

int appVA_MidiTrackSeq::OnMessage(tagUX_Message* msg) {
  switch (msg->type) {
    case UX_MSG_TICK_EVENT: {
      // Every tick rereads the edit clip. Metre and name change only when that clip exists; with
      // none they keep their last text.
      clip_ = midi_track::EditClip(clips_, track_);
      char metre[32] = {};
      char name[64] = {};
      if (midi_track::WithClip(clips_, track_, clip_, [&](ClipData& c) {
            std::snprintf(metre, sizeof metre, "%d/%d", c.Numerator, c.Denominator);
            std::snprintf(name, sizeof name, "%s", c.name.c_str());
          })) {
        metre_->setText(metre);
        clipName_->setText(name);
      }
      break;
    }
    case UX_MSG_VALUES_CHANGED:
      ReadEditClip();  // a load may have replaced the clip set
      break;
    case UX_MSG_ENCODER_VALUE_CHANGED: {
      // Only a focused page applies a turn. Encoders other than C and D pass through Apply without
      // effect.
      if (!isFocus()) break;
      Apply(static_cast<int>(msg->param & 3));
      break;
    }
    case APP_MSG_CLIP_CHANGED: {
      // Shown or not: a page shown later would show, and edit from, the loop it held before.
      if (static_cast<int>(msg->param) != track_) break;
      ReadEditClip();
      int quarters = 0;
      int metre = 4;
      midi_track::WithClip(clips_, track_, clip_, [&](ClipData& c) {
        // With no clip, the defaults give 0 quarters and 0 bars, which LOOP shows as OFF.
        // Otherwise, for example, 16 quarters in a 4-quarter bar give 4 bars.
        quarters = c.Loop_PP / kSeqPulsesPerQuarter;
        metre = midi_track::BarQuarters(c.Numerator);
      });
      grid_->ShowClip(track_, clip_);
      const int bars = quarters / metre;
      labels_.loop->SetFloatRawValue(MidiTrackLabels::LoopChoice(bars));
      MidiTrackLabels::ShowLoop(labels_.loop, bars, FLAG_REPAINT);
      platform::LogPrintf("CLIPLAUNCHER set Bar: %d\n", quarters);
      break;
    }
    default:
      break;
  }
  // Every message, whether handled here or not, also goes to the base panel afterwards.
  return uxPanelCtrl::OnMessage(msg);
}
