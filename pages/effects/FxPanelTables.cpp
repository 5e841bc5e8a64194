/*
 * Holds, for each effect type whose panel is built from a table, the rows that describe its
 * parameter labels, and Rows hands a type's table out as a span. Each row begins with the effect
 * parameter number, a caption and a unit, then a Formatter kind and further figures, choice texts
 * for stepped parameters, and a value. Stepped rows list their choices in the order of the
 * parameter's steps.
 */
#include "pages/effects/FxPanelTables.h"

namespace fx_panels {
namespace {
namespace fx_panel_tables {

using F = Formatter;

// Rows run in ascending parameter number; the first, parameter 2, is stepped and picks among three
// mode texts instead of showing a unit.
constexpr FxLabelRow kModDelay[] = {
    {2, "Type", nullptr, F::kNone, false, 8, 3, {"FLANGER", "CHORUS", "VIBRATO"}, 0.0f, 1},
    {4, "Rate", "hz", F::kRate, true, 7, 0, {}, 0.2f, 2},
    {7, "Feedback", "%", F::kNone, true, 1, 2, {}, 10.0f, 3},
    {9, "Depth", "%", F::kNone, true, 1, 1, {}, 25.0f, 4},
};

// Parameter 4 (the equaliser's) has no label.
constexpr FxLabelRow kEqualiser[] = {
    {4, "Low Amt", "%", F::kNone, true, 2, 5, {}, 0.0f, 5},
    {7, "Mid Amt", "%", F::kNone, true, 2, 3, {}, 0.0f, 4},
    // The frequencies step over their table's positions (0..100): a wider range left half
    // of a controller's travel on the table's first entry.
    {8, "Mid Freq", "hz", F::kEqFreq, false, 1, 2, {}, 842.0f, 3},
    {9, "High Amt", "%", F::kNone, true, 2, 1, {}, 0.0f, 2},
    {10, "High Freq", "hz", F::kEqFreq, false, 1, 0, {}, 5218.9f, 1},
};

// "OFF", then the engine's twenty tempo-synchronised note values in its order.
constexpr FxLabelRow kStereoDelay[] = {
    {2, "TYPE", nullptr, F::kNone, false, 8, 0, {"norm", "pingpong"}, 1.0f, 1},
    {3, "LP-Fc", "Hz", F::kDelayFc, false, 1, 7, {}, 17000.0f, 8},
    {4, "DELAY", "sec", F::kDelay, true, 1, 1, {}, 0.2f, 2},
    {5, "SYNC", nullptr, F::kNone, false, 8, 8,
     {"OFF", "1/1", "1/1T", "1/2", "1/2T", "1/2D", "1/4", "1/4T", "1/4D", "1/8", "1/8T", "1/8D", "1/16", "1/16T",
      "1/16D", "1/32", "1/32T", "1/32D", "1/64", "1/64T", "1/64D"},
     0.0f, 7, 13},
    {6, "HP-Fc", "Hz", F::kDelayFc, false, 1, 6, {}, 60.0f, 9},
    {7, "FEEDBACK", "%", F::kNone, true, 1, 2, {}, 30.0f, 3},
    {8, "RATIO", "%", F::kNone, false, 2, 3, {}, 50.0f, 4},
    {9, "WET", "dB", F::kDb, true, 1, 4, {}, 0.0f, 5},
    {10, "DRY", "dB", F::kDb, false, 1, 5, {}, 0.0f, 6},
};

// Parameter 3's row is a bare "-" with every figure zero and no unit, like the chorus's idle entry
// 9.
constexpr FxLabelRow kLadder[] = {
    {3, "-", nullptr, F::kNone, false, 0, 0, {}, 0.0f, 0},
    {4, "BassBoost", "%", F::kNone, true, 1, 4, {}, 50.0f, 1},
    {7, "Resonance", "%", F::kNone, true, 1, 2, {}, 30.0f, 2},
    {9, "Cutoff", "hz", F::kCutoff, true, 1, 0, {}, 100.0f, 3},
};

// No row here lists choice texts: every parameter is continuous, the two gains share one
// formatter, and the two crossover frequencies take separate ones.
constexpr FxLabelRow kPreamp[] = {
    {4, "LO Gain", "dB", F::kGain, true, 1, 0, {}, 0.0f, 1},
    {5, "LO Fc", "Hz", F::kLoFc, false, 1, 1, {}, 500.0f, 2},
    {7, "HI Gain", "dB", F::kGain, true, 1, 2, {}, 0.0f, 3},
    {8, "HI Fc", "Hz", F::kHiFc, false, 1, 3, {}, 2000.0f, 4},
    {9, "Output", "dB", F::kDb, false, 1, 4, {}, -4.7f, 5},
    {10, "Drive", "%", F::kDrive, true, 1, 5, {}, 1.0f, 6},
};

// Laid out like the modulation delay table: the same parameter numbers, a stepped first row (here
// three stage counts), and Rate with the same formatter and figures.
constexpr FxLabelRow kPhaser[] = {
    {2, "Stages", nullptr, F::kNone, false, 8, 3, {"6", "12", "18"}, 0.0f, 1},
    {4, "Rate", "hz", F::kRate, true, 7, 0, {}, 0.2f, 2},
    {7, "Depth", "%", F::kNone, true, 1, 1, {}, 10.0f, 3},
    {9, "Intensity", "%", F::kNone, true, 1, 2, {}, 25.0f, 4},
};

// Parameter 2 (the chorus's) has no label; entry 9 is idle but its encoder slot stays
// selected.
constexpr FxLabelRow kChorus[] = {
    {2, "Type", nullptr, F::kNone, false, 8, 3, {"[1]", "[2]", "[1+2]"}, 0.0f, 1},
    {4, "Rate 1", "%", F::kNone, true, 1, 0, {}, 50.0f, 2},
    {5, "LP 1", "%", F::kNone, false, 1, 4, {}, 95.0f, 3},
    {7, "Rate 2", "%", F::kNone, true, 1, 1, {}, 83.0f, 4},
    {8, "LP 2", "%", F::kNone, false, 1, 5, {}, 95.0f, 5},
    {9, "", nullptr, F::kNone, true, 0, 0, {}, 0.0f, 0},
};

}  // namespace fx_panel_tables
}  // namespace

// The case numbers are positions in the effects page's type list (1 MOD-DLY, 2 PARAM-EQ, ... 9
// j6-chorus). Types 0, 6 and 7, and any number outside the list, give an empty span; the effects
// page builds its own panels for those and for 3, so it only asks here for 1, 2, 4, 5, 8 and 9.
std::span<const FxLabelRow> Rows(int type) {
  switch (type) {
    case 1: return fx_panel_tables::kModDelay;
    case 2: return fx_panel_tables::kEqualiser;
    case 3: return fx_panel_tables::kStereoDelay;
    case 4: return fx_panel_tables::kLadder;
    case 5: return fx_panel_tables::kPreamp;
    case 8: return fx_panel_tables::kPhaser;
    case 9: return fx_panel_tables::kChorus;
    default: return {};
  }
}

}  // namespace fx_panels
