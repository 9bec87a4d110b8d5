#pragma once
// The model side of a record grid's columns: column-definition lines, control
// types and the column objects that read their definition line on request.
#include <QString>

class QWidget;
class TwwCustomDBGrid;

// The parts of one column-definition line: field name, display width, title,
// read-only flag and group name, separated by tab characters. Parts the line
// lacks are empty; `PartCount` says how many it had.
struct TwwColumnDefinition {
  QString FieldName;
  QString Width;
  QString Title;
  QString ReadOnlyFlag;
  QString GroupName;
  int PartCount = 0;

  static TwwColumnDefinition parse(const QString& line);
};

// Field names of definition lines match ignoring the case of the ASCII letters
// a-z and A-Z only; every other character must be the same.
bool sameTextAscii(const QString& a, const QString& b);

// Part 2 of a definition line read as a width: an optional sign and decimal
// digits. Anything else, the empty text included, throws std::invalid_argument
// with the message "'<text>' is not a valid integer value".
int definitionWidth(const QString& text);

// The control of a field's cells, from its control-type line: the kind
// ("CheckBox", "CustomEdit", "URL-Link", ...) and the parameters after the
// second ";". Both empty when the field has none.
struct TwwControlType {
  QString Kind;
  QString Parameters;
};

// One entry of the control cache, per grid column (the indicator column
// included): the control type of the column's field, looked up once per
// layout rebuild so that painting does not scan the control-type lines.
struct TwwCacheColInfoItem {
  QString ControlType;
  QString Parameters;
  QWidget* Control = nullptr;  // an attached edit control; none in this program
  bool AlwaysPaint = false;
};

// The checked and unchecked values of a "CheckBox" control-type line.
struct TwwCheckBoxValues {
  bool Found = false;
  QString Checked;
  QString Unchecked;
};

// One shown column. It keeps only the field name (and a footer value); width,
// title, read-only flag and group name are read from the grid's definition line
// of that field on every request, so they follow changes of `Selected`.
class TwwColumn {
 public:
  TwwColumn(TwwCustomDBGrid* grid, QString fieldName);

  const QString& FieldName() const { return fieldName_; }
  QString FooterValue;

  // From the definition line of the field. Without a line: width 0, empty
  // title, not read-only, no group. DisplayWidth throws as definitionWidth
  // does for a width part that is not an integer.
  int DisplayWidth() const;
  QString DisplayLabel() const;
  bool ReadOnly() const;
  QString GroupName() const;

 private:
  bool definition(TwwColumnDefinition& out) const;

  TwwCustomDBGrid* grid_;
  QString fieldName_;
};
