/*
 * Supplies the column layouts and fixed settings of the main window's two pages. Each master grid
 * gets tab-separated definition lines and a list of control types that shows the selection fields
 * as check boxes; configureMasterGrid applies a read-only look and then these lists. The detail
 * tables get lists of column structures, with field, title, width and alignment, which
 * configureDetailTable applies together with its fonts and colours.
 */
#include "app/MainGrids.h"

#include "app/fonts.h"
#include "grid/Wwdbgrid.h"

namespace {

// Builds one definition line such as line("ChgNo", 10, "傳票號碼") → "ChgNo\t10\t傳票號碼\tF". The field
// name is read as Latin-1 and the title as UTF-8.
QString line(const char* field, int width, const char* title) {
  const QChar tab(u'\t');
  return QLatin1String(field) + tab + QString::number(width) + tab + QString::fromUtf8(title) + tab +
         QLatin1Char('F');
}

// This colour is used as the fixed-area colour of the detail tables.
const QColor kFixedColor(128, 128, 255);

}  // namespace

QStringList changesGridDefinitions() {
  return {
      line("Selected", 5, "選取"),     line("ChgNo", 10, "傳票號碼"),
      line("Types", 10, "單據區別"),   line("States", 6, "狀況"),
      line("ChgDate", 10, "單據日期"), line("ChgPrice", 10, "金額"),
      line("ChgDiscamt", 10, "折讓"),  line("Duty", 10, "稅額"),
      line("ChgTotal", 10, "總金額"),
  };
}

QStringList transferGridDefinitions() {
  return {
      line("Selected", 4, "選取"),      line("TrNo", 10, "傳票編號"),
      line("TrDate", 12, "交易日期"),   line("TrTime", 10, "交易時間"),
      line("StNo", 6, "店別"),          line("TrPosNo", 10, "收銀機號"),
      line("Discount", 10, "折讓金額"), line("DisRate", 10, "折扣(%)"),
      line("TrAmount", 10, "交易金額"), line("TrAmtN", 10, "未稅金額"),
      line("TrAmtT", 10, "含稅金額"),   line("TrTax", 6, "稅額"),
      line("Invoice", 10, "發票號碼"),
  };
}

// Three field spellings, each shown as a check box with True and False as its two values.
QStringList masterGridControlTypes() {
  return {
      QStringLiteral("Selected;CheckBox;True;False"),
      QStringLiteral("確認;CheckBox;True;False"),
      QStringLiteral("selected;CheckBox;True;False"),
  };
}

void configureMasterGrid(TwwDBGrid& grid, const QStringList& definitions) {
  // The grid is read-only even though dgEditing is among its options.
  grid.setReadOnly(true);
  grid.setOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                  dgTabs | dgRowSelect | dgConfirmDelete | dgCancelOnExit | dgWordWrap);
  grid.setKeyOptions({});
  grid.setUseTFields(false);
  grid.setFixedCols(0);
  grid.setShowHorzScrollBar(true);
  grid.setRowHeightPercent(120);
  grid.setFont(pixelFont(QStringLiteral("Arial"), 13));
  grid.setFontColor(clWindowText);
  grid.setTitleLines(1);
  grid.setTitleAlignment(taCenter);
  grid.setTitleButtons(false);
  grid.setTitleFont(pixelFont(QStringLiteral("新細明體"), 15));
  grid.setTitleFontColor(clWhite);
  grid.setTitleColor(TColor(16744576u));
  grid.setMemoAttributes(mSizeable | mWordWrap | mGridShow);
  grid.IniAttributes().Enabled = false;
  grid.IniAttributes().Delimiter = QStringLiteral(";;");
  grid.setControlInfoInDataset(true);
  grid.setEditCalculated(false);
  // The control types are set before the column definitions.
  grid.setControlType(masterGridControlTypes());
  grid.setSelected(definitions);
}

QList<TDBGridColumn> chgItemColumns() {
  return {
      {QStringLiteral("ItemNo"), QStringLiteral("管理貨號"), 80, Qt::AlignLeft},
      {QStringLiteral("ChgQty"), QStringLiteral("進貨量"), 75, Qt::AlignRight},
      {QStringLiteral("FreeQty"), QStringLiteral("贈品"), 60, Qt::AlignRight},
      {QStringLiteral("UniPrice"), QStringLiteral("最新進價"), 100, Qt::AlignRight},
      {QStringLiteral("TtlPrice"), QStringLiteral("總價"), 110, Qt::AlignRight},
  };
}

QList<TDBGridColumn> transDColumns() {
  return {
      {QStringLiteral("ItemNo"), QStringLiteral("管理貨號"), 70, Qt::AlignLeft},
      {QStringLiteral("TypeStr"), QStringLiteral("交易型態"), 65, Qt::AlignLeft},
      {QStringLiteral("SIPrice"), QStringLiteral("價格"), TDBGridColumn::kDefaultWidth, Qt::AlignLeft},
      {QStringLiteral("SIQty"), QStringLiteral("數量"), 60, Qt::AlignRight},
      {QStringLiteral("SIDiscount"), QStringLiteral("折讓金額"), 84, Qt::AlignLeft},
      {QStringLiteral("SIDisRate"), QStringLiteral("折讓(%)"), 80, Qt::AlignLeft},
      {QStringLiteral("SupplierNo"), QStringLiteral("廠商代號"), 89, Qt::AlignLeft},
      {QStringLiteral("AvgCost"), QStringLiteral("當期平均成本"), 115, Qt::AlignLeft},
      {QStringLiteral("ShelfNo"), QStringLiteral("貨價位置"), 110, Qt::AlignLeft},
      {QStringLiteral("SIAmount"), QStringLiteral("金額"), 64, Qt::AlignLeft},
  };
}

// Unlike the master grids, the detail tables always show their selection and take a column list
// rather than definition lines.
void configureDetailTable(TDBGridView& table, const QList<TDBGridColumn>& columns) {
  table.setOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                   dgRowSelect | dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit);
  table.setFont(pixelFont(QStringLiteral("細明體"), 13));
  table.setTitleFont(pixelFont(QStringLiteral("細明體"), 16));
  table.setTitleFontColor(Qt::white);
  table.setFixedColor(kFixedColor);
  table.setColumns(columns);
}
