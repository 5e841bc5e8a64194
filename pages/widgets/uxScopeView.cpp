/*
 * Plots one or two channels of per-column records as curves over a grid, with an optional caption
 * band below the plot for a knob indicator. Each pixel column has a Point record holding channel A
 * and B values and mark flags. Level maps a column to an x position through Position, reads the
 * records through Sample, and optionally converts the result to decibels. OnPaint draws the static
 * plot through PaintPlot and can cache it in image_. Marks and the cursor are then redrawn over
 * the cache by PaintOverlay, and the band is redrawn separately by PaintBand when SetKnob dirties
 * it.
 */
#include "pages/widgets/uxScopeView.h"

#include <algorithm>
#include <cmath>

using widgets::Short;

namespace {
namespace ux_scope_view {

constexpr uxCOLOR kGrid = 0x202020;
constexpr uxCOLOR kGridMajor = 0x3C3C3C;
constexpr uxCOLOR kGreyLine = 0x404040;
constexpr uxCOLOR kHighlightEdge = 0xFF1010;
// The band between the edges is tinted just enough to read as one area.
constexpr uxCOLOR kHighlightFill = 0x301818;
constexpr uxCOLOR kChannelB = 0xC00000;
constexpr uxCOLOR kMarkerLine = 0xFFFF00;
constexpr uxCOLOR kTextBack = 0x303030;
constexpr uxCOLOR kRed = 0xFF0000;
constexpr int kCaptionBand = 20;
constexpr int kBaseMargin = 30;  // rows below a unipolar curve's zero line
constexpr int kDbStep = 6;
constexpr int kMaxDbLines = 200;
constexpr int kLabelFont = 1;
constexpr int kTextFont = 9;
constexpr int kMarkerFont = 7;
constexpr const char* kDecadeLabels[5] = {"10Hz", "100Hz", "1kHz", "10kHz", "100kHz"};

}  // namespace ux_scope_view
}  // namespace

// points_ gets one record per pixel column. The plot height excludes the caption band. The image
// is cached only when requested and the plot has area. The gradient gets one entry per plot row.
uxScopeView::uxScopeView(uxHost* manager, uint32_t userData, uxPOINT* pos, int16_t w, int16_t h,
                         uxCOLOR background, uxCOLOR frame, uxBaseElement* owner, bool captionBand, int curveStyle,
                         int options, bool cacheImage)
    : uxBaseElement(manager, -1, userData, "ScopeView"),
      points_(static_cast<std::size_t>(std::max<int>(w, 0))),
      background_(background),
      frame_(frame),
      owner_(owner),
      band_(captionBand ? ux_scope_view::kCaptionBand : 0),
      curveStyle_(curveStyle),
      options_(options),
      cache_(cacheImage) {
  const int x = pos ? pos->x : 0, y = pos ? pos->y : 0;
  rect_ = uxRECT(x, y, x + w, y + h, w, h);
  enabled_ = true;
  const int plot = std::max(0, h - band_);
  if (cache_ && dc_ && w > 0 && plot > 0) image_ = dc_->allocImage(uxRECT(0, 0, w, plot), "uxScopeView image");
  gradient_.Init(plot, [](int row) { return widgets::GradientBlue(48.0f + 0.9f * static_cast<float>(row)); });
}

uxScopeView::~uxScopeView() {
  if (dc_) dc_->freeImage(&image_);
}

void uxScopeView::ClearMarks() {
  for (Point& p : points_) p.marks.fill(0);
}

// None of these setters raises repaint_, so their values take effect on the next full paint. A
// logarithmic axis also needs UpdateLogAxis after SetXAxis, because Position and PaintPlot read
// only logMin_, logMax_ and logValid_.
void uxScopeView::SetXAxis(int mode, float min, float max) {
  xMode_ = mode;
  xMin_ = min;
  xMax_ = max;
}

void uxScopeView::SetLevelAxis(int mode, float dbMin, float dbMax) {
  yMode_ = mode;
  dbMin_ = dbMin;
  dbMax_ = dbMax;
}

void uxScopeView::SetGrid(int x, int y) {
  gridX_ = x;
  gridY_ = y;
}

void uxScopeView::SetTexts(const std::string& topRight, const std::string& topLeft, const std::string& bottomLeft) {
  topRight_ = topRight;
  topLeft_ = topLeft;
  bottomLeft_ = bottomLeft;
}

void uxScopeView::SetHighlight(bool on, int top, int bottom) {
  highlight_ = on;
  highlightTop_ = top;
  highlightBottom_ = bottom;
}

void uxScopeView::SetKnob(int position, int offset) {
  knob_ = position;
  knobOffset_ = offset;
  // Only the band is marked dirty, so moving the knob does not redraw the plot.
  bandDirty_ = true;
}

void uxScopeView::UpdateLogAxis() {
  if (xMode_ != kLog) return;
  // A logarithm of zero or less has no place on the axis: such a range shows no decades
  // and puts every point at 0 rather than at NaN.
  logValid_ = std::isfinite(xMin_) && std::isfinite(xMax_) && xMin_ > 0.0f && xMax_ > xMin_;
  logMin_ = logValid_ ? std::log10(xMin_) : 0.0f;
  logMax_ = logValid_ ? std::log10(xMax_) : 0.0f;
}

float uxScopeView::Position(int i) const {
  // The divisor is one more than the point count, so t stays below 1 for every column.
  const float t = static_cast<float>(i) / static_cast<float>(PointCount() + 1);
  switch (xMode_) {
    case kLinear:
    case kLinear2:
      return t;
    case kLog:
      if (!logValid_) return 0.0f;
      // This maps t exponentially from xMin_ to xMax_ and then divides by the span. For example,
      // with 10 and 100000, t = 0 gives about 0.0001 and the end gives just over 1.
      return std::pow(10.0f, logMin_ + (logMax_ - logMin_) * t) / (xMax_ - xMin_);
    case kCallback:
      return callback_ ? callback_(t) : 0.0f;
    default:
      return 0.0f;
  }
}

float uxScopeView::Sample(float f, bool channelA) const {
  const int n = static_cast<int>(points_.size());
  if (n == 0) return 0.0f;
  if (!std::isfinite(f)) f = 0.0f;
  const int last = n - 1;
  // Every mode keeps to the records: positions past 1 (the logarithmic axis gives a
  // little more than 1 at its end, callbacks anything) read the last one.
  const float x = std::clamp(f * static_cast<float>(PointCount() - 1), 0.0f, static_cast<float>(last));
  const int i = static_cast<int>(x);
  const float t = x - static_cast<float>(i);
  auto at = [&](int k) {
    // Neighbour indices are clamped, so interpolation at either end repeats the edge record
    // instead of reading outside points_.
    const Point& p = points_[static_cast<std::size_t>(std::clamp(k, 0, last))];
    return channelA ? p.a : p.b;
  };
  switch (interpolation_) {
    case kLinearInterp:
      return at(i) + (at(i + 1) - at(i)) * t;
    case kCubic: {
      // This is a four-point cubic through the two neighbours on each side of the position. It
      // passes through p1 at t = 0 and through p2 at t = 1.
      const float p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
      return p1 + ((p2 - p0) * 0.5f +
                   (2.0f * p2 + p0 - (p3 + 5.0f * p1) * 0.5f + ((p1 - p2) * 3.0f - p0 + p3) * 0.5f * t) * t) *
                      t;
    }
    default:
      // Any other interpolation mode takes the record at the lower index without blending.
      return at(i);
  }
}

float uxScopeView::Level(int i, bool channelA) const {
  float v = std::clamp(Sample(Position(i), channelA), -1.0f, 1.0f);
  if (yMode_ == kLevelDecibel) {
    // A level of zero or below becomes -999 dB. The result is not clamped afterwards, so such
    // columns map far below the plot. For example, with a range of -60..0 dB, 0.1 is -20 dB and
    // maps to 40 / 60, about 0.67.
    const float db = v > 0.0f ? 20.0f * std::log10(v) : -999.0f;
    const float range = dbMax_ - dbMin_;
    v = range != 0.0f ? (db - dbMin_) / range : 0.0f;
  }
  return v;
}

void uxScopeView::PaintPlot(int P, int W) {
  dc_->FillFrame(0, 0, Short(W), Short(P), background_);
  if (highlight_)
    dc_->FillFrame(1, Short(highlightTop_ + 1), Short(W - 2), Short(highlightBottom_ - 1), ux_scope_view::kHighlightFill);
  // With a caption band the plot frame is left open at the bottom, so the band's own frame
  // continues it.
  if (band_ > 0) {
    dc_->DrawLine(0, 0, Short(W - 1), 0, frame_);
    dc_->DrawLine(0, 0, 0, Short(P - 1), frame_);
    dc_->DrawLine(Short(W - 1), 0, Short(W - 1), Short(P - 1), frame_);
  } else {
    dc_->DrawFrame(0, 0, Short(W - 1), Short(P - 1), frame_);
  }
  for (int i = 0; i < W; ++i)
    if (points_[static_cast<std::size_t>(i)].marks[kGreyMark]) dc_->DrawLine(Short(i), 1, Short(i), Short(P - 1), ux_scope_view::kGreyLine);

  // Unipolar curves and the decibel grid place zero kBaseMargin pixels above the plot's bottom
  // edge.
  const int H = P - ux_scope_view::kBaseMargin;
  const float dbRange = dbMax_ - dbMin_;
  if (yMode_ == kLevelDecibel) {
    // Lines are drawn only for a positive range of at most kMaxDbLines steps. This bounds the loop
    // when the range is huge.
    if (dbRange > 0.0f && dbRange / ux_scope_view::kDbStep <= ux_scope_view::kMaxDbLines) {
      // The first line falls on the first multiple of 6 dB at or above dbMin_. For example, -50
      // gives ceil(-8.33) = -8, so lines run from -48 dB up to 0 dB, and the 0 dB line uses the
      // major colour.
      for (int db = arm::ToInt32(std::ceil(dbMin_ / ux_scope_view::kDbStep)) * ux_scope_view::kDbStep; static_cast<float>(db) <= dbMax_;
           db += ux_scope_view::kDbStep) {
        const int y = arm::ToInt32(static_cast<float>(H) - (static_cast<float>(db) - dbMin_) / dbRange * H);
        dc_->DrawLine(1, Short(y), Short(W - 2), Short(y), db == 0 ? ux_scope_view::kGridMajor : ux_scope_view::kGrid);
      }
    }
  } else if (gridY_ > 0) {
    for (int y = gridY_; y < P; y += gridY_) dc_->DrawLine(1, Short(y), Short(W - 2), Short(y), ux_scope_view::kGrid);
  }

  if (xMode_ == kLog) {
    if (logValid_) {
      dc_->FontSelect(ux_scope_view::kLabelFont);
      dc_->SetForecolor(0x808080);
      dc_->SetBackcolor(background_);
      const int gh = dc_->getFontSize(FONT_SELECTED).height;
      float decade = 10.0f;
      for (int d = 0; d < 5; ++d, decade *= 10.0f) {
        for (int m = 1; m <= 9; ++m) {
          // Decades run from 10 to 100000 with multiples 1 to 9 in each. Every value is placed by
          // its logarithm across the width, and values outside the axis range are skipped.
          const float x = (std::log10(decade * m) - logMin_) / (logMax_ - logMin_) * static_cast<float>(W);
          if (x < 0.0f || x >= static_cast<float>(W)) continue;
          const int xi = arm::ToInt32(x);
          dc_->DrawLine(Short(xi), 1, Short(xi), Short(P - 2), m == 1 ? ux_scope_view::kGridMajor : ux_scope_view::kGrid);
          if (m == 1) dc_->PutString(Short(xi + 2), Short(P - gh - 2), ux_scope_view::kDecadeLabels[d]);
        }
      }
    }
  } else if (gridX_ > 0) {
    for (int x = gridX_; x < W; x += gridX_) dc_->DrawLine(Short(x), 1, Short(x), Short(P - 2), ux_scope_view::kGrid);
  }
  if (highlight_) {
    dc_->DrawLine(1, Short(highlightTop_ + 1), Short(W - 2), Short(highlightTop_ + 1), ux_scope_view::kHighlightEdge);
    dc_->DrawLine(1, Short(highlightBottom_ - 1), Short(W - 2), Short(highlightBottom_ - 1), ux_scope_view::kHighlightEdge);
  }

  const bool bipolar = curveStyle_ == 1;
  const int M = P / 2;
  auto yOf = [&](float v) {
    // A bipolar curve centres on the middle of the plot, and a value of plus or minus 0.5 reaches
    // the top or bottom edge. A unipolar curve rises from H, and 1 reaches the top.
    return bipolar ? arm::ToInt32(static_cast<float>(M) - v * static_cast<float>(P))
                   : arm::ToInt32(static_cast<float>(H) - v * static_cast<float>(H));
  };
  // The gradient under channel A is drawn only while enabled, and only for a bipolar style or when
  // bit 0 of options_ is set. It fills from the centre line to the curve, or from the curve down
  // to the plot bottom.
  if (enabled_ && (bipolar || (options_ & 1))) {
    for (int i = 0; i < W; ++i) {
      const int y = yOf(Level(i, true));
      if (bipolar)
        gradient_.Draw(dc_, i, M, y);
      else if (y < P - 2)
        gradient_.Draw(dc_, i, y, P - 2);
    }
  }
  // Channel B is drawn first, so channel A lies on top where the two curves meet.
  for (const bool channelA : {false, true}) {
    const uxCOLOR colour = channelA ? curve_ : ux_scope_view::kChannelB;
    int px = 0, py = 0;
    for (int i = 0; i < W; ++i) {
      const int y = yOf(Level(i, channelA));
      // A segment is skipped when either end is at or above the top row, so out-of-range values
      // leave gaps instead of lines along the top edge.
      if (i > 0 && y > 0 && py > 0) dc_->DrawLine(Short(px), Short(py), Short(i), Short(y), colour);
      px = i;
      py = y;
    }
  }

  if (marker_ >= 0) dc_->DrawLine(Short(marker_), 0, Short(marker_), Short(P - 1), ux_scope_view::kMarkerLine);
  // A marker without a text is the line alone: no empty label box beside it.
  if (marker_ >= 0 && !markerText_.empty()) {
    dc_->FontSelect(ux_scope_view::kMarkerFont);
    const tFontSize fs = dc_->getFontSize(FONT_SELECTED);
    const int len = static_cast<int>(markerText_.size());
    const int x = marker_ + 3;
    // The label box is as wide as the text at the selected font's character width, plus padding,
    // and sits 40 pixels down beside the marker.
    dc_->FillFrame(Short(x), 40, Short(x + len * fs.width + 6), Short(40 + fs.height + 4), 0x404040);
    dc_->DrawFrame(Short(x), 40, Short(x + len * fs.width + 6), Short(40 + fs.height + 4), 0xFFFFFF);
    dc_->SetForecolor(0xFFFFFF);
    dc_->SetBackcolor(0x404040);
    dc_->PutString(Short(x + 3), 42, markerText_.c_str());
  }
  dc_->FontSelect(ux_scope_view::kTextFont);
  const int cw = dc_->getFontSize(FONT_SELECTED).width;
  dc_->SetBackcolor(ux_scope_view::kTextBack);
  if (!topRight_.empty()) {
    dc_->SetForecolor(0xFFFFFF);
    // The top-right text is right-aligned with a 10-pixel margin, using its character count times
    // the fixed character width.
    dc_->PutString(Short(W - static_cast<int>(topRight_.size()) * cw - 10), 10, topRight_.c_str());
  }
  if (!topLeft_.empty()) {
    dc_->SetForecolor(0xFFFF00);
    dc_->PutString(10, 10, topLeft_.c_str());
  }
  if (!bottomLeft_.empty()) {
    dc_->SetForecolor(0xFFFFFF);
    dc_->PutString(10, Short(P - 22), bottomLeft_.c_str());
  }
}

void uxScopeView::PaintOverlay(int P, int W) {
  const int H = P - ux_scope_view::kBaseMargin;
  for (int i = 0; i < W; ++i) {
    const Point& p = points_[static_cast<std::size_t>(i)];
    // The level the curve shows at this column, so that a circle sits on it whatever the
    // axes (on a linear axis that is the column's own record).
    const float v = Level(i, markOnA_);
    // The mark height uses the unipolar mapping from zero line H, whatever the curve style.
    const int y = arm::ToInt32(static_cast<float>(H) - static_cast<float>(H) * v);
    // Every mark index below kDottedMark draws the same circle. kDottedMark itself draws a dotted
    // vertical line instead.
    for (int m = 0; m < kDottedMark; ++m)
      if (p.marks[static_cast<std::size_t>(m)]) dc_->DrawCircle(Short(i), Short(y), 5, 0xFFFFFF);
    if (p.marks[kDottedMark]) dc_->DrawDottedLine(Short(i), 0, Short(i), Short(P - 1), 4, ux_scope_view::kRed);
  }
  if (cursor_ >= 0) dc_->DrawLine(Short(cursor_), 0, Short(cursor_), Short(P - 1), ux_scope_view::kRed);
}

void uxScopeView::PaintBand(int P, int W) {
  const int bottom = P + ux_scope_view::kCaptionBand - 1;
  dc_->FillFrame(0, Short(P), Short(W - 1), Short(bottom), 0x000000);
  // The knob is a 5-pixel-wide block centred on knob_. The line from it shows the offset, and its
  // colour depends on the sign of the offset.
  dc_->FillFrame(Short(knob_ - 2), Short(P), Short(knob_ + 2), Short(P + 18), 0x808080);
  dc_->DrawLine(Short(knob_), Short(P + 10), Short(knob_ + knobOffset_), Short(P + 10),
                knobOffset_ < 0 ? 0x4040FF : 0xFF4040);
  dc_->DrawLine(0, Short(P), 0, Short(bottom), frame_);
  dc_->DrawLine(0, Short(bottom), Short(W - 1), Short(bottom), frame_);
  dc_->DrawLine(Short(W - 1), Short(P), Short(W - 1), Short(bottom), frame_);
}

int uxScopeView::OnPaint() {
  if (!dc_) return 0;
  // A disabled view shares its place with another one (the wavetable editor's 2D and 3D
  // views): it keeps its marks for when it is shown again and paints nothing over the other.
  if (!enabled_) return 0;
  const int W = rect_.width, P = rect_.height - band_;
  const bool full = repaint_;
  // Marks and the cursor are painted only with a cached image, because they are redrawn over the
  // cache between full paints. Without a cache they are never shown.
  const bool overlay = cache_ && image_.data && repaintCtrls_;
  // The band lies outside the plot: a full paint, which follows whatever covered the view,
  // paints it as well.
  const bool band = band_ > 0 && (bandDirty_ || full);
  if (!full && !overlay && !band) return 0;
  dc_->BeginPaint(Short(rect_.left), Short(rect_.top), Short(W), Short(rect_.height));
  if (full) {
    PaintPlot(P, W);
    if (image_.data) dc_->GetImage(uxRECT(0, 0, W, P), &image_);
    repaint_ = false;
    // After a full paint the cache holds the plot without marks, so the overlay is forced to paint
    // over it at once.
    repaintCtrls_ = true;
  } else if (overlay) {
    dc_->DrawImage(0, 0, &image_);
  }
  if (cache_ && image_.data && repaintCtrls_) {
    PaintOverlay(P, W);
    repaintCtrls_ = false;
  }
  if (band) {
    PaintBand(P, W);
    bandDirty_ = false;
  }
  dc_->EndPaint();
  return 1;
}

int uxScopeView::OnMessage(tagUX_Message* msg) {
  const int result = uxBaseElement::OnMessage(msg);
  // Touches are passed on as button input only when the view has focus and is enabled.
  widgets::TouchToButton(this, msg, focus_ && enabled_);
  return result;
}
