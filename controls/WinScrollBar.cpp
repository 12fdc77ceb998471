/*
 * Maps a 64-bit scroll range onto a bar whose values must stay within RangeBound. Positions are
 * divided by a power-of-two scale for display, while position_ keeps exact units. Setters change
 * the limit, page size, mode or position, then UpdateRange or UpdatePosition rebuild the view,
 * send it through OnUpdateBar unless SetActive(false) holds a lock, and fire OnChange. Handled
 * scroll messages move the position and then fire OnScroll.
 */
#include "controls/WinScrollBar.h"

#include <algorithm>

namespace {

// a / b for a >= 0, b > 0, rounded to the nearest integer, halves to even.
std::int64_t RoundDiv(std::int64_t a, std::int64_t b) {
  if (a <= 0) return 0;
  std::int64_t q = a / b;
  const std::int64_t r = a % b;
  // Ties go to the even quotient: 5/2 gives 2 and 7/2 gives 4.
  if (r > b - r || (r == b - r && (q & 1))) ++q;
  return q;
}

}  // namespace

TWinScrollBar::TWinScrollBar(int Kind, std::int64_t RangeBound)
    : Kind(Kind), RangeBound(std::max<std::int64_t>(RangeBound, 1)) {}

void TWinScrollBar::Changed() {
  if (OnChange) OnChange();
}

void TWinScrollBar::DoScroll() {
  if (OnScroll) OnScroll();
}

TScrollBarView TWinScrollBar::View() const {
  TScrollBarView v;
  // The bar's top value is the last position at which a page still fits. A scaled limit of 100
  // with a page of 10 gives 91, clamped to 0..RangeBound.
  const std::int64_t max = std::clamp<std::int64_t>(scrollMax_ - pageSize_ + 1, 0, RangeBound);
  v.Maximum = static_cast<int>(max);
  v.PageStep = std::max(pageSize_, 1);
  const std::int64_t pos = std::min(scrollMax_, RoundDiv(position_, scale_));
  v.Value = static_cast<int>(std::clamp<std::int64_t>(pos, 0, max));
  v.Visible = visible_;
  return v;
}

void TWinScrollBar::UpdateRange() {
  std::int64_t limit;
  // Repeats when OnUpdateBar or OnChange changed limit_ during the pass, so the scale matches the
  // final limit.
  do {
    limit = limit_;
    // The span of positions, divided by the scale, must fit the bound.
    const std::int64_t span = limit - pageSize_ + 1;
    std::int64_t scale = 1;
    while (span / scale > RangeBound) scale *= 2;
    scale_ = scale;
    scrollMax_ = RoundDiv(limit, scale);
    if (CanSend()) OnUpdateBar(View());
    Changed();
  } while (limit != limit_);
}

void TWinScrollBar::UpdatePosition() {
  if (!OnUpdateBar) return;
  if (lockCount_ == 0) OnUpdateBar(View());
  Changed();
}

void TWinScrollBar::SetPosition(std::int64_t Value) {
  const std::int64_t top = std::max<std::int64_t>(limit_ - pageSize_ + 1, 0);
  position_ = std::clamp<std::int64_t>(Value, 0, top);
  UpdatePosition();
}

void TWinScrollBar::SetLimit(std::int64_t Value) {
  Value = std::max<std::int64_t>(Value, 0);
  if (Value == limit_) return;
  limit_ = Value;
  UpdateRange();
  if (position_ > limit_) SetPosition(limit_);
  UpdateVisibility();
  // When the whole range fits in one page, the view returns to the top and this counts as a
  // scroll.
  if (pageSize_ - 1 >= limit_) {
    SetPosition(0);
    DoScroll();
  }
}

void TWinScrollBar::SetPageSize(int Value) {
  pageSize_ = Value;
  UpdateRange();
  UpdateVisibility();
}

void TWinScrollBar::SetMode(TScrollBarModes Value) {
  mode_ = Value;
  UpdateVisibility();
}

void TWinScrollBar::SetVisible(bool Value) {
  visible_ = Value;
  if (CanSend()) OnUpdateBar(View());
}

void TWinScrollBar::UpdateVisibility() {
  if (mode_ == sbAutomatic) SetVisible(pageSize_ - 1 < limit_);
}

void TWinScrollBar::SetActive(bool On) {
  // Locks nest: each SetActive(true) removes one and resends the view.
  if (!On) {
    ++lockCount_;
    return;
  }
  if (lockCount_ > 0) --lockCount_;
  if (CanSend()) OnUpdateBar(View());
}

void TWinScrollBar::Assign(const TWinScrollBar& Source) {
  SetVisible(Source.visible_);
  SetLimit(Source.limit_);
  SetPageSize(Source.pageSize_);
  ClickSize = Source.ClickSize;
  Tracking = Source.Tracking;
}

void TWinScrollBar::HandleScrollMessage(int ScrollCode, int ThumbPos) {
  switch (ScrollCode) {
    case SB_LINEUP:
      SetPosition(position_ - ClickSize);
      break;
    case SB_LINEDOWN:
      SetPosition(position_ + ClickSize);
      break;
    case SB_PAGEUP:
      SetPosition(position_ - (pageSize_ - 1));
      break;
    case SB_PAGEDOWN:
      SetPosition(position_ + (pageSize_ - 1));
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // Only the message matching Tracking is used: live drag when Tracking is set, the final drop
      // otherwise.
      if ((ScrollCode == SB_THUMBTRACK) != Tracking) return;
      const std::int64_t t = ThumbPos;
      // Scaled thumb values can fall short of limit_ through rounding, so a thumb at the end goes
      // to limit_ exactly.
      if (scale_ <= 1 || t + pageSize_ < scrollMax_)
        SetPosition(std::min(t * scale_, limit_));
      else
        SetPosition(limit_);  // the thumb at its end reaches the exact end
      break;
    }
    case SB_TOP:
      SetPosition(0);
      break;
    case SB_BOTTOM:
      SetPosition(limit_);
      break;
    default:
      return;
  }
  // Unknown codes return above without firing OnScroll.
  DoScroll();
}
