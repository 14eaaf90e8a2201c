#pragma once
// Command line of the Linux programs. Neither program takes arguments of its
// own: both answer --help (-h) and --version (-V) and end, and refuse any
// other argument, so that a mistyped option never changes the wallpaper.
// The window program also lets the toolkit's standard options through.
// Windows programs read no command line at all.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An option the toolkit reads itself, spelt as it documents it ("-style").
struct ToolkitOption {
  std::string_view name;
  bool takesValue;    // the next argument
  bool valueAfterEquals = false;  // or "-name=value" in one argument
};

// The standard options of the widget toolkit on X11 and Wayland.
extern const std::span<const ToolkitOption> kToolkitOptions;

struct ProgramDescription {
  std::string_view name;     // as the user types it: "Velmuro1"
  std::string_view version;  // "1.0.0"
  std::string_view about;    // the help text after the usage line
  std::span<const ToolkitOption> toolkitOptions;
};

struct CommandLineAnswer {
  // Set when the program must end at once with this status: 0 after help
  // or the version, 2 after a usage error. Unset: run.
  std::optional<int> exitStatus;
  std::string out;  // for standard output
  std::string err;  // for standard error
  // The toolkit options let through, each with its value ("" for none).
  std::vector<std::pair<std::string, std::string>> toolkitOptions;
};

// Reads the arguments after the program name, in order: the first help,
// version or unknown argument decides. An unknown argument is named in the
// message with every byte outside printable ASCII escaped, and long ones cut.
CommandLineAnswer ReadCommandLine(std::span<const char* const> arguments,
                                  const ProgramDescription& program);

// ReadCommandLine on main's arguments (the program name skipped).
CommandLineAnswer ReadMainArguments(int argc, const char* const* argv, const ProgramDescription& program);

// The usage error for arguments left over once the toolkit took its own.
CommandLineAnswer UsageError(std::string_view argument, const ProgramDescription& program);

// Writes the answer's texts to standard output and standard error.
void PrintAnswer(const CommandLineAnswer& answer);

}  // namespace platform
