/*
 * Builds the main window: a tool bar of seven speed buttons and a page control with two tabs, each
 * holding a master grid over a detail table. Every button gets its shortcut from one table and
 * runs its handler through runCommand. bindDataModule must run before any command that calls Dm().
 * It points the grids, the detail models and TempQuery at the data module and hooks the
 * connection's completion callback; the destructor removes that hook. The first resize event runs
 * FormResize, which sets the start command states and shows the notice box. commandStates and
 * setCommandStates map the seven flags to the buttons' enabled states.
 */
#include "app/Main.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <memory>

#include "app/CommandGate.h"
#include "app/DBGridView.h"
#include "app/DetailModel.h"
#include "data/Dms.h"
#include "app/ErrorBox.h"
#include "app/Glyphs.h"
#include "app/Logo.h"
#include "app/MainGrids.h"
#include "app/PageControl.h"
#include "app/SpeedButton.h"
#include "app/fonts.h"
#include "grid/Wwdbgrid.h"

namespace {

// The buttons span rows 2 to 51 of the 54-row tool bar, which leaves the bottom two rows free for
// the etched line.
constexpr int kButtonTop = 2;
constexpr int kButtonHeight = 50;

// The main window is a plain widget, which assistive technology would take
// for a pane inside some other window; it is the program's window (a frame
// to AT-SPI), named by its title.
QAccessibleInterface* mainWindowFactory(const QString&, QObject* object) {
  // This factory is asked about every object. It returns nullptr for anything that is not a
  // TfrmMain, and those objects keep their usual interfaces.
  auto* window = qobject_cast<TfrmMain*>(object);
  return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

void installMainWindowAccessibility() {
  // The static flag installs the factory only once, however many main windows are built.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(mainWindowFactory);
}

}  // namespace

// A linear search over the seven entries. A name that is not in the table gives an empty sequence.
QKeySequence commandShortcut(std::string_view button) {
  static constexpr struct {
    std::string_view button;
    QKeyCombination key;
  } kKeys[] = {
      {"sbConnect", Qt::CTRL | Qt::Key_O},
      {"sbDisconnect", Qt::CTRL | Qt::Key_W},
      {"sbQuery", QKeyCombination(Qt::Key_F5)},
      {"sbDelete", QKeyCombination(Qt::Key_Delete)},
      {"sbAll", Qt::CTRL | Qt::Key_A},
      {"sbSelect", Qt::CTRL | Qt::Key_T},
      {"sbCancel", Qt::CTRL | Qt::SHIFT | Qt::Key_A},
  };
  for (const auto& k : kKeys)
    if (k.button == button) return QKeySequence(k.key);
  return QKeySequence();
}

TToolBar::TToolBar(QWidget* parent) : QWidget(parent) {}

// The face colour fills only the region being repainted, but the two etched rows are drawn across
// the full width on every paint.
void TToolBar::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), resolveColor(clBtnFace, palette()));
  // An etched line: shadow above highlight, the bottom two pixel rows.
  painter.fillRect(0, height() - 2, width(), 1, resolveColor(clBtnShadow, palette()));
  painter.fillRect(0, height() - 1, width(), 1, resolveColor(clBtnHighlight, palette()));
}

// The child widgets are created here, but nothing touches the data module until bindDataModule is
// called.
TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(applicationTitle());
  setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, resolveColor(clBtnFace));
  setPalette(pal);
  setAutoFillBackground(true);

  ToolBar = new TToolBar(this);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));

  const QFont captionFont = pixelFont(QStringLiteral("新細明體"), 13);
  const QColor navy(0, 0, 128);
  // The lambda captures captionFont and navy by reference, which holds only because it is called
  // during this constructor. Each button's left edge is the previous left plus its width, for
  // example 0 + 100 = 100 and 100 + 107 = 207, so the last button ends at 635 + 107 = 742, within
  // the 794-pixel client width.
  auto makeButton = [&](const char* name, const QString& caption, int left, int width, int spacing,
                        TGlyph glyph, void (TfrmMain::*handler)(TSpeedButton*)) {
    auto* b = new TSpeedButton(ToolBar);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    // The key works only while the button is enabled, and clicks it at once;
    // the tooltip and the screen reader name it.
    const QKeySequence key = commandShortcut(name);
    b->setShortcut(key);
    b->setToolTip(caption + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + u')');
    b->setFont(captionFont);
    b->setCaptionColor(navy);
    b->setSpacing(spacing);
    b->setGlyph(glyphImage(glyph));
    b->setGeometry(left, kButtonTop, width, kButtonHeight);
    // However the click came (mouse, key, timer, posted call, screen reader),
    // a button that is off or hidden by then runs nothing.
    connect(b, &TSpeedButton::clicked, this, [this, b, handler] { runCommand([&] { (this->*handler)(b); }, b); });
    return b;
  };
  sbConnect = makeButton("sbConnect", QStringLiteral("連線資料庫"), 0, 100, 10, TGlyph::Connect,
                         &TfrmMain::sbConnectClick);
  sbDisconnect = makeButton("sbDisconnect", QStringLiteral("斷線資料庫"), 100, 107, 10,
                            TGlyph::Disconnect, &TfrmMain::sbDisconnectClick);
  sbQuery = makeButton("sbQuery", QStringLiteral("查詢資料"), 207, 107, 4, TGlyph::Query,
                       &TfrmMain::sbQueryClick);
  sbDelete = makeButton("sbDelete", QStringLiteral("刪除資料"), 314, 107, 4, TGlyph::Delete,
                        &TfrmMain::sbDeleteClick);
  sbAll = makeButton("sbAll", QStringLiteral("全選"), 421, 107, 4, TGlyph::Tick, &TfrmMain::sbAllClick);
  sbSelect = makeButton("sbSelect", QStringLiteral("選取"), 528, 107, 4, TGlyph::Tick,
                        &TfrmMain::sbSelectClick);
  sbCancel = makeButton("sbCancel", QStringLiteral("全不選"), 635, 107, 4, TGlyph::Cross,
                        &TfrmMain::sbCancelClick);

  PageControl = new TPageControl(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));

  // The grids and tables are created without a parent and given to their tab sheet through
  // setChildren.
  ChangesGrid = new TwwDBGrid;
  ChangesGrid->setObjectName(QStringLiteral("ChangesGrid"));
  configureMasterGrid(*ChangesGrid, changesGridDefinitions());
  dbgChgItem = new TDBGridView;
  dbgChgItem->setObjectName(QStringLiteral("dbgChgItem"));
  configureDetailTable(*dbgChgItem, chgItemColumns());
  TabSheet1 = new TTabSheet;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  TabSheet1->setChildren(ChangesGrid, dbgChgItem);
  PageControl->addTab(TabSheet1, QStringLiteral("進(退)貨單資料"));

  TransferGrid = new TwwDBGrid;
  TransferGrid->setObjectName(QStringLiteral("TransferGrid"));
  configureMasterGrid(*TransferGrid, transferGridDefinitions());
  DBGrid2 = new TDBGridView;
  DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
  configureDetailTable(*DBGrid2, transDColumns());
  TabSheet2 = new TTabSheet;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  TabSheet2->setChildren(TransferGrid, DBGrid2);
  PageControl->addTab(TabSheet2, QStringLiteral("銷售作業資料"));

  PageControl->setCurrentIndex(0);

  // What a screen reader calls each table: the page and what the table lists.
  ChangesGrid->setAccessibleName(QStringLiteral("進(退)貨單 單據列表"));
  dbgChgItem->setAccessibleName(QStringLiteral("進(退)貨單 明細"));
  TransferGrid->setAccessibleName(QStringLiteral("銷售作業 單據列表"));
  DBGrid2->setAccessibleName(QStringLiteral("銷售作業 明細"));
  installMainWindowAccessibility();

  // Resizing a hidden widget does not lay out its children at once, so layoutChildren places them
  // here. The first resize event then arrives when the window is shown, and that is when
  // FormResize shows the notice box.
  resize(kClientWidth, kClientHeight);
  layoutChildren();
  // Centred on the screen's free area as a window of the outer size, and
  // never with its title bar off the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    // Centring uses the outer size. On a free area of 1920 x 1040 at the origin, x = (1920 - 802)
    // / 2 = 559 and y = (1040 - 540) / 2 = 250. qMax puts the window at the area's top-left corner
    // when the area is smaller than the window.
    move(s.x() + qMax(0, (s.width() - kOuterWidth) / 2), s.y() + qMax(0, (s.height() - kOuterHeight) / 2));
  }
}

TfrmMain::~TfrmMain() {
  // The completion callback captures this, and the data module outlives the window, so the
  // callback is removed before the window goes.
  if (dm_) dm_->ADOConnection.OnConnectComplete = nullptr;
  // The views go before their models.
  dbgChgItem->setModel(nullptr);
  DBGrid2->setModel(nullptr);
}

// The window owns the two detail models it creates here, and the data module owns the data sources
// and queries they wrap.
void TfrmMain::bindDataModule(data::TDm& dm) {
  dm_ = &dm;
  TempQuery.SetConnection(&dm.ADOConnection);
  dm.ADOConnection.OnConnectComplete = [this](data::TADOConnection&, const data::EOleException* error, bool awaited) {
    ConnectComplete(error, awaited);
  };
  ChangesGrid->setDataSource(&dm.dsChanges);
  TransferGrid->setDataSource(&dm.dsTransM);
  chgItemModel_ = std::make_unique<TDetailModel>(&dm.dsChgItem);
  bindDetailTable(*dbgChgItem, *chgItemModel_);
  transDModel_ = std::make_unique<TDetailModel>(&dm.dsTransD);
  bindDetailTable(*DBGrid2, *transDModel_);
}

data::TDm& TfrmMain::Dm() const {
  // The logic_error raised here, when no data module is bound, reaches the error box through
  // runCommand like any other command error.
  if (!dm_) throw std::logic_error("The data module is not there");
  return *dm_;
}

void TfrmMain::layoutChildren() {
  // The tool bar keeps its fixed height of 54 and the page control takes the rest, clamped to 0
  // when the window is shorter than the tool bar.
  ToolBar->setGeometry(0, 0, width(), TToolBar::kHeight);
  PageControl->setGeometry(0, TToolBar::kHeight, width(), qMax(0, height() - TToolBar::kHeight));
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChildren();
  FormResize();
}

void TfrmMain::FormResize() {
  // tag_ is set before exec() because the modal box runs a nested event loop. A resize during that
  // loop calls FormResize again and must return at once instead of opening a second box.
  if (tag_ > 0) return;
  tag_ = 1;
  TCommandStates start;
  start.Connect = true;
  setCommandStates(start);
  setActivePageIndex(0);
  // Owned here, not by the window, and destroyed however the modal display ends.
  const auto LogoBox = std::make_unique<TLogoBox>();
  LogoBox->exec();
}

// This reads back exactly the seven flags that setCommandStates writes, so the two round-trip.
TCommandStates TfrmMain::commandStates() const {
  TCommandStates s;
  s.Connect = sbConnect->isEnabled();
  s.Disconnect = sbDisconnect->isEnabled();
  s.Query = sbQuery->isEnabled();
  s.Delete = sbDelete->isEnabled();
  s.All = sbAll->isEnabled();
  s.Select = sbSelect->isEnabled();
  s.Cancel = sbCancel->isEnabled();
  return s;
}

void TfrmMain::setCommandStates(const TCommandStates& s) {
  sbConnect->setEnabled(s.Connect);
  sbDisconnect->setEnabled(s.Disconnect);
  sbQuery->setEnabled(s.Query);
  sbDelete->setEnabled(s.Delete);
  sbAll->setEnabled(s.All);
  sbSelect->setEnabled(s.Select);
  sbCancel->setEnabled(s.Cancel);
}

int TfrmMain::ActivePageIndex() const { return PageControl->currentIndex(); }

void TfrmMain::setActivePageIndex(int index) { PageControl->setCurrentIndex(index); }

// Page 0 maps to the purchase grids and page 1 to the sales grids. Any other index gives nullptr,
// which callers test for.
TwwDBGrid* TfrmMain::masterGrid(int page) const {
  return page == 0 ? ChangesGrid : page == 1 ? TransferGrid : nullptr;
}

TDBGridView* TfrmMain::detailTable(int page) const {
  return page == 0 ? dbgChgItem : page == 1 ? DBGrid2 : nullptr;
}
