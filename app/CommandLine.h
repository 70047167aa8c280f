#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The terminal's command line. It is read before any window exists and needs no display, so a
// technician can ask an installed till for its version or set up its autostart over ssh.
//
//   --version              prints "scanpay <version>" and ends
//   --help                 the options, in Chinese and English
//   --config FILE          the config.ini to use (its folder becomes the working directory)
//   --install-autostart    starts the terminal with the user's desktop session
//   --remove-autostart     no longer does

// Does what the command line asks. Returns the exit status when that ends the program (an option
// that does its work and ends, or a wrong command line: usage on stderr, status 2). Returns
// nothing when the terminal is to start; *configPath is then the absolute path of the config.ini
// given with --config, or empty for the usual one.
std::optional<int> HandleCommandLine(const QStringList& arguments, QString* configPath);
