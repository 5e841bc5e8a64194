/*
 * Draws the factory pictures: effect panel backgrounds, MIDI filter and switch icons, mixer
 * routing pictures, the voice, mixer, oscillator and clock page diagrams, plain page grounds and
 * the splash. Each one is painted with the toolkit's drawing context into one screen held in
 * memory, then copied out and written as a PNG in the images folder. The drawing helpers (Text,
 * Box, Arrow, Plot) all sit on uxDC, and every colour comes from the theme through Colours().
 * kPictures pairs each file name and size with its draw function, and Write walks that table in
 * order. Several pictures share coordinate constants with the backgrounds they are placed on, so
 * their wires meet.
 */
#include "tools/factory/FactoryPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/FirmwareName.h"
#include "pages/voice/VoiceLayout.h"
#include "platform/MemoryFrameBuffer.h"
#include "platform/Paths.h"
#include "toolkit/CTheme.h"
#include "toolkit/PngFile.h"
#include "toolkit/uxDC.h"
#include "toolkit/uxDefs.h"

namespace {
namespace factory_pictures {

constexpr double kPi = 3.14159265358979323846;

// The theme's colours, by what the pictures use them for.
struct Palette {
  uxCOLOR ground;  // behind everything
  uxCOLOR panel;   // a box, a module
  uxCOLOR line;    // frames, wires, axes
  uxCOLOR text;    // names
  uxCOLOR bright;  // curves, titles
  uxCOLOR accent;  // what is active or marked
  uxCOLOR band;    // title bands
};

// Builds the palette once, on the first call: CTheme::Init runs before the lookups, and later
// calls return the same static object. The theme entries are listed in the order of Palette's
// fields, and that order is the only thing that maps them to roles. For example, "Border" becomes
// ground and "Bg" becomes panel.
const Palette& Colours() {
  static const Palette palette = [] {
    CTheme::Init();
    return Palette{CTheme::ColorFromName("Border"), CTheme::ColorFromName("Bg"),    CTheme::ColorFromName("BgAcc"),
                   CTheme::ColorFromName("FgAcc"),  CTheme::ColorFromName("Fg"),    CTheme::ColorFromName("TitleTextBg"),
                   CTheme::ColorFromName("TitleBg")};
  }();
  return palette;
}

// Fonts by size (the toolkit's table): 4x6, 6x10, 8x14, 12x20, 32x53.
constexpr uint16_t kTiny = 0, kSmall = 4, kMedium = 8, kLarge = 11, kGiant = 15;

// Treats every font as fixed-width: the width is the character count times the font's cell width.
// Text sets the horizontal spacing to zero, which keeps this true. Example: "FLT A" in kTiny is 5
// × 4 = 20 pixels.
int TextWidth(uxDC& dc, uint16_t font, const std::string& s) {
  return static_cast<int>(s.size()) * dc.getFontSize(font).width;
}

// Sets the font, spacing and both colours on every call, so no caller depends on state left by an
// earlier call. The back colour should match what lies underneath, because it is drawn behind the
// glyphs.
void Text(uxDC& dc, int x, int y, uint16_t font, uxCOLOR fore, uxCOLOR back, const std::string& s) {
  dc.FontSelect(font);
  dc.FontSetHSpace(0);
  dc.SetForecolor(fore);
  dc.SetBackcolor(back);
  dc.PutString(static_cast<int16_t>(x), static_cast<int16_t>(y), s.c_str());
}

// Puts the left edge half the text's width before cx. Example: "NONE" in kLarge is 4 × 12 = 48
// pixels, so at cx 190 it starts at x 166.
void Centred(uxDC& dc, int cx, int y, uint16_t font, uxCOLOR fore, uxCOLOR back, const std::string& s) {
  Text(dc, cx - TextWidth(dc, font, s) / 2, y, font, fore, back, s);
}

// Strips leading and trailing spaces. For an all-space string, the first erase clears everything;
// find_last_not_of then returns npos, and npos + 1 wraps to 0, so the second erase leaves the
// empty string empty.
std::string Trimmed(const char* s) {
  std::string t(s);
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// A filled box with a frame and its name centred, on as many lines as the width needs.
void Box(uxDC& dc, int x, int y, int w, int h, const std::string& name, uint16_t font, uxCOLOR fill, uxCOLOR frame,
         uxCOLOR text) {
  dc.FillFrame(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w - 1),
               static_cast<int16_t>(y + h - 1), fill);
  dc.DrawFrame(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w - 1),
               static_cast<int16_t>(y + h - 1), frame);
  // A name that fits goes on one line. Otherwise it is cut at every space, one word per line, with
  // no re-joining of short words. A word wider than the box stays whole, and two spaces in a row
  // give an empty line.
  std::vector<std::string> lines;
  if (TextWidth(dc, font, name) <= w - 4) {
    lines.push_back(name);
  } else {
    std::size_t at = 0;
    while (at < name.size()) {
      const std::size_t space = name.find(' ', at);
      lines.push_back(name.substr(at, space == std::string::npos ? std::string::npos : space - at));
      at = space == std::string::npos ? name.size() : space + 1;
    }
  }
  // Centres the block of lines vertically: each line takes the font height plus 2. Example: kSmall
  // (10 high) on one line in a 30-high box gives ty = y + (30 − 12) / 2 + 1 = y + 10.
  const int lineHeight = dc.getFontSize(font).height + 2;
  int ty = y + (h - lineHeight * static_cast<int>(lines.size())) / 2 + 1;
  for (const std::string& line : lines) {
    // Uses the fill as the text's back colour, so the glyph cells blend into the box.
    Centred(dc, x + w / 2, ty, font, text, fill, line);
    ty += lineHeight;
  }
}

void Line(uxDC& dc, int x1, int y1, int x2, int y2, uxCOLOR c) {
  dc.DrawLine(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2),
              c);
}

// A wire ending in an arrow head at (x2, y2), horizontal or vertical.
void Arrow(uxDC& dc, int x1, int y1, int x2, int y2, uxCOLOR c) {
  Line(dc, x1, y1, x2, y2, c);
  // dx and dy point back from the tip toward the start. The head is drawn as short lines across
  // the wire, growing with distance from the tip: 3 pixels long one pixel back, 9 pixels long four
  // pixels back.
  const int dx = x2 > x1 ? -1 : x2 < x1 ? 1 : 0;
  const int dy = y2 > y1 ? -1 : y2 < y1 ? 1 : 0;
  for (int k = 1; k <= 4; ++k) {
    if (dx != 0) Line(dc, x2 + dx * k, y2 - k, x2 + dx * k, y2 + k, c);
    if (dy != 0) Line(dc, x2 - k, y2 + dy * k, x2 + k, y2 + dy * k, c);
  }
}

// y = f(t) for t in 0..1, both over the rectangle (f's 0 at the bottom, 1 at the top).
template <typename F>
void Plot(uxDC& dc, int x, int y, int w, int h, uxCOLOR c, F f) {
  // Maps the clamped f(t) to rows: 1 lands on row y and 0 on row y + h − 1. Column i is sampled at
  // t = i / (w − 1), so the last column gets exactly t = 1.
  int px = x, py = y + h - 1 - static_cast<int>(std::lround(std::clamp(f(0.0), 0.0, 1.0) * (h - 1)));
  for (int i = 1; i < w; ++i) {
    const double v = std::clamp(f(static_cast<double>(i) / (w - 1)), 0.0, 1.0);
    const int qy = y + h - 1 - static_cast<int>(std::lround(v * (h - 1)));
    Line(dc, px, py, x + i, qy, c);
    Line(dc, px, py + 1, x + i, qy + 1, c);  // two pixels thick: legible on the panel
    // Joins each sample to the previous one with a line, not a dot, so steep parts of a curve stay
    // continuous.
    px = x + i;
    py = qy;
  }
}

// Every draw function starts with this fill, or with a helper that does it. That clears whatever
// the previous picture left on the shared screen.
void Fill(uxDC& dc, int w, int h, uxCOLOR c) {
  dc.FillFrame(0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1), c);
}

// ---- Effect pictures: the effect panel's background (380 x 240), its name in a band on top
// and a sketch of what it does in the field below. The dynamics panel's meters stand at x
// 15-35, 271-281 and 345-365, so its sketch keeps between them.

struct Field {
  int x, y, w, h;
};
// The sketch area inside the 380 × 240 panel. EffectFrame draws the axes along its bottom and left
// edges.
constexpr Field kEffectField{50, 56, 280, 160};

// Paints the ground, a 40-row band with the name at y 10, the description 16 rows above the
// bottom, and the axes. It returns the field so the caller plots inside the same rectangle.
// DrawDynamics passes a narrower field.
Field EffectFrame(uxDC& dc, int w, int h, const char* name, const char* what, Field field = kEffectField) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  dc.FillFrame(0, 0, static_cast<int16_t>(w - 1), 39, p.band);
  Centred(dc, w / 2, 10, kLarge, p.bright, p.band, name);
  Centred(dc, w / 2, h - 16, kSmall, p.text, p.ground, what);
  // Axes of the sketch.
  Line(dc, field.x, field.y + field.h, field.x + field.w, field.y + field.h, p.line);
  Line(dc, field.x, field.y, field.x, field.y + field.h, p.line);
  return field;
}

// Shares the band of the effect panels but has no axes. For the 240-high panel, the dotted line
// lies at y 140.
void DrawBlank(uxDC& dc, int w, int h) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  dc.FillFrame(0, 0, static_cast<int16_t>(w - 1), 39, p.band);
  Centred(dc, w / 2, 10, kLarge, p.bright, p.band, "NONE");
  dc.DrawDottedLine(40, static_cast<int16_t>(h / 2 + 20), static_cast<int16_t>(w - 40), static_cast<int16_t>(h / 2 + 20),
                    4, p.line);
  Centred(dc, w / 2, h - 16, kSmall, p.text, p.ground, "the slot passes the sound on");
}

void DrawModDelay(uxDC& dc, int w, int h) {
  const Field f = EffectFrame(dc, w, h, "MOD DELAY", "a delay swept by an LFO: chorus, flanger, vibrato");
  // The plain LFO is drawn first in the line colour. The swept one, whose phase is bent by a
  // slower sine, is drawn after it, so it stays on top where the two cross.
  Plot(dc, f.x + 2, f.y + 10, f.w - 4, f.h - 20, Colours().line, [](double t) { return 0.5 + 0.4 * std::sin(2 * kPi * 4 * t); });
  Plot(dc, f.x + 2, f.y + 10, f.w - 4, f.h - 20, Colours().bright,
       [](double t) { return 0.5 + 0.4 * std::sin(2 * kPi * 4 * t + 0.9 * std::sin(2 * kPi * t)); });
}

void DrawEq(uxDC& dc, int w, int h) {
  const Field f = EffectFrame(dc, w, h, "PARAM EQ", "low, mid and high bands, each with its own gain");
  // The bell is a Gaussian of the given width around `at`. The dotted guides mark the three band
  // centres: in a 280-wide field from x 50, they fall at x 96, 190 and 283.
  const auto bell = [](double t, double at, double width) { return std::exp(-(t - at) * (t - at) / (width * width)); };
  for (double at : {1.0 / 6, 0.5, 5.0 / 6})
    dc.DrawDottedLine(static_cast<int16_t>(f.x + at * f.w), static_cast<int16_t>(f.y), static_cast<int16_t>(f.x + at * f.w),
                      static_cast<int16_t>(f.y + f.h - 1), 3, Colours().line);
  Plot(dc, f.x + 2, f.y + 4, f.w - 4, f.h - 8, Colours().bright, [&](double t) {
    // The curve is a low shelf lift, minus a mid dip, plus a logistic step centred at 0.8 for the
    // high band. Plot clamps the sum to 0..1.
    return 0.5 + 0.3 * bell(t, 0.0, 0.25) - 0.25 * bell(t, 0.5, 0.12) + 0.35 / (1 + std::exp(-(t - 0.8) * 25));
  });
}

void DrawDelay(uxDC& dc, int w, int h) {
  const Field f = EffectFrame(dc, w, h, "STEREO DELAY", "echoes left and right, each quieter than the last");
  // Seven echoes, 38 pixels apart. Each is 0.72 times the height of the one before: with a field
  // height of 160, the heights are 150, 108, 77 and so on. Even echoes take the L colour and odd
  // ones the R colour, matching the labels drawn after.
  for (int k = 0; k < 7; ++k) {
    const int x = f.x + 14 + k * 38;
    const int top = f.y + f.h - static_cast<int>((f.h - 10) * std::pow(0.72, k));
    const uxCOLOR c = k % 2 == 0 ? Colours().bright : Colours().accent;
    dc.FillFrame(static_cast<int16_t>(x), static_cast<int16_t>(top), static_cast<int16_t>(x + 5),
                 static_cast<int16_t>(f.y + f.h - 1), c);
  }
  Text(dc, f.x + f.w - 70, f.y, kSmall, Colours().bright, Colours().ground, "L");
  Text(dc, f.x + f.w - 50, f.y, kSmall, Colours().accent, Colours().ground, "R");
}

void DrawMoog(uxDC& dc, int w, int h) {
  const Field f = EffectFrame(dc, w, h, "MOOG FILTER", "a resonant low-pass ladder");
  Plot(dc, f.x + 2, f.y + 4, f.w - 4, f.h - 8, Colours().bright, [](double t) {
    // The response is flat at 0.6 below the cutoff and falls as 1/x⁶ above it. A narrow Gaussian
    // adds the resonance peak: at t = 0.55 the value is 0.6 + 0.35 = 0.95.
    const double x = t / 0.55;  // the cutoff at 55 % of the field
    const double peak = 0.35 * std::exp(-(t - 0.55) * (t - 0.55) / 0.002);
    return (x < 1 ? 0.6 : 0.6 / std::pow(x, 6)) + peak;
  });
}

void DrawTube(uxDC& dc, int w, int h) {
  const Field f = EffectFrame(dc, w, h, "TUBE AMP", "a triode stage: soft clipping of loud peaks");
  // The dotted diagonal is the straight line where output equals input. The tanh curve is measured
  // against it.
  dc.DrawDottedLine(static_cast<int16_t>(f.x), static_cast<int16_t>(f.y + f.h), static_cast<int16_t>(f.x + f.w),
                    static_cast<int16_t>(f.y), 4, Colours().line);
  Plot(dc, f.x + 2, f.y + 2, f.w - 4, f.h - 4, Colours().bright, [](double t) { return 0.5 + 0.5 * std::tanh(3 * (2 * t - 1)); });
}

void DrawReverb(uxDC& dc, int w, int h) {
  const Field f = EffectFrame(dc, w, h, "REVERB", "a room's reflections dying away");
  const int base = f.y + f.h - 1;
  dc.FillFrame(static_cast<int16_t>(f.x + 8), static_cast<int16_t>(f.y + 4), static_cast<int16_t>(f.x + 11),
               static_cast<int16_t>(base), Colours().bright);
  // A linear congruential sequence with a fixed seed, so each run draws the same reflections. Bits
  // 16–23 of the state scale each bar between 0.4 and 1.0 of the envelope height. The envelope
  // falls as exp(−3 × distance / field width) from x + 30.
  uint32_t seed = 0x9E3779B9u;
  for (int x = f.x + 30; x < f.x + f.w - 4; x += 3) {
    seed = seed * 1664525u + 1013904223u;
    const double envelope = std::exp(-3.0 * (x - f.x - 30) / f.w);
    const int height = static_cast<int>((f.h - 20) * envelope * (0.4 + 0.6 * ((seed >> 16) & 0xFF) / 255.0));
    // Bars stand 3 pixels apart, so x's parity alternates and neighbouring bars change colour.
    Line(dc, x, base, x, base - height, x % 2 == 0 ? Colours().bright : Colours().text);
  }
}

void DrawDynamics(uxDC& dc, int w, int h) {
  // The field spans x 60–250, which keeps the sketch clear of the meters at 15–35 and 271–281. The
  // three labels sit at fixed points beside the meters.
  const Field f = EffectFrame(dc, w, h, "DYNAMICS", "above the threshold the level rises less", {60, 56, 190, 160});
  Text(dc, 12, 100, kTiny, Colours().text, Colours().ground, "IN");
  Text(dc, 340, 100, kTiny, Colours().text, Colours().ground, "OUT");
  Text(dc, 263, 200, kTiny, Colours().text, Colours().ground, "GR");
  dc.DrawDottedLine(static_cast<int16_t>(f.x), static_cast<int16_t>(f.y + f.h), static_cast<int16_t>(f.x + f.w),
                    static_cast<int16_t>(f.y), 4, Colours().line);
  // The slope is 1 up to the threshold at 0.5 and a quarter after it. At t = 1 the curve reaches
  // 0.625, below the dotted unity line.
  Plot(dc, f.x + 2, f.y + 2, f.w - 4, f.h - 4, Colours().bright, [](double t) { return t < 0.5 ? t : 0.5 + (t - 0.5) / 4; });
}

void DrawPhaser(uxDC& dc, int w, int h) {
  const Field f = EffectFrame(dc, w, h, "PHASER", "moving notches through the spectrum");
  // The notches are where the cosine crosses zero. Raising t to 0.8 slows the phase toward the
  // right, so notches spread out there. The 0.15 floor keeps them off the axis.
  Plot(dc, f.x + 2, f.y + 4, f.w - 4, f.h - 8, Colours().bright,
       [](double t) { return 0.15 + 0.75 * std::fabs(std::cos(kPi * 3.5 * std::pow(t, 0.8))); });
}

void DrawJ6Chorus(uxDC& dc, int w, int h) {
  const Field f = EffectFrame(dc, w, h, "J6 CHORUS", "two delays swept in opposite ways");
  // 2|2·frac(2t) − 1| − 1 is a triangle wave from −1 to 1, with two periods across the field. The
  // second plot negates it, so the two sweeps mirror each other.
  Plot(dc, f.x + 2, f.y + 10, f.w - 4, f.h - 20, Colours().accent,
       [](double t) { return 0.5 + 0.4 * (2 * std::fabs(2 * std::fmod(t * 2, 1.0) - 1) - 1); });
  Plot(dc, f.x + 2, f.y + 10, f.w - 4, f.h - 20, Colours().bright,
       [](double t) { return 0.5 - 0.4 * (2 * std::fabs(2 * std::fmod(t * 2, 1.0) - 1) - 1); });
}

// ---- MIDI port filters (40 x 40): a funnel over the kind of message it holds back.

void Funnel(uxDC& dc, int w, const char* what, bool active) {
  const Palette& p = Colours();
  // Fills a fixed 40 rows with a fixed dark grey, not a theme colour. The table's height for these
  // pictures is 40, and the label's back colour must be the same grey.
  Fill(dc, w, 40, 0x101010);
  const uxCOLOR c = active ? p.accent : p.line;
  // The rim: four rows, each 2 pixels narrower on both sides than the one above.
  for (int k = 0; k < 4; ++k) Line(dc, 8 + 2 * k, 4 + k, 31 - 2 * k, 4 + k, c);
  // The body narrows one pixel a row on each side. Row 8 runs from x 10 to 29 and row 15 from x 17
  // to 22, and the spout below covers x 18–21.
  for (int y = 8; y < 16; ++y) Line(dc, 8 + y - 4 - 2, y, 31 - (y - 4) + 2, y, c);
  dc.FillFrame(18, 16, 21, 22, c);
  // Only the label and the funnel's colour tell the kinds apart. The "-" picture uses the quieter
  // line and text colours.
  Centred(dc, w / 2, 29, kTiny, active ? p.bright : p.text, 0x101010, what);
}

void DrawFilterNone(uxDC& dc, int w, int) { Funnel(dc, w, "-", false); }
void DrawFilterNote(uxDC& dc, int w, int) { Funnel(dc, w, "NOTE", true); }
void DrawFilterCc(uxDC& dc, int w, int) { Funnel(dc, w, "CC", true); }
void DrawFilterCcNote(uxDC& dc, int w, int) { Funnel(dc, w, "CC+NOTE", true); }

// ---- Switches (40 x 40): terminals as rings, the lever from the right-hand terminal. The
// backgrounds wire to the terminals at these points.

constexpr int kLeftX = 6, kRightX = 33, kMidY = 20, kUpperY = 8, kLowerY = 32;

// Makes a ring: a radius-3 disc with a radius-1 hole punched in the ground colour.
void Terminal(uxDC& dc, int x, int y, uxCOLOR c) {
  dc.FillCircle(static_cast<int16_t>(x), static_cast<int16_t>(y), 3, c);
  dc.FillCircle(static_cast<int16_t>(x), static_cast<int16_t>(y), 1, Colours().ground);
}

// Two one-pixel lines a row apart, so the lever reads as 2 pixels thick.
void Lever(uxDC& dc, int x1, int y1, int x2, int y2, uxCOLOR c) {
  Line(dc, x1, y1, x2, y2, c);
  Line(dc, x1, y1 + 1, x2, y2 + 1, c);
}

void OneWaySwitch(uxDC& dc, int w, int h, bool closed) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  Terminal(dc, kLeftX, kMidY, p.bright);
  Terminal(dc, kRightX, kMidY, p.bright);
  // The lever starts 3 pixels left of the right terminal's centre, just outside its ring. When
  // closed, it ends 3 pixels short of the left terminal. When open, it rises 12 rows and stops
  // short, in the quieter text colour.
  if (closed)
    Lever(dc, kRightX - 3, kMidY, kLeftX + 3, kMidY, p.accent);
  else
    Lever(dc, kRightX - 3, kMidY, kLeftX + 5, kMidY - 12, p.text);
}

void TwoWaySwitch(uxDC& dc, int w, int h, bool up) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  Terminal(dc, kLeftX, kUpperY, p.bright);
  Terminal(dc, kLeftX, kLowerY, p.bright);
  Terminal(dc, kRightX, kMidY, p.bright);
  // The pivot is the right terminal. The lever ends just inside the upper or the lower left
  // terminal, one row toward the middle.
  Lever(dc, kRightX - 3, kMidY, kLeftX + 3, up ? kUpperY + 1 : kLowerY - 1, p.accent);
}

void DrawSwitchOpen(uxDC& dc, int w, int h) { OneWaySwitch(dc, w, h, false); }
void DrawSwitchClosed(uxDC& dc, int w, int h) { OneWaySwitch(dc, w, h, true); }
void DrawSwitchUp(uxDC& dc, int w, int h) { TwoWaySwitch(dc, w, h, true); }
void DrawSwitchDown(uxDC& dc, int w, int h) { TwoWaySwitch(dc, w, h, false); }

// ---- Caption icons of the oscillator panels (40 x 40, in the 40-pixel caption).

void DrawOscIcon(uxDC& dc, int w, int h) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.band);
  Plot(dc, 4, 8, w - 8, h - 16, p.bright, [](double t) { return 0.5 + 0.45 * std::sin(2 * kPi * t); });
}

void DrawConfigIcon(uxDC& dc, int w, int h) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.band);
  // Three sliders.
  for (int k = 0; k < 3; ++k) {
    // Three sliders at x 9, 20 and 31. Each knob sits 8 rows lower than the one before, from y 10
    // to 26.
    const int x = 9 + 11 * k;
    Line(dc, x, 6, x, 33, p.text);
    dc.FillFrame(static_cast<int16_t>(x - 3), static_cast<int16_t>(10 + 8 * k), static_cast<int16_t>(x + 3),
                 static_cast<int16_t>(14 + 8 * k), p.bright);
  }
}

// ---- Shaper icons of the mixer (60 x 60): the shaper's curve, lit where a shaper is inserted.

void ShaperIcon(uxDC& dc, int w, int h, bool inserted) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  dc.DrawFrame(0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1), inserted ? p.accent : p.line);
  // A steeper tanh than the tube amp's. The plot keeps 20 rows free at the bottom for the label at
  // h − 11.
  Plot(dc, 6, 6, w - 12, h - 20, inserted ? p.bright : p.line, [](double t) { return 0.5 + 0.5 * std::tanh(4 * (2 * t - 1)); });
  Centred(dc, w / 2, h - 11, kTiny, inserted ? p.bright : p.text, p.ground, "SHAPER");
}

void DrawShaperOff(uxDC& dc, int w, int h) { ShaperIcon(dc, w, h, false); }
void DrawShaperOn(uxDC& dc, int w, int h) { ShaperIcon(dc, w, h, true); }

// ---- The mixer (background 800 x 400 under the caption; routing pictures 200 x 130 at (261,
// 24) of it). Oscillator 1 reaches the routing picture at its y 25, oscillator 2 at 93; the
// picture hands filter A on at its y 20 and filter B at 115.

constexpr int kRoutingX = 261, kRoutingY = 24, kRoutingW = 200;
constexpr int kInOsc1 = 25, kInOsc2 = 93, kOutA = 20, kOutB = 115;

// osc1To and osc2To pick the filter: 0 means A and anything else means B. With crossfade, both
// targets are ignored. The two inputs enter the X-FADE box (x 70–130, y 40–80) from above and
// below at x 60, and its one output runs to filter A only, after which the function returns.
void Routing(uxDC& dc, int w, int h, int osc1To, int osc2To, bool crossfade) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  const int outA = kOutA, outB = kOutB;
  Text(dc, w - 40, outA - 12, kTiny, p.text, p.ground, "FLT A");
  Text(dc, w - 40, outB + 6, kTiny, p.text, p.ground, "FLT B");
  Text(dc, 4, kInOsc1 - 12, kTiny, p.text, p.ground, "OSC1");
  Text(dc, 4, kInOsc2 - 12, kTiny, p.text, p.ground, "OSC2");
  if (crossfade) {
    const int cx = 100;
    Box(dc, cx - 30, 40, 60, 40, "X-FADE", kTiny, p.panel, p.accent, p.bright);
    Line(dc, 0, kInOsc1, cx - 40, kInOsc1, p.bright);
    Arrow(dc, cx - 40, kInOsc1, cx - 40, 40, p.bright);
    Line(dc, 0, kInOsc2, cx - 40, kInOsc2, p.bright);
    Arrow(dc, cx - 40, kInOsc2, cx - 40, 80, p.bright);
    Line(dc, cx + 30, 60, cx + 50, 60, p.accent);
    Line(dc, cx + 50, 60, cx + 50, outA, p.accent);
    Arrow(dc, cx + 50, outA, w - 1, outA, p.accent);
    return;
  }
  // Each oscillator's wire turns at its own column so the two never meet.
  const int turn[2] = {90, 120};
  const int from[2] = {kInOsc1, kInOsc2};
  // Each wire's horizontal run is shifted 2 rows up for oscillator 1 and 2 rows down for
  // oscillator 2. When both go to the same filter they then land 4 rows apart: y 18 and 22 for
  // filter A.
  const int to[2] = {osc1To == 0 ? outA : outB, osc2To == 0 ? outA : outB};
  const uxCOLOR colour[2] = {p.bright, p.accent};
  for (int o = 0; o < 2; ++o) {
    Line(dc, 0, from[o], turn[o], from[o], colour[o]);
    Line(dc, turn[o], from[o], turn[o], to[o] + (o == 0 ? -2 : 2), colour[o]);
    Arrow(dc, turn[o], to[o] + (o == 0 ? -2 : 2), w - 1, to[o] + (o == 0 ? -2 : 2), colour[o]);
  }
}

void DrawMixXFade(uxDC& dc, int w, int h) { Routing(dc, w, h, 0, 0, true); }
void DrawMixO1AO2A(uxDC& dc, int w, int h) { Routing(dc, w, h, 0, 0, false); }
void DrawMixO1BO2A(uxDC& dc, int w, int h) { Routing(dc, w, h, 1, 0, false); }
void DrawMixO1AO2B(uxDC& dc, int w, int h) { Routing(dc, w, h, 0, 1, false); }
void DrawMixO1BO2B(uxDC& dc, int w, int h) { Routing(dc, w, h, 1, 1, false); }

// Wires only. The shaper icons, level bars and routing picture are placed over this background by
// the page at the points listed below, so the wires stop at their edges.
void DrawMixer(uxDC& dc, int w, int h) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  // Sources: shaper icons at (163, 32) and (163, 102), level bars at (240, 24), (240, 92) and,
  // for the noise, (240, 160); the blend bar at (306, 160); shaper 3 at (470, 64).
  const struct {
    const char* name;
    int y;  // centre of the row
    bool shaper;
  } kRows[] = {{"OSC 1", 62, true}, {"OSC 2", 132, true}, {"NOISE", 185, false}};
  for (const auto& r : kRows) {
    Box(dc, 20, r.y - 15, 90, 30, r.name, kSmall, p.panel, p.line, p.bright);
    if (r.shaper) {
      Arrow(dc, 110, r.y, 162, r.y, p.line);
      Line(dc, 223, r.y, 239, r.y, p.line);
    } else {
      Arrow(dc, 110, r.y, 239, r.y, p.line);
    }
  }
  Line(dc, 255, 185, 305, 185, p.line);
  Text(dc, 326, 176, kSmall, p.text, p.ground, "NOISE TO A / B");
  // The filter wires continue the routing picture's outputs, from x 261 + 200 = 461 at y 24 + 20 =
  // 44 and y 24 + 115 = 139. Each filter box is centred on its wire.
  Arrow(dc, kRoutingX + kRoutingW, kRoutingY + kOutA, 600, kRoutingY + kOutA, p.line);
  Arrow(dc, kRoutingX + kRoutingW, kRoutingY + kOutB, 600, kRoutingY + kOutB, p.line);
  Box(dc, 600, kRoutingY + kOutA - 15, 120, 30, "FILTER A", kSmall, p.panel, p.line, p.bright);
  Box(dc, 600, kRoutingY + kOutB - 15, 120, 30, "FILTER B", kSmall, p.panel, p.line, p.bright);
}

// ---- Oscillator configuration (background 800 x 400 under the caption): the switches stand
// at (117, 50), (117, 90) and (117, 130) for pitch bend, glide and keyboard tracking.

void DrawOscConfig(uxDC& dc, int w, int h) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  const struct {
    const char* name;
    int y;
  } kSwitches[] = {{"PITCH BEND", 50}, {"GLIDE", 90}, {"KEYBOARD", 130}};
  for (const auto& s : kSwitches) {
    // Label and wires are centred on the switch's terminal row, s.y + 20. The wire ends 3 pixels
    // before the left terminal's centre, at the ring. Example: "PITCH BEND" is 60 pixels wide, so
    // its wire runs from x 74 to 117 + 6 − 3 = 120, and the outgoing one from 153 to 200.
    Text(dc, 10, s.y + kMidY - 5, kSmall, p.text, p.ground, s.name);
    Line(dc, 10 + TextWidth(dc, kSmall, s.name) + 4, s.y + kMidY, 117 + kLeftX - 3, s.y + kMidY, p.line);
    Line(dc, 117 + kRightX + 3, s.y + kMidY, 200, s.y + kMidY, p.line);
  }
  // A bus at x 200 joins the three switch outputs. One arrow leaves it at the middle row, y 110,
  // into the box that spans y 90–130.
  Line(dc, 200, 50 + kMidY, 200, 130 + kMidY, p.line);
  Arrow(dc, 200, 90 + kMidY, 250, 90 + kMidY, p.line);
  Box(dc, 250, 90, 140, 40, "OSCILLATOR PITCH", kSmall, p.panel, p.line, p.bright);
}

// ---- The voice page's background (800 x 440 at (0, 40)): every editor's touch area framed
// and named from the page's own table, and the signal's way between them.

constexpr int kVoiceTop = 40;

void DrawVoice(uxDC& dc, int w, int h) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  // Converts a page y to picture y by subtracting kVoiceTop, because this picture is placed 40
  // rows down the screen. An editor missing from kAreas gives y 0.
  const auto centreY = [](int editor) {
    for (const voice_layout::AreaSpec& a : voice_layout::kAreas)
      if (a.editor == editor) return a.y - kVoiceTop + a.h / 2;
    return 0;
  };
  // The signal: sources into the mixer, the mixer into both filters, the filters to the
  // amplifiers the envelopes drive.
  for (int source : {voice_layout::kOsc1, voice_layout::kOsc2, voice_layout::kNoise}) Arrow(dc, 270, centreY(source), 299, centreY(source), p.line);
  for (int filter : {voice_layout::kFilterA, voice_layout::kFilterB}) {
    Arrow(dc, 365, centreY(filter), 379, centreY(filter), p.line);
    Line(dc, 507, centreY(filter), 600, centreY(filter), p.line);
  }
  Line(dc, 600, centreY(voice_layout::kFilterA), 600, centreY(voice_layout::kFilterB), p.line);
  // The output box and the envelope arrow use fixed coordinates, not the table. The arrow stops at
  // y 181, one row below the box's bottom edge at 180.
  Arrow(dc, 600, 160, 640, 160, p.line);
  Box(dc, 640, 140, 137, 40, "AMP > OUT", kSmall, p.panel, p.line, p.text);
  Arrow(dc, 708, 258, 708, 181, p.line);
  Text(dc, 716, 205, kSmall, p.text, p.ground, "EG");
  // The editor boxes are drawn after the wires, so they cover the wire ends.
  for (const voice_layout::AreaSpec& a : voice_layout::kAreas) {
    // The editor table's names are trimmed so that Box centres and wraps the visible text only.
    const std::string name = Trimmed(voice_layout::kEditorSpecs[a.editor].name);
    Box(dc, a.x, a.y - kVoiceTop, a.w, a.h, name, kSmall, p.panel, p.accent, p.bright);
  }
}

// ---- MIDI clock and transport (800 x 400 at (0, 80)): the clock source switch (two-way) at
// (320, 158), clock out at (500, 160), transport in at (320, 224) and out at (500, 224).

void DrawClock(uxDC& dc, int w, int h) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  Text(dc, 20, 20, kMedium, p.bright, p.ground, "MIDI CLOCK AND TRANSPORT");
  // Clock row.
  Box(dc, 120, 130, 150, 30, "MIDI IN CLOCK", kSmall, p.panel, p.line, p.bright);
  Box(dc, 120, 182, 150, 30, "INTERNAL TEMPO", kSmall, p.panel, p.line, p.bright);
  // Each clock source is wired to one of the two-way switch's left terminals, at y 158 + 8 = 166
  // and 158 + 32 = 190. The wire stops 3 pixels before each ring.
  Line(dc, 270, 145, 300, 145, p.line);
  Line(dc, 300, 145, 300, 158 + kUpperY, p.line);
  Line(dc, 300, 158 + kUpperY, 320 + kLeftX - 3, 158 + kUpperY, p.line);
  Line(dc, 270, 197, 300, 197, p.line);
  Line(dc, 300, 197, 300, 158 + kLowerY, p.line);
  Line(dc, 300, 158 + kLowerY, 320 + kLeftX - 3, 158 + kLowerY, p.line);
  Text(dc, 400, 162, kSmall, p.text, p.ground, "CLOCK");
  // Runs from the two-way switch's right terminal (y 178) to the left terminal of the one-way
  // switch placed at (500, 160), whose terminal row is y 180.
  Line(dc, 320 + kRightX + 3, 158 + kMidY, 500 + kLeftX - 3, 160 + kMidY, p.line);
  Arrow(dc, 500 + kRightX + 3, 160 + kMidY, 600, 160 + kMidY, p.line);
  Box(dc, 600, 165, 150, 30, "MIDI OUT CLOCK", kSmall, p.panel, p.line, p.bright);
  // Transport row.
  Box(dc, 120, 229, 150, 30, "MIDI IN START/STOP", kSmall, p.panel, p.line, p.bright);
  // The transport row has one source, so it wires straight to the one-way switch's terminal row at
  // y 224 + 20 = 244. The boxes span y 229–259, which centres them on that row.
  Line(dc, 270, 224 + kMidY, 320 + kLeftX - 3, 224 + kMidY, p.line);
  Text(dc, 385, 228, kSmall, p.text, p.ground, "TRANSPORT");
  Line(dc, 320 + kRightX + 3, 224 + kMidY, 500 + kLeftX - 3, 224 + kMidY, p.line);
  Arrow(dc, 500 + kRightX + 3, 224 + kMidY, 600, 224 + kMidY, p.line);
  Box(dc, 600, 229, 150, 30, "MIDI OUT START/STOP", kSmall, p.panel, p.line, p.bright);
}

// ---- Page backgrounds without a diagram: the ground with a quiet grid, so the page's boxes
// stand out from it.

void DrawPageGround(uxDC& dc, int w, int h) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  const uxCOLOR grid = (p.ground + p.panel) / 2 & 0xFEFEFE;
  // Grid lines every 40 pixels, starting at row and column 0.
  for (int x = 0; x < w; x += 40) Line(dc, x, 0, x, h - 1, grid);
  for (int y = 0; y < h; y += 40) Line(dc, 0, y, w - 1, y, grid);
}

// ---- The splash (800 x 480): the start-up messages take (10, 10)-(790, 310); the name and
// version stand below them.

void DrawSplash(uxDC& dc, int w, int h) {
  const Palette& p = Colours();
  Fill(dc, w, h, p.ground);
  // A 4-row accent stripe at y 318–321, just below the area the start-up messages take (it ends at
  // 310). The name, system and version lines go beneath it.
  dc.FillFrame(0, 318, static_cast<int16_t>(w - 1), 321, p.accent);
  Centred(dc, w / 2, 335, kGiant, p.bright, p.ground, firmware::kModel);
  Centred(dc, w / 2, 395, kLarge, p.text, p.ground, firmware::kSystem);
  Centred(dc, w / 2, 430, kMedium, p.text, p.ground,
          std::string("FIRMWARE ") + firmware::kVersion + "  REV " + firmware::kRevision);
}

}  // namespace factory_pictures
}  // namespace

// Write draws the pictures in this order. Each draw function receives the width and height given
// here. Some functions serve several files: the one-way switches appear twice, and the page ground
// appears five times at different sizes. The routing pictures take kRoutingW, so their width
// matches the mixer's wiring.
const FactoryPictures::Picture FactoryPictures::kPictures[kCount] = {
    // Effect panels.
    {"Blank.png", 380, 240, factory_pictures::DrawBlank},
    {"Chorus.png", 380, 240, factory_pictures::DrawModDelay},
    {"3BandEQ.png", 380, 240, factory_pictures::DrawEq},
    {"Delay.png", 380, 240, factory_pictures::DrawDelay},
    {"MoogLadder.png", 380, 240, factory_pictures::DrawMoog},
    {"TubePreamp.png", 380, 240, factory_pictures::DrawTube},
    {"Reverb.png", 380, 240, factory_pictures::DrawReverb},
    {"Dynamics.png", 380, 240, factory_pictures::DrawDynamics},
    {"Phaser.png", 380, 240, factory_pictures::DrawPhaser},
    {"J6Chorus.png", 380, 240, factory_pictures::DrawJ6Chorus},
    // MIDI devices page.
    {"Filter_None.png", 40, 40, factory_pictures::DrawFilterNone},
    {"Filter_Note.png", 40, 40, factory_pictures::DrawFilterNote},
    {"Filter_CC.png", 40, 40, factory_pictures::DrawFilterCc},
    {"Filter_CC-Note.png", 40, 40, factory_pictures::DrawFilterCcNote},
    // Clock page.
    {"MidiClockSetting.png", 800, 400, factory_pictures::DrawClock},
    {"sw-l1r1-open.png", 40, 40, factory_pictures::DrawSwitchOpen},
    {"sw-l1r1-closed.png", 40, 40, factory_pictures::DrawSwitchClosed},
    {"sw-l2r1-up.png", 40, 40, factory_pictures::DrawSwitchUp},
    {"sw-l2r1-down.png", 40, 40, factory_pictures::DrawSwitchDown},
    // Voice page and its editors.
    {"VoiceBackGround.png", 800, 440, factory_pictures::DrawVoice},
    {"MixerBKG.png", 800, 400, factory_pictures::DrawMixer},
    {"MixXFade.png", factory_pictures::kRoutingW, 130, factory_pictures::DrawMixXFade},
    {"MixO1AO2A.png", factory_pictures::kRoutingW, 130, factory_pictures::DrawMixO1AO2A},
    {"MixO1BO2A.png", factory_pictures::kRoutingW, 130, factory_pictures::DrawMixO1BO2A},
    {"MixO1AO2B.png", factory_pictures::kRoutingW, 130, factory_pictures::DrawMixO1AO2B},
    {"MixO1BO2B.png", factory_pictures::kRoutingW, 130, factory_pictures::DrawMixO1BO2B},
    {"ShaperIconBKG.png", 60, 60, factory_pictures::DrawShaperOff},
    {"ShaperIcon.png", 60, 60, factory_pictures::DrawShaperOn},
    {"OSCConfigBKG.png", 800, 400, factory_pictures::DrawOscConfig},
    {"OSCSwitchOpen.png", 40, 40, factory_pictures::DrawSwitchOpen},
    {"OSCSwitchClosed.png", 40, 40, factory_pictures::DrawSwitchClosed},
    {"OscIcon.png", 40, 40, factory_pictures::DrawOscIcon},
    {"ConfigIcon.png", 40, 40, factory_pictures::DrawConfigIcon},
    // Page backgrounds.
    {"part_bkg.png", 800, 440, factory_pictures::DrawPageGround},
    {"song_bkg.png", 800, 440, factory_pictures::DrawPageGround},
    {"kit_bkg.png", 800, 400, factory_pictures::DrawPageGround},
    {"midifile_bkg.png", 800, 320, factory_pictures::DrawPageGround},
    {"Diagnostics.png", 800, 440, factory_pictures::DrawPageGround},
    {"SplashScreen.png", 800, 480, factory_pictures::DrawSplash},
};

bool FactoryPictures::Write() {
  const std::string folder = platform::DataPath(PATH_IMAGES);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  platform::MemoryFrameBuffer screen;
  uxDC dc(&screen);
  // Both the in-memory screen and the drawing context must be ready before any picture is drawn.
  // Otherwise nothing is written.
  if (!screen.Valid() || dc.Init() != 0) {
    std::fprintf(stderr, "factory-bank: no screen in memory to draw the pictures on\n");
    return false;
  }
  std::vector<uint32_t> pixels;
  for (const Picture& picture : kPictures) {
    // Every picture is painted at the screen's top-left corner, whatever its size.
    dc.BeginPaint(0, 0, static_cast<int16_t>(picture.width), static_cast<int16_t>(picture.height));
    picture.draw(dc, picture.width, picture.height);
    dc.EndPaint();
    // One pixel buffer is reused and resized for each picture. It holds the screen's pixels row by
    // row (index y × width + x), read after EndPaint.
    pixels.resize(std::size_t(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) pixels[std::size_t(y) * picture.width + x] = dc.ScreenPixel(x, y);
    // The file name is appended straight to the folder string. The loop stops at the first
    // failure, and pictures written before it stay on disk.
    if (!WritePngFile(folder + picture.name, pixels.data(), picture.width, picture.height)) {
      std::fprintf(stderr, "factory-bank: cannot write the picture %s%s\n", folder.c_str(), picture.name);
      return false;
    }
  }
  return true;
}
