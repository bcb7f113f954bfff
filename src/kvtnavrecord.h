// RINEX navigation record and header texts, file names, and which of two
// broadcast ephemerides of one satellite is the newer one: GPS and GLONASS in
// RINEX 2.11 and 3.00, Galileo, BeiDou and QZSS in RINEX 3.04.
#ifndef KVTNAVRECORD_H
#define KVTNAVRECORD_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "RTCM3/ephemeris.h"

// Table sizes of the newest-ephemeris store: GPS PRN 1..32, GLONASS slot 1..24,
// and the satellite numbers of the Galileo, BeiDou and QZSS messages.
constexpr int maxGpsSatellite = 32;
constexpr int maxGlonassSlot = 24;
constexpr int maxGalileoSatellite = 63;  // DF252
constexpr int maxBeidouSatellite = 63;   // DF488
constexpr int maxQzssSatellite = 15;     // DF429

// One D19.12 field of a record, as printf's "%19.12e" writes it (correctly
// rounded, right-aligned) without printf's cost: a record has up to 31 of
// them, and the ephemerides of every stream are written.
constexpr int orbitFieldChars = 19;
constexpr int orbitDigits = 12;
void appendOrbitField(QByteArray& text, double value);

bool hasStorableSatellite(const gpsephemeris& ep);
bool hasStorableSlot(const glonassephemeris& ep);
bool hasStorableSatellite(const galileoephemeris& ep);
bool hasStorableSatellite(const beidouephemeris& ep);
bool hasStorableSatellite(const qzssephemeris& ep);

// SV accuracy in metres for a URA index: the nominal value of IS-GPS-200
// 20.3.3.3.1.3 (2^(1+N/2) up to 6, 2^(N-2) above), rounded up to one decimal.
double svAccuracy(int uraIndex);

// Galileo signal-in-space accuracy in metres of its index (Galileo OS SIS ICD
// 5.1.12); -1 for "no accuracy prediction available" and spare indices.
double galileoSisa(int sisaIndex);

// GLONASS message frame time in seconds of the UTC day, from tk in seconds of
// the Moscow day (UTC + 3 h).
int glonassFrameTime(int tk);

// Reference time of a GLONASS ephemeris as UTC in GPS weeks and seconds: tb
// placed on the day nearest to the time at which the record was decoded.
void glonassReferenceTime(const glonassephemeris& ep, int& week, int& sec);

// True when candidate should replace stored (later week, or same week and later
// clock / reference time).
bool isNewerGpsEph(const gpsephemeris& candidate, const gpsephemeris& stored);
bool isNewerGlonassEph(const glonassephemeris& candidate, const glonassephemeris& stored);
bool isNewerGalileoEph(const galileoephemeris& candidate, const galileoephemeris& stored);
bool isNewerBeidouEph(const beidouephemeris& candidate, const beidouephemeris& stored);
bool isNewerQzssEph(const qzssephemeris& candidate, const qzssephemeris& stored);

// Record texts (RINEX 2.11 when rinexVersion is 2, 3.00 when it is 3): eight
// lines for GPS, four for GLONASS, each ending in "\n".
QByteArray gpsRecordText(const gpsephemeris& ep, int rinexVersion);
QByteArray glonassRecordText(const glonassephemeris& ep, int rinexVersion);

// RINEX 3.04 record texts, eight lines each: Galileo (epoch in GST, its data
// sources, health bits and week as RINEX gives them), BeiDou (epoch in BDT),
// QZSS. The transmission time, which the messages do not carry, is 0.
QByteArray galileoRecordText(const galileoephemeris& ep);
QByteArray beidouRecordText(const beidouephemeris& ep);
QByteArray qzssRecordText(const qzssephemeris& ep);

// The first line of a mixed navigation file of the version (3.00 or 3.04).
QByteArray navMixedVersionLine(double version);

enum class t_navFileKind { gps2, glonass2, mixed3 };

// Header of a new navigation file; pgmName and runBy are 20 characters wide,
// utcNow dates the PGM / RUN BY / DATE line.
QByteArray navHeaderText(t_navFileKind kind, const QString& pgmName, const QString& runBy,
                         const QDateTime& utcNow);

// ephPath + "BRDC" + day of year + interval code of ephIntr + ".yy" + letter,
// all from the host time utcNow.
QString navFileName(const QString& ephPath, const QDateTime& utcNow, const QString& ephIntr,
                    char letter);

#endif
