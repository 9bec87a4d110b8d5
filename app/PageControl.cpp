/*
 * Gives the page control a geometry that does not depend on the widget style. One proxy style,
 * shared by every control, places the tab row, pane and page contents from TPageControl's
 * constants and fixes each tab's height to match the row. pageRect() is the one formula for where
 * a page sits, and the style uses it for the contents rectangle. TTabSheet splits its area between
 * a master and a detail child, both when the children are set and on every resize.
 */
#include "app/PageControl.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace {

// Fixes the places of the tab row, the pane and the pages, and the height of
// the tabs; everything else is drawn by the application's style.
class PageControlStyle : public QProxyStyle {
 public:
  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override {
    const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
    // Options that are not tab-widget frames go to the base style unchanged.
    if (!frame) return QProxyStyle::subElementRect(element, option, widget);
    const QRect r = frame->rect;
    const int tabRow = TPageControl::kTabRowHeight;
    switch (element) {
      // The bar starts 2 pixels in and is clipped to the control's width less 4, so it never runs
      // past the right edge.
      case SE_TabWidgetTabBar:
        // The selected tab reaches 2 pixels into the pane's top edge.
        return QRect(r.left() + 2, r.top(), qMin(frame->tabBarSize.width(), r.width() - 4),
                     tabRow + 2);
      case SE_TabWidgetTabPane:
        // The pane starts below the tab row, so the 2 extra pixels of the selected tab overlap its
        // top border.
        return QRect(r.left(), r.top() + tabRow, r.width(), r.height() - tabRow);
      case SE_TabWidgetTabContents:
        // pageRect() works in control coordinates, so it is shifted to the frame's origin.
        return TPageControl::pageRect(r.size()).translated(r.topLeft());
      default:
        return QProxyStyle::subElementRect(element, option, widget);
    }
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    // Every tab is 22 pixels high, the same as the bar rectangle above.
    if (type == CT_TabBarTab) s.setHeight(TPageControl::kTabRowHeight + 2);
    return s;
  }
};

QStyle* pageControlStyle() {
  // Shared by every page control and alive as long as the application.
  static QPointer<QStyle> style;
  // The QPointer becomes null if the style is destroyed with qApp, and a later call then creates a
  // new one.
  if (!style) {
    style = new PageControlStyle;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
  setStyle(pageControlStyle());
  // The tab bar is a child widget, and a widget's style does not carry over to its children.
  tabBar()->setStyle(pageControlStyle());
  tabBar()->setDrawBase(false);
  tabBar()->setExpanding(false);
  setUsesScrollButtons(true);
}

QRect TPageControl::pageRect(QSize size) {
  const int top = kTabRowHeight + kPageInset;
  // Both sizes are clamped to 0. For a 100 x 30 control, top is 24 and the height is max(0, 30 -
  // 28) = 2.
  return QRect(kPageInset, top, qMax(0, size.width() - 2 * kPageInset),
               qMax(0, size.height() - top - kPageInset));
}

TTabSheet::TTabSheet(QWidget* parent) : QWidget(parent) {}

void TTabSheet::setChildren(QWidget* master, QWidget* detail) {
  master_ = master;
  detail_ = detail;
  // Reparenting makes the page own and show both children.
  if (master_) master_->setParent(this);
  if (detail_) detail_->setParent(this);
  layoutChildren();
}

void TTabSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChildren();
}

void TTabSheet::layoutChildren() {
  const int w = width();
  const int h = height();
  // The detail is pinned to the bottom and the master takes the rest. A 424-pixel page puts the
  // detail at y = 209 and gives the master 209 pixels. A page lower than 215 gives the master
  // height 0 and puts the detail's top above the page.
  if (detail_) detail_->setGeometry(0, h - kDetailHeight, w, kDetailHeight);
  if (master_) master_->setGeometry(0, 0, w, qMax(0, h - kDetailHeight));
}
