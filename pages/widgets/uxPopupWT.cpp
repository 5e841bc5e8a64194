/*
 * Paints a popup that shows a wavetable as a stacked view, with a title band at the bottom and an
 * optional progress bar just above it. The constructor builds a vertical gradient with one entry
 * per pixel row. OnUserPaint draws one frame whenever shown_ is set and then clears the flag, so
 * each request paints once.
 */
#include "pages/widgets/uxPopupWT.h"

#include <algorithm>

using widgets::Short;

namespace {
namespace ux_popup_wt {
constexpr widgets::StackGeometry kStack{WT_POS_X, WT_POS_Y, WT_WIDTH, WT_HEIGHT};
constexpr int kBand = 40;
constexpr uxCOLOR kGrid = 0x303030;
constexpr uxCOLOR kBandFill = 0x101010;
constexpr uxCOLOR kTitle = 0x969696;
constexpr int kTitleFont = 10;
constexpr uxCOLOR kProgress = 0x0000D2;
}  // namespace ux_popup_wt
}  // namespace

uxPopupWT::uxPopupWT(uxHost* manager, const char* name, uxPOINT pos, int16_t w, int16_t h, uxCOLOR background,
                     uxCOLOR frame)
    : uxPopup(manager, name, pos, w, h, background, frame) {
  frame_ = kFrame;
  // A negative height gives an empty gradient rather than a negative size.
  gradient_.Init(std::max<int>(h, 0),
                 [](int row) { return widgets::GradientBlue(48.0f + 0.9f * static_cast<float>(row)); });
}

void uxPopupWT::OnUserPaint(uxDC* dc) {
  if (!shown_ || !dc) return;
  const int w = rect_.width, h = rect_.height;
  for (int x = gridX_; x < w; x += gridX_) dc->DrawLine(Short(x), 0, Short(x), Short(h - 1), ux_popup_wt::kGrid);
  for (int y = gridY_; y < h; y += gridY_) dc->DrawLine(0, Short(y), Short(w - 1), Short(y), ux_popup_wt::kGrid);
  dc->FillFrame(0, 0, Short(w - 1), Short(h - 1), background_);
  dc->FillFrame(1, Short(h - ux_popup_wt::kBand), Short(w - 2), Short(h - 2), ux_popup_wt::kBandFill);
  dc->FontSelect(ux_popup_wt::kTitleFont);
  dc->SetForecolor(ux_popup_wt::kTitle);
  dc->SetBackcolor(ux_popup_wt::kBandFill);
  const int ch = dc->getFontSize(FONT_SELECTED).height;
  // The title is centred horizontally by CentreX and vertically within the kBand-pixel band, using
  // the selected font's height.
  dc->PutString(Short(CentreX(title_.c_str())), Short(h - ux_popup_wt::kBand + (ux_popup_wt::kBand - ch) / 2), title_.c_str());
  widgets::DrawStack(dc, table_, ux_popup_wt::kStack, gradient_, [](int j, int count) {
    // This maps screen column j onto a table index by scaling count over WT_WIDTH. For example,
    // when count is twice WT_WIDTH, column j reads entry 2j. The clamp keeps the last columns
    // inside the table.
    const int i = arm::ToInt32(static_cast<float>(count) / static_cast<float>(WT_WIDTH) * static_cast<float>(j));
    return std::clamp(i, 0, count - 1);
  });
  if (progress_ && maximum_ > 0.0f) {
    const float share = std::clamp(value_ / maximum_, 0.0f, 1.0f);
    // The bar fills from x = 2 in proportion to value_ / maximum_. For example, with w = 205 and
    // half progress, it ends at 2 + 100 = 102. A maximum of 0 or less draws no bar.
    const int right = 2 + static_cast<int>(share * static_cast<float>(w - 5));
    dc->FillFrame(2, Short(h - ux_popup_wt::kBand - 6), Short(right), Short(h - ux_popup_wt::kBand - 2), ux_popup_wt::kProgress);
  }
  shown_ = false;
}
