// The source-table dialog against a real caster (str2str) and against a
// scripted server for tables and failures a single str2str cannot give; the
// download in the background; and its use from the main window's "Add
// Mountpoints".
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <memory>

#include "fakeserver.h"
#include "guisupport.h"
#include "kvtmountpointtable.h"
#include "kvtsourcetable.h"
#include "kvttabledlg.h"
#include "kvtwindow.h"
#include "ntrip2caster.h"
#include "ntripcaster.h"
#include "programrun.h"
#include "testcertificates.h"
#include "testsupport.h"
#include "tlsfront.h"

namespace {

using guitest::clickButton;
using kvttest::answering;
using kvttest::FakeServer;
using kvttest::FakeStep;
using kvttest::waitUntil;

// Operates the source-table dialog as a user would, through its fields and buttons, and compares
// the table shown, the entries emitted and the settings stored. A test first stores the caster
// with storeCaster() and then makes a Dialog, because the fields are filled when the dialog is
// built. getTable() runs a download, selectRow() picks streams, and OK emits their entries, which
// Dialog collects. The answers come from scripted servers or from test casters, partly behind a
// TLS front. Some tests carry the emitted entries further, into the rows of the mount point table,
// a run of the program, or the main window.
const QByteArray fakeTable =
    "SOURCETABLE 200 OK\r\n"
    "Server: fake caster\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "CAS;caster.example;2101;Fake;FZA;0;DEU;50.09;8.66;http://caster.example\r\n"
    "NET;FAKE;FZA;B;N;http://fake.example;http://fake.example/skl;http://fake.example/reg;none\r\n"
    "STR;ZULU1;Zulu;RTCM 2.3;18(1),19(1);2;GPS;FAKE;DEU;48.10;11.50;1;0;gen;none;B;N;4800;misc\r\n"
    "STR;ALPHA0;Alpha;RTCM 3.0;1004(1);2;GPS;FAKE;DEU;50.09;8.66;0;0;gen;none;B;N;2400;\r\n"
    "STR;MIKE2;Mike;RTIGS;200(1);2;GPS;FAKE;AUS;-33.90;151.20;2;0;gen;none;B;N;2400;x\r\n"
    "STR;SHORT;Short;RTCM 3.1\r\n"
    "ENDSOURCETABLE\r\n";

// A complete table with a caster and a network line but no stream line. It is a successful answer
// with zero streams, which the dialog must tell from a failed download.
const QByteArray tableWithoutStreams =
    "SOURCETABLE 200 OK\r\n"
    "\r\n"
    "CAS;caster.example;2101;Fake;FZA;0;DEU;50.09;8.66;http://caster.example\r\n"
    "NET;FAKE;FZA;B;N;http://fake.example;none;http://fake.example/reg;none\r\n"
    "ENDSOURCETABLE\r\n";

// A kvtTableDlg together with what it emitted. The connection made in the constructor keeps the
// address of this object, so a Dialog has to stay where it was made and must not be moved.
struct Dialog {
  std::unique_ptr<kvtTableDlg> dialog = std::make_unique<kvtTableDlg>(nullptr);
  QStringList emitted;
  int emissions = 0;

  Dialog() {
    QObject::connect(dialog.get(), &kvtTableDlg::newMountPoints, dialog.get(),
                     [this](QStringList* list) {
                       // The signal hands over a list on the heap that the receiver owns, so its
                       // content is copied before the list is deleted. The counter tells an empty
                       // list from no emission at all.
                       emitted = *list;
                       ++emissions;
                       delete list;
                     });
  }
  QPushButton* button(const QString& text) const { return guitest::button(dialog.get(), text); }
  // The object name of a field is also the key of its setting, so the same name serves here and in
  // stored().
  QLineEdit* field(const char* key) const {
    return dialog->findChild<QLineEdit*>(QLatin1String(key));
  }
  QTableWidget* view() const { return dialog->findChild<QTableWidget*>(); }
  QString status() const {
    return dialog->findChild<QLabel*>(QStringLiteral("downloadStatus"))->text();
  }
  bool getTable() const { return guitest::getTable(dialog.get()); }
  QString cell(int row, int column) const {
    const QTableWidgetItem* item = view()->item(row, column);
    // A cell without an item gives a text of its own, so that a field missing from the caster's
    // line can be told from one that is there but empty.
    return item ? item->text() : QStringLiteral("<none>");
  }
  void selectRow(int row) const {
    // Select without Clear adds the row to the selection, so repeated calls choose several rows.
    // The row is the one in the present sort order.
    view()->selectionModel()->select(view()->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
};

void storeCaster(int port, const QString& user = QStringLiteral("user"),
                 const QString& password = QStringLiteral("pass")) {
  // Has to run before the dialog is built, since the dialog takes its fields from these settings.
  // The port is stored as a number here, but the dialog saves it as text, which is what the tests
  // compare after OK.
  kvttest::resetSettings({{"casterHost", "127.0.0.1"},
                          {"casterPort", port},
                          {"casterUser", user},
                          {"casterPassword", password}});
}

QVariant stored(const char* key) { return QSettings().value(QLatin1String(key)); }

TEST(TableDialog, IsBuiltFromTheStoredCasterFields) {
  storeCaster(2101, QStringLiteral("me"), QStringLiteral("secret"));
  Dialog d;
  EXPECT_EQ(d.dialog->windowTitle(), QStringLiteral("Add Mountpoints"));
  EXPECT_EQ(d.field("casterHost")->text(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(d.field("casterPort")->text(), QStringLiteral("2101"));
  EXPECT_EQ(d.field("casterUser")->text(), QStringLiteral("me"));
  EXPECT_EQ(d.field("casterPassword")->text(), QStringLiteral("secret"));
  EXPECT_EQ(d.field("casterPassword")->echoMode(), QLineEdit::Password);
  ASSERT_NE(d.button(QStringLiteral("Get table")), nullptr);
  EXPECT_TRUE(d.button(QStringLiteral("Get table"))->isDefault());
  // OK can be used before any download, because it also serves to save the fields alone.
  EXPECT_TRUE(d.button(QStringLiteral("OK"))->isEnabled());
  EXPECT_NE(d.button(QStringLiteral("Help=Shift+F1")), nullptr);
  EXPECT_NE(d.button(QStringLiteral("Cancel")), nullptr);
  EXPECT_EQ(d.view()->rowCount(), 0);
  EXPECT_EQ(d.view()->columnCount(), 0);
  EXPECT_FALSE(d.field("casterHost")->whatsThis().isEmpty());
  EXPECT_FALSE(d.view()->whatsThis().isEmpty());
}

TEST(TableDialog, ShowsTheRealCastersTableAndReturnsTheSelectedStream) {
  kvttest::NtripCaster caster;
  kvttest::NtripCaster::Options options;
  options.file = kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3"));
  ASSERT_TRUE(caster.start(options)) << caster.error().toStdString();
  storeCaster(caster.port());

  Dialog d;
  QPushButton* get = d.button(QStringLiteral("Get table"));
  ASSERT_TRUE(d.getTable());
  ASSERT_EQ(d.view()->rowCount(), 1);
  // A stream line has 19 fields. The first, STR, marks the kind of line and is not shown, which
  // leaves 18 columns.
  ASSERT_EQ(d.view()->columnCount(), 18);
  // After a successful download the button stays disabled. It is enabled again after a failure or
  // a stop, when another try makes sense.
  EXPECT_FALSE(get->isEnabled());
  QStringList labels;
  for (int c = 0; c < 18; ++c) {
    labels.append(d.view()->horizontalHeaderItem(c)->text());
  }
  EXPECT_EQ(labels.join(QLatin1Char(',')),
            QStringLiteral("mountpoint,identifier,format,format-details,carrier,system,network,"
                           "country,latitude,longitude,nmea,solution,generator,compress.,"
                           "authentic.,fee,bitrate,misc"));
  EXPECT_EQ(d.cell(0, 0), QStringLiteral("TEST"));
  EXPECT_EQ(d.cell(0, 2), QStringLiteral("RTCM 3.0"));
  EXPECT_EQ(d.cell(0, 8), QStringLiteral("50.09"));
  EXPECT_EQ(d.cell(0, 9), QStringLiteral("8.66"));
  EXPECT_EQ(d.cell(0, 10), QStringLiteral("no"));
  EXPECT_FALSE(d.view()->item(0, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(d.view()->isSortingEnabled());
  EXPECT_EQ(d.view()->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(d.view()->selectionMode(), QAbstractItemView::ExtendedSelection);

  d.selectRow(0);
  d.button(QStringLiteral("OK"))->click();
  EXPECT_EQ(d.dialog->result(), QDialog::Accepted);
  ASSERT_EQ(d.emissions, 1);
  // The parts of an entry are separated by blanks, so the blank inside the format is replaced:
  // RTCM 3.0 becomes RTCM_3.0. Without that the latitude would no longer be the third part.
  EXPECT_EQ(d.emitted,
            QStringList({caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass")) +
                         QStringLiteral(" RTCM_3.0 50.09 8.66 no")}));
  EXPECT_EQ(stored("casterPort"), QVariant(QString::number(caster.port())));
  EXPECT_EQ(stored("casterUser"), QVariant(QStringLiteral("user")));
}

TEST(TableDialog, TwoSelectedRowsGiveTwoEntriesInTheViewsOrder) {
  FakeServer server({answering(fakeTable)});
  // User and password contain the characters that separate the parts of a URL, so the entry is
  // right only if they are percent-encoded.
  storeCaster(server.port(), QStringLiteral("us er"), QStringLiteral("p:w@d/%"));
  Dialog d;
  ASSERT_TRUE(d.getTable());
  ASSERT_EQ(d.view()->rowCount(), 4);
  ASSERT_EQ(d.view()->columnCount(), 18);
  EXPECT_EQ(d.status(), QStringLiteral("4 stream(s) in the source-table."));
  // The caster sends ZULU1 first, but the view starts sorted by ascending mount point. The NMEA
  // field is shown as a word: 0 is no, while both 1 and 2 are yes.
  EXPECT_EQ(d.cell(0, 0), QStringLiteral("ALPHA0"));
  EXPECT_EQ(d.cell(1, 0), QStringLiteral("MIKE2"));
  EXPECT_EQ(d.cell(2, 0), QStringLiteral("SHORT"));
  EXPECT_EQ(d.cell(3, 0), QStringLiteral("ZULU1"));
  EXPECT_EQ(d.cell(0, 10), QStringLiteral("no"));
  EXPECT_EQ(d.cell(1, 10), QStringLiteral("yes"));
  EXPECT_EQ(d.cell(3, 10), QStringLiteral("yes"));
  EXPECT_EQ(d.cell(3, 17), QStringLiteral("misc"));
  // ALPHA0 ends with an empty misc field and so has an item without text. The line of SHORT stops
  // after its format, and the cells beyond have no item at all, which code reading the view has to
  // allow for.
  EXPECT_EQ(d.cell(0, 17), QString());
  EXPECT_EQ(d.cell(2, 2), QStringLiteral("RTCM 3.1"));
  EXPECT_EQ(d.cell(2, 3), QStringLiteral("<none>"));
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_TRUE(server.requests()[0].startsWith("GET / HTTP/1.0\r\n"));
  // The table is asked for without the user and password, although both are set. They go into the
  // entries alone.
  EXPECT_FALSE(server.requests()[0].contains("Authorization"));

  // Sorted by descending mount point, ZULU1 comes first.
  d.view()->sortItems(0, Qt::DescendingOrder);
  // Descending, the rows are ZULU1, SHORT, MIKE2 and ALPHA0, so rows 0 and 3 are the first and
  // last of the view. The entries must follow this order and not that of the caster's table.
  d.selectRow(0);
  d.selectRow(3);
  d.button(QStringLiteral("OK"))->click();
  // arg() replaces the lowest-numbered marker, here %1. The escapes %20, %3A, %40, %2F and %25
  // count as higher numbers and stay as they are; a second arg() would damage %2F.
  const QString url = QStringLiteral("//us%20er:p%3Aw%40d%2F%25@127.0.0.1:%1/").arg(server.port());
  EXPECT_EQ(d.emitted, QStringList({url + QStringLiteral("ZULU1 RTCM_2.3 48.10 11.50 yes"),
                                    url + QStringLiteral("ALPHA0 RTCM_3.0 50.09 8.66 no")}));

  // The window's rows decode user and password back.
  kvtMountPointTable rows(8);
  ASSERT_TRUE(rows.insertEntry(0, d.emitted[0], true));
  EXPECT_EQ(rows.streamUrl(0).userName(), QStringLiteral("us er"));
  EXPECT_EQ(rows.streamUrl(0).password(), QStringLiteral("p:w@d/%"));
  EXPECT_EQ(rows.streamUrl(0).path(), QStringLiteral("/ZULU1"));
  EXPECT_EQ(rows.streamUrl(0).port(), server.port());
}

TEST(TableDialog, EntriesCarryUserInformationOnlyWhenThereIsSome) {
  struct Case {
    const char* user;
    const char* password;
    const char* url;
  };
  // With both empty, the @ is left out as well. As soon as one of them is given, the colon is
  // written too, so that a lone user reads u:@ and a lone password :p@ and neither can be taken
  // for the other.
  for (const Case& c :
       {Case{"", "", "//h.example:2101/MP"}, Case{"u", "", "//u:@h.example:2101/MP"},
        Case{"", "p", "//:p@h.example:2101/MP"}, Case{"u", "p", "//u:p@h.example:2101/MP"}}) {
    EXPECT_EQ(
        mountPointEntry(QStringLiteral("h.example"), 2101, QLatin1String(c.user),
                        QLatin1String(c.password), QStringLiteral("MP"), QStringLiteral("RTCM 3.0"),
                        QStringLiteral("50.09"), QStringLiteral("8.66"), QStringLiteral("no")),
        QLatin1String(c.url) + QStringLiteral(" RTCM_3.0 50.09 8.66 no"));
  }
}

TEST(TableDialog, AStreamWithoutUserAndPasswordBecomesAnEntryWithoutUserInformation) {
  FakeServer server({answering(fakeTable)});
  storeCaster(server.port(), QString(), QString());
  Dialog d;
  ASSERT_TRUE(d.getTable());
  ASSERT_EQ(d.view()->rowCount(), 4);
  d.selectRow(0);
  d.button(QStringLiteral("OK"))->click();
  const QString entry =
      QStringLiteral("//127.0.0.1:%1/ALPHA0 RTCM_3.0 50.09 8.66 no").arg(server.port());
  EXPECT_EQ(d.emitted, QStringList{entry});

  // The window's row gives the same entry back.
  kvtMountPointTable rows(8);
  ASSERT_TRUE(rows.insertEntry(0, entry, true));
  // The row must not add an empty user part such as :@ when it writes the entry back, or the
  // stored entry would change with every round through the table.
  EXPECT_EQ(rows.entries(), QStringList{entry});
}

TEST(TableDialog, OkWithoutSelectionSavesTheFieldsAndEmitsAnEmptyList) {
  storeCaster(2101);
  Dialog d;
  d.field("casterHost")->setText(QStringLiteral("other.example"));
  d.field("casterPort")->setText(QStringLiteral("80"));
  d.button(QStringLiteral("OK"))->click();
  // The list is emitted even when nothing is selected and no table was loaded, so a receiver has
  // to cope with an empty one.
  ASSERT_EQ(d.emissions, 1);
  EXPECT_TRUE(d.emitted.isEmpty());
  EXPECT_EQ(stored("casterHost"), QVariant(QStringLiteral("other.example")));
  EXPECT_EQ(stored("casterPort"), QVariant(QStringLiteral("80")));
}

TEST(TableDialog, CancelAfterADownloadSavesAndEmitsNothing) {
  FakeServer server({answering(fakeTable)});
  storeCaster(server.port());
  Dialog d;
  // The field is changed before the download, so this also shows that downloading does not store
  // the fields. Only OK does, and after Cancel the setting still holds the old user.
  d.field("casterUser")->setText(QStringLiteral("changed"));
  ASSERT_TRUE(d.getTable());
  ASSERT_EQ(d.view()->rowCount(), 4);
  d.selectRow(1);
  d.button(QStringLiteral("Cancel"))->click();
  EXPECT_EQ(d.dialog->result(), QDialog::Rejected);
  EXPECT_EQ(d.emissions, 0);
  EXPECT_EQ(stored("casterUser"), QVariant(QStringLiteral("user")));
}

TEST(TableDialog, TableWithoutStreamsShowsNothingAndSaysNothing) {
  FakeServer server({answering(tableWithoutStreams)});
  storeCaster(server.port());
  guitest::AskedBox asked;
  // A message box runs its own event loop and keeps its caller waiting, so what answers it must be
  // set up beforehand. It works from a timer, which lives as long as the returned object is held.
  auto answer = guitest::answerMessageBoxes(QMessageBox::Ok, &asked);
  Dialog d;
  QPushButton* get = d.button(QStringLiteral("Get table"));
  ASSERT_TRUE(d.getTable());
  // One connection shows that an empty table is taken as the answer and not tried again.
  EXPECT_EQ(server.connectionCount(), 1);
  EXPECT_EQ(d.status(), QStringLiteral("0 stream(s) in the source-table."));
  EXPECT_EQ(d.view()->rowCount(), 0);
  EXPECT_EQ(d.view()->columnCount(), 0);
  EXPECT_FALSE(get->isEnabled());
  EXPECT_EQ(asked.count, 0);
}

TEST(TableDialog, UnreachableCasterWarnsWithTheReasonAndAllowsAnotherTry) {
  FakeServer server({answering(fakeTable)});
  // Nothing listens on this port, so the connection is refused at once and the test does not have
  // to wait for a time-out.
  const int closedPort = kvttest::freePort();
  storeCaster(closedPort);
  guitest::AskedBox asked;
  auto answer = guitest::answerMessageBoxes(QMessageBox::Ok, &asked);
  Dialog d;
  QPushButton* get = d.button(QStringLiteral("Get table"));
  ASSERT_TRUE(d.getTable());
  EXPECT_EQ(asked.count, 1);
  EXPECT_EQ(asked.title, QStringLiteral("KVT"));
  EXPECT_EQ(asked.text, QStringLiteral("Cannot retrieve table of data"));
  const QString refused = QStringLiteral("Connection refused by 127.0.0.1:%1.").arg(closedPort);
  EXPECT_EQ(asked.informativeText, refused);
  EXPECT_EQ(d.status(), refused);
  EXPECT_TRUE(get->isEnabled());
  EXPECT_EQ(d.view()->rowCount(), 0);

  // The same dialog is used again, now with a working port. The count of boxes staying at 1 shows
  // that the second download raised no warning.
  d.field("casterPort")->setText(QString::number(server.port()));
  ASSERT_TRUE(d.getTable());
  EXPECT_EQ(d.view()->rowCount(), 4);
  EXPECT_EQ(asked.count, 1);
}

TEST(TableDialog, AnswerThatIsNoTableIsReportedAsRejection) {
  FakeServer server({answering("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: x\r\n\r\n")});
  storeCaster(server.port());
  guitest::AskedBox asked;
  auto answer = guitest::answerMessageBoxes(QMessageBox::Ok, &asked);
  Dialog d;
  ASSERT_TRUE(d.getTable());
  EXPECT_EQ(asked.count, 1);
  // The first line of the caster's answer is quoted, so that the user sees the status, and the
  // header lines after it are left out.
  EXPECT_EQ(
      asked.informativeText,
      QStringLiteral("The caster 127.0.0.1:%1 rejected the request: HTTP/1.0 401 Unauthorized")
          .arg(server.port()));
  EXPECT_TRUE(d.button(QStringLiteral("Get table"))->isEnabled());
  EXPECT_EQ(d.view()->rowCount(), 0);
}

// A caster that accepts the connection and never answers.
class SilentCaster : public ::testing::Test {
 protected:
  void SetUp() override { storeCaster(server.port()); }
  // The limits hold for all downloads of the program, so the short one set by a test has to be
  // taken back for the tests that follow.
  void TearDown() override { setSourceTableLimits(defaultTableWaitMs, defaultTableTotalMs); }

  // Starts a download and waits until the caster has the request.
  void startDownload(Dialog& d) {
    // Counting from the requests seen so far makes the wait end with the request of this download
    // and not with an earlier one.
    const int before = server.requestCount();
    d.button(QStringLiteral("Get table"))->click();
    // A failed ASSERT leaves just this function. The callers therefore wrap it in
    // ASSERT_NO_FATAL_FAILURE, or they would carry on without a running download.
    ASSERT_TRUE(server.waitForRequests(before + 1, 10000));
  }

  FakeServer server{{{FakeStep::readRequest(), FakeStep::hold()}}};
  guitest::AskedBox asked;
  // The timer writes into asked, which is declared before it and is thus destroyed after it. The
  // tests of a stop or a Cancel use the count to show that no box came up.
  std::unique_ptr<QTimer> answer = guitest::answerMessageBoxes(QMessageBox::Ok, &asked);
};

TEST_F(SilentCaster, DialogStaysResponsiveAndTheDownloadCanBeStopped) {
  Dialog d;
  QPushButton* get = d.button(QStringLiteral("Get table"));
  QPushButton* stop = d.button(QStringLiteral("Stop download"));
  EXPECT_FALSE(stop->isEnabled());
  ASSERT_NO_FATAL_FAILURE(startDownload(d));
  EXPECT_FALSE(get->isEnabled());
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_TRUE(d.status().startsWith(QStringLiteral("Downloading the source-table of 127.0.0.1:")));
  // The GUI thread handles events while the download waits.
  bool delivered = false;
  // This event can be delivered only if clicking the button returned to the event loop while the
  // caster still holds its answer back. A download in the GUI thread would keep it waiting.
  QTimer::singleShot(20, [&delivered]() { delivered = true; });
  EXPECT_TRUE(waitUntil([&]() { return delivered; }, 5000));
  EXPECT_TRUE(stop->isEnabled());

  stop->click();
  // Without the stop the caster would hold the download for 10 s.
  ASSERT_TRUE(waitUntil([&]() { return !stop->isEnabled(); }, 3000));
  EXPECT_TRUE(get->isEnabled());
  EXPECT_EQ(d.status(), QStringLiteral("Download stopped."));
  EXPECT_EQ(asked.count, 0);
}

TEST_F(SilentCaster, CancelDuringTheDownloadClosesTheDialogAtOnce) {
  Dialog d;
  ASSERT_NO_FATAL_FAILURE(startDownload(d));
  d.button(QStringLiteral("Cancel"))->click();
  EXPECT_EQ(d.dialog->result(), QDialog::Rejected);
  // The dialog is destroyed while the caster still holds the connection, so its destructor has to
  // cope with a download that has not finished by itself.
  d.dialog.reset();
  EXPECT_EQ(asked.count, 0);
}

TEST_F(SilentCaster, TimeOutIsReported) {
  // Shortens the wait for an answer to 300 ms and leaves the total limit alone. The connection
  // itself succeeds, so the text must speak of a missing answer and not of a missing connection.
  setSourceTableLimits(300, defaultTableTotalMs);
  Dialog d;
  ASSERT_TRUE(d.getTable());
  EXPECT_EQ(asked.count, 1);
  EXPECT_EQ(asked.text, QStringLiteral("Cannot retrieve table of data"));
  EXPECT_EQ(asked.informativeText,
            QStringLiteral(
                "The caster 127.0.0.1:%1 accepted the connection but did not answer (time-out).")
                .arg(server.port()));
  EXPECT_TRUE(d.button(QStringLiteral("Get table"))->isEnabled());
}

TEST(TableFailureText, NamesEveryReason) {
  using Reason = kvtTableFailure::Reason;
  struct Case {
    Reason reason;
    kvtConnectFailure connection;
    const char* text;
  };
  const Case cases[] = {
      {Reason::noConnection, kvtConnectFailure::hostNotFound, "Host caster.example not found."},
      {Reason::noConnection, kvtConnectFailure::refused,
       "Connection refused by caster.example:2101."},
      {Reason::noConnection, kvtConnectFailure::unreachable,
       "caster.example:2101 cannot be reached."},
      {Reason::noConnection, kvtConnectFailure::timeout,
       "No connection to caster.example:2101 (time-out)."},
      {Reason::noConnection, kvtConnectFailure::badAddress, "No valid caster host and port."},
      {Reason::closed, kvtConnectFailure::none,
       "The caster caster.example:2101 closed the connection without an answer."},
      {Reason::stopped, kvtConnectFailure::none, "Download stopped."},
      {Reason::none, kvtConnectFailure::none, ""},
      {Reason::noConnection, kvtConnectFailure::tls, "the reason of TLS"},
      {Reason::noConnection, kvtConnectFailure::tunnel, "the reason of TLS"},
  };
  for (const Case& c : cases) {
    // The kind of connection failure matters when the reason is noConnection. The detail is set in
    // all cases, although just tls and tunnel show it, so a text that wrongly used it elsewhere
    // would be noticed.
    kvtTableFailure why;
    why.reason = c.reason;
    why.connection = c.connection;
    why.detail = QStringLiteral("the reason of TLS");
    EXPECT_EQ(tableFailureText(why, QStringLiteral("caster.example"), 2101), QLatin1String(c.text));
  }
}

// --- Ntrip 2.0 casters, in the clear and over TLS ---------------------------

// The project's Ntrip 2.0 test caster serving the RTCM 3 recording, and
// stunnel4 in front of it with a certificate of a test CA.
class Ntrip2Dialog : public kvttest::CertificateSuite {
 protected:
  void SetUp() override { ASSERT_TRUE(certificatesMade()); }

  // The dialog's fields for the caster at port, the way chosen in the widgets.
  static void choose(const Dialog& d, int port, bool tls) {
    d.field("casterPort")->setText(QString::number(port));
    // The version is set before the TLS box, because the box is disabled as long as 1.0 is chosen.
    d.dialog->findChild<QComboBox*>(QStringLiteral("casterVersion"))->setCurrentText("2.0");
    d.dialog->findChild<QCheckBox*>(QStringLiteral("casterTls"))->setChecked(tls);
  }
};

TEST_F(Ntrip2Dialog, TheVersionAndTlsFieldsComeFromTheSettingsAndTlsNeedsNtrip2) {
  // The box is stored as its Qt check state, where 2 is checked and 0 unchecked, and not as true
  // or false.
  kvttest::resetSettings({{"casterVersion", "2.0"}, {"casterTls", 2}});
  Dialog stored2;
  auto* version = stored2.dialog->findChild<QComboBox*>(QStringLiteral("casterVersion"));
  auto* tls = stored2.dialog->findChild<QCheckBox*>(QStringLiteral("casterTls"));
  ASSERT_TRUE(version && tls);
  EXPECT_EQ(version->currentText(), QStringLiteral("2.0"));
  EXPECT_TRUE(tls->isChecked());
  EXPECT_TRUE(tls->isEnabled());
  EXPECT_FALSE(version->whatsThis().isEmpty());
  EXPECT_FALSE(tls->whatsThis().isEmpty());
  version->setCurrentText(QStringLiteral("1.0"));
  EXPECT_FALSE(tls->isEnabled());

  kvttest::resetSettings();
  Dialog none;
  EXPECT_EQ(none.dialog->findChild<QComboBox*>(QStringLiteral("casterVersion"))->currentText(),
            QStringLiteral("1.0"));
  EXPECT_FALSE(none.dialog->findChild<QCheckBox*>(QStringLiteral("casterTls"))->isEnabled());
}

TEST_F(Ntrip2Dialog, TablesOverNtrip2AndTlsGiveEntriesThatKvtNwRetrieves) {
  kvttest::Ntrip2Caster::Options options;
  options.stream = kvttest::readFile(kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3")));
  const kvttest::Ntrip2Caster caster(options);
  kvttest::TlsFront front;
  QString error;
  ASSERT_TRUE(front.start(caster.port(), certificates->trusted(), error)) << error.toStdString();
  storeCaster(caster.port());
  // Written after storeCaster(), which resets the settings. Without this CA file the dialog would
  // not trust the certificate of the front, and the second pass of the loop would fail.
  QSettings().setValue(QStringLiteral("tlsCaFile"), certificates->caFile());

  QStringList entries;
  // Both passes reach the same caster, first directly and then through the TLS front. The front
  // decrypts and passes on, so the caster sees two plain requests that must look alike, while the
  // entries differ in scheme and port.
  for (const bool tls : {false, true}) {
    Dialog d;
    choose(d, tls ? front.port() : caster.port(), tls);
    ASSERT_TRUE(d.getTable());
    ASSERT_EQ(d.view()->rowCount(), 1) << d.status().toStdString();
    d.selectRow(0);
    d.button(QStringLiteral("OK"))->click();
    const QString url =
        caster.entryUrl(QLatin1String(tls ? "https" : "http"), tls ? front.port() : caster.port());
    EXPECT_EQ(d.emitted, QStringList{url + QStringLiteral(" RTCM_3.0 50.09 8.66 no")});
    EXPECT_EQ(stored("casterVersion"), QVariant(QStringLiteral("2.0")));
    EXPECT_EQ(stored("casterTls").toInt(), tls ? 2 : 0);
    entries += d.emitted;
  }
  ASSERT_EQ(caster.requests().size(), 2);
  for (const QByteArray& request : caster.requests()) {
    EXPECT_TRUE(request.startsWith("GET / HTTP/1.1\r\n")) << request.toStdString();
    EXPECT_TRUE(request.contains("\r\nNtrip-Version: Ntrip/2.0\r\n"));
  }

  // The program without window, its clock at the recording's first epoch.
  e2etest::t_programRun program;
  ASSERT_TRUE(QDir().mkpath(program.path(QStringLiteral("rinex"))));
  // The shift is negative, as the recording lies in the past. Its first epoch is 23:07:00 in GPS
  // time, which was 15 s ahead of UTC in 2009, hence 23:06:45 here. The epochs counted below carry
  // the GPS time.
  const qint64 clockShift =
      QDateTime(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC).toSecsSinceEpoch() -
      QDateTime::currentSecsSinceEpoch();
  ASSERT_TRUE(program.startProgram({{"mountPoints", entries},
                                    {"rnxPath", program.path(QStringLiteral("rinex"))},
                                    {"rnxIntr", "15 min"},
                                    {"tlsCaFile", certificates->caFile()}},
                                   clockShift))
      << program.error.toStdString();
  // Both entries name TEST: the first stream's file is told apart by "_",
  // the second stream is TES1. An epoch is written when the next arrives.
  const auto epochs = [&](const char* name) {
    // In RINEX 2 the line that opens an epoch starts with its date and time, so the pattern counts
    // the epochs of the minute 23:07. The line break in front keeps it from matching in the middle
    // of a line.
    return kvttest::readFile(program.path(QLatin1String(name))).count("\n 09 12 18 23 07");
  };
  // The file names follow from the epoch: 352 is 18 December as day of the year, X the hour 23,
  // and 00 the start of the quarter of an hour that contains 23:07. Both files have to grow, so
  // the clear and the TLS stream are shown to be decoded side by side.
  EXPECT_TRUE(program.waitUntil(
      [&] { return epochs("rinex/TEST352X00_.09O") >= 45 && epochs("rinex/TES1352X00.09O") >= 45; },
      60000))
      << program.error.toStdString() << program.describe();
  EXPECT_TRUE(program.interrupt()) << program.describe();
  const QByteArray log = kvttest::readFile(program.path(QStringLiteral("kvt.log")));
  EXPECT_TRUE(log.contains("Get Data: TEST in RTCM 3.x format")) << log.toStdString();
  EXPECT_TRUE(log.contains("Get Data: TES1 in RTCM 3.x format")) << log.toStdString();
}

TEST(Ntrip2Rows, TheWindowsRowsKeepTheSchemeOfAnEntry) {
  const QStringList given = {"//me:pw@caster.example:2101/ONE RTCM_3.0 50.09 8.66 no",
                             "http://me:pw@caster.example:2101/TWO RTCM_3.0 50.09 8.66 no",
                             "https://me:pw@caster.example/THREE RTCM_3.0 50.09 8.66 no"};
  kvtMountPointTable rows(8);
  for (int row = 0; row < given.size(); ++row) {
    ASSERT_TRUE(rows.insertEntry(row, given[row], true));
  }
  // The cell shows scheme, host, port and mount point but neither user nor password. These remain
  // available through streamUrl() and entries().
  EXPECT_EQ(rows.item(2, kvtMountPointTable::mountpoint)->text(),
            QStringLiteral("https://caster.example:443/THREE"));
  EXPECT_EQ(rows.streamUrl(2).scheme(), QStringLiteral("https"));
  EXPECT_EQ(rows.streamUrl(2).password(), QStringLiteral("pw"));
  // The port an https entry leaves to its scheme is written out.
  EXPECT_EQ(rows.entries(),
            QStringList({given[0], given[1],
                         "https://me:pw@caster.example:443/THREE RTCM_3.0 50.09 8.66 no"}));
}

TEST_F(Ntrip2Dialog, ARefusedCertificateIsShownWithItsReason) {
  FakeServer server({answering(fakeTable)});
  kvttest::TlsFront front;
  QString error;
  ASSERT_TRUE(front.start(server.port(), certificates->selfSigned(), error)) << error.toStdString();
  storeCaster(front.port());
  guitest::AskedBox asked;
  auto answer = guitest::answerMessageBoxes(QMessageBox::Ok, &asked);
  Dialog d;
  choose(d, front.port(), true);
  ASSERT_TRUE(d.getTable());
  EXPECT_EQ(asked.count, 1);
  // The certificate is signed by itself and no CA file is set that would cover it, so the
  // handshake must fail, and the box has to give that reason rather than a general failure to
  // connect.
  EXPECT_EQ(asked.informativeText, QStringLiteral("TLS handshake with 127.0.0.1:%1 failed: "
                                                  "self-signed certificate not trusted")
                                       .arg(front.port()));
  EXPECT_EQ(d.view()->rowCount(), 0);
  EXPECT_TRUE(d.button(QStringLiteral("Get table"))->isEnabled());
  // The front is stopped before counting, so that it can open no late connection. A count of 0
  // shows that the dialog gave up within the handshake and sent no request through to the server.
  front.stop();
  EXPECT_EQ(server.connectionCount(), 0);
}

// Tests of the main window's way into the dialog. They change stored settings, which outlive a
// test, so these are reset after each one.
class AddMountPoints : public ::testing::Test {
 protected:
  void TearDown() override { kvttest::resetSettings(); }
};

TEST_F(AddMountPoints, ChosenStreamsBecomeRowsAboveTheOthers) {
  FakeServer server({answering(fakeTable)});
  storeCaster(server.port());
  {
    QSettings settings;
    // Stored before the window is built, since the window makes its rows from this list when it is
    // constructed. The new streams then have a row to be placed above.
    settings.setValue(QStringLiteral("mountPoints"),
                      QStringList({"//a:b@old.example:2101/OLD0 RTCM_3.0 1 2 no"}));
  }
  kvtWindow window;
  window.move(100, 120);
  QPoint dialogPosition;
  // The dialog is modal, so trigger() below returns only after it has closed. The handler
  // therefore has to be installed first and does the user's part while trigger() is still waiting.
  auto handler = guitest::onModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<kvtTableDlg*>(modal);
    if (!dialog) {
      return false;
    }
    dialogPosition = dialog->pos();
    EXPECT_TRUE(guitest::getTable(dialog));
    auto* view = dialog->findChild<QTableWidget*>();
    // ALPHA0 twice would need two dialogs; ZULU1 and ALPHA0 once each.
    for (int row : {0, 3}) {
      view->selectionModel()->select(view->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    clickButton(dialog, QStringLiteral("OK"));
    return true;
  });
  QAction* add = guitest::action(&window, QStringLiteral("Add &Mountpoints"));
  add->trigger();
  EXPECT_EQ(dialogPosition, window.pos() + QPoint(50, 50));
  auto* rows = window.findChild<kvtMountPointTable*>();
  ASSERT_EQ(rows->rowCount(), 3);
  const QString host = QStringLiteral("127.0.0.1:%1/").arg(server.port());
  // The two entries keep the order they had in the dialog and go in front of the stored row, which
  // moves from the first place to the third.
  EXPECT_EQ(rows->item(0, 1)->text(), host + QStringLiteral("ALPHA0"));
  EXPECT_EQ(rows->item(1, 1)->text(), host + QStringLiteral("ZULU1"));
  EXPECT_EQ(rows->item(2, 1)->text(), QStringLiteral("old.example:2101/OLD0"));
  EXPECT_TRUE(rows->isColumnHidden(0));
  // Rows from the dialog keep an editable counter cell; stored rows do not.
  EXPECT_TRUE(rows->item(0, 6)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(rows->item(2, 6)->flags() & Qt::ItemIsEditable);
  // The two new rows differ in their NMEA field: column 3 can be edited for ZULU1, which has yes,
  // and not for ALPHA0, which has no.
  EXPECT_TRUE(rows->item(1, 3)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(rows->item(0, 3)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(guitest::action(&window, QStringLiteral("Sta&rt"))->isEnabled());
}

TEST_F(AddMountPoints, ChangedProxyIsOnlyUsedWhenTheUserAgrees) {
  kvttest::resetSettings({{"proxyHost", "stored.example"}, {"proxyPort", "3128"}});
  kvtWindow window;
  // The fields are changed after the window was built from the stored proxy, so that field and
  // setting differ when the action is triggered. That difference is what brings up the question.
  window.findChild<QLineEdit*>(QStringLiteral("proxyHost"))->setText(QStringLiteral("new.example"));
  window.findChild<QLineEdit*>(QStringLiteral("proxyPort"))->setText(QStringLiteral("8080"));
  int dialogs = 0;
  auto handler = guitest::onModal([&](QWidget* modal) {
    if (auto* dialog = qobject_cast<kvtTableDlg*>(modal)) {
      ++dialogs;
      dialog->reject();
    }
    return false;
  });
  guitest::AskedBox asked;
  QAction* add = guitest::action(&window, QStringLiteral("Add &Mountpoints"));
  {
    // The block ends the life of this answering timer, so that it cannot answer No to the question
    // of the next block. asked is shared by both, and its count goes on from 1 to 2.
    auto answer = guitest::answerMessageBoxes(QMessageBox::No, &asked);
    add->trigger();
  }
  EXPECT_EQ(asked.count, 1);
  EXPECT_EQ(asked.title, QStringLiteral("Question"));
  EXPECT_EQ(asked.text, QStringLiteral("Proxy options changed. Use the new ones?"));
  EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
  // Answering No does not cancel the action: the dialog still opens, and the stored proxy stays as
  // it was.
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(stored("proxyHost"), QVariant(QStringLiteral("stored.example")));
  {
    auto answer = guitest::answerMessageBoxes(QMessageBox::Yes, &asked);
    add->trigger();
  }
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(stored("proxyHost"), QVariant(QStringLiteral("new.example")));
  EXPECT_EQ(stored("proxyPort"), QVariant(QStringLiteral("8080")));
  // Equal values ask nothing.
  add->trigger();
  // The Yes before has stored the new values, so field and setting agree again and the dialog
  // opens without a question.
  EXPECT_EQ(dialogs, 3);
  EXPECT_EQ(asked.count, 2);
  // All three dialogs were rejected by the handler, so no row may have been added.
  EXPECT_EQ(window.findChild<kvtMountPointTable*>()->rowCount(), 0);
}

}  // namespace
