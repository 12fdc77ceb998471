#pragma once

// A scroll bar's settings with 64-bit positions and limits, driving one of
// the window's own scroll bars, whose range is an int. Past the range bound
// the bar shows Position / Scale, Scale being the smallest power of two that
// brings the range within the bound; the thumb at its end still reaches the
// exact Limit.
//
// Positions run from 0 to Limit - PageSize + 1 (Limit is the last line or
// pixel; a page shows PageSize of them). The window's bar is reached through
// OnUpdateBar; without it (no window yet) nothing is sent.

#include <cstdint>
#include <functional>
#include <limits>

enum TScrollBarModes { sbAutomatic, sbManual };

// Scroll requests of a bar, numbered as the window system numbers them.
enum TScrollCode {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
};

// What the window's bar shows: values 0 .. Maximum, a page of PageStep,
// the thumb at Value.
struct TScrollBarView {
  int Maximum = 0;
  int PageStep = 1;
  int Value = 0;
  bool Visible = false;
};

class TWinScrollBar {
 public:
  // Kind: 0 horizontal, 1 vertical. RangeBound: the largest range the
  // window's bar takes.
  explicit TWinScrollBar(int Kind, std::int64_t RangeBound = std::numeric_limits<int>::max());
  virtual ~TWinScrollBar() = default;
  TWinScrollBar(const TWinScrollBar&) = delete;
  TWinScrollBar& operator=(const TWinScrollBar&) = delete;

  const int Kind;
  const std::int64_t RangeBound;

  std::int64_t Position() const { return position_; }
  // Clamped to 0 .. Limit - PageSize + 1.
  void SetPosition(std::int64_t Value);
  std::int64_t Limit() const { return limit_; }
  void SetLimit(std::int64_t Value);
  int PageSize() const { return pageSize_; }
  void SetPageSize(int Value);
  TScrollBarModes Mode() const { return mode_; }
  void SetMode(TScrollBarModes Value);
  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  bool Active() const { return lockCount_ == 0; }
  int LockCount() const { return lockCount_; }
  // False holds back every update of the window's bar; True (as often as it
  // was False) sends range and position again.
  void SetActive(bool On);

  std::int64_t Scale() const { return scale_; }
  // Limit / Scale, rounded: the range of the window's bar before the page.
  std::int64_t ScrollMax() const { return scrollMax_; }

  int ClickSize = 1;     // one line step
  bool Tracking = true;  // follow the thumb while it is dragged

  // Handles a request of the window's bar; ThumbPos is the thumb's value
  // for SB_THUMBTRACK and SB_THUMBPOSITION.
  void HandleScrollMessage(int ScrollCode, int ThumbPos = 0);
  // In sbAutomatic mode the bar shows when there is more than a page.
  void UpdateVisibility();
  // Takes Visible, Limit, PageSize, ClickSize and Tracking of Source.
  virtual void Assign(const TWinScrollBar& Source);

  // What the window's bar shows now.
  TScrollBarView View() const;

  std::function<void()> OnChange;
  std::function<void()> OnScroll;
  // The window's bar; set once the window exists.
  std::function<void(const TScrollBarView&)> OnUpdateBar;

 protected:
  virtual void Changed();
  virtual void DoScroll();

 private:
  void UpdateRange();
  void UpdatePosition();
  bool CanSend() const { return lockCount_ == 0 && static_cast<bool>(OnUpdateBar); }

  std::int64_t position_ = 0;
  std::int64_t limit_ = 0;
  int pageSize_ = 1;
  TScrollBarModes mode_ = sbAutomatic;
  bool visible_ = false;
  int lockCount_ = 0;
  std::int64_t scale_ = 1;
  std::int64_t scrollMax_ = 0;
};
