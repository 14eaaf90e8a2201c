#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

const ProgramDescription kPlain{"Velmuro2", "1.0.0", "About Velmuro2.\n", {}};
const ProgramDescription kWindow{"Velmuro1", "1.0.0", "About Velmuro1.\n", kToolkitOptions};

enum Outcome { kRun, kHelp, kVersion, kUsageError };

struct Row {
  std::string name;
  const ProgramDescription* program;
  std::vector<std::string> arguments;
  Outcome outcome;
  std::string shown = {};  // for a usage error: what the message must hold
  std::vector<std::pair<std::string, std::string>> toolkit = {};
};

class ReadCommandLineTest : public testing::TestWithParam<Row> {};

TEST_P(ReadCommandLineTest, AnswersOrRefuses) {
  const Row& row = GetParam();
  std::vector<const char*> arguments;
  for (const std::string& argument : row.arguments) arguments.push_back(argument.c_str());
  const CommandLineAnswer answer = ReadCommandLine(arguments, *row.program);
  const std::string name(row.program->name);
  switch (row.outcome) {
    case kRun:
      EXPECT_EQ(answer.exitStatus, std::nullopt);
      EXPECT_EQ(answer.out, "");
      EXPECT_EQ(answer.err, "");
      EXPECT_EQ(answer.toolkitOptions, row.toolkit);
      break;
    case kHelp:
      EXPECT_EQ(answer.exitStatus, 0);
      EXPECT_EQ(answer.out, "Usage: " + name + " [--help | --version]\n\n" +
                                std::string(row.program->about));
      EXPECT_EQ(answer.err, "");
      break;
    case kVersion:
      EXPECT_EQ(answer.exitStatus, 0);
      EXPECT_EQ(answer.out, name + " 1.0.0\n");
      EXPECT_EQ(answer.err, "");
      break;
    case kUsageError:
      EXPECT_EQ(answer.exitStatus, 2);
      EXPECT_EQ(answer.out, "");
      EXPECT_NE(answer.err.find(name + ": " + row.shown + "\n"), std::string::npos) << answer.err;
      EXPECT_NE(answer.err.find("Usage: " + name + " [--help | --version]\n"), std::string::npos);
      // Nothing a terminal would act on, and nothing that floods it.
      for (const char c : answer.err) {
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << int(c);
      }
      EXPECT_LT(answer.err.size(), 300u);
      break;
  }
}

const Row kRows[] = {
    {"NoArguments", &kPlain, {}, kRun},
    {"Help", &kPlain, {"--help"}, kHelp},
    {"ShortHelp", &kPlain, {"-h"}, kHelp},
    {"Version", &kPlain, {"--version"}, kVersion},
    {"ShortVersion", &kPlain, {"-V"}, kVersion},
    {"WindowHelp", &kWindow, {"--help"}, kHelp},
    {"WindowVersion", &kWindow, {"-V"}, kVersion},
    {"FirstOfHelpAndVersionWins", &kPlain, {"--version", "--help"}, kVersion},
    {"HelpBeforeAnUnknownArgument", &kPlain, {"--help", "--bogus"}, kHelp},
    {"UnknownArgumentBeforeHelp", &kPlain, {"--bogus", "--help"}, kUsageError, "unrecognised argument '--bogus'"},
    {"AFolder", &kPlain, {"/home/me/Pictures"}, kUsageError, "unrecognised argument '/home/me/Pictures'"},
    {"Empty", &kPlain, {""}, kUsageError, "unrecognised argument ''"},
    {"Dash", &kPlain, {"-"}, kUsageError, "unrecognised argument '-'"},
    {"DoubleDash", &kPlain, {"--"}, kUsageError, "unrecognised argument '--'"},
    {"HelpWithAValue", &kPlain, {"--help=all"}, kUsageError, "unrecognised argument '--help=all'"},
    {"HelpInCapitals", &kPlain, {"--HELP"}, kUsageError, "unrecognised argument '--HELP'"},
    {"HelpAbbreviated", &kPlain, {"--he"}, kUsageError, "unrecognised argument '--he'"},
    {"ShortOptionsBundled", &kPlain, {"-hV"}, kUsageError, "unrecognised argument '-hV'"},
    {"LowerCaseV", &kPlain, {"-v"}, kUsageError, "unrecognised argument '-v'"},
    {"HelpWithANewline", &kPlain, {"--help\n"}, kUsageError, "unrecognised argument '--help\\x0a'"},
    {"TerminalEscape", &kPlain, {"\x1b]0;owned\x07\x1b[2J"}, kUsageError,
     "unrecognised argument '\\x1b]0;owned\\x07\\x1b[2J'"},
    {"Backslash", &kPlain, {"a\\x41"}, kUsageError, "unrecognised argument 'a\\x5cx41'"},
    {"NotUtf8", &kPlain, {"\xff\xfe"}, kUsageError, "unrecognised argument '\\xff\\xfe'"},
    {"Utf8ControlCharacter", &kPlain, {"\xc2\x9b" "2J"}, kUsageError, "unrecognised argument '\\xc2\\x9b2J'"},
    {"Huge", &kPlain, {std::string(100000, 'x')}, kUsageError,
     "unrecognised argument '" + std::string(64, 'x') + "...'"},
    {"PercentSigns", &kPlain, {"%s%n%x"}, kUsageError, "unrecognised argument '%s%n%x'"},
    // The unattended program passes nothing to a toolkit.
    {"ToolkitOptionRefusedWithoutToolkit", &kPlain, {"-platform", "offscreen"}, kUsageError,
     "unrecognised argument '-platform'"},
    // The window program lets the toolkit's own options through, values and all.
    {"ToolkitOptions", &kWindow, {"-platform", "offscreen", "-reverse", "-style=fusion", "--display", ":1"},
     kRun, "", {{"-platform", "offscreen"}, {"-reverse", ""}, {"-style", "fusion"}, {"-display", ":1"}}},
    {"ToolkitValueThatLooksLikeHelp", &kWindow, {"-qwindowtitle", "--help"}, kRun, "",
     {{"-qwindowtitle", "--help"}}},
    {"HelpAfterAToolkitOption", &kWindow, {"-reverse", "--help"}, kHelp},
    {"ToolkitOptionWithoutItsValue", &kWindow, {"-platform"}, kUsageError, "option '-platform' needs a value"},
    {"ValueAfterEqualsWhereTheToolkitTakesNone", &kWindow, {"-platform=offscreen"}, kUsageError,
     "unrecognised argument '-platform=offscreen'"},
    {"FlagWithAValue", &kWindow, {"-reverse=yes"}, kUsageError, "unrecognised argument '-reverse=yes'"},
    {"ToolkitOptionPrefix", &kWindow, {"-plat", "offscreen"}, kUsageError, "unrecognised argument '-plat'"},
    {"WindowFolderArgument", &kWindow, {"/home/me/Pictures"}, kUsageError,
     "unrecognised argument '/home/me/Pictures'"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReadCommandLineTest, testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

TEST(UsageError, NamesTheLeftOverArgumentSafely) {
  const CommandLineAnswer answer = UsageError("-sync\x1b", kWindow);
  EXPECT_EQ(answer.exitStatus, 2);
  EXPECT_EQ(answer.err.rfind("Velmuro1: unrecognised argument '-sync\\x1b'\n", 0), 0u) << answer.err;
}

}  // namespace
}  // namespace platform
