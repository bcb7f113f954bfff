// The help and about windows and the compiled-in resources.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include "guisupport.h"
#include "kvtaboutdlg.h"
#include "kvthlpdlg.h"
#include "kvthtml.h"
#include "kvtversion.h"
#include "kvtwindow.h"
#include "testsupport.h"

namespace {

using guitest::button;

// A file that cannot be opened and a file with no content both give an empty string, so callers
// check isEmpty() before they rely on the text.
QString resourceText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

// Hidden windows are left out, so a window that was closed but is not yet deleted no longer
// counts. An empty result therefore means that none is on screen, not that all are destroyed. The
// order of the list is whatever Qt returns.
template <typename T>
QList<T*> topLevels() {
  QList<T*> found;
  for (QWidget* each : QApplication::topLevelWidgets()) {
    if (auto* window = dynamic_cast<T*>(each); window && window->isVisible()) {
      found.append(window);
    }
  }
  return found;
}

// Clicks the link whose visible text is text, as a user would.
bool clickLink(QTextBrowser* browser, const QString& text) {
  // The search runs from the start of the document and takes the first match, so a word that is
  // both a contents entry and a later heading is clicked where it appears first.
  const QTextCursor found = browser->document()->find(text);
  if (found.isNull()) {
    return false;
  }
  QTextCursor inside = found;
  // One character past the start puts the cursor between the first two letters, so the click lands
  // inside the link and not on its edge. Moving the position this way also drops the selection
  // made by find().
  inside.setPosition(found.selectionStart() + 1);
  browser->setTextCursor(inside);
  browser->ensureCursorVisible();
  // cursorRect() is in viewport coordinates and changes with scrolling, so it is read only after
  // ensureCursorVisible(). The click must go to the viewport for the same reason. A true result
  // says only that the click was sent, not that a link was there.
  const QPoint point = browser->cursorRect(inside).center();
  QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
  return true;
}

TEST(Resources, AreCompiledInAtTheirPaths) {
  // An image that fails to load is null and has size 0 x 0, so the size check also catches a
  // missing resource.
  const QImage logo(QStringLiteral(":ntrip-logo.png"));
  EXPECT_EQ(logo.size(), QSize(64, 64));
  EXPECT_FALSE(resourceText(QStringLiteral(":kvtabout.html")).isEmpty());
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/kvthelp.html")));
}

TEST(Manual, ContentsLinksReachEverySection) {
  const QString manual = resourceText(QStringLiteral(":kvthelp.html"));
  // Without text both sets below would be empty and compare equal, so the test stops here.
  ASSERT_FALSE(manual.isEmpty());
  EXPECT_TRUE(manual.contains(
      QStringLiteral("FZA Ntrip Client (KVT) Version %1").arg(QLatin1String(kvtVersion))));
  // Sets drop repeats: two links to one section count once, and the order of sections does not
  // matter.
  QSet<QString> anchors;
  for (const QRegularExpressionMatch& m :
       QRegularExpression(QStringLiteral("<a name=\"([^\"]+)\">")).globalMatch(manual)) {
    anchors.insert(m.captured(1));
  }
  QSet<QString> links;
  for (const QRegularExpressionMatch& m :
       QRegularExpression(QStringLiteral("<a href=\"#([^\"]+)\">")).globalMatch(manual)) {
    links.insert(m.captured(1));
  }
  // "top" is taken out of both sets, so it needs neither a link nor an anchor. Everything else
  // must match both ways: a link without a section fails, and so does a section without a link.
  anchors.remove(QStringLiteral("top"));
  links.remove(QStringLiteral("top"));
  EXPECT_EQ(links, anchors);
  for (const char* chapter : {"Purpose",
                              "Resources",
                              "Options",
                              "File",
                              "Help",
                              "Proxy",
                              "TLS CA file",
                              "General",
                              "Log file",
                              "Append files",
                              "RINEX observations",
                              "File names",
                              "Directory",
                              "File interval",
                              "Sampling",
                              "Skeleton extension",
                              "Script",
                              "Version",
                              "Multiple signal messages",
                              "Ephemeris",
                              "Output port",
                              "Synchronized observations",
                              "Port",
                              "Wait for full epoch",
                              "Monitor",
                              "Observation rate",
                              "Failure threshold",
                              "Recovery threshold",
                              "Pause",
                              "Advisory script",
                              "Performance log",
                              "Mountpoints",
                              "Adding mount points",
                              "Caster host and port",
                              "User and password",
                              "Ntrip version and TLS",
                              "Getting the table",
                              "Deleting and editing mount points",
                              "Start",
                              "Stop",
                              "No window",
                              "Limitations",
                              "Authors",
                              "Annex",
                              "Version history",
                              "Ntrip and the source-table",
                              "RTCM Version 2.x",
                              "RTCM Version 3.x",
                              "RTIGS and its SOC format",
                              "Example of a configuration file",
                              "Links"}) {
    // The quote and bracket before the title and the closing tag after it demand the whole anchor
    // text. For example, "Version history" does not satisfy the entry "Version", nor does "Output
    // port" satisfy "Port".
    EXPECT_TRUE(manual.contains(QStringLiteral("\">%1</a>").arg(QLatin1String(chapter))))
        << chapter;
  }
}

TEST(HelpWindow, OpensAtTheStartWithBothDirectionsDisabled) {
  // The window is made on the heap without a parent because closing it must delete it, as the end
  // of this test checks. Nothing here calls show(), so the constructor has to.
  auto* help = new kvtHlpDlg(nullptr, QUrl(QStringLiteral("qrc:/kvthelp.html")));
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->windowTitle(), QStringLiteral("Help Contents"));
  auto* browser = help->findChild<kvtHtml*>();
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->isReadOnly());
  EXPECT_TRUE(browser->toPlainText().startsWith(
      QStringLiteral("FZA Ntrip Client (KVT) Version %1").arg(QLatin1String(kvtVersion))));
  QPushButton* backward = button(help, QStringLiteral("Backward"));
  QPushButton* forward = button(help, QStringLiteral("Forward"));
  ASSERT_TRUE(backward && forward && button(help, QStringLiteral("Close")));
  EXPECT_FALSE(backward->isEnabled());
  EXPECT_FALSE(forward->isEnabled());

  // The guard is set before the click because help may dangle afterwards. It turns null by itself
  // when the window is destroyed.
  QPointer<kvtHlpDlg> guard(help);
  button(help, QStringLiteral("Close"))->click();
  EXPECT_TRUE(kvttest::waitUntil([&guard]() { return guard.isNull(); }, 5000));
}

TEST(HelpWindow, ContentsLinkAndBackwardAndForward) {
  auto* help = new kvtHlpDlg(nullptr, QUrl(QStringLiteral("qrc:/kvthelp.html")));
  QPointer<kvtHlpDlg> guard(help);
  auto* browser = help->findChild<kvtHtml*>();
  QPushButton* backward = button(help, QStringLiteral("Backward"));
  QPushButton* forward = button(help, QStringLiteral("Forward"));
  // The link is clicked at a pixel position, so the window must be on screen with its layout done
  // first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(help));

  ASSERT_TRUE(clickLink(browser, QStringLiteral("Limitations")));
  EXPECT_TRUE(kvttest::waitUntil([&]() { return backward->isEnabled(); }, 5000));
  // A jump within the manual changes only the fragment of the source, yet it counts as a history
  // step and enables Backward.
  EXPECT_EQ(browser->source().fragment(), QStringLiteral("limitations"));
  EXPECT_FALSE(forward->isEnabled());

  // The history holds two places, the start and "limitations". One step back leaves nothing behind
  // and one place ahead, so the two buttons swap states.
  backward->click();
  EXPECT_TRUE(forward->isEnabled());
  EXPECT_FALSE(backward->isEnabled());
  EXPECT_EQ(browser->source().fragment(), QString());
  forward->click();
  EXPECT_EQ(browser->source().fragment(), QStringLiteral("limitations"));
  help->close();
  EXPECT_TRUE(kvttest::waitUntil([&guard]() { return guard.isNull(); }, 5000));
}

TEST(HelpWindow, EachMenuChoiceOpensAnIndependentWindow) {
  kvttest::resetSettings();
  kvtWindow window;
  QAction* contents = guitest::action(&window, QStringLiteral("&Help Contents"));
  contents->trigger();
  contents->trigger();
  const QList<kvtHlpDlg*> helps = topLevels<kvtHlpDlg>();
  // Both entries are indexed below, so a wrong count must end the test here.
  ASSERT_EQ(helps.size(), 2);
  for (kvtHlpDlg* help : helps) {
    EXPECT_EQ(help->parentWidget(), nullptr);
    EXPECT_FALSE(help->isModal());
  }
  auto* first = helps[0]->findChild<kvtHtml*>();
  // Setting the source directly adds a history step without a click. Only this window's Backward
  // may react, which shows that the two windows share no history.
  first->setSource(QUrl(QStringLiteral("qrc:/kvthelp.html#stop")));
  EXPECT_TRUE(button(helps[0], QStringLiteral("Backward"))->isEnabled());
  EXPECT_FALSE(button(helps[1], QStringLiteral("Backward"))->isEnabled());
  for (kvtHlpDlg* help : helps) {
    help->close();
  }
  // The windows have no parent that would remove them, so the test closes them itself and waits,
  // as later tests count visible windows too.
  EXPECT_TRUE(kvttest::waitUntil([]() { return topLevels<kvtHlpDlg>().isEmpty(); }, 5000));
}

TEST(HelpBrowser, LeavesResourceLinksToTheBrowserAndFollowsOthers) {
  kvtHtml browser;
  browser.setSource(QUrl(QStringLiteral("qrc:/kvthelp.html")));
  const QUrl before = browser.source();
  // A click on such a link is already followed by the text browser itself, so the slot must not
  // navigate as well. If it did, the source would now end in "#stop".
  browser.slotAnchorClicked(QUrl(QStringLiteral("qrc:/kvthelp.html#stop")));
  EXPECT_EQ(browser.source(), before);
  const QUrl elsewhere = QUrl::fromLocalFile(kvttest::dataPath(QStringLiteral("README.md")));
  browser.slotAnchorClicked(elsewhere);
  EXPECT_EQ(browser.source(), elsewhere);
}

TEST(AboutWindow, ShowsTitleLogoAndCredits) {
  kvttest::resetSettings();
  kvtWindow window;
  guitest::action(&window, QStringLiteral("&About KVT"))->trigger();
  const QList<kvtAboutDlg*> abouts = topLevels<kvtAboutDlg>();
  ASSERT_EQ(abouts.size(), 1);
  kvtAboutDlg* about = abouts[0];
  EXPECT_EQ(about->parentWidget(), nullptr);
  // The labels are recognised by content, so their order and number do not matter; one match for
  // each flag is enough.
  bool title = false;
  bool logo = false;
  for (const QLabel* label : about->findChildren<QLabel*>()) {
    title = title ||
            label->text() ==
                QStringLiteral("FZA NTRIP Client (KVT) Version %1").arg(QLatin1String(kvtVersion));
    // A label without a picture returns a null pixmap of size 0 x 0, so text labels cannot match.
    logo = logo || label->pixmap().size() == QSize(64, 64);
  }
  EXPECT_TRUE(title);
  EXPECT_TRUE(logo);
  auto* credits = about->findChild<QTextBrowser*>();
  ASSERT_NE(credits, nullptr);
  EXPECT_TRUE(credits->isReadOnly());
  EXPECT_TRUE(credits->toPlainText().contains(QStringLiteral("WARRANTY")));
  button(about, QStringLiteral("Close"))->click();
  EXPECT_TRUE(kvttest::waitUntil([]() { return topLevels<kvtAboutDlg>().isEmpty(); }, 5000));
}

}  // namespace
