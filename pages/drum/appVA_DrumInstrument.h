#pragma once
// One drum instrument (a pad of the kit): the WAV samples of its sub-folder in every kit
// folder, the waveform of the chosen one with the region that plays, a preview on touch, and
// the pad's parameters on the four encoders.
#include <memory>
#include <string>
#include <vector>

#include "toolkit/uxPanelCtrl.h"

class PageServices;
class SampleFile;
class uxLabel;
class uxScopeView;
class uxTableCtrl;
class uxValueLabel;
struct KitPad;

class appVA_DrumInstrument : public uxPanelCtrl {
 public:
  static constexpr const char* kWaveFolder = "/var/lib/ruv/working/wave/drumkit/";
  static constexpr int kPoints = 379;
  static constexpr int kFirstKey = 27;
  static constexpr int kLastKey = 81;
  enum Label { kFilter, kSidechain, kFadeOut, kStart, kEnd, kKey, kPitch, kPan, kLevel, kLabels };

  appVA_DrumInstrument(PageServices* services, int pad, const char* name, uxPOINT pos, int16_t w, int16_t h,
                       uxCOLOR colour, const char* subFolder);
  ~appVA_DrumInstrument() override;

  int OnPaint() override;
  int OnMessage(tagUX_Message* msg) override;
  int OnMidiCC(int port, int channel, int controller, int value) override;

  // The KEY choice text of choice i: "---:0" for 0, else the key 26 + i as "C1 :36".
  static std::string KeyChoiceText(int choice);
  // The text of a key the kit holds, as a KEY choice for it reads ("---:0" for 0).
  static std::string KeyText(int32_t key);
  // The KEY choice a stored trigger key shows: 0 for a key outside 27..81.
  static int KeyChoiceOf(int32_t key);

  void ScanKitFolders();
  void FillSampleList();
  // Loads entry `row` of the list for the pad; false (and nothing changed) when it fails.
  bool ChooseSample(int row);
  void DrawWaveform();

  const std::vector<std::string>& KitFolders() const { return kitFolders_; }
  const std::vector<std::string>& Entries() const { return entries_; }
  // The sample the pad was last given; none after a kit load until the kit's sample is chosen.
  const SampleFile* CurrentSample() const { return sample_.get(); }
  uxValueLabel* ValueLabel(int label) const { return labels_[label]; }
  // Whether one of the page's labels edits the pad value `uid`.
  bool Edits(uint32_t uid) const;
  uxScopeView* View(int i) const { return views_[i & 1]; }
  uxTableCtrl* Table() const { return table_; }
  uxLabel* Info() const { return info_; }

 private:
  void ApplyKitRow(const KitPad& row);
  void Preview(tagUX_Message* msg);
  void PanelValue(tagUX_Message* msg);

  PageServices* services_;
  int pad_;
  std::string subFolder_;
  std::vector<std::string> kitFolders_;
  std::vector<std::string> entries_;
  // Shared with the player's holder: the page draws it, the player renders it, and it goes
  // when both have let go.
  std::shared_ptr<SampleFile> sample_;
  bool previewing_ = false;
  uxValueLabel* labels_[kLabels] = {};
  uxScopeView* views_[2] = {};
  uxTableCtrl* table_ = nullptr;
  uxLabel* info_ = nullptr;
  int selected_ = -1;
};
