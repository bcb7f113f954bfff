// Text of RINEX observation headers (2.11, 3.00 and 3.04): default header,
// skeleton header, the public skeleton lookup and the reading of a downloaded
// skeleton.
#include "kvtrinexheader.h"

#include <QFile>
#include <QLocale>
#include <algorithm>

// Builds the label and record text of RINEX observation headers as QStringLists, one entry per
// line. The lookup path runs from a source-table to a skeleton directory and on to a URL. The
// lines received from there go through kvtSkeletonReader, which leaves bare labels as
// placeholders, and rnxSkeletonHeader later swaps these for generated records; rnxDefaultHeader
// builds a header from the same record functions when no skeleton is used. The record functions
// share one layout, 60 columns of content followed by the label, and the code that reads headers
// back relies on it.
const char rnxLabelPgm[] = "PGM / RUN BY / DATE";
const char rnxLabelTypes[] = "# / TYPES OF OBSERV";
const char rnxLabelFirstObs[] = "TIME OF FIRST OBS";
const char rnxLabelMarkerName[] = "MARKER NAME";
const char rnxLabelEndOfHeader[] = "END OF HEADER";

namespace {
// Serves both as the width of the content part and as the zero-based index at which the label is
// cut out of a line.
constexpr int labelColumn = 60;          // header labels start in column 61
constexpr int maxHeaderLineLength = 80;  // RINEX header records are at most 80 columns
constexpr int defaultSkeletonPort = 80;
constexpr int defaultTlsSkeletonPort = 443;  // of an "https" directory
// Field numbers count from 0, with the record type (STR or NET) itself as field 0.
constexpr int strMountField = 1;             // source-table STR record: mount point
constexpr int strNetworkField = 7;           //   network
constexpr int netNameField = 1;              // source-table NET record: network
constexpr int netSkeletonField = 6;          //   skeleton directory
const char labelVersion[] = "RINEX VERSION / TYPE";
const char labelSystemTypes[] = "SYS / # / OBS TYPES";
const char labelMarkerType[] = "MARKER TYPE";

// RINEX 3.04 table A2: SYS / # / OBS TYPES is A1, 2X, I3, 13(1X, A3), then
// continuation lines of 6X, 13(1X, A3); GLONASS SLOT / FRQ # is I3, 1X,
// 8(A1, I2.2, 1X, I2, 1X), then 4X, 8(...).
constexpr int typesPerLine = 13;
constexpr int slotsPerLine = 8;
constexpr int typeCountWidth = 3;
// Zero-based index of the first type. The blank before each type is written with the type, so the
// text ahead of it is typeColumn - 1 = 6 characters wide.
constexpr int typeColumn = 7;  // first type at column 8
const char glonassBiasSignals[][4] = {"C1C", "C1P", "C2C", "C2P"};

// The records that rnxMultiSignalTypesLines writes: types, signal strength
// unit, phase shifts and the GLONASS records.
bool isMultiSignalRecord(const QString& line) {
  static const char* const labels[] = {labelSystemTypes, "SIGNAL STRENGTH UNIT",
                                       "SYS / PHASE SHIFT", "GLONASS SLOT / FRQ #",
                                       "GLONASS COD/PHS/BIS"};
  // Compares the whole label behind column 60, so a comment that merely mentions one of these
  // names in its content does not match. A line of 60 characters or fewer gives an empty label and
  // matches nothing.
  const QString label = line.mid(labelColumn).trimmed();
  return std::any_of(std::begin(labels), std::end(labels),
                     [&](const char* known) { return label == QLatin1String(known); });
}

QString field(const QString& text, int width) {
  // The last argument makes leftJustified cut longer text as well as pad shorter text, so the
  // result has exactly width characters and an overlong name cannot push the label out of its
  // column.
  return text.leftJustified(width, QLatin1Char(' '), true);
}

QString record(const QString& content, const char* label) {
  return field(content, labelColumn) + QLatin1String(label);
}

// Three zero values as in APPROX POSITION XYZ and ANTENNA: DELTA H/E/N (3F14.4).
QString zeroTriple() {
  const QString zero = QStringLiteral("%1").arg(0.0, 14, 'f', 4);
  // 3 x 14 columns of zeros and 18 blanks make 60, so callers append the label directly, without
  // record().
  return zero + zero + zero + QString(18, QLatin1Char(' '));
}

// A record the writer generates itself.
bool isPlaceholder(const QString& line) {
  return line.contains(QLatin1String(rnxLabelPgm)) || line.contains(QLatin1String(rnxLabelTypes)) ||
         line.contains(QLatin1String(rnxLabelFirstObs));
}

// A line received from the network as it may stand in a header: no line end,
// no control characters, at most 80 columns.
QString headerSafe(QByteArray line) {
  while (line.endsWith('\n') || line.endsWith('\r')) {
    line.chop(1);
  }
  // Latin-1 maps each byte to one character, so cutting at 80 bytes before the conversion is the
  // same as cutting at 80 columns.
  line.truncate(maxHeaderLineLength);
  for (char& c : line) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, compare
    // below 0x20 and be blanked. Control characters become a blank rather than being removed, so
    // the columns behind them stay in place.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = ' ';
    }
  }
  return QString::fromLatin1(line);
}
}  // namespace

// Any version other than 3 gets the 2.11 line.
QString rnxVersionLine(int rinexVersion) {
  return rinexVersion == 3 ? QStringLiteral(
                                 "     3.00           OBSERVATION DATA    M (MIXED)           "
                                 "RINEX VERSION / TYPE")
                           : QStringLiteral(
                                 "     2.11           OBSERVATION DATA    M (MIXED)           "
                                 "RINEX VERSION / TYPE");
}

// rnxReadMultiSignalTypes recognizes a file by this exact text. If it changes, files started with
// the former text are no longer accepted there.
QString rnxMultiSignalVersionLine() {
  return QStringLiteral(
      "     3.04           OBSERVATION DATA    M: Mixed            RINEX VERSION / TYPE");
}

QStringList rnxMultiSignalTypesLines(const t_rnxHeaderInfo& info) {
  QStringList lines;
  const QString systems = info.types.systems();
  for (const QChar system : systems) {
    const QStringList types = info.types.types(system.toLatin1());
    // With 15 types the first line is "G   15" and 13 types, 6 + 13 x 4 = 58 columns, and the
    // second is 6 blanks and the other 2 types. The count stands on the first line only and covers
    // all lines of the system.
    for (int first = 0; first < types.size(); first += typesPerLine) {
      QString content =
          first == 0
              ? QString(system) + QStringLiteral("  ") +
                    QString::number(types.size()).rightJustified(typeCountWidth, QLatin1Char(' '))
              : QString(typeColumn - 1, QLatin1Char(' '));
      for (const QString& type : types.mid(first, typesPerLine)) {
        content += QLatin1Char(' ') + type;
      }
      lines << record(content, labelSystemTypes);
    }
  }
  lines << record(QStringLiteral("DBHZ"), "SIGNAL STRENGTH UNIT");
  // The stream does not say which corrections its phases carry.
  for (const QChar system : systems) {
    for (const QString& type : info.types.types(system.toLatin1())) {
      if (type.startsWith(QLatin1Char('L'))) {
        lines << record(QString(system) + QLatin1Char(' ') + type, "SYS / PHASE SHIFT");
      }
    }
  }
  // The GLONASS records below are written only if the file has GLONASS types, whatever
  // glonassChannels holds.
  if (!systems.contains(QLatin1Char('R'))) {
    return lines;
  }
  // I3, 1X, then entries of A1, I2.2, 1X, I2, 1X; continuation lines begin with 4X.
  QString content =
      QString::number(info.glonassChannels.size()).rightJustified(3, QLatin1Char(' ')) +
      QLatin1Char(' ');
  int onLine = 0;
  // The map yields the slots in ascending order. The line is closed when a ninth entry arrives,
  // not after the eighth, so 8 slots give one line and 9 give two. Without channels the record
  // still appears, with the count 0.
  for (const auto& [slot, channel] : info.glonassChannels) {
    if (onLine == slotsPerLine) {
      lines << record(content, "GLONASS SLOT / FRQ #");
      content = QString(4, QLatin1Char(' '));
      onLine = 0;
    }
    // Slot 5 on channel -4 becomes "R05 -4 ", 7 columns. Eight of these behind the 4 leading
    // columns fill the 60 content columns exactly, so a wider entry would be cut by record().
    content += QStringLiteral("R%1 %2 ").arg(slot, 2, 10, QLatin1Char('0')).arg(channel, 2);
    ++onLine;
  }
  lines << record(content, "GLONASS SLOT / FRQ #");
  QString biases;
  for (const char* signal : glonassBiasSignals) {
    // Each signal takes 13 columns, a blank, the code and 9 blanks where its bias would stand.
    biases += QLatin1Char(' ') + QLatin1String(signal) + QString(9, QLatin1Char(' '));
  }
  lines << record(biases, "GLONASS COD/PHS/BIS");
  return lines;
}

QString rnxWavelengthLine() {
  return QStringLiteral(
      "     1     1                                                WAVELENGTH FACT L1/2");
}

// The order of the types is the order in which appendEpochV2 and appendEpochV3 write the values of
// a record. The two sides must change together, or values end up under the wrong type.
QStringList rnxTypesLines(int rinexVersion) {
  if (rinexVersion == 3) {
    return {QStringLiteral(
                "G   10 C1C C1P L1C S1C C2X C2P L2X S2X L2P S2P              SYS / # / OBS TYPES"),
            QStringLiteral(
                "R   10 C1C C1P L1C S1C C2C C2P L2C S2C L2P S2P              SYS / # / OBS TYPES"),
            QStringLiteral(
                "S    3 C1C L1C S1C                                          SYS / # / OBS TYPES")};
  }
  return {QStringLiteral(
      "     8    C1    C2    P1    P2    L1    L2    S1    S2      # / TYPES OF OBSERV")};
}

QString rnxEndOfHeaderLine() { return QString(labelColumn, QLatin1Char(' ')) + "END OF HEADER"; }

QString rnxPgmRunByDateLine(const t_rnxHeaderInfo& info) {
  // The C locale keeps month names and digits the same whatever the user's locale is.
  const QString date =
      info.rinexVersion == 3
          ? QLocale::c().toString(info.creationUtc, QStringLiteral("yyyyMMdd hhmmss UTC"))
          : QLocale::c().toString(info.creationUtc.date(), QStringLiteral("dd-MMM-yyyy"));
  return field(info.pgmName, 20) + field(info.runBy, 20) + field(date, 20) + rnxLabelPgm;
}

QString rnxFirstObsLine(const QDateTime& firstObsTime) {
  // The milliseconds are followed by four literal zeros to fill seven decimals, so 5.25 s gives
  // "05.2500000". The time part is 43 columns and the time system part 17, which puts the label in
  // column 61.
  return QLocale::c().toString(firstObsTime,
                               QStringLiteral("  yyyy    MM    dd    hh    mm   ss.zzz0000")) +
         QStringLiteral("     GPS         ") + rnxLabelFirstObs;
}

QString rnxSourceCommentLine(const t_rnxHeaderInfo& info) {
  // Host and path share what the format leaves of the 60 columns; a longer mount path is cut at
  // its end.
  return record(QString::fromLatin1(info.format.left(6)) + ' ' + info.mountHost + info.mountPath,
                "COMMENT");
}

QString rnxNmeaCommentLine(const t_rnxHeaderInfo& info) {
  return record(QStringLiteral("NMEA LAT=") + QString::fromLatin1(info.latitude) + ' ' +
                    QStringLiteral("LONG=") + QString::fromLatin1(info.longitude),
                "COMMENT");
}

QStringList rnxDefaultHeader(const t_rnxHeaderInfo& info) {
  const QString unknown = QStringLiteral("unknown");
  QStringList header;
  // multiSignal selects only the version line and the type records. Marker type, wavelength record
  // and date format follow rinexVersion, so a caller has to set both.
  header << (info.multiSignal ? rnxMultiSignalVersionLine() : rnxVersionLine(info.rinexVersion))
         << rnxPgmRunByDateLine(info)
         << record(QString::fromLatin1(info.statID), rnxLabelMarkerName);
  if (info.rinexVersion == 3) {
    header << record(unknown, "MARKER TYPE      ");
  }
  header << record(QStringLiteral("unknown             unknown"), "OBSERVER / AGENCY")
         << record(field(unknown, 20) + field(unknown, 20) + field(unknown, 20),
                   "REC # / TYPE / VERS")
         << record(field(unknown, 20) + field(unknown, 20) + field(QStringLiteral(" "), 20),
                   "ANT # / TYPE")
         << zeroTriple() + "APPROX POSITION XYZ" << zeroTriple() + "ANTENNA: DELTA H/E/N";
  if (info.rinexVersion != 3) {
    header << rnxWavelengthLine();
  }
  header << (info.multiSignal ? rnxMultiSignalTypesLines(info) : rnxTypesLines(info.rinexVersion))
         << rnxFirstObsLine(info.firstObsTime) << rnxSourceCommentLine(info);
  if (info.nmea == "yes") {
    header << rnxNmeaCommentLine(info);
  }
  header << rnxEndOfHeaderLine();
  return header;
}

// Walks the skeleton once and keeps its order. Nothing is added for a placeholder that is absent:
// a skeleton without a types line gives a header without types, and END OF HEADER comes only from
// the skeleton itself.
QStringList rnxSkeletonHeader(const QStringList& skeleton, const t_rnxHeaderInfo& info) {
  QStringList header;
  bool multiSignalTypesWritten = false;
  // A RINEX 3 skeleton of a 3.04 file keeps its own marker type.
  const bool ownMarkerType =
      info.multiSignal && std::any_of(skeleton.begin(), skeleton.end(), [](const QString& line) {
        return line.mid(labelColumn).trimmed() == QLatin1String(labelMarkerType);
      });
  for (const QString& line : skeleton) {
    // This test has to come before the plain types branch further down, which would otherwise
    // answer the same placeholder with the fixed list of rnxTypesLines.
    if (info.multiSignal &&
        (line.contains(QLatin1String(rnxLabelTypes)) || isMultiSignalRecord(line))) {
      // The placeholder, or a RINEX 3 skeleton's own types and the records
      // that go with them: the first is the place of the file's, the others
      // are left out.
      if (!multiSignalTypesWritten) {
        header << rnxMultiSignalTypesLines(info);
        multiSignalTypesWritten = true;
      }
    } else if (line.contains(QLatin1String(rnxLabelPgm))) {
      header << rnxPgmRunByDateLine(info);
    } else if (info.multiSignal && line.contains(QLatin1String(labelVersion))) {
      // kvtSkeletonReader has put a 2.11 or 3.00 version line here, so a 3.04 file needs it
      // exchanged.
      header << rnxMultiSignalVersionLine();
    } else if (line.contains(QLatin1String(rnxLabelTypes))) {
      header << rnxTypesLines(info.rinexVersion);
    } else if (line.contains(QLatin1String(rnxLabelFirstObs))) {
      // The source comment travels with the first-observation record, since the skeleton has no
      // placeholder of its own for it.
      header << rnxFirstObsLine(info.firstObsTime) << rnxSourceCommentLine(info);
    } else if (line.contains(QLatin1String(rnxLabelMarkerName))) {
      header << line;
      if (info.rinexVersion == 3 && !ownMarkerType) {
        header << QStringLiteral(
            "GEODETIC                                                    MARKER TYPE");
      }
    } else {
      header << line;
    }
  }
  return header;
}

bool rnxReadMultiSignalTypes(const QString& fileName, t_rnxObsTypes& types) {
  QFile file(fileName);
  // The first line is read only if the file opened. Trimming both sides removes the line end and
  // the leading blanks from the comparison.
  if (!file.open(QIODevice::ReadOnly) ||
      QString::fromLatin1(file.readLine()).trimmed() != rnxMultiSignalVersionLine().trimmed()) {
    return false;
  }
  // types is left untouched if the version line does not match. After this point it is filled step
  // by step, so when the header ends without END OF HEADER the result is false although types may
  // already hold entries.
  types = t_rnxObsTypes();
  char system = 0;
  while (!file.atEnd()) {
    const QString line = QString::fromLatin1(file.readLine());
    if (line.contains(QLatin1String(rnxLabelEndOfHeader))) {
      return true;
    }
    if (line.mid(labelColumn).trimmed() != QLatin1String(labelSystemTypes)) {
      continue;
    }
    // Continuation lines are blank in column 1 and belong to the system named last. at(0) is
    // within the line, because a label was found behind column 60.
    if (line.at(0) != QLatin1Char(' ')) {
      system = line.at(0).toLatin1();
    }
    // The content is cut off before the label and starts behind the system and count columns. The
    // count itself is not read; the types are taken as they stand, split at blanks.
    for (const QString& type :
         line.left(labelColumn).mid(typeColumn - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      types.addType(system, type);
    }
  }
  return false;
}

QString rnxSkeletonDirectory(const QStringList& sourceTable, const QString& mountName) {
  QString network;
  bool found = false;
  for (const QString& line : sourceTable) {
    if (!line.startsWith(QLatin1String("STR"))) {
      continue;
    }
    // Empty fields must be kept, as the fields are addressed by number and dropping one would
    // shift all those behind it.
    const QStringList fields = line.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    // The size is tested first so that a short record is skipped instead of being indexed past its
    // end. The mount point must match exactly, including case, and the first matching record
    // decides.
    if (fields.size() > strNetworkField && fields[strMountField] == mountName) {
      network = fields[strNetworkField];
      found = true;
      break;
    }
  }
  if (!found) {
    return {};
  }
  for (const QString& line : sourceTable) {
    if (!line.startsWith(QLatin1String("NET"))) {
      continue;
    }
    const QStringList fields = line.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    if (fields.size() > netSkeletonField && fields[netNameField] == network) {
      // The first NET record of the network settles the result, even if its directory field is
      // empty.
      return fields[netSkeletonField].trimmed();
    }
  }
  return {};
}

QUrl rnxSkeletonUrl(const QString& directory, const QString& mountName) {
  QUrl url(directory + QLatin1Char('/') + mountName.left(4).toLower() + QStringLiteral(".skl"));
  // An empty directory, as rnxSkeletonDirectory returns when it finds none, leaves only a path
  // without a host and ends here with an empty URL.
  if (!url.isValid() || url.host().isEmpty() || url.port() == 0) {
    return {};
  }
  // QUrl reports -1 when the text names no port, which is different from the explicit port 0
  // rejected above.
  if (url.port() == -1) {
    url.setPort(url.scheme() == QLatin1String("https") ? defaultTlsSkeletonPort
                                                       : defaultSkeletonPort);
  }
  return url;
}

// Until the RINEX VERSION line arrives, copying is false and lines such as the HTTP headers are
// dropped while the caller is told to go on. If the input stops before END OF HEADER, complete
// stays false and the lines gathered so far are only part of a header.
bool kvtSkeletonReader::addLine(const QByteArray& line) {
  const QString text = headerSafe(line);
  if (text.contains(QLatin1String(rnxLabelMarkerName))) {
    markerName = true;
  }
  if (text.contains(QLatin1String("RINEX VERSION"))) {
    // The version line is written in full, but the program record only as its bare label, because
    // its content is not known until rnxSkeletonHeader gets the header info.
    skeleton << rnxVersionLine(rinexVersion) << QLatin1String(rnxLabelPgm);
    copying = true;
  } else if (copying && text.contains(QLatin1String(rnxLabelEndOfHeader))) {
    // The types and first-observation placeholders are set just before the end line, wherever the
    // skeleton had its own records, which the last branch has dropped.
    skeleton << QLatin1String(rnxLabelTypes);
    if (rinexVersion != 3) {
      skeleton << rnxWavelengthLine();
    }
    skeleton << QLatin1String(rnxLabelFirstObs) << text;
    complete = true;
    return false;
  } else if (copying && !isPlaceholder(text)) {
    // The skeleton's own program, types and first-observation records are
    // replaced by the generated ones, which RINEX allows once each.
    skeleton << text;
  }
  return true;
}
