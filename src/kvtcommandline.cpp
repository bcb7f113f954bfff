// The command line of the program, read before any application object or
// settings store exists.
#include "kvtcommandline.h"

#include <climits>
#include <cstring>
#include <string>

#include "kvtsettingkeys.h"

namespace {

// Options the toolkit takes from the command line of a window program, with
// one or two leading dashes; those of the first list take a value.
const char* const toolkitOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "name",          "title",  "visual"};
// These stand alone: skipToolkitOption refuses one that is written with "=" and a value.
const char* const toolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Compares text, not pointers, since name is a std::string; the match is exact and case-sensitive.
// last points one past the end.
bool isOneOf(const std::string& name, const char* const* first, const char* const* last) {
  for (const char* const* it = first; it != last; ++it) {
    if (name == *it) {
      return true;
    }
  }
  return false;
}

// A toolkit option at argv[i]; moves i past its value. False when it is none.
bool skipToolkitOption(int argc, const char* const* argv, int& i) {
  // Expects an argument of at least two characters that starts with a dash; parseCommandLine
  // checks this before the call.
  std::string name = argv[i];
  // rfind with position 0 tests the prefix only, so "-style" and "--style" both become "style". A
  // bare "--" leaves an empty name, which is in neither list and so ends as an unknown option.
  name.erase(0, name.rfind("--", 0) == 0 ? 2 : 1);
  const std::string::size_type equals = name.find('=');
  const bool inlineValue = equals != std::string::npos;
  if (inlineValue) {
    name.erase(equals);
  }
  // Accepted only in the form with "="; without it the name is in neither list and is refused
  // below.
  if (name == "qmljsdebugger" && inlineValue) {
    return true;
  }
  if (isOneOf(name, std::begin(toolkitFlags), std::end(toolkitFlags))) {
    return !inlineValue;
  }
  if (!isOneOf(name, std::begin(toolkitOptionsWithValue), std::end(toolkitOptionsWithValue))) {
    return false;
  }
  if (!inlineValue) {
    // The option is last and its value is missing: i stays where it is, and the caller reports the
    // option as unknown.
    if (i + 1 >= argc) {
      return false;
    }
    // Stops on the value itself, because the loop of parseCommandLine steps on once more: with
    // "-style" at 3 and its value at 4, i becomes 4 and reading goes on at 5.
    ++i;
  }
  return true;
}

// The options of the broker connection, each standing for its setting: a
// text, a number within limits, or a switch that turns its check box on.
struct t_settingOption {
  // Only number uses low and high, both limits included; only on takes no value from the command
  // line.
  enum t_kind { text, number, on };
  const char* name;
  const kvtSettingKey* key;
  t_kind kind;
  int low = 0;
  int high = 0;
};
// Parsing and limits follow from the row alone, so a new broker option needs a row here and its
// lines in usageText. INT_MAX as the upper limit means none, and limitsText words it that way.
const t_settingOption settingOptions[] = {
    {"--mqtt-host", &kvtSetting::mqttHost, t_settingOption::text},
    {"--mqtt-port", &kvtSetting::mqttPort, t_settingOption::number, 1, 65535},
    {"--mqtt-user", &kvtSetting::mqttUser, t_settingOption::text},
    {"--mqtt-tls", &kvtSetting::mqttTls, t_settingOption::on},
    {"--mqtt-ca-file", &kvtSetting::mqttCaFile, t_settingOption::text},
    {"--mqtt-prefix", &kvtSetting::mqttPrefix, t_settingOption::text},
    {"--mqtt-qos", &kvtSetting::mqttQos, t_settingOption::number, 0, 2},
    {"--mqtt-publish", &kvtSetting::mqttPublish, t_settingOption::on},
    {"--mqtt-subscribe", &kvtSetting::mqttSubscribe, t_settingOption::text},
    {"--mqtt-rinex", &kvtSetting::mqttRinex, t_settingOption::on},
    {"--mqtt-queue", &kvtSetting::mqttQueue, t_settingOption::number, 1, INT_MAX},
};

// Exact match only, no abbreviations. The result points into the static table and stays valid for
// the whole run; null means that the name is no broker option.
const t_settingOption* settingOption(const std::string& name) {
  for (const t_settingOption& option : settingOptions) {
    if (name == option.name) {
      return &option;
    }
  }
  return nullptr;
}

// The value of a setting option as the settings file holds it; invalid when
// a number is out of its limits.
QVariant settingValue(const t_settingOption& option, const QString& value) {
  // Text is taken as it is, even when empty, and a switch ignores value and stores the checked
  // state of its box. Only numbers go on to the check below.
  switch (option.kind) {
    case t_settingOption::text:
      return value;
    case t_settingOption::on:
      return int(Qt::Checked);
    case t_settingOption::number:
      break;
  }
  // toInt also clears the flag for empty text, trailing letters and values beyond int, so "2x"
  // fails here, while 70000 for the port converts and then fails the limit of 65535.
  bool isNumber = false;
  const int number = value.toInt(&isNumber);
  if (!isNumber || number < option.low || number > option.high) {
    // The invalid QVariant is the error sign for parseCommandLine. It can't be confused with an
    // empty text option, since a QVariant holding an empty QString is valid.
    return QVariant();
  }
  // A port is stored as the text of its field.
  return std::strcmp(option.key->form, "port") == 0 ? QVariant(value) : QVariant(number);
}

// Completes the message "is not a number ...", giving "from 1 to 65535" for the port and "of at
// least 1" for the queue.
QString limitsText(const t_settingOption& option) {
  return option.high == INT_MAX ? QStringLiteral("of at least %1").arg(option.low)
                                : QStringLiteral("from %1 to %2").arg(option.low).arg(option.high);
}

// Starts from a fresh result, so settings and replays read before the error are dropped.
kvtCommandLine failed(const QString& error) {
  kvtCommandLine result;
  result.action = kvtCommandLine::Action::error;
  result.error = error;
  return result;
}

}  // namespace

// The length decides the form: 10 characters mean midnight of that day, 16 with a "T" at index 10
// add hour and minute, and anything else is invalid.
QDateTime parseReplayDate(const QString& text) {
  constexpr int dateLength = 10;         // YYYY-MM-DD
  constexpr int dateAndTimeLength = 16;  // YYYY-MM-DDTHH:MM
  const QDate date = QDate::fromString(text.left(dateLength), QStringLiteral("yyyy-MM-dd"));
  QTime time(0, 0);
  // The size is tested first, so that index 10 is read only when it exists.
  if (text.size() == dateAndTimeLength && text[dateLength] == QLatin1Char('T')) {
    time = QTime::fromString(text.mid(dateLength + 1), QStringLiteral("HH:mm"));
  } else if (text.size() != dateLength) {
    return QDateTime();
  }
  // Catches text of the right length that names no real day or time, such as 2024-02-30 or 25:00.
  if (!date.isValid() || !time.isValid()) {
    return QDateTime();
  }
  // Fixed to UTC, so the time zone of the host doesn't shift the date.
  return QDateTime(date, time, Qt::UTC);
}

// Reads from left to right and returns at the first error, help or version, so arguments behind
// that point aren't checked. Own options are matched before those of the toolkit.
kvtCommandLine parseCommandLine(int argc, const char* const* argv) {
  kvtCommandLine result;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const QString text = QString::fromLocal8Bit(argv[i]);
    // Options with a value take it as the next argument or after "=".
    std::string name = arg;
    QString value;
    bool hasValue = false;
    // Only the first "=" separates, so "--conf=a=b" gives the value "a=b".
    const std::string::size_type equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = QString::fromLocal8Bit(argv[i] + equals + 1);
      // Set even when nothing follows the "=": "--conf=" has an empty value and doesn't take the
      // next argument instead.
      hasValue = true;
    }
    const t_settingOption* setting = settingOption(name);
    const bool takesValue = name == "--conf" || name == "--replay" || name == "--format" ||
                            name == "--date" || (setting && setting->kind != t_settingOption::on);
    if (takesValue && !hasValue) {
      // The next argument is the value whatever it looks like, even with a leading dash.
      if (i + 1 >= argc) {
        return failed(QStringLiteral("option %1 needs a value").arg(QString::fromStdString(name)));
      }
      value = QString::fromLocal8Bit(argv[++i]);
    } else if (!takesValue && hasValue) {
      name = arg;  // "=" in an option without value: not ours
      // Without this, "--mqtt-tls=0" would still find its row and turn the switch on. With the
      // full text as name it matches no option here and ends as unknown, while "--style=..." is
      // still accepted by skipToolkitOption.
      setting = nullptr;
    }

    if (name == "-h" || name == "--help") {
      result.action = kvtCommandLine::Action::help;
      return result;
    }
    if (name == "-V" || name == "--version") {
      result.action = kvtCommandLine::Action::version;
      return result;
    }
    if (name == "-nw") {
      result.noWindow = true;
    } else if (setting) {
      const QVariant stored = settingValue(*setting, value);
      if (!stored.isValid()) {
        // The three texts are filled in by one call, so a "%1" typed in the value isn't replaced
        // in turn.
        return failed(QStringLiteral("%1 %2 is not a number %3")
                          .arg(QString::fromStdString(name), value, limitsText(*setting)));
      }
      // An option given twice keeps its last value, as insert replaces the entry of the same key.
      result.settings.insert(setting->key->key(), stored);
    } else if (name == "--conf") {
      if (value.isEmpty()) {
        return failed(QStringLiteral("option --conf needs a file name"));
      }
      result.settingsFile = value;
    } else if (name == "--replay") {
      if (value.isEmpty()) {
        return failed(QStringLiteral("option --replay needs a file name"));
      }
      // The empty format and the invalid date mean "not given yet"; the checks for duplicates and
      // the one after the loop rely on this.
      result.replays.push_back({value, QByteArray(), QDateTime()});
    } else if (name == "--format" || name == "--date") {
      // Also keeps back() below from being called on an empty vector.
      if (result.replays.empty()) {
        return failed(QStringLiteral("option %1 belongs to a --replay before it")
                          .arg(QString::fromStdString(name)));
      }
      kvtReplayRequest& replay = result.replays.back();
      if (name == "--format") {
        if (value.isEmpty() || !replay.format.isEmpty()) {
          return failed(QStringLiteral("each --replay takes one --format"));
        }
        // The raw pass-through ("ZERO") would only copy the file, maybe onto itself.
        if (!value.contains(QLatin1String("RTCM_2")) && !value.contains(QLatin1String("RTCM_3")) &&
            !value.contains(QLatin1String("RTIGS"))) {
          return failed(
              QStringLiteral("--format %1 is none of RTCM_2, RTCM_3 and RTIGS").arg(value));
        }
        // The whole value is kept, not just the name found in it; createDecoder searches it in the
        // same way.
        replay.format = value.toLatin1();
      } else {
        if (replay.date.isValid()) {
          return failed(QStringLiteral("each --replay takes at most one --date"));
        }
        replay.date = parseReplayDate(value);
        if (!replay.date.isValid()) {
          return failed(
              QStringLiteral("--date %1 is not YYYY-MM-DD or YYYY-MM-DDTHH:MM").arg(value));
        }
      }
    } else if (arg.size() > 1 && arg[0] == '-' && skipToolkitOption(argc, argv, i)) {
      continue;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Shows the argument as typed, including "=" and what follows.
      return failed(QStringLiteral("unknown option %1").arg(text));
    } else {
      // Also reached by a single "-" and by an empty argument.
      return failed(QStringLiteral("unexpected argument %1").arg(text));
    }
  }
  // Can be checked only after the loop, since --format may come after the --date of the same
  // replay.
  for (const kvtReplayRequest& replay : result.replays) {
    if (replay.format.isEmpty()) {
      return failed(QStringLiteral("--replay %1 needs its --format").arg(replay.file));
    }
  }
  return result;
}

QByteArray usageText() {
  return "Usage: kvt [-nw] [--conf FILE] [--mqtt-OPTION ...]\n"
         "       kvt --replay FILE --format FORMAT [--date DATE] [--replay ...] [--conf FILE]\n"
         "       kvt -h | --help | -V | --version\n"
         "\n"
         "Retrieves GNSS streams from Ntrip casters and writes RINEX observation and\n"
         "navigation files, synchronised observations and a log.\n"
         "\n"
         "Options:\n"
         "  -nw              run without window: take everything from the settings file,\n"
         "                   retrieve every stream of \"mountPoints\" until SIGINT or SIGTERM\n"
         "  --conf FILE      the settings file to read (and, from the window, to write);\n"
         "                   default $HOME/.config/FZA/FZA_NTRIP_Client.conf\n"
         "  --replay FILE    decode a recorded stream (a raw file, a capture) at full speed\n"
         "                   into the files a live stream of its bytes gives, then end;\n"
         "                   repeat for several streams into one synchronised output\n"
         "  --format FORMAT  decoder of the --replay before it: RTCM_2, RTCM_3 or RTIGS\n"
         "  --date DATE      YYYY-MM-DD or YYYY-MM-DDTHH:MM (UTC) of the data of the --replay\n"
         "                   before it: resolves the week of RTCM 3 and the hour of RTCM 2\n"
         "                   (give the time, within 30 minutes); default: the date in a raw\n"
         "                   file's name, else the file's modification time\n"
         "  -h, --help       show this help and exit\n"
         "  -V, --version    show the program name and version and exit\n"
         "\n"
         "Options of the MQTT broker, each in place of its setting for this run (the\n"
         "settings file stays as it is; a replay connects to no broker):\n"
         "  --mqtt-host HOST      broker to publish to and to merge from (mqttHost)\n"
         "  --mqtt-port PORT      its port; default 1883, 8883 with TLS (mqttPort)\n"
         "  --mqtt-user USER      user name at the broker; the password is read from\n"
         "                        the settings file only (mqttUser, mqttPassword)\n"
         "  --mqtt-tls            TLS to the broker, its certificate verified (mqttTls)\n"
         "  --mqtt-ca-file FILE   a CA certificate (PEM) besides the system's (mqttCaFile)\n"
         "  --mqtt-prefix PREFIX  first level of every topic; default kvt (mqttPrefix)\n"
         "  --mqtt-qos QOS        quality of service: 0, 1 or 2 (mqttQos)\n"
         "  --mqtt-publish        publish every epoch and ephemeris of the streams\n"
         "                        (mqttPublish)\n"
         "  --mqtt-subscribe FILTERS\n"
         "                        merge the epochs and ephemerides of these topic\n"
         "                        filters, separated by blanks (mqttSubscribe)\n"
         "  --mqtt-rinex          RINEX observation files of the merged streams too\n"
         "                        (mqttRinex)\n"
         "  --mqtt-queue N        messages kept while the broker is away; default 10000\n"
         "                        (mqttQueue)\n"
         "\n"
         "Options of the toolkit (-style, -platform, ...) are passed on to it.\n"
         "Exit status: 0 success, 1 a replay file cannot be read, 2 wrong command line.\n"
         "See the manual page kvt(1) and the manual in the Help menu.\n";
}
