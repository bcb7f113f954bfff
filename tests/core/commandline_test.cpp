// The command line: options of the program and of the toolkit, and errors.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <vector>

#include "kvtcommandline.h"
#include "kvtsettingkeys.h"

namespace {

// Puts a program name in front of the arguments, because parseCommandLine takes the count and
// array that main gets, with the options from index 1 on. parse({"-nw"}) thus passes a count of 2.
// The vector is taken by value, so the insertion changes a copy and leaves the caller's list
// alone.
kvtCommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "kvt");
  return parseCommandLine(int(args.size()), args.data());
}

TEST(CommandLine, OptionsOfTheProgram) {
  using Action = kvtCommandLine::Action;
  EXPECT_EQ(parse({}).action, Action::run);
  EXPECT_FALSE(parse({}).noWindow);
  EXPECT_TRUE(parse({"-nw"}).noWindow);
  // Help wins over what stands on both sides of it: the "-nw" before it is no obstacle, and the
  // unknown "--bogus" behind it, an error on its own, is not reported.
  for (const char* help : {"-h", "--help"}) {
    EXPECT_EQ(parse({"-nw", help, "--bogus"}).action, Action::help) << help;
  }
  for (const char* version : {"-V", "--version"}) {
    EXPECT_EQ(parse({version}).action, Action::version) << version;
  }
  // The "-nw" behind the file name shows that "--conf" takes exactly one argument as its value and
  // that reading goes on after it.
  const kvtCommandLine conf = parse({"--conf", "/etc/kvt/kvt.conf", "-nw"});
  EXPECT_EQ(conf.action, Action::run);
  EXPECT_TRUE(conf.noWindow);
  EXPECT_EQ(conf.settingsFile, QStringLiteral("/etc/kvt/kvt.conf"));
  // The form with "=" gives the same setting as the form with a separate value.
  EXPECT_EQ(parse({"--conf=my.conf"}).settingsFile, QStringLiteral("my.conf"));
}

// The toolkit's own options stay for it, with their values.
TEST(CommandLine, OptionsOfTheToolkitPassThrough) {
  // The parser has to know which toolkit options take a value. Were "fusion" or "offscreen" not
  // skipped together with the option before it, it would be refused as an unexpected argument. The
  // list mixes one and two dashes, values behind a blank and behind "=", and "-reverse" without a
  // value. The closing "-nw" must still be seen as the program's own switch.
  const kvtCommandLine line = parse({"-style", "fusion", "--platform", "offscreen", "-reverse",
                                     "-stylesheet=a.qss", "-qmljsdebugger=port:1", "-nw"});
  EXPECT_EQ(line.action, kvtCommandLine::Action::run) << line.error.toStdString();
  EXPECT_TRUE(line.noWindow);
}

// Each row holds arguments and the whole error text, which is compared exactly, so a change of
// wording in the parser has to be repeated here.
TEST(CommandLine, AnythingElseIsAnErrorOfOneLine) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  // Spelling is strict: the case of letters and the number of dashes count. A value given to a
  // switch, or a toolkit option with its value missing or one too many, makes the option unknown.
  // A missing value and an empty one after "--conf" have different messages. The numbers lie just
  // outside their ranges: ports 0 and 65536 for 1 to 65535, and 3 for a largest QoS of 2. The
  // "--format" and "--date" rows show that both need a "--replay" in front, with exactly one
  // format and at most one date for it.
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--nw"}, "unknown option --nw"},
      {{"-NW"}, "unknown option -NW"},
      {{"-x", "-nw"}, "unknown option -x"},
      {{"-nw", "stray"}, "unexpected argument stray"},
      {{"--conf"}, "option --conf needs a value"},
      {{"--conf="}, "option --conf needs a file name"},
      {{"--help=yes"}, "unknown option --help=yes"},
      {{"-style"}, "unknown option -style"},
      {{"-reverse=1"}, "unknown option -reverse=1"},
      {{"--format", "RTCM_3"}, "option --format belongs to a --replay before it"},
      {{"--replay", "a", "--date", "2009-12-18"}, "--replay a needs its --format"},
      {{"--replay", "a", "--format", "RTCM_3", "--format", "RTCM_2"},
       "each --replay takes one --format"},
      {{"--replay", "a", "--format", "ZERO"}, "--format ZERO is none of RTCM_2, RTCM_3 and RTIGS"},
      {{"--replay", "a", "--format", "RTCM_3", "--date", "2009-12-18", "--date", "2009-12-19"},
       "each --replay takes at most one --date"},
      {{"--replay", "a", "--format", "RTCM_3", "--date", "18.12.2009"},
       "--date 18.12.2009 is not YYYY-MM-DD or YYYY-MM-DDTHH:MM"},
      {{"--mqtt-host"}, "option --mqtt-host needs a value"},
      {{"--mqtt-port", "0"}, "--mqtt-port 0 is not a number from 1 to 65535"},
      {{"--mqtt-port=65536"}, "--mqtt-port 65536 is not a number from 1 to 65535"},
      {{"--mqtt-qos", "3"}, "--mqtt-qos 3 is not a number from 0 to 2"},
      {{"--mqtt-queue", "many"}, "--mqtt-queue many is not a number of at least 1"},
      {{"--mqtt-tls=yes"}, "unknown option --mqtt-tls=yes"},
      {{"--mqtt-password", "secret"}, "unknown option --mqtt-password"},
  };
  for (const Case& c : cases) {
    const kvtCommandLine line = parse(c.args);
    // The expected text is printed on failure, as it is what tells one row from another.
    EXPECT_EQ(line.action, kvtCommandLine::Action::error) << c.error;
    EXPECT_EQ(line.error.toStdString(), c.error);
  }
}

// Each --replay takes the --format and --date behind it.
TEST(CommandLine, ReplaysWithTheirFormatsAndDates) {
  // The order within a replay is free: the first gives its format before its date, the second the
  // other way round. "--conf" stands between the two groups and belongs to neither. Both "--date
  // 2009-12-18" and "--date=..." are used, so the two ways to give a value are covered for these
  // options too.
  const kvtCommandLine line =
      parse({"--replay", "a.rtcm3", "--format", "RTCM_3.0", "--date", "2009-12-18", "--conf",
             "k.conf", "--replay=TEST_091218", "--date=2009-12-18T23:12", "--format=RTCM_2.3"});
  ASSERT_EQ(line.action, kvtCommandLine::Action::run) << line.error.toStdString();
  EXPECT_EQ(line.settingsFile, QStringLiteral("k.conf"));
  // This has to stop the test on failure, because the lines below index both replays.
  ASSERT_EQ(line.replays.size(), 2u);
  EXPECT_EQ(line.replays[0].file, QStringLiteral("a.rtcm3"));
  EXPECT_EQ(line.replays[0].format, QByteArray("RTCM_3.0"));
  // A date without a time means the start of that day in UTC, so 2009-12-18 becomes 2009-12-18
  // 00:00.
  EXPECT_EQ(line.replays[0].date, QDateTime(QDate(2009, 12, 18), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(line.replays[1].file, QStringLiteral("TEST_091218"));
  EXPECT_EQ(line.replays[1].format, QByteArray("RTCM_2.3"));
  EXPECT_EQ(line.replays[1].date, QDateTime(QDate(2009, 12, 18), QTime(23, 12), Qt::UTC));
  // The date is optional, and an invalid QDateTime is how its absence is told.
  EXPECT_FALSE(parse({"--replay", "b", "--format", "RTIGS"}).replays[0].date.isValid());
}

// Each broker option stands for its setting, in the form the file stores it.
TEST(CommandLine, BrokerOptionsStandForTheirSettings) {
  // "--mqtt-tls", "--mqtt-publish" and "--mqtt-rinex" are each followed directly by another
  // option, so a switch that took a value would swallow its neighbour. The two filters after
  // "--mqtt-subscribe" are one argument and stay one text, blank included.
  const kvtCommandLine line = parse(
      {"-nw", "--mqtt-host", "10.1.2.3", "--mqtt-port=1884", "--mqtt-user", "edge", "--mqtt-tls",
       "--mqtt-ca-file", "ca.pem", "--mqtt-prefix", "net", "--mqtt-qos", "1", "--mqtt-publish",
       "--mqtt-subscribe", "net/obs/# net/eph/#", "--mqtt-rinex", "--mqtt-queue", "500"});
  ASSERT_EQ(line.action, kvtCommandLine::Action::run) << line.error.toStdString();
  EXPECT_TRUE(line.noWindow);
  // The port stays text, as typed, while QoS and queue length are numbers. A switch that is given
  // becomes 2, the value of Qt::Checked, which is what isOn takes for on.
  const kvtSettingOverrides expected = {{"mqttHost", QStringLiteral("10.1.2.3")},
                                        {"mqttPort", QStringLiteral("1884")},
                                        {"mqttUser", QStringLiteral("edge")},
                                        {"mqttTls", 2},
                                        {"mqttCaFile", QStringLiteral("ca.pem")},
                                        {"mqttPrefix", QStringLiteral("net")},
                                        {"mqttQos", 1},
                                        {"mqttPublish", 2},
                                        {"mqttSubscribe", QStringLiteral("net/obs/# net/eph/#")},
                                        {"mqttRinex", 2},
                                        {"mqttQueue", 500}};
  EXPECT_EQ(line.settings, expected);
  // Options that are not given leave no entry, so they cannot hide what the settings file says.
  EXPECT_TRUE(parse({}).settings.isEmpty());
  // An empty host switches the broker of the settings file off; the last of two counts.
  EXPECT_EQ(parse({"--mqtt-host", "a", "--mqtt-host="}).settings,
            (kvtSettingOverrides{{"mqttHost", QString()}}));
}

TEST(CommandLine, ReplayDates) {
  // The minutes are the finest part of the form, and the time is read as UTC.
  EXPECT_EQ(parseReplayDate("2008-05-26T05:59"),
            QDateTime(QDate(2008, 5, 26), QTime(5, 59), Qt::UTC));
  // The form is strict as well as the calendar: months and hours need two digits, the separator is
  // "T" and not a blank, 30 February does not exist, and midnight is 00:00 and never 24:00. An
  // empty text is no date either.
  for (const char* wrong : {"2008-5-26", "2008-05-26 05:59", "2008-05-26T5:59", "2008-02-30",
                            "2008-05-26T24:00", "26.05.2008", ""}) {
    EXPECT_FALSE(parseReplayDate(QString::fromLatin1(wrong)).isValid()) << wrong;
  }
}

// The words for the values, such as FILE and PORT, are part of the text looked for, so renaming
// one in the usage text fails here too.
TEST(CommandLine, UsageNamesEveryOption) {
  const QByteArray usage = usageText();
  for (const char* option :
       {"-nw", "--conf FILE", "--replay FILE", "--format FORMAT", "--date DATE", "-h, --help",
        "-V, --version", "--mqtt-host HOST", "--mqtt-port PORT", "--mqtt-user USER", "--mqtt-tls",
        "--mqtt-ca-file FILE", "--mqtt-prefix PREFIX", "--mqtt-qos QOS", "--mqtt-publish",
        "--mqtt-subscribe FILTERS", "--mqtt-rinex", "--mqtt-queue N"}) {
    EXPECT_TRUE(usage.contains(option)) << option;
  }
  // The program tests look for this same beginning on standard output after "--help".
  EXPECT_TRUE(usage.startsWith("Usage: kvt "));
}

// Reads a file relative to the source directory set at build time. A file that cannot be opened
// gives an empty text instead of an error, so the caller has to check for that.
QString sourceText(const char* relative) {
  QFile file(QStringLiteral(KVT_SOURCE_DIR "/") + QLatin1String(relative));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The manual, the manual page and the README name every option; the manual
// page names every settings key too.
TEST(CommandLine, EveryOptionIsDocumented) {
  QString manualPage = sourceText("packaging/kvt.1.in");
  // The manual page's source writes a dash as "\-". Without this step "--conf" would not be found
  // where the page has "\-\-conf".
  manualPage.replace(QLatin1String("\\-"), QLatin1String("-"));
  const QString documents[] = {sourceText("src/kvthelp.html"), manualPage, sourceText("README.md")};
  for (const QString& document : documents) {
    // Stops at a file that is missing or moved, instead of reporting each option as undocumented
    // in it.
    ASSERT_FALSE(document.isEmpty());
    for (const char* option : {"-nw",
                               "--conf",
                               "--replay",
                               "--format",
                               "--date",
                               "-h",
                               "--help",
                               "-V",
                               "--version",
                               "--mqtt-host",
                               "--mqtt-port",
                               "--mqtt-user",
                               "--mqtt-tls",
                               "--mqtt-ca-file",
                               "--mqtt-prefix",
                               "--mqtt-qos",
                               "--mqtt-publish",
                               "--mqtt-subscribe",
                               "--mqtt-rinex",
                               "--mqtt-queue"}) {
      // The first 80 characters of the text show which of the three documents lacks the option.
      EXPECT_TRUE(document.contains(QLatin1String(option))) << option << "\n"
                                                            << document.left(80).toStdString();
    }
  }
  // The keys are looked for from the SETTINGS heading on, so that a mention in an earlier section
  // does not count as documentation.
  const QString settings = manualPage.mid(manualPage.indexOf(QLatin1String(".SH SETTINGS")));
  for (const kvtSettingKey* key : kvtSetting::allKeys) {
    // The word boundaries keep a key from being found inside a longer word: "mqttHost" does not
    // match in "mqttHosts".
    const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(key->key()));
    EXPECT_TRUE(settings.contains(word)) << key->name;
  }
}

}  // namespace
