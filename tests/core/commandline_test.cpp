// The command line: options of the program and of the toolkit, and errors.
#include <gtest/gtest.h>

#include <vector>

#include "kvtcommandline.h"

namespace {

kvtCommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "kvt");
  return parseCommandLine(int(args.size()), args.data());
}

TEST(CommandLine, OptionsOfTheProgram) {
  using Action = kvtCommandLine::Action;
  EXPECT_EQ(parse({}).action, Action::run);
  EXPECT_FALSE(parse({}).noWindow);
  EXPECT_TRUE(parse({"-nw"}).noWindow);
  for (const char* help : {"-h", "--help"}) {
    EXPECT_EQ(parse({"-nw", help, "--bogus"}).action, Action::help) << help;
  }
  for (const char* version : {"-V", "--version"}) {
    EXPECT_EQ(parse({version}).action, Action::version) << version;
  }
  const kvtCommandLine conf = parse({"--conf", "/etc/kvt/kvt.conf", "-nw"});
  EXPECT_EQ(conf.action, Action::run);
  EXPECT_TRUE(conf.noWindow);
  EXPECT_EQ(conf.settingsFile, QStringLiteral("/etc/kvt/kvt.conf"));
  EXPECT_EQ(parse({"--conf=my.conf"}).settingsFile, QStringLiteral("my.conf"));
}

// The toolkit's own options stay for it, with their values.
TEST(CommandLine, OptionsOfTheToolkitPassThrough) {
  const kvtCommandLine line = parse({"-style", "fusion", "--platform", "offscreen", "-reverse",
                                     "-stylesheet=a.qss", "-qmljsdebugger=port:1", "-nw"});
  EXPECT_EQ(line.action, kvtCommandLine::Action::run) << line.error.toStdString();
  EXPECT_TRUE(line.noWindow);
}

TEST(CommandLine, AnythingElseIsAnErrorOfOneLine) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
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
  };
  for (const Case& c : cases) {
    const kvtCommandLine line = parse(c.args);
    EXPECT_EQ(line.action, kvtCommandLine::Action::error) << c.error;
    EXPECT_EQ(line.error.toStdString(), c.error);
  }
}

TEST(CommandLine, UsageNamesEveryOption) {
  const QByteArray usage = usageText();
  for (const char* option : {"-nw", "--conf FILE", "-h, --help", "-V, --version"}) {
    EXPECT_TRUE(usage.contains(option)) << option;
  }
  EXPECT_TRUE(usage.startsWith("Usage: kvt "));
}

}  // namespace
