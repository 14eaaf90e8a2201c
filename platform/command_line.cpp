#include "platform/command_line.h"

#include <array>
#include <cstdio>

#include "platform/diagnostics.h"

namespace platform {
namespace {

// QGuiApplication's, QApplication's and the X11 plugin's documented options.
// Each also works with two dashes.
constexpr std::array kQtOptions{
    ToolkitOption{"-platform", true},     ToolkitOption{"-platformpluginpath", true},
    ToolkitOption{"-platformtheme", true}, ToolkitOption{"-plugin", true},
    ToolkitOption{"-qwindowgeometry", true}, ToolkitOption{"-qwindowicon", true},
    ToolkitOption{"-qwindowtitle", true}, ToolkitOption{"-reverse", false},
    ToolkitOption{"-session", true},      ToolkitOption{"-style", true, true},
    ToolkitOption{"-stylesheet", true, true}, ToolkitOption{"-widgetcount", false},
    ToolkitOption{"-display", true},      ToolkitOption{"-geometry", true},
    ToolkitOption{"-name", true},
};

constexpr std::size_t kLongestShown = 64;

// An argument as it can be shown on a terminal: a hostile one must not
// move the cursor, change the title or flood the screen.
std::string Printable(std::string_view argument) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t i = 0; i < argument.size() && i < kLongestShown; ++i) {
    const auto byte = static_cast<unsigned char>(argument[i]);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown += static_cast<char>(byte);
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    }
  }
  if (argument.size() > kLongestShown) shown += "...";
  return shown;
}

std::string UsageLine(const ProgramDescription& program) {
  return "Usage: " + std::string(program.name) + " [--help | --version]\n";
}

CommandLineAnswer Refuse(const ProgramDescription& program, const std::string& complaint) {
  CommandLineAnswer answer;
  answer.exitStatus = 2;
  answer.err = std::string(program.name) + ": " + complaint + "\n" + UsageLine(program) +
               "Try '" + std::string(program.name) + " --help' for more information.\n";
  return answer;
}

const ToolkitOption* FindToolkitOption(std::string_view name, const ProgramDescription& program) {
  if (name.starts_with("--")) name.remove_prefix(1);
  for (const ToolkitOption& option : program.toolkitOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

}  // namespace

const std::span<const ToolkitOption> kToolkitOptions(kQtOptions);

CommandLineAnswer ReadCommandLine(std::span<const char* const> arguments,
                                  const ProgramDescription& program) {
  CommandLineAnswer answer;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i] != nullptr ? arguments[i] : "";
    if (argument == "--help" || argument == "-h") {
      answer = {};
      answer.exitStatus = 0;
      answer.out = UsageLine(program) + "\n" + std::string(program.about);
      return answer;
    }
    if (argument == "--version" || argument == "-V") {
      answer = {};
      answer.exitStatus = 0;
      answer.out = std::string(program.name) + " " + std::string(program.version) + "\n";
      return answer;
    }
    const ToolkitOption* option = argument.starts_with('-') ? FindToolkitOption(argument, program) : nullptr;
    std::size_t equals = std::string_view::npos;
    if (option == nullptr) {
      equals = argument.find('=');
      option = argument.starts_with('-') ? FindToolkitOption(argument.substr(0, equals), program) : nullptr;
      if (option != nullptr && !option->valueAfterEquals) option = nullptr;
    }
    if (option == nullptr) {
      return Refuse(program, "unrecognised argument '" + Printable(argument) + "'");
    }
    std::string value;
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (option->takesValue) {
      if (i + 1 >= arguments.size() || arguments[i + 1] == nullptr) {
        return Refuse(program, "option '" + Printable(argument) + "' needs a value");
      }
      value = arguments[++i];
    }
    answer.toolkitOptions.emplace_back(std::string(option->name), std::move(value));
  }
  return answer;
}

CommandLineAnswer UsageError(std::string_view argument, const ProgramDescription& program) {
  return Refuse(program, "unrecognised argument '" + Printable(argument) + "'");
}

CommandLineAnswer ReadMainArguments(int argc, const char* const* argv, const ProgramDescription& program) {
  SetProgramName(program.name);
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
  return ReadCommandLine(std::span(argv + (count > 0 ? 1 : 0), count), program);
}

void PrintAnswer(const CommandLineAnswer& answer) {
  std::fputs(answer.out.c_str(), stdout);
  std::fflush(stdout);
  std::fputs(answer.err.c_str(), stderr);
}

}  // namespace platform
