#pragma once
// How the main window's grids are configured: the master grids' settings and
// column-definition lines, and the detail tables' column lists.
#include <QList>
#include <QStringList>

#include "app/DBGridView.h"

class TwwDBGrid;

QStringList changesGridDefinitions();
QStringList transferGridDefinitions();
// The same three lines for both master grids.
QStringList masterGridControlTypes();

// Everything the two master grids share, then their own definition lines.
void configureMasterGrid(TwwDBGrid& grid, const QStringList& definitions);

QList<TDBGridColumn> chgItemColumns();
QList<TDBGridColumn> transDColumns();
void configureDetailTable(TDBGridView& table, const QList<TDBGridColumn>& columns);
