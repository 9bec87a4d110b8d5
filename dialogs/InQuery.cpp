#include "dialogs/InQuery.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>

#include "dialogs/PixelIcon.h"
#include "dialogs/Validat.h"
#include "platform/datetime.h"

TInQueryDlg* InQueryDlg = nullptr;

namespace {

const QColor kNavy(0, 0, 128);

// A sunken line along the bottom edge of its box, like the etched separators
// of the classic dialogs: a shadow row above a highlight row.
class BevelBottomLine : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int y = height() - 2;
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, y, width() - 1, y);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(0, y + 1, width() - 1, y + 1);
  }
};

// Tab leaves the picker for the next control, as it leaves every other input
// of the dialog, instead of walking through the day, month and year sections
// (the arrow keys still move between those).
class DatePicker : public QDateEdit {
 public:
  using QDateEdit::QDateEdit;

 protected:
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// The Ming face unsmoothed, as everywhere in the program: the stand-in then
// draws its crisp bitmap strokes instead of washed-out grey ones.
QFont mingFont() {
  QFont f(QStringLiteral("細明體"));
  f.setPixelSize(13);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

void setColour(QWidget* w, QPalette::ColorRole role, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(role, c);
  w->setPalette(pal);
}

QPixmap transparentPixmap(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  return pm;
}

// The drop-down calendar speaks Traditional Chinese like the rest of the
// window, whatever the system's language; only the picker's own field follows
// the regional formats. Its month-step buttons carry texts of their own.
void speakChinese(QCalendarWidget& calendar) {
  calendar.setLocale(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
  const struct {
    const char* name;
    QString text;
  } steps[] = {{"qt_calendar_prevmonth", QStringLiteral("上個月")}, {"qt_calendar_nextmonth", QStringLiteral("下個月")}};
  for (const auto& step : steps) {
    if (auto* b = calendar.findChild<QToolButton*>(QLatin1String(step.name))) {
      b->setToolTip(step.text);
      b->setAccessibleName(step.text);
    }
  }
}

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

void appendLiteral(QString& out, const QString& literal) {
  if (literal.isEmpty()) return;
  bool quote = false;
  for (QChar c : literal)
    if ((c.unicode() < 0x80 && c.isLetter()) || c == u'\'') quote = true;
  if (!quote) {
    out += literal;
    return;
  }
  QString q = literal;
  q.replace(u'\'', QStringLiteral("''"));
  out += u'\'' + q + u'\'';
}

}  // namespace

QString qtDateFormat(std::string_view regionalFormat, std::string_view dateSeparator) {
  const QString in = QString::fromUtf8(regionalFormat.data(), static_cast<qsizetype>(regionalFormat.size()));
  const QString sep = QString::fromUtf8(dateSeparator.data(), static_cast<qsizetype>(dateSeparator.size()));
  QString out;
  QString literal;
  auto flushLiteral = [&] {
    appendLiteral(out, literal);
    literal.clear();
  };
  for (qsizetype i = 0; i < in.size();) {
    const QChar c = in.at(i);
    if (c == u'\'' || c == u'"') {
      // Quoted text up to the closing mark; a doubled mark inside is the mark.
      for (++i; i < in.size(); ++i) {
        if (in.at(i) != c) {
          literal += in.at(i);
        } else if (i + 1 < in.size() && in.at(i + 1) == c) {
          literal += c;
          ++i;
        } else {
          ++i;
          break;
        }
      }
      continue;
    }
    if (c == u'/') {
      literal += sep;
      ++i;
      continue;
    }
    if (c == u'd' || c == u'M' || c == u'y' || c == u'g') {
      qsizetype run = 1;
      while (i + run < in.size() && in.at(i + run) == c) ++run;
      i += run;
      flushLiteral();
      if (c == u'd') {
        out += QString(std::min<qsizetype>(run, 4), u'd');
      } else if (c == u'M') {
        out += QString(std::min<qsizetype>(run, 4), u'M');
      } else if (c == u'y') {
        // Qt knows only two- and four-digit years.
        out += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
      }
      // g and gg name the era, which the Gregorian calendar does not show.
      continue;
    }
    literal += c;
    ++i;
  }
  flushLiteral();
  return out;
}

TInQueryDlg::TInQueryDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("InQueryDlg"));
  setWindowTitle(QStringLiteral(" "));
  setFixedSize(342, 135);
  QFont base(QStringLiteral("MS Sans Serif"));
  base.setPixelSize(11);
  setFont(base);
  setColour(this, QPalette::Window, palette().color(QPalette::Button));
  setAutoFillBackground(true);

  Panel = new QFrame(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  Panel->setFrameShape(QFrame::NoFrame);
  Panel->setGeometry(0, 0, 342, 135);

  const QFont ming = mingFont();
  auto numberField = [&](const char* name, int x) {
    auto* e = new TValidatorEdit(Panel);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(x, 15, 100, 21);
    e->setFont(ming);
    setColour(e, QPalette::Text, Qt::black);
    e->setKeys(QStringLiteral("1234567890"));
    e->setUseKeys(veUseKeysAllowed);
    e->setMaxLength(5);
    return e;
  };
  edtBgnNo = numberField("edtBgnNo", 90);
  edtEndNo = numberField("edtEndNo", 220);

  auto datePicker = [&](const char* name, int x) {
    auto* d = new DatePicker(Panel);
    d->setObjectName(QLatin1String(name));
    d->setGeometry(x, 45, 100, 21);
    d->setFont(ming);
    setColour(d, QPalette::Text, kNavy);
    d->setCalendarPopup(true);
    // The calendar drops down from the picker's left edge.
    d->setLayoutDirection(Qt::LeftToRight);
    speakChinese(*d->calendarWidget());
    return d;
  };
  dtpBgn = datePicker("dtpBgn", 90);
  dtpEnd = datePicker("dtpEnd", 220);
  applyRegionalDateFormat();

  auto button = [&](const char* name, const QString& caption, int x, int y, const QPixmap& on,
                    const QPixmap& off) {
    auto* b = new QPushButton(caption, Panel);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, 90, 28);
    b->setFont(ming);
    setColour(b, QPalette::ButtonText, kNavy);
    b->setIcon(pixelIcon(on, off));
    b->setIconSize(on.size());
    // No default button: Enter elsewhere in the dialog must never press one.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  };
  BitBtnOk = button("BitBtnOk", QStringLiteral("查詢"), 64, 80, okPicture(true), okPicture(false));
  BitBtnCancel = button("BitBtnCancel", QStringLiteral("取消"), 210, 88, cancelPicture(true),
                        cancelPicture(false));

  auto label = [&](const char* name, const QString& caption, int y) {
    auto* l = new QLabel(caption, Panel);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(20, y, 70, 21);
    l->setFont(ming);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setColour(l, QPalette::WindowText, kNavy);
    return l;
  };
  LabelNo = label("LabelNo", QStringLiteral("單\u3000號"), 15);
  LabelDate = label("LabelDate", QStringLiteral("日\u3000期"), 45);
  // Each label names its row's inputs to a screen reader: it is the buddy of
  // the first, and both carry the label's word with their end of the range.
  LabelNo->setBuddy(edtBgnNo);
  LabelDate->setBuddy(dtpBgn);
  edtBgnNo->setAccessibleName(QStringLiteral("起始單號"));
  edtEndNo->setAccessibleName(QStringLiteral("截止單號"));
  dtpBgn->setAccessibleName(QStringLiteral("起始日期"));
  dtpEnd->setAccessibleName(QStringLiteral("截止日期"));

  auto bevel = [&](const char* name, int y) {
    auto* b = new BevelBottomLine(Panel);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(195, y, 20, 12);
    return b;
  };
  bvlNo = bevel("bvlNo", 15);
  bvlDate = bevel("bvlDate", 45);

  setTabOrder(edtBgnNo, edtEndNo);
  setTabOrder(edtEndNo, dtpBgn);
  setTabOrder(dtpBgn, dtpEnd);
  setTabOrder(dtpEnd, BitBtnOk);
  setTabOrder(BitBtnOk, BitBtnCancel);

  // Key-downs and exits of the inputs. A date picker is itself the focus
  // widget and hands keys to its inner edit directly, so the picker is the one
  // to watch (watching the inner edit too would see an ignored key twice).
  for (QWidget* w : {static_cast<QWidget*>(edtBgnNo), static_cast<QWidget*>(edtEndNo),
                     static_cast<QWidget*>(dtpBgn), static_cast<QWidget*>(dtpEnd)})
    w->installEventFilter(this);
  BitBtnOk->installEventFilter(this);
  BitBtnCancel->installEventFilter(this);

  connect(edtBgnNo, &TValidatorEdit::changed, this, [this] { endNoGiven_ = false; });
  connect(edtEndNo, &TValidatorEdit::changed, this, [this] {
    if (!settingEndNo_) endNoGiven_ = true;
  });

  connect(BitBtnOk, &QPushButton::clicked, this, &TInQueryDlg::BitBtnOkClick);
  connect(BitBtnCancel, &QPushButton::clicked, this, &TInQueryDlg::reject);
}

QString TInQueryDlg::bgnNo() const { return edtBgnNo->text(); }
void TInQueryDlg::setBgnNo(const QString& text) { edtBgnNo->setText(text); }
QString TInQueryDlg::endNo() const { return edtEndNo->text(); }
void TInQueryDlg::setEndNo(const QString& text) {
  settingEndNo_ = true;
  edtEndNo->setText(text);
  settingEndNo_ = false;
}

void TInQueryDlg::setNoMaxLength(int length) {
  edtBgnNo->setMaxLength(length);
  edtEndNo->setMaxLength(length);
}

QDate TInQueryDlg::bgnDate() const { return dtpBgn->date(); }
void TInQueryDlg::setBgnDate(const QDate& date) { dtpBgn->setDate(date); }
QDate TInQueryDlg::endDate() const { return dtpEnd->date(); }
void TInQueryDlg::setEndDate(const QDate& date) { dtpEnd->setDate(date); }

void TInQueryDlg::accept() { done(mrOk); }

void TInQueryDlg::reject() {
  done(mrCancel);
  // QDialog announces rejected() only for its own result value.
  emit rejected();
}

void TInQueryDlg::applyRegionalDateFormat() {
  const platform::RegionalFormats& f = platform::regionalFormats();
  const QString format = qtDateFormat(f.shortDate, f.dateSeparator);
  dtpBgn->setDisplayFormat(format);
  dtpEnd->setDisplayFormat(format);
}

void TInQueryDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;  // restored from minimised: not a new showing
  if (QScreen* s = screen()) {
    const QRect area = s->geometry();
    move(area.x() + (area.width() - frameGeometry().width()) / 2,
         area.y() + (area.height() - frameGeometry().height()) / 2);
  }
  // The user may have changed the regional settings since the last showing.
  applyRegionalDateFormat();
  endNoGiven_ = false;
  FormShow();
}

bool TInQueryDlg::isKeyDownSource(QObject* watched) const {
  return watched == edtBgnNo || watched == edtEndNo || watched == dtpBgn || watched == dtpEnd;
}

bool TInQueryDlg::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if ((watched == BitBtnOk || watched == BitBtnCancel) && isEnterKey(key->key()) &&
          (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A focused button is pressed by Enter as by the space bar.
        static_cast<QPushButton*>(watched)->click();
        return true;
      }
      if (isKeyDownSource(watched)) edtBgnNoKeyDown(watched, key->key(), key->modifiers());
      return false;
    }
    case QEvent::FocusOut: {
      // Switching to another window or opening a context menu does not leave
      // the field; the focus comes back to it.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
      if (watched == edtBgnNo) edtBgnNoExit();
      if (watched == edtEndNo) edtEndNoExit();
      return false;
    }
    default:
      return false;
  }
}

void TInQueryDlg::FormShow() { edtBgnNo->setFocus(Qt::OtherFocusReason); }

void TInQueryDlg::edtBgnNoKeyDown(QObject*, int key, Qt::KeyboardModifiers) {
  // Not consumed: the control still gets the key, so in a number field the
  // Enter character goes on to the key filter, which rejects it audibly.
  if (isEnterKey(key)) focusNextChild();
}

void TInQueryDlg::edtBgnNoExit() { setEndNo(edtBgnNo->text()); }

void TInQueryDlg::edtEndNoExit() {}

void TInQueryDlg::BitBtnOkClick() {
  // A click that did not take the focus (the program's, or a screen reader's
  // press) has not left the begin field yet; the query must still see the
  // copy. But an end number the user gave after the begin number stands: it
  // is what the field shows, and so what the query uses.
  if (focusWidget() == edtBgnNo && !endNoGiven_) edtBgnNoExit();
  done(mrOk);
}

QPixmap TInQueryDlg::okPicture(bool enabled) {
  QPixmap pm = transparentPixmap(16);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor blue = enabled ? QColor(0, 0, 255) : QColor(128, 128, 128);
  const QColor red = enabled ? QColor(255, 0, 0) : QColor(128, 128, 128);

  // Brace "{" in the left half.
  p.setPen(QPen(blue, 1));
  p.drawLine(4, 1, 5, 1);
  p.drawLine(3, 2, 3, 6);
  p.drawLine(2, 7, 1, 7);
  p.drawLine(2, 8, 1, 8);
  p.drawLine(3, 9, 3, 13);
  p.drawLine(4, 14, 5, 14);

  // Question mark in the right half: a hook, a stem and a dot.
  p.setPen(Qt::NoPen);
  p.setBrush(red);
  p.drawRect(9, 2, 4, 2);    // top bar
  p.drawRect(8, 3, 2, 2);    // upper left end
  p.drawRect(12, 3, 2, 4);   // right side
  p.drawRect(11, 7, 2, 2);   // bend
  p.drawRect(10, 9, 2, 2);   // stem
  p.drawRect(10, 12, 2, 2);  // dot
  p.end();
  return pm;
}

QPixmap TInQueryDlg::cancelPicture(bool enabled) {
  QPixmap pm = transparentPixmap(18);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor red = enabled ? QColor(255, 0, 0) : QColor(128, 128, 128);
  QPainterPath cross;
  cross.moveTo(3, 3);
  cross.lineTo(14, 14);
  cross.moveTo(14, 3);
  cross.lineTo(3, 14);
  p.setPen(QPen(red, 3, Qt::SolidLine, Qt::SquareCap));
  p.drawPath(cross);
  p.end();
  return pm;
}
