#pragma once
// The application error box: every error that leaves a command handler ends
// here, and the program goes on afterwards.
#include <QString>
#include <exception>
#include <functional>
#include <string>

#include "data/client/error.h"

class QWidget;

// "資料維護－工具程式": the task-bar text and the error box's caption.
QString applicationTitle();

// The text the box shows for `message`: a "." is appended when the message is
// not empty and its last character sorts after "." (by character code), so
// messages ending in " !" or "." stay as they are.
QString errorBoxText(const QString& message);

// A line that tells a store clerk what happened and what to check, for the
// common causes of database failures; empty for Cause::Unknown.
QString causeLine(dbclient::Cause cause);

// The settings file a connect reads (Database.ini): when it is not there,
// a failure whose line would send the clerk to its values says instead that
// it is missing, and in which folder it belongs. Called by every connect.
void noteSettingsFile(const std::string& path);

// The message of an error as the box shows it: its what() text (UTF-8),
// after the cause line when the database client's diagnostics carried with
// the error show a common cause (or the line of a missing settings file,
// see noteSettingsFile).
QString errorMessage(const std::exception& e);

// Shows the error box modally (caption the application title, stop icon, one
// OK button) and returns when the user closes it. The text is shown as plain
// text, never interpreted as markup.
void showErrorBox(const QString& message, QWidget* parent = nullptr);
