// The command line of the program, read before any application object or
// settings store exists, so that help, version and errors need no display.
#ifndef KVTCOMMANDLINE_H
#define KVTCOMMANDLINE_H

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>
#include <vector>

// One recorded stream to replay: the file, its decoder name and the UTC time
// that resolves the week or hour of its messages (invalid when not given).
struct kvtReplayRequest {
  QString file;
  QByteArray format;
  QDateTime date;
};

// Settings given on the command line, by key, in the form the settings file
// stores them: for this run they stand for the file's values, which stay as
// they are.
using kvtSettingOverrides = QMap<QString, QVariant>;

struct kvtCommandLine {
  enum class Action { run, help, version, error };

  Action action = Action::run;
  bool noWindow = false;
  QString settingsFile;  // --conf; empty = the native store
  std::vector<kvtReplayRequest> replays;
  kvtSettingOverrides settings;  // the broker options --mqtt-...
  QString error;                 // one line, for Action::error
};

// The arguments after the program name. Options of the toolkit (-style,
// -platform, ...) are accepted and left to it; anything else unknown is an error.
kvtCommandLine parseCommandLine(int argc, const char* const* argv);

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM" as UTC; invalid for any other text.
QDateTime parseReplayDate(const QString& text);

// The usage text of -h, with every option.
QByteArray usageText();

#endif
