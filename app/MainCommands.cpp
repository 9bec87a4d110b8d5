// The command handlers of the tool bar. Each runs inside runCommand: an error
// may leave it at any point and is shown in the application error box.
#include "app/Main.h"

void TfrmMain::sbConnectClick(TSpeedButton* Sender) {}

void TfrmMain::sbDisconnectClick(TSpeedButton* Sender) {}

void TfrmMain::sbQueryClick(TSpeedButton* Sender) {}

void TfrmMain::sbDeleteClick(TSpeedButton* Sender) {}

void TfrmMain::sbAllClick(TSpeedButton* Sender) {}

void TfrmMain::sbSelectClick(TSpeedButton* Sender) {}

void TfrmMain::sbCancelClick(TSpeedButton* Sender) {}
