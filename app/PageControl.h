#pragma once
// The page control of the main window: tabs 20 pixels high across the top and
// every page inset 4 pixels from the control's edges below them, so a 794 x 452
// control has 786 x 424 pages whatever the widget style.
#include <QTabWidget>

class TPageControl : public QTabWidget {
  Q_OBJECT

 public:
  static constexpr int kTabRowHeight = 20;
  static constexpr int kPageInset = 4;

  explicit TPageControl(QWidget* parent = nullptr);

  // The page rectangle for a control of size `size`, in its coordinates.
  static QRect pageRect(QSize size);
};

// A tab page holding a master list that fills it above a detail table of
// fixed height aligned to its bottom. Either child may be absent.
class TTabSheet : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDetailHeight = 215;

  explicit TTabSheet(QWidget* parent = nullptr);

  void setChildren(QWidget* master, QWidget* detail);
  QWidget* master() const { return master_; }
  QWidget* detail() const { return detail_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutChildren();

  QWidget* master_ = nullptr;
  QWidget* detail_ = nullptr;
};
