// Fixture of the public skeleton tests: a real HTTP server (python3 -m
// http.server) on loopback, a scripted caster source-table (answered by the
// scripted server of tests/support), settings and a fixed clock.
#ifndef RINEX_SKELETONFIXTURE_H
#define RINEX_SKELETONFIXTURE_H

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "fakeserver.h"
#include "feed.h"
#include "kvtrinex.h"
#include "kvtutils.h"
#include "rinexreader.h"
#include "testsupport.h"

inline QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// python3 -m http.server on 127.0.0.1, serving a directory; its request log
// tells which files were asked for.
class HttpServer {
 public:
  explicit HttpServer(const QString& root) {
    port = kvttest::freePort();
    server.setProgram(QStringLiteral("python3"));
    server.setArguments({QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                         QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                         QString::number(port), QStringLiteral("--directory"), root});
    server.start();
    server.waitForStarted();
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
      QTcpSocket probe;
      probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
      if (probe.waitForConnected(200)) {
        ready = true;
        break;
      }
      QThread::msleep(50);
    }
  }
  ~HttpServer() {
    server.kill();
    server.waitForFinished();
  }

  // The request lines logged so far, waiting until there are at least count.
  QStringList requests(int count) {
    const QDeadlineTimer deadline(10000);
    for (;;) {
      server.waitForReadyRead(50);
      log += QString::fromLatin1(server.readAllStandardError());
      QStringList lines;
      for (const QString& line : log.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("\"GET "))) {
          lines << line.mid(line.indexOf(QLatin1String("\"GET ")));
        }
      }
      if (lines.size() >= count || deadline.hasExpired()) {
        return lines;
      }
    }
  }

  int port = 0;
  bool ready = false;

 private:
  QProcess server;
  QString log;
};

inline QByteArray sourceTable(const QString& skeletonDirectory) {
  return "SOURCETABLE 200 OK\r\n"
         "Server: NTRIP scripted caster\r\n"
         "Content-Type: text/plain\r\n"
         "\r\n"
         "STR;MOUN0;Town;RTCM "
         "3.0;1004(1),1012(1);2;GPS+GLO;NETA;DEU;50.09;8.66;0;0;rx;none;B;N;2400;\r\n"
         "STR;NONE0;Town;RTCM 3.0;1004(1);2;GPS;NETN;DEU;50.09;8.66;0;0;rx;none;B;N;2400;\r\n"
         "NET;NETN;Operator;B;N;http://net.example;none;http://register.example;\r\n"
         "NET;NETA;Operator;B;N;http://net.example;" +
         skeletonDirectory.toLatin1() +
         ";http://register.example;\r\n"
         "ENDSOURCETABLE\r\n";
}

class PublicSkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rnxDir.isValid() && webRoot.isValid());
    qputenv("USER", "tester");
    kvtClock::setFixed(utc(2008, 4, 16, 8, 9, 10));
    ASSERT_TRUE(QDir(webRoot.path()).mkpath(QStringLiteral("skl")));
  }
  void TearDown() override { kvtClock::reset(); }

  void configure(int rnxV3) {
    kvttest::resetSettings({{QStringLiteral("rnxPath"), rnxDir.path()},
                            {QStringLiteral("rnxIntr"), QStringLiteral("15 min")},
                            {QStringLiteral("rnxSkel"), QStringLiteral("skl")},
                            {QStringLiteral("rnxV3"), rnxV3}});
  }

  void publishSkeleton(bool on) {
    const QString served = webRoot.filePath(QStringLiteral("skl/moun.skl"));
    QFile::remove(served);
    if (on) {
      ASSERT_TRUE(QFile::copy(kvttest::dataPath(QStringLiteral("rinex/moun.skl")), served));
    }
  }

  std::unique_ptr<kvtRinex> writer(const QString& host, int port, const QByteArray& mount) {
    const QUrl url(
        QStringLiteral("http://%1:%2/%3").arg(host).arg(port).arg(QString::fromLatin1(mount)));
    return std::make_unique<kvtRinex>(mount, url, "RTCM_3.0", "50.09", "8.66", "no");
  }

  // Writes one epoch in a new file and returns that file.
  QByteArray writeFileAt(kvtRinex& rinex, const QDateTime& gpsTime) {
    feedEpoch(rinex, {{'G', 5, 21000000.0, 0, 0, 21000002.0, 110355000.5, 86000000.25}}, gpsTime);
    feedEpoch(rinex, {{'G', 5, 21000000.0}}, gpsTime.addSecs(1));
    return kvttest::readFile(rinex.currentFileName());
  }

  static bool hasSkeleton(const QByteArray& file) {
    return file.contains("Skeleton of the network centre") && file.contains("10501M001");
  }

  static void expectReadable(const QByteArray& file) {
    rinexreader::File parsed;
    QString error;
    EXPECT_TRUE(rinexreader::read(file, parsed, error)) << qPrintable(error);
    EXPECT_EQ(parsed.epochs.size(), 1u);
  }

  QTemporaryDir rnxDir;
  QTemporaryDir webRoot;
};

#endif
