// Text of RINEX observation headers (2.11, 3.00 and, for multiple signal
// streams, 3.04): default header, skeleton header, the public skeleton lookup
// and the reading of a downloaded skeleton.
#ifndef KVTRINEXHEADER_H
#define KVTRINEXHEADER_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <map>

#include "kvtrinextypes.h"

// What the generated header records are made of.
struct t_rnxHeaderInfo {
  int rinexVersion = 2;
  QString pgmName;         // program, 20 columns
  QString runBy;           // user, 20 columns
  QDateTime creationUtc;   // host UTC when the file is started
  QDateTime firstObsTime;  // GPS time of the first observation, to the millisecond
  QByteArray statID;
  QByteArray format;  // stream format, at most 6 characters
  QString mountHost;
  QString mountPath;  // with its leading "/"
  QByteArray latitude;
  QByteArray longitude;
  QByteArray nmea;  // "yes" adds the NMEA comment to the default header
  // RINEX 3.04 of a multiple signal stream: its types and the GLONASS
  // frequency channels by slot.
  bool multiSignal = false;
  t_rnxObsTypes types;
  std::map<int, int> glonassChannels;
};

// Labels that make a skeleton line a placeholder for a generated record.
extern const char rnxLabelPgm[];          // "PGM / RUN BY / DATE"
extern const char rnxLabelTypes[];        // "# / TYPES OF OBSERV"
extern const char rnxLabelFirstObs[];     // "TIME OF FIRST OBS"
extern const char rnxLabelMarkerName[];   // "MARKER NAME"
extern const char rnxLabelEndOfHeader[];  // "END OF HEADER"

QString rnxVersionLine(int rinexVersion);
QString rnxMultiSignalVersionLine();  // 3.04, "M: Mixed"
// SYS / # / OBS TYPES of every system, SIGNAL STRENGTH UNIT, SYS / PHASE
// SHIFT of every phase type (correction not known: blank) and, with GLONASS
// types, GLONASS SLOT / FRQ # and GLONASS COD/PHS/BIS (biases not known: blank).
QStringList rnxMultiSignalTypesLines(const t_rnxHeaderInfo& info);
QString rnxWavelengthLine();
QStringList rnxTypesLines(int rinexVersion);
QString rnxEndOfHeaderLine();
QString rnxPgmRunByDateLine(const t_rnxHeaderInfo& info);
QString rnxFirstObsLine(const QDateTime& firstObsTime);
QString rnxSourceCommentLine(const t_rnxHeaderInfo& info);
QString rnxNmeaCommentLine(const t_rnxHeaderInfo& info);

// The header without skeleton: 13 lines for 2.11 and 15 for 3.00, one more
// with the NMEA comment; 3.04 with the types of info.
QStringList rnxDefaultHeader(const t_rnxHeaderInfo& info);

// The types of an existing RINEX 3.04 observation file of this program, read
// from its header; false when the file is none (an older version, no file).
bool rnxReadMultiSignalTypes(const QString& fileName, t_rnxObsTypes& types);

// The header from skeleton lines: placeholders replaced by generated records,
// every other line copied. For 3.04 the version line too, and a RINEX 3
// skeleton's own types, phase shifts, signal strength unit and GLONASS records
// give way to the file's (in the place of the first of them); its own marker
// type is kept.
QStringList rnxSkeletonHeader(const QStringList& skeleton, const t_rnxHeaderInfo& info);

// The public skeleton directory of a mount point from a caster's source-table:
// field 6 of the NET record of the network named in the mount point's STR
// record; empty when there is none.
QString rnxSkeletonDirectory(const QStringList& sourceTable, const QString& mountName);

// directory + "/" + the first four characters of the mount point in lower
// case + ".skl", port 80 (443 for "https") unless the directory names one. Invalid (empty)
// when the result has no host or port to connect to.
QUrl rnxSkeletonUrl(const QString& directory, const QString& mountName);

// Turns a downloaded skeleton, fed line by line as received (HTTP status and
// header lines included), into skeleton lines with the placeholders of the
// generated records. Lines are copied from the RINEX VERSION line to END OF
// HEADER, without line end or control characters and cut at 80 columns; the
// skeleton's own version, program, types and first-observation records give
// way to the generated ones.
class kvtSkeletonReader {
 public:
  explicit kvtSkeletonReader(int rinexVersion) : rinexVersion(rinexVersion) {}

  // One received line with or without its line end. Returns false once the
  // END OF HEADER line has been taken: reading ends there.
  bool addLine(const QByteArray& line);

  const QStringList& lines() const { return skeleton; }
  bool hasMarkerName() const { return markerName; }
  // The END OF HEADER line has been taken.
  bool isComplete() const { return complete; }

 private:
  int rinexVersion;
  bool copying = false;
  bool markerName = false;
  bool complete = false;
  QStringList skeleton;
};

#endif
