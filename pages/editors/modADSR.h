#pragma once
// The editor of one of a part's four envelopes: ten value labels, the envelope's curve as
// the engine's envelope would run it at 50 steps a second, and a marker where the part's
// latest voice is on the curve.
#include <cstdint>

#include "engine/EnvGen.h"
#include "toolkit/uxPanelCtrl.h"

class PageServices;
class uxGroup;
class uxScopeView;
class uxValueLabel;

class modADSR : public uxPanelCtrl {
 public:
  // The labels in the order every loop walks them.
  enum Label { kRatioA, kRatioDR, kAttack, kDecay, kSustain, kRelease, kMode, kVelocity, kPedal, kReleaseB, kLabels };
  static constexpr int kTimeSteps = 101;
  // The table's steps and, above its last entry, the steps only the encoder reaches, up to the
  // longest time a data set holds (its default decay).
  static constexpr int kTurnSteps = kTimeSteps + 13;
  static constexpr int kPoints = 590;
  static constexpr float kPointsPerSecond = 50.0f;
  static constexpr int kPlateau = 250;

  modADSR(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h, uxCOLOR colour);

  int OnPaint() override;
  int OnMessage(tagUX_Message* msg) override;
  int OnMidiCC(int a, int part, int controller, int value) override;

  // A value as the data set stores it (seconds, percent, enumeration index).
  // `plot`: the curve is walked again at once (a reload of every value walks it once, after).
  void SetEnvelopeValue(int slot, float value, bool plot = true);
  // A label value just moved by its encoder (times as table index).
  void UpdateFromEncoder(int slot, float value);
  void PlotEnvelope(bool releaseB);

  // The time table (seconds) and the step a stored time stands on: its own entry (also as a
  // label sends it, rounded as printed), between two entries the one above, above the last
  // entry the last; 0 at or below the first entry or not a number.
  static float TimeEntry(int index);
  static int TimeIndex(float seconds);
  // A step of the encoder in seconds: the table's entries, then the steps above the table.
  static float TurnStep(int step);
  // The step one encoder detent takes a time to: the nearest step above it (up) or below it
  // (down); -1 when there is none that way. A time that is no number goes to the first.
  static int NextTimeStep(float seconds, bool up);
  // What an encoder message does to a time label.
  enum class TimeTurn {
    kToLabel,  // it may reach the label (which, if it turns it, lands on the next step)
    kStopped,  // it turns the label but no step lies that way: it must not reach the label
    kTaken,    // it went to a step above the table, set here: it must not reach the label
  };
  // Before an encoder message reaches a time label whose stored time is `seconds`: sets the
  // label's position so that its own detent lands on the next step that way. A step above the
  // table lies beyond the label's positions, so that one is set here: the label shows and
  // sends it as a turn would, and `seconds` becomes it.
  static TimeTurn AimTimeTurn(uxValueLabel& label, float& seconds, const tagUX_Message& msg);
  // The curve index the voice takes from a stored curve setting, and its segment ratio table
  // entry.
  static int CurveIndex(float setting);
  static float RatioEntry(float setting);

  uxValueLabel* ValueLabel(int index) const { return labels_[index]; }
  uxScopeView* Scope() const { return scope_; }
  // How the last curve was walked: curve points a step of the envelope moves, and the step
  // the held note was let go on (-1 for none).
  float WalkStep() const { return walkStep_; }
  int ReleaseStep() const { return releaseStep_; }
  int Part() const { return part_; }
  int Envelope() const { return envelope_; }

 private:
  // Takes a value into the curve's settings; false for a slot the curve does not show.
  bool TakeCurveValue(int slot, float value, bool fromEncoder);
  void SetCurveValue(int slot, float value, bool fromEncoder);
  bool AimTimeTurns(const tagUX_Message& msg);  // false: the message must not reach the labels
  const void* Monitor() const;

  PageServices* services_;
  int part_;
  int envelope_;
  uxValueLabel* labels_[kLabels] = {};
  // The stored time of each time label in seconds, which a turn moves from.
  float times_[kLabels] = {};
  uxScopeView* scope_ = nullptr;
  // Curve inputs: times in curve points (seconds x 50), levels 0..1.
  float attack_ = 0.0005f * kPointsPerSecond;
  float decay_ = 0.0005f * kPointsPerSecond;
  float release_ = 0.0005f * kPointsPerSecond;
  float releaseB_ = 0.0005f * kPointsPerSecond;
  float sustain_ = 0.0f;
  int curveA_ = 68;
  int curveDR_ = 100;
  unsigned mode_ = 0;
  unsigned pedal_ = 0;
  // The voice's own envelope, run at 50 steps a second to draw the curve; the second one
  // releases by RELEASE B.
  EnvGen walk_;
  EnvGen walkB_;
  float walkStep_ = 1.0f;
  int releaseStep_ = -1;
  int32_t shownState_ = -1;
  float shownLevel_ = -1.0f;
  int32_t markerStage_ = 0;
  unsigned paints_ = 0;
};
