/*
 * Builds the start-up notice box in code: a text area filling the top of a fixed-size window and a
 * panel below it that holds the 確定 button, which accepts the dialog. The box is centred on the
 * primary screen when it is constructed, and it can only end with the result OK. Closing it with
 * the close box accepts it, and a plain Escape is swallowed, so the dialog never ends with a
 * cancel.
 */
#include "app/Logo.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "app/Glyphs.h"
#include "app/fonts.h"
#include "dialogs/PixelIcon.h"
#include "grid/Colors.h"

namespace {
// The client area is split in two: the text takes the top 123 - 50 = 73 pixel rows and the button
// panel takes the 50 rows from y = 73 down.
constexpr int kClientWidth = 387;
constexpr int kClientHeight = 123;
constexpr int kPanelHeight = 50;
const QColor kNavy(0, 0, 128);
}  // namespace

TLogoBox::TLogoBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("LogoBox"));
  setWindowTitle(QStringLiteral("注意事項"));
  setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11));
  setFixedSize(kClientWidth, kClientHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, resolveColor(clBtnFace));
  setPalette(pal);
  setAutoFillBackground(true);

  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setGeometry(0, 0, kClientWidth, kClientHeight - kPanelHeight);
  Memo->setFont(pixelFont(QStringLiteral("細明體"), 15));
  QPalette memoPalette = Memo->palette();
  memoPalette.setColor(QPalette::Base, resolveColor(clBtnFace));
  memoPalette.setColor(QPalette::Text, kNavy);
  Memo->setPalette(memoPalette);
  Memo->setPlainText(QStringLiteral("使用本軟體須注意事項：\n"
                                    "●用本程式時，請把門市電腦作業管理系統關閉，\n"
                                    "\u3000再執行。"));

  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  Panel->setGeometry(0, kClientHeight - kPanelHeight, kClientWidth, kPanelHeight);

  BitBtnOk = new QPushButton(QStringLiteral("確定"), Panel);
  BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
  BitBtnOk->setGeometry(150, 10, 95, 30);
  BitBtnOk->setFont(pixelFont(QStringLiteral("新細明體"), 13));
  QPalette buttonPalette = BitBtnOk->palette();
  buttonPalette.setColor(QPalette::ButtonText, kNavy);
  BitBtnOk->setPalette(buttonPalette);
  const QImage tick = glyphImage(TGlyph::Tick);
  BitBtnOk->setIcon(pixelIcon(QPixmap::fromImage(tick)));
  BitBtnOk->setIconSize(tick.size());
  // Because 確定 is the default button and also has focus, Enter accepts the box straight away.
  BitBtnOk->setDefault(true);
  BitBtnOk->setAutoDefault(true);
  connect(BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);

  setTabOrder(Memo, BitBtnOk);
  BitBtnOk->setFocus();

  // Centred on the screen, as a window of this client size.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    // The box is centred on the whole screen, not its free area. On a 1920 x 1080 screen at the
    // origin, x = (1920 - 387) / 2 = 766 and y = (1080 - 123) / 2 = 478.
    move(s.x() + (s.width() - kClientWidth) / 2, s.y() + (s.height() - kClientHeight) / 2);
  }
}

void TLogoBox::closeEvent(QCloseEvent* event) {
  // accept() runs only while the box is visible, which sets the OK result and hides it. The event
  // itself is always accepted, so the window closes either way.
  if (isVisible()) accept();
  event->accept();
}

void TLogoBox::keyPressEvent(QKeyEvent* event) {
  // Only Escape with no modifier is eaten here; every other key, including Escape with a modifier,
  // goes on to QDialog's own handling.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
