#include "platform/wallpaper/swaybg.h"

#include <array>
#include <optional>
#include <string_view>

#include "platform/processes.h"

namespace platform::wallpaper {
namespace {

// What one output's options set, as swaybg keeps it while it reads them:
// the last valid value of each, an unknown placement counting as none.
struct Options {
  std::string output;
  bool hasImage = false;
  std::string mode;  // a placement, "solid_color", or empty
  std::string colour;
};

// swaybg's long options. Those but help and version take a value, the
// short option of each being its first letter.
constexpr std::array<std::string_view, 6> kLongNames = {"color", "help", "image", "mode", "output", "version"};
constexpr std::string_view kShortNames = "cimo";

// The short letter of the long option `name`, given whole or shortened as
// getopt_long takes it; 0 where it names none, more than one, or help or
// version (which print something and end swaybg).
char LongOption(std::string_view name) {
  std::string_view found;
  for (const std::string_view candidate : kLongNames) {
    if (candidate == name) {
      found = candidate;
      break;
    }
    if (!candidate.starts_with(name)) continue;
    if (!found.empty()) return 0;  // ambiguous
    found = candidate;
  }
  return found.empty() || found == "help" || found == "version" ? 0 : found[0];
}

}  // namespace

std::string PlacementMode(std::string_view given) {
  const bool known = given == "stretch" || given == "fill" || given == "fit" || given == "center" || given == "tile";
  return known ? std::string(given) : std::string();
}

std::string PlacementColour(std::string_view given) {
  if (given.starts_with('#')) given.remove_prefix(1);
  if (given.size() != 6 && given.size() != 8) return {};
  for (const char c : given) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return {};
  }
  return "#" + std::string(given);
}

std::vector<SwaybgProcess> RunningSwaybg(unsigned uid, const std::function<bool(const SwaybgProcess&)>& belongs) {
  std::vector<SwaybgProcess> found;
  for (const long pid : posix::ProcessesNamed("swaybg", uid)) {
    const std::optional<posix::ProcessStatus> status = posix::ReadProcessStatus(pid);
    if (!status || status->state == 'Z') continue;
    SwaybgProcess process{pid, status->startTime, posix::ProcessArguments(pid),
                          ParseEnvironment(posix::ProcessEnvironment(pid))};
    if (belongs(process)) found.push_back(std::move(process));
  }
  return found;
}

std::optional<std::vector<OutputPlacement>> SwaybgOutputs(const std::vector<std::string>& arguments) {
  if (arguments.size() > kMaxSwaybgArguments) return std::nullopt;
  // Options before the first output's name are those of "*". An output's
  // options are taken once the next output is named, on top of what it had.
  std::vector<Options> outputs;
  Options current;
  current.output = "*";
  auto store = [&] {
    for (Options& earlier : outputs) {
      if (earlier.output != current.output) continue;
      earlier.hasImage = earlier.hasImage || current.hasImage;
      if (!current.mode.empty()) earlier.mode = current.mode;
      if (!current.colour.empty()) earlier.colour = current.colour;
      return;
    }
    outputs.push_back(current);
  };

  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    char option = 0;
    std::optional<std::string_view> value;
    if (word == "--") {
      // The end of the options; any word after it would be one swaybg
      // refuses.
      if (i + 1 != arguments.size()) return std::nullopt;
      break;
    }
    if (word.starts_with("--")) {
      const std::string_view rest = word.substr(2);
      const std::size_t equals = rest.find('=');
      option = LongOption(rest.substr(0, equals));
      if (equals != std::string_view::npos) value = rest.substr(equals + 1);
    } else if (word.size() > 1 && word[0] == '-') {
      option = kShortNames.find(word[1]) != std::string_view::npos ? word[1] : 0;
      if (word.size() > 2) value = word.substr(2);
    }
    if (option == 0) return std::nullopt;  // unknown, help or version, or a word that is no option
    if (!value) {
      if (i + 1 >= arguments.size()) return std::nullopt;
      value = arguments[++i];
    }
    switch (option) {
      case 'o':
        store();
        current = Options();
        current.output = std::string(*value);
        break;
      case 'i': current.hasImage = true; break;
      case 'm': current.mode = *value == "solid_color" ? "solid_color" : PlacementMode(*value); break;
      case 'c':
        // An invalid colour is passed over, keeping the one before.
        if (const std::string colour = PlacementColour(*value); !colour.empty()) current.colour = colour;
        break;
      default: return std::nullopt;
    }
  }
  store();

  std::vector<OutputPlacement> shown;
  for (const Options& options : outputs) {
    if (!options.hasImage && options.colour.empty()) continue;
    std::string mode = options.mode;
    if (mode.empty()) mode = options.hasImage ? "stretch" : "fill";
    // A colour alone (or a picture swaybg was told not to show): the new
    // picture fills the output, the colour kept around it.
    if (mode == "solid_color") mode = "fill";
    shown.push_back({options.output, mode, options.colour});
  }
  return shown;
}

std::optional<std::vector<OutputPlacement>> NewestSwaybgOutputs(const std::vector<SwaybgProcess>& running) {
  const SwaybgProcess* newest = nullptr;
  for (const SwaybgProcess& process : running) {
    if (newest == nullptr || process.startTime >= newest->startTime) newest = &process;
  }
  if (newest == nullptr) return std::nullopt;
  return SwaybgOutputs(newest->arguments);
}

std::vector<std::string> SwaybgCommand(const std::vector<OutputPlacement>& outputs, const std::string& image) {
  if (outputs.empty()) return {"swaybg", "-o", "*", "-i", image, "-m", "fill"};
  std::vector<std::string> argv = {"swaybg"};
  for (const OutputPlacement& output : outputs) {
    argv.insert(argv.end(), {"-o", output.output, "-i", image, "-m", output.mode});
    if (!output.colour.empty()) argv.insert(argv.end(), {"-c", output.colour});
  }
  return argv;
}

}  // namespace platform::wallpaper
