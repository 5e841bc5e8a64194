/*
 * Draws a scrollable, zoomable piano-roll view of a sequence's events into an off-screen image,
 * and scrolls or zooms it on touch and encoder input. OnPaint calls PaintAll only when a full
 * repaint is pending, captures the result into image_, and otherwise redraws from that image. The
 * cursor line goes on top in both cases. The setters and OnMessage change the grid, zoom and
 * offsets and raise repaint_, so the next paint rebuilds the image. Rows run upward from the
 * bottom edge, and the bottom row holds firstNote_.
 */
#include "pages/widgets/uxPianoRoll.h"

#include <algorithm>
#include <cstdio>

#include "pages/widgets/WidgetDraw.h"
#include "platform/LogSink.h"

using widgets::Short;

namespace {
namespace ux_piano_roll {

constexpr uxCOLOR kRowEven = 0x282828;
constexpr uxCOLOR kRowOdd = 0x181818;
constexpr uxCOLOR kRowFrame = 0x404040;
constexpr uxCOLOR kNote = 0x202080;
constexpr uxCOLOR kNoteSelected = 0x606060;
constexpr uxCOLOR kNoteText = 0xFFFFFF;
constexpr uxCOLOR kNoteTextBack = 0x206020;
constexpr uxCOLOR kController = 0xFF0000;
constexpr uxCOLOR kHeader = 0x202060;
constexpr uxCOLOR kBarLine = 0x646464;
constexpr uxCOLOR kBeatLine = 0x404040;
constexpr uxCOLOR kCursor = 0xFFFFFF;
constexpr int kHeaderHeight = 20;
constexpr int kNoteFont = 7;
constexpr int kHeaderFont = 9;
constexpr int kLabelStep = 4;
constexpr int kNameMinWidth = 20;
constexpr int kCursorDots = 5;
constexpr int kDragTopNote = 104;
constexpr int kDragPixelsPerNote = 20;

constexpr const char* kNoteNames[12] = {"C%d", "C#%d", "D%d", "D#%d", "E%d", "F%d",
                                        "F#%d", "G%d", "G#%d", "A%d", "A#%d", "B%d"};

}  // namespace ux_piano_roll
}  // namespace

// A null pos places the widget at 0,0. The image is allocated only when a device context exists
// and both sides are positive.
uxPianoRoll::uxPianoRoll(uxHost* manager, uxPOINT* pos, int16_t w, int16_t h, uxCOLOR background)
    : uxBaseElement(manager, -1, 0, "Label"), background_(background) {
  const int x = pos ? pos->x : 0, y = pos ? pos->y : 0;
  rect_ = uxRECT(x, y, x + w, y + h, w, h);
  enabled_ = true;
  if (dc_ && w > 0 && h > 0) image_ = dc_->allocImage(uxRECT(0, 0, w, h), "PIANO-Roll image");
}

uxPianoRoll::~uxPianoRoll() {
  if (dc_) dc_->freeImage(&image_);
}

void uxPianoRoll::SetGrid(int columns, int accent, float columnWidth, int contentWidth) {
  columns_ = columns;
  accent_ = accent;
  columnWidth_ = columnWidth;
  contentWidth_ = contentWidth;
  repaint_ = true;
}

void uxPianoRoll::SetZoom(float zoom) {
  // zoom == zoom is false only for NaN, so a NaN zoom falls back to 1 instead of passing through
  // std::clamp.
  zoom_ = zoom == zoom ? std::clamp(zoom, kMinZoom, kMaxZoom) : 1.0f;
  repaint_ = true;
}

void uxPianoRoll::SetOffset(int x, int y) {
  offsetX_ = x;
  offsetY_ = y;
  repaint_ = true;
}

// Integer division drops any leftover pixels. For example, a 240-pixel height with 2 octaves gives
// 24 rows of 10 pixels. With no octaves the result is 0, and PaintAll then draws no rows and no
// notes.
int uxPianoRoll::RowHeight() const {
  const int rows = octaves_ * 12;
  return rows > 0 ? rect_.height / rows : 0;
}

// One column's worth of ticks spans columnWidth_ * zoom_ pixels, shifted by the horizontal scroll
// offset.
float uxPianoRoll::TickX(int32_t tick) const {
  return static_cast<float>(offsetX_) +
         static_cast<float>(tick) / static_cast<float>(kTicksPerColumn) * columnWidth_ * zoom_;
}

void uxPianoRoll::PaintAll() {
  const int w = rect_.width, h = rect_.height;
  const int rows = octaves_ * 12;
  const int rowH = RowHeight();
  dc_->FillFrame(0, 0, Short(w - 1), Short(h - 1), background_);

  const int contentRight = arm::ToInt32(static_cast<float>(offsetX_) + static_cast<float>(contentWidth_) * zoom_);
  for (int i = 0; i < rows && rowH > 0; ++i) {
    // Row i counts up from the bottom. With h = 240 and rowH = 10, row 0 spans y 231 to 240 and
    // row 1 spans 221 to 230.
    const int top = h - (rowH - 1 + i * rowH), bottom = h - i * rowH;
    dc_->FillFrame(Short(offsetX_), Short(top), Short(contentRight), Short(bottom), (i % 2) ? ux_piano_roll::kRowOdd : ux_piano_roll::kRowEven);
    dc_->DrawFrame(Short(offsetX_), Short(top), Short(contentRight), Short(bottom), ux_piano_roll::kRowFrame);
  }

  dc_->FontSelect(ux_piano_roll::kNoteFont);
  dc_->SetForecolor(ux_piano_roll::kNoteText);
  dc_->SetBackcolor(ux_piano_roll::kNoteTextBack);
  char name[16];
  for (const SeqEvent& e : events_) {
    if (e.type != kSeqNote || rowH <= 0) continue;
    // Keys below firstNote_ or past the last row are not drawn.
    const int row = int{e.key} - firstNote_;
    if (row < 0 || row >= rows) continue;
    const float x0 = TickX(e.time);
    const float width = static_cast<float>(e.end - e.time) / kTicksPerColumn * columnWidth_ * zoom_;
    // A note that ends before it starts has no length to show; one wholly off the
    // widget costs nothing.
    if (!(width > 0.0f) || x0 >= static_cast<float>(w) || x0 + width < 0.0f) continue;
    const int x = arm::ToInt32(x0), wd = arm::ToInt32(width);
    const int top = h - (rowH - 1 + row * rowH), bottom = h - row * rowH;
    // A non-zero reserved field picks the selected colour.
    dc_->FillFrame(Short(x), Short(top), Short(x + wd - 1), Short(bottom), e.reserved ? ux_piano_roll::kNoteSelected : ux_piano_roll::kNote);
    if (wd > ux_piano_roll::kNameMinWidth) {
      // The octave number is key / 12 - 2, so key 60 takes name index 0 and prints "C3". The name
      // is written only when the note is wider than kNameMinWidth pixels.
      std::snprintf(name, sizeof name, ux_piano_roll::kNoteNames[e.key % 12], e.key / 12 - 2);
      dc_->PutString(Short(x + 5), Short(top), name);
    }
  }

  bool havePoint = false;
  int lastX = 0, lastY = 0;
  int32_t lastEnd = 0;
  if (controller_ >= 0) {
    for (const SeqEvent& e : events_) {
      // This runs before the type filter, so lastEnd ends up as the latest time or end over every
      // event, not only over this controller's events.
      lastEnd = std::max(lastEnd, std::max(e.time, e.end));
      if (e.type != kSeqControl || e.key != controller_) continue;
      const float fx = TickX(e.time);
      // The x position is clamped to plus or minus kFar before conversion, which keeps far-off
      // ticks inside the coordinate range.
      const int x = arm::ToInt32(std::clamp(fx, -static_cast<float>(widgets::kFar), static_cast<float>(widgets::kFar)));
      // Velocity 0 sits on the bottom edge and higher values rise toward one row below the top.
      // With h = 240 and rowH = 10, velocity 64 gives 240 - 230 * 64 / 128 = 125.
      const int y = h - (h - rowH) * e.velocity / 128;
      // Segments wholly off one side of the widget are left out; the others are drawn
      // with their ends pulled in, which keeps their slope on screen close enough.
      if (havePoint && !(lastX < 0 && x < 0) && !(lastX >= w && x >= w))
        dc_->DrawLine(Short(lastX), Short(lastY), Short(x), Short(y), ux_piano_roll::kController);
      havePoint = true;
      lastX = x;
      lastY = y;
    }
  }

  // The header is filled after the notes and the controller curve, so it covers them in its band.
  dc_->FillFrame(0, 0, Short(w - 1), ux_piano_roll::kHeaderHeight - 1, ux_piano_roll::kHeader);
  dc_->FontSelect(ux_piano_roll::kHeaderFont);
  dc_->SetForecolor(0xFFFFFF);
  dc_->SetBackcolor(ux_piano_roll::kHeader);
  // Labels appear on every 16th column below zoom 0.2, every 8th below 0.4, and every 4th
  // otherwise. Above zoom 4 every column is labelled, as the test below shows.
  const int labelStep = zoom_ < 0.2f ? ux_piano_roll::kLabelStep * 4 : zoom_ < 0.4f ? ux_piano_roll::kLabelStep * 2 : ux_piano_roll::kLabelStep;
  for (int i = 0; i <= columns_; ++i) {
    const float fx = static_cast<float>(offsetX_) + static_cast<float>(i) * columnWidth_ * zoom_;
    if (fx >= static_cast<float>(w)) break;
    // Lines between -w and 0 are still passed to DrawLine. Only those farther left are skipped.
    if (fx < -static_cast<float>(w)) continue;
    const int x = arm::ToInt32(fx);
    // A column whose index is a multiple of accent_ gets the bar colour. An accent of 0 or less
    // makes every line a beat line.
    dc_->DrawLine(Short(x), 0, Short(x), Short(h - 1), (accent_ > 0 && i % accent_ == 0) ? ux_piano_roll::kBarLine : ux_piano_roll::kBeatLine);
    if (zoom_ > 4.0f || i % labelStep == 0) {
      // Column labels are 1-based.
      std::snprintf(name, sizeof name, "%d", i + 1);
      dc_->PutString(Short(x + 5), 5, name);
    }
  }

  // This tail is drawn after the header so it stays visible. It holds the last controller value
  // flat out to lastEnd and puts the "CC-n" label 30 pixels left of that end.
  if (controller_ >= 0 && havePoint) {
    const float endX = std::clamp(TickX(lastEnd), -static_cast<float>(widgets::kFar), static_cast<float>(widgets::kFar));
    const int x = arm::ToInt32(endX);
    dc_->DrawLine(Short(lastX), Short(lastY), Short(x), Short(lastY), ux_piano_roll::kController);
    std::snprintf(name, sizeof name, "CC-%d", controller_);
    dc_->SetForecolor(ux_piano_roll::kController);
    dc_->SetBackcolor(background_);
    dc_->PutString(Short(x - 30), Short(lastY + 2), name);
  }
}

int uxPianoRoll::OnPaint() {
  if (!dc_) return 0;
  // A full repaint needs the widget to be enabled. Otherwise a pending repaintCtrls_ only redraws
  // the cached image under a new cursor.
  const bool full = enabled_ && repaint_;
  if (!full && !repaintCtrls_) return 0;
  dc_->BeginPaint(Short(rect_.left), Short(rect_.top), Short(rect_.width), Short(rect_.height));
  if (full) {
    PaintAll();
    dc_->GetImage(uxRECT(0, 0, rect_.width, rect_.height), &image_);
    repaint_ = false;
  } else {
    dc_->DrawImage(0, 0, &image_);
  }
  dc_->DrawDottedLine(Short(cursorX_), 0, Short(cursorX_), Short(rect_.height - 1), ux_piano_roll::kCursorDots, ux_piano_roll::kCursor);
  repaintCtrls_ = false;
  dc_->EndPaint();
  return 1;
}

int uxPianoRoll::OnMessage(tagUX_Message* msg) {
  const int result = uxBaseElement::OnMessage(msg);
  if (msg->type == UX_MSG_TOUCH_EVENT) {
    if (msg->m_evt_type == TYPE_PRESS) {
      // The press stores the touch point relative to the current offset, so a following move keeps
      // the content under the finger.
      dragOrigin_ = uxPOINT(msg->m_x - offsetX_, msg->m_y - offsetY_);
    } else if (msg->m_evt_type == TYPE_MOVE) {
      // Offsets are held at 0 or below, so the view cannot scroll before the start or above the
      // top.
      offsetX_ = std::min(0, msg->m_x - dragOrigin_.x);
      const int dy = msg->m_y - dragOrigin_.y;
      offsetY_ = dy <= 0 ? dy : 0;
      // Every kDragPixelsPerNote pixels of upward drag lowers the top note by one. Integer
      // division truncates toward zero, so -40 gives 102 and -39 gives 103.
      firstNote_ = ux_piano_roll::kDragTopNote + offsetY_ / ux_piano_roll::kDragPixelsPerNote;
      platform::LogPrintf("offset X:%d x:%d  Y:%d y:%d   noteoff %d \n", offsetX_, msg->m_x, offsetY_, msg->m_y,
                          firstNote_);
      repaint_ = true;
    }
  } else if (msg->type == UX_MSG_ENCODER_EVENT && msg->param == kZoomEncoder && focus_) {
    // Flag 130 zooms in by 0.1 and 131 zooms out, within kMinZoom..kMaxZoom. Only the focused
    // widget reacts. A repaint is raised for any flag on this encoder.
    if (msg->flag == 130) zoom_ = std::min(kMaxZoom, zoom_ + 0.1f);
    if (msg->flag == 131) zoom_ = std::max(kMinZoom, zoom_ - 0.1f);
    repaint_ = true;
  }
  return result;
}
