// A small, strict RINEX 2.11 / 3.00 observation reader for the tests: it
// checks the fixed columns of every record it reads and knows nothing of the
// writer under test.
#ifndef RINEXREADER_H
#define RINEXREADER_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

namespace rinexreader {

struct Value {
  double value = 0.0;
  bool present = false;  // false for a blank field
  char lli = ' ';
  char ssi = ' ';
};

struct Satellite {
  QString id;                   // "G05", "R13", "S29" (blank of "G 5" read as zero)
  QMap<QString, Value> values;  // by observation type of the header
};

struct Epoch {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  double second = 0.0;
  int flag = 0;
  std::vector<Satellite> satellites;
};

struct File {
  double version = 0.0;
  QStringList header;              // every header line, END OF HEADER included
  QMap<QChar, QStringList> types;  // version 3: per system; version 2: under 'G', 'R', 'S'
  std::vector<Epoch> epochs;
  bool endOfFile = false;  // a final "END OF FILE" line
};

// Parses a whole observation file. On failure returns false and says where in error.
bool read(const QByteArray& text, File& file, QString& error);

// Reads several files in turn (the files of a rotated stream) into one list of epochs.
bool readAll(const QList<QByteArray>& texts, std::vector<Epoch>& epochs, QString& error);

}  // namespace rinexreader

#endif
