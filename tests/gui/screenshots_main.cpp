// Draws the program's windows on the current display and saves a PNG of each:
// the six option tabs, the source-table dialog with the table of a caster,
// the help window and the about window. Run by scripts/screenshots.sh under
// Xvfb with its own settings store.
//
// Usage: kvt_screenshots OUTPUT_DIR CASTER_HOST CASTER_PORT
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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

#include "kvtaboutdlg.h"
#include "kvtapp.h"
#include "kvthlpdlg.h"
#include "kvtsettings.h"
#include "kvttabledlg.h"
#include "kvtwindow.h"

namespace {

// Lets the display draw what was just shown or changed.
void settle() {
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < 400) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
}

// The window as the display shows it; the widget's own rendering when the
// platform cannot read the screen.
bool save(QWidget* window, const QString& path) {
  settle();
  QPixmap shot;
  if (QScreen* screen = window->screen()) {
    shot = screen->grabWindow(window->winId());
  }
  if (shot.isNull()) {
    shot = window->grab();
  }
  const bool saved = shot.save(path, "PNG");
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
  return saved;
}

void storeExampleOptions(const QString& casterHost, int casterPort) {
  QSettings settings;
  settings.clear();
  writeFirstStartDefaults(settings);
  settings.setValue(QStringLiteral("casterHost"), casterHost);
  settings.setValue(QStringLiteral("casterPort"), casterPort);
  settings.setValue(QStringLiteral("casterUser"), QStringLiteral("user"));
  settings.setValue(QStringLiteral("casterPassword"), QStringLiteral("pass"));
  settings.setValue(QStringLiteral("logFile"), QStringLiteral("${HOME}/kvt.log"));
  settings.setValue(QStringLiteral("rnxPath"), QStringLiteral("${HOME}/rinex"));
  settings.setValue(QStringLiteral("ephPath"), QStringLiteral("${HOME}/rinex"));
  settings.setValue(QStringLiteral("outPort"), QStringLiteral("2103"));
  settings.setValue(QStringLiteral("outEphPort"), QStringLiteral("2102"));
  settings.setValue(QStringLiteral("obsRate"), QStringLiteral("1 Hz"));
  settings.setValue(QStringLiteral("perfIntr"), QStringLiteral("1 hour"));
  settings.setValue(QStringLiteral("mountPoints"),
                    QStringList({QStringLiteral("//user:pass@%1:%2/KVT0 RTCM_3.0 50.09 8.66 no")
                                     .arg(casterHost)
                                     .arg(casterPort),
                                 QStringLiteral("//user:pass@%1:%2/VRS1 RTCM_2.3 50.10 8.70 yes")
                                     .arg(casterHost)
                                     .arg(casterPort)}));
  saveSettings(settings);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR CASTER_HOST CASTER_PORT\n", argv[0]);
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  const QString casterHost = QString::fromLocal8Bit(argv[2]);
  const int casterPort = QByteArray(argv[3]).toInt();
  setSettingsIdentity();
  storeExampleOptions(casterHost, casterPort);

  kvtApp app(argc, argv, true);
  app.setWindowIcon(QIcon(QStringLiteral(":ntrip-logo.png")));
  QDir().mkpath(outDir);
  bool ok = true;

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
    ok = save(&window, outDir + QStringLiteral("/tab-%1-%2.png").arg(i + 1).arg(tabNames[i])) && ok;
  }

  {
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
    QElapsedTimer downloading;
    downloading.start();
    while (stop && stop->isEnabled() && downloading.elapsed() < 15000) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    auto* view = dialog.findChild<QTableWidget*>();
    if (view->rowCount() == 0) {
      std::fprintf(stderr, "no source-table from %s:%d\n", argv[2], casterPort);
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

  return ok ? 0 : 1;
}
