#pragma once
// The settings a record grid is configured with: its option sets and the
// small records of line colours, paint options and layout persistence.
#include <QFlags>
#include <QString>

#include "grid/Colors.h"

enum TwwDBGridOption : unsigned {
  dgEditing = 1u << 0,
  dgAlwaysShowEditor = 1u << 1,
  dgTitles = 1u << 2,
  dgIndicator = 1u << 3,
  dgColumnResize = 1u << 4,
  dgColLines = 1u << 5,
  dgRowLines = 1u << 6,
  dgTabs = 1u << 7,
  dgRowSelect = 1u << 8,
  dgAlwaysShowSelection = 1u << 9,
  dgConfirmDelete = 1u << 10,
  dgCancelOnExit = 1u << 11,
  dgMultiSelect = 1u << 12,
  dgWordWrap = 1u << 13,
  dgPerfectRowFit = 1u << 14,
  dgShowFooter = 1u << 15,
  dgProportionalColResize = 1u << 16,
  dgNoLimitColSize = 1u << 17,
  dgTrailingEllipsis = 1u << 18,
  dgShowCellHint = 1u << 19,
  dgFixedResizable = 1u << 20,
  dgFixedProportionalResize = 1u << 21,
  dgRowLinesDisableFixed = 1u << 22,
  dgColLinesDisableFixed = 1u << 23,
  dgHideBottomDataLine = 1u << 24,
};
Q_DECLARE_FLAGS(TwwDBGridOptions, TwwDBGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TwwDBGridOptions)

enum TwwDBGridKeyOption : unsigned {
  dgEnterToTab = 1u << 0,
  dgAllowDelete = 1u << 1,
  dgAllowInsert = 1u << 2,
};
Q_DECLARE_FLAGS(TwwDBGridKeyOptions, TwwDBGridKeyOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TwwDBGridKeyOptions)

enum TMemoAttribute : unsigned {
  mSizeable = 1u << 0,
  mWordWrap = 1u << 1,
  mGridShow = 1u << 2,
};
Q_DECLARE_FLAGS(TMemoAttributes, TMemoAttribute)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMemoAttributes)

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

enum TwwGridLineStyle { glsSingle, gls3D, glsDynamic };

enum TwwPadColumnStyle { pcsPlain, pcsPadHeader, pcsPadHeaderAndData };

enum TwwIndicatorColor { icBlack, icYellow };

// Line colours of the data area.
struct TwwGridLineColors {
  TColor DataColor = clSilver;
  TColor HighlightColor = clBtnHighlight;
  TColor ShadowColor = clBtnShadow;
  TColor FixedColor = clBlack;
};

struct TwwGridPaintOptions {
  bool FastRecordScrolling = true;
  TColor ActiveRecordColor = clNone;
  TColor AlternatingRowColor = clNone;
};

// Where a grid would keep its column layout between runs. With `Enabled`
// False (the default, and what every grid of this program uses) nothing is
// read or written.
class TwwIniAttributes {
 public:
  bool Enabled = false;
  bool SaveToRegistry = false;
  QString FileName;     // empty: the executable's name up to its first "." plus ".ini"
  QString SectionName;  // empty: the form's name followed by the grid's name
  QString Delimiter = QStringLiteral(";;");
  bool CheckNewFields = false;
};
