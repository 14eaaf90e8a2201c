#pragma once
// swaybg, the background program of sway and of the other Wayland
// compositors that keep no wallpaper of their own: which of them run, and
// what they show on each output, read from their command lines in /proc.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment_variables.h"

namespace platform::wallpaper {

struct SwaybgProcess {
  long pid = 0;
  unsigned long long startTime = 0;  // with the pid, names this process for good
  std::vector<std::string> arguments;
  Environment environment;  // the one it started with
};

// The running swaybg processes of user `uid` for which `belongs` holds, in no
// particular order.
std::vector<SwaybgProcess> RunningSwaybg(unsigned uid, const std::function<bool(const SwaybgProcess&)>& belongs);

// How a new picture is to be shown on one output: as the picture there is
// now, or, where a colour alone is shown, filling it. Only values that pass
// the checks below get here, so they may be put in a command.
struct OutputPlacement {
  std::string output;  // the output's name or identifier, or "*" for the others
  std::string mode;    // stretch, fill, fit, center or tile
  std::string colour;  // "#RRGGBB" or "#RRGGBBAA" around the picture, or empty
  bool operator==(const OutputPlacement&) const = default;
};

// `given` when it is one of the placements above, spelled as swaybg takes
// them (in lower case); empty otherwise.
std::string PlacementMode(std::string_view given);
// `given` as "#RRGGBB" or "#RRGGBBAA" (a missing '#' added) when it is six
// or eight hexadecimal digits with or without one; empty otherwise.
std::string PlacementColour(std::string_view given);

// Longer command lines are not read: no compositor configures that many
// outputs.
inline constexpr std::size_t kMaxSwaybgArguments = 1024;

// The outputs a swaybg command line (its program first) shows something
// on, in the order they are first named, read as swaybg reads its options
// (short and long forms, values attached or apart, long names shortened).
// An output named twice is one, later values taking the place of earlier
// ones; one that is left with neither picture nor colour shows nothing and
// is not listed. A picture without a placement is stretched, as by swaybg.
// Nothing for a line swaybg would not run with (an unknown option, a value
// missing, words that are no option) and for one longer than
// kMaxSwaybgArguments.
std::optional<std::vector<OutputPlacement>> SwaybgOutputs(const std::vector<std::string>& arguments);

// What the newest of `running` shows (the one being replaced may still be
// there); nothing when none runs or its command line cannot be read.
std::optional<std::vector<OutputPlacement>> NewestSwaybgOutputs(const std::vector<SwaybgProcess>& running);

// The command line of a swaybg that shows `image` on each of `outputs`, with
// the placement and colour given there; on every output, filling it, when
// `outputs` is empty.
std::vector<std::string> SwaybgCommand(const std::vector<OutputPlacement>& outputs, const std::string& image);

}  // namespace platform::wallpaper
