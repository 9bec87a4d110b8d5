#pragma once
// The steps of start-up that live outside the main window.

class TfrmMain;

// Lets the record-set layer run the event loop while it waits and hand work
// from other threads to the event loop, and gives the platform's alert sound
// the toolkit's beep.
void installPlatformHooks();

// Start-up step 3: the query range dialog InQueryDlg, created hidden and kept
// to the end of the program.
void createQueryRangeDialog();

// Start-up step 4: the data module Dm, bound to the grids' data sources and
// TempQuery's connection of `frmMain`.
void createDataModule(TfrmMain& frmMain);

// At the end of the program, after the main window: the dialog, then the data
// module with its connection.
void destroyStartupObjects();
