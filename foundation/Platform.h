#pragma once

#include <QString>

class QCoreApplication;

// The few services the terminal asks of the desktop it runs on.

// Loads Qt's own Chinese (zh_CN) texts from Qt's translations folder into app, whatever the
// session's locale, so that standard dialogs read 是/否 and 确定 like the rest of the terminal.
// False when the translations are not installed (the buttons then stay in English).
bool LoadQtChinese(QCoreApplication& app);

// Starts the update command (General/UpdateCommand): a program and its arguments, split as a
// shell would split words but never run by a shell, with workDir as its working directory; a
// relative program path is taken from workDir. True only when the program started; an empty or
// blank command starts nothing.
bool StartUpdateCommand(const QString& command, const QString& workDir);

// What the cashier is told when an accepted update could not be started.
QString UpdateByHandText(const QString& version);
