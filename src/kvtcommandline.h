// The command line of the program, read before any application object or
// settings store exists, so that help, version and errors need no display.
#ifndef KVTCOMMANDLINE_H
#define KVTCOMMANDLINE_H

#include <QByteArray>
#include <QString>

struct kvtCommandLine {
  enum class Action { run, help, version, error };

  Action action = Action::run;
  bool noWindow = false;
  QString settingsFile;  // --conf; empty = the native store
  QString error;         // one line, for Action::error
};

// The arguments after the program name. Options of the toolkit (-style,
// -platform, ...) are accepted and left to it; anything else unknown is an error.
kvtCommandLine parseCommandLine(int argc, const char* const* argv);

// The usage text of -h, with every option.
QByteArray usageText();

#endif
