// Draws the program's windows on the current display and saves a PNG of each:
// the six option tabs, the source-table dialog with the table of a caster,
// the help and about windows, and the main window retrieving streams in
// several states with the plots of some, also at 8 pt and 16 pt fonts. Run by
// scripts/screenshots.sh under Xvfb with its own settings store.
//
// Usage: kvt_screenshots OUTPUT_DIR HOST LIVE_PORT JUNK_PORT SILENT_PORT CLOSED_PORT
//   LIVE_PORT: a caster of a healthy stream LIVE0 (user "user", password "pass");
//   JUNK_PORT: a caster of a stream JUNK0 of garbage; SILENT_PORT: a port that
//   accepts and never answers; CLOSED_PORT: a port nobody listens on.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <memory>

#include "kvtaboutdlg.h"
#include "kvtapp.h"
#include "kvthlpdlg.h"
#include "kvtmountpointtable.h"
#include "kvtsettings.h"
#include "kvtstreamplots.h"
#include "kvtstreamstatus.h"
#include "kvttabledlg.h"
#include "kvtwindow.h"

namespace {

struct Ports {
  QString host;
  int live = 0;
  int junk = 0;
  int silent = 0;
  int closed = 0;
};

// Lets the display draw what was just shown or changed.
void settle(int ms = 400) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
}

// Handles events until condition holds or limitMs pass.
bool settleUntil(const std::function<bool()>& condition, int limitMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!condition() && elapsed.elapsed() < limitMs) {
    settle(200);
  }
  return condition();
}

// The window as the display shows it; the widget's own rendering when the
// platform cannot read the screen.
bool save(QWidget* window, const QString& path) {
  settle();
  QPixmap shot;
  if (QScreen* screen = window->screen(); screen && window->isWindow()) {
    shot = screen->grabWindow(window->winId());
  }
  if (shot.isNull()) {
    shot = window->grab();
  }
  const bool saved = shot.save(path, "PNG");
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
  return saved;
}

QString entry(const QString& user, const QString& host, int port, const char* mount,
              const char* decoder) {
  return QStringLiteral("//%1@%2:%3/%4 %5 50.09 8.66 no")
      .arg(user, host)
      .arg(port)
      .arg(QLatin1String(mount), QLatin1String(decoder));
}

void storeExampleOptions(const Ports& ports) {
  QSettings settings;
  settings.clear();
  writeFirstStartDefaults(settings);
  settings.setValue(QStringLiteral("casterHost"), ports.host);
  settings.setValue(QStringLiteral("casterPort"), ports.live);
  settings.setValue(QStringLiteral("casterUser"), QStringLiteral("user"));
  settings.setValue(QStringLiteral("casterPassword"), QStringLiteral("pass"));
  settings.setValue(QStringLiteral("logFile"), QStringLiteral("${HOME}/kvt.log"));
  settings.setValue(QStringLiteral("rnxPath"), QStringLiteral("${HOME}/rinex"));
  settings.setValue(QStringLiteral("ephPath"), QStringLiteral("${HOME}/rinex"));
  settings.setValue(QStringLiteral("obsRate"), QStringLiteral("1 Hz"));
  settings.setValue(QStringLiteral("adviseFail"), 0);
  settings.setValue(QStringLiteral("perfIntr"), QStringLiteral("1 min"));
  // Receiving, rejected, ended, corrupted, connecting and reconnecting, outage.
  settings.setValue(
      QStringLiteral("mountPoints"),
      QStringList(
          {entry(QStringLiteral("user:pass"), ports.host, ports.live, "LIVE0", "RTCM_3.0"),
           entry(QStringLiteral("user:wrong"), ports.host, ports.live, "LIVE0", "RTCM_3.0"),
           entry(QStringLiteral("user:pass"), ports.host, ports.live, "LIVE0", "RTCM_9"),
           entry(QStringLiteral("user:pass"), ports.host, ports.junk, "JUNK0", "RTCM_3.0"),
           entry(QStringLiteral("user:pass"), ports.host, ports.silent, "MUTE0", "RTCM_3.0"),
           entry(QStringLiteral("user:pass"), ports.host, ports.closed, "GONE0", "RTCM_3.0")}));
  saveSettings(settings);
}

void triggerAction(QWidget* window, const QString& text) {
  for (QAction* action : window->findChildren<QAction*>()) {
    if (action->text() == text) {
      action->trigger();
    }
  }
}

// Starts retrieval and waits until the streams show their states; with
// latency, also until the healthy stream has two latency reports (one a minute).
std::unique_ptr<kvtWindow> retrievingWindow(bool withLatency) {
  auto window = std::make_unique<kvtWindow>();
  window->move(0, 0);
  window->show();
  triggerAction(window.get(), QStringLiteral("Sta&rt"));
  auto* rows = window->findChild<kvtMountPointTable*>();
  auto shows = [rows](const char* mount, kvtStreamState::Kind kind) {
    for (int row = 0; row < rows->rowCount(); ++row) {
      if (rows->item(row, kvtMountPointTable::mountpoint)->text().endsWith(QLatin1String(mount)) &&
          rows->statusItem(row)->state().kind == kind) {
        return true;
      }
    }
    return false;
  };
  using Kind = kvtStreamState::Kind;
  if (!settleUntil(
          [&]() {
            return shows("JUNK0", Kind::corrupted) && shows("GONE0", Kind::outage) &&
                   shows("LIVE0", Kind::rejected);
          },
          60000)) {
    std::fprintf(stderr, "the streams did not reach their states\n");
  }
  // Three streams selected for the plots.
  rows->clearSelection();
  for (int row = 0; row < rows->rowCount(); ++row) {
    const QString mountPoint = rows->item(row, kvtMountPointTable::mountpoint)->text();
    const bool healthy =
        mountPoint.endsWith(QLatin1String("LIVE0")) &&
        rows->item(row, kvtMountPointTable::decoder)->text() == QLatin1String("RTCM_3.0") &&
        rows->item(row, kvtMountPointTable::account)->text() == QLatin1String("user:pass");
    if (healthy || mountPoint.endsWith(QLatin1String("JUNK0")) ||
        mountPoint.endsWith(QLatin1String("GONE0"))) {
      rows->selectionModel()->select(rows->model()->index(row, kvtMountPointTable::mountpoint),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  if (withLatency &&
      !settleUntil(
          [rows]() {
            for (int row = 0; row < rows->rowCount(); ++row) {
              const kvtStreamStatus* status = rows->statusItem(row);
              if (status->history().latencyPoints(QDateTime::currentDateTimeUtc()).size() >= 2) {
                return true;
              }
            }
            return false;
          },
          200000)) {
    std::fprintf(stderr, "fewer than two latency reports\n");
  }
  settle(2000);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR HOST LIVE_PORT JUNK_PORT SILENT_PORT CLOSED_PORT\n",
                 argv[0]);
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  Ports ports;
  ports.host = QString::fromLocal8Bit(argv[2]);
  ports.live = QByteArray(argv[3]).toInt();
  ports.junk = QByteArray(argv[4]).toInt();
  ports.silent = QByteArray(argv[5]).toInt();
  ports.closed = QByteArray(argv[6]).toInt();
  setSettingsIdentity();
  storeExampleOptions(ports);

  kvtApp app(argc, argv, true);
  app.setWindowIcon(QIcon(QStringLiteral(":ntrip-logo.png")));
  QDir().mkpath(outDir);
  bool ok = true;

  {
    kvtWindow window;
    window.move(0, 0);
    window.show();
    window.slotMessage("============ Start KVT ============");
    auto* tabs = window.findChild<QTabWidget*>();
    const QStringList tabNames = {QStringLiteral("proxy"),
                                  QStringLiteral("general"),
                                  QStringLiteral("rinex-observations"),
                                  QStringLiteral("rinex-ephemeris"),
                                  QStringLiteral("synchronized-observations"),
                                  QStringLiteral("monitor")};
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      ok = save(&window, outDir + QStringLiteral("/tab-%1-%2.png").arg(i + 1).arg(tabNames[i])) &&
           ok;
    }

    kvtTableDlg dialog(&window);
    dialog.move(50, 50);
    dialog.resize(900, 450);
    dialog.show();
    settle();
    QPushButton* stop = nullptr;
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("Get table")) {
        button->click();
      } else if (button->text() == QStringLiteral("Stop download")) {
        stop = button;
      }
    }
    // The download runs in the background until "Stop download" is disabled again.
    settleUntil([stop]() { return !stop || !stop->isEnabled(); }, 15000);
    auto* view = dialog.findChild<QTableWidget*>();
    if (view->rowCount() == 0) {
      std::fprintf(stderr, "no source-table from %s:%d\n", argv[2], ports.live);
      ok = false;
    } else {
      view->selectRow(0);
    }
    ok = save(&dialog, outDir + QStringLiteral("/source-table-dialog.png")) && ok;
  }

  auto* help = new kvtHlpDlg(nullptr, QUrl(QStringLiteral("qrc:/kvthelp.html")));
  help->move(0, 0);
  ok = save(help, outDir + QStringLiteral("/help-window.png")) && ok;
  help->close();

  auto* about = new kvtAboutDlg(nullptr);
  about->move(0, 0);
  ok = save(about, outDir + QStringLiteral("/about-window.png")) && ok;
  about->close();

  {
    const std::unique_ptr<kvtWindow> window = retrievingWindow(true);
    ok = save(window.get(), outDir + QStringLiteral("/main-window-streams.png")) && ok;
    auto* plots = window->findChild<kvtStreamPlots*>();
    auto* rows = window->findChild<kvtMountPointTable*>();
    QList<const kvtStreamStatus*> selected;
    for (int row = 0; row < rows->rowCount(); ++row) {
      if (rows->item(row, kvtMountPointTable::mountpoint)->isSelected()) {
        selected.append(rows->statusItem(row));
      }
    }
    // The plots on their own, larger.
    kvtStreamPlots large;
    large.resize(1200, 440);
    large.setWindowTitle(QStringLiteral("Stream plots"));
    large.move(0, 0);
    large.show();
    large.plot(selected);
    ok = plots != nullptr && save(&large, outDir + QStringLiteral("/stream-plots.png")) && ok;
  }

  const QFont normal = QApplication::font();
  for (int points : {8, 16}) {
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
    const std::unique_ptr<kvtWindow> window = retrievingWindow(false);
    ok = save(window.get(), outDir + QStringLiteral("/main-window-%1pt.png").arg(points)) && ok;
  }
  QApplication::setFont(normal);
  return ok ? 0 : 1;
}
