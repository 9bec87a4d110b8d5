#pragma once
// The main window: tool bar of seven commands, one tab page per document kind
// with its master grid and detail table, and the one-time initialisation that
// shows the notice box.
#include <QKeySequence>
#include <QWidget>
#include <memory>
#include <string_view>

#include "data/ADODB.h"

namespace data {
class TDm;
}
class TDBGridView;
class TDetailModel;
class TPageControl;
class TSpeedButton;
class TTabSheet;
class TwwDBGrid;

// The enabled states of the seven tool-bar buttons.
struct TCommandStates {
  bool Connect = false;
  bool Disconnect = false;
  bool Query = false;
  bool Delete = false;
  bool All = false;
  bool Select = false;
  bool Cancel = false;

  friend bool operator==(const TCommandStates&, const TCommandStates&) = default;
};

// The keyboard shortcut of a tool-bar button, by the button's name (empty for
// another name). None of them is a key the grids or detail tables act on.
QKeySequence commandShortcut(std::string_view button);

// The tool bar: buttons at fixed places and an etched line along its bottom.
class TToolBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 54;
  explicit TToolBar(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TfrmMain : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Tag READ Tag WRITE setTag)

 public:
  static constexpr int kClientWidth = 794;
  static constexpr int kClientHeight = 506;
  // The window as a whole, frame included, on the system the layout comes from.
  static constexpr int kOuterWidth = 802;
  static constexpr int kOuterHeight = 540;

  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  int Tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

  // The one-time initialisation, called on every resize: the first call sets
  // the start command states, shows page 0 and shows the notice box modally;
  // later calls (Tag > 0) do nothing.
  void FormResize();

  TCommandStates commandStates() const;
  void setCommandStates(const TCommandStates& states);

  // 0 the purchase page, 1 the sales page.
  int ActivePageIndex() const;
  void setActivePageIndex(int index);

  // The master grid and the detail table of page 0 or 1; nullptr for other
  // indices.
  TwwDBGrid* masterGrid(int page) const;
  TDBGridView* detailTable(int page) const;

  TToolBar* ToolBar;
  TSpeedButton* sbConnect;
  TSpeedButton* sbDisconnect;
  TSpeedButton* sbQuery;
  TSpeedButton* sbDelete;
  TSpeedButton* sbAll;
  TSpeedButton* sbSelect;
  TSpeedButton* sbCancel;
  TPageControl* PageControl;
  TTabSheet* TabSheet1;
  TTabSheet* TabSheet2;
  TwwDBGrid* ChangesGrid;
  TwwDBGrid* TransferGrid;
  TDBGridView* dbgChgItem;
  TDBGridView* DBGrid2;
  // Runs the delete statements; bound to the data module's connection.
  data::TADOQuery TempQuery{"TempQuery"};

  // Binds the grids' data sources and TempQuery's connection to the data
  // module, which outlives the window.
  void bindDataModule(data::TDm& dm);
  data::TDm* dataModule() const { return dm_; }

  // The settings file read by every connect: Database.ini beside the executable.
  virtual std::string settingsFilePath() const;
  // The connection defaults file beside the executable.
  virtual std::string defaultsFilePath() const;

 public slots:
  // The commands. Each is called through runCommand, so an error that leaves
  // it reaches the application error box.
  void sbConnectClick(TSpeedButton* Sender);
  void sbDisconnectClick(TSpeedButton* Sender);
  void sbQueryClick(TSpeedButton* Sender);
  void sbDeleteClick(TSpeedButton* Sender);
  void sbAllClick(TSpeedButton* Sender);
  void sbSelectClick(TSpeedButton* Sender);
  void sbCancelClick(TSpeedButton* Sender);

 protected:
  void resizeEvent(QResizeEvent* event) override;

  // The end of a connect that went on after its command returned: a refusal
  // turns the commands back to those of a program that is not connected and,
  // unless an operation waiting for the connect reports it itself, is shown
  // in the error box at once. A success (also of a connect made again by the
  // record-set layer) turns them to the connected ones.
  void ConnectComplete(const data::EOleException* error, bool awaited);

 private:
  void layoutChildren();
  data::TDm& Dm() const;

  int tag_ = 0;
  data::TDm* dm_ = nullptr;
  std::unique_ptr<TDetailModel> chgItemModel_;
  std::unique_ptr<TDetailModel> transDModel_;
};
