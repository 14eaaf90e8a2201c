// swaybg's command line, read back into what each output shows, and the
// command line Velmuro starts swaybg with: pure functions of their words.
// Each row of the table is also given to the real swaybg where it is
// installed, with no compositor to reach: it must refuse exactly the lines
// read as none here (it then prints its usage), and take the others (it
// then fails to connect), so that the reading follows swaybg's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/spawn.h"
#include "platform/wallpaper/swaybg.h"
#include "tests/support/process.h"
#include "tests/support/row_names.h"

namespace {

using platform::wallpaper::OutputPlacement;
using Outputs = std::optional<std::vector<OutputPlacement>>;
using Words = std::vector<std::string>;

// One command line and the reading expected of it. The same words go to the parser and, where
// installed, to the real swaybg, so a row has to hold for both.
struct Row {
  const char* name;
  Words words;  // after the program's name
  // Two kinds of empty differ here: std::nullopt is a line swaybg refuses or answers with help or
  // version, while an empty vector is a line it runs with although no output gets anything to
  // show, as in the row "no options".
  Outputs shown;
};
// GoogleTest finds this overload through the type's namespace and prints the row's name in its
// messages; without it, it would fall back on dumping the bytes of the struct.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Turns a reading into text so that a failed comparison shows both sides in words. Outputs keep
// their order, so a different order fails too. The picture's path is not part of the text, so
// tests that care about it check it separately.
std::string Describe(const Outputs& outputs) {
  if (!outputs) return "none";
  std::string text;
  for (const OutputPlacement& o : *outputs) text += "[" + o.output + " " + o.mode + " " + o.colour + "]";
  // Keeps a line that runs but shows nothing apart from a refused one, which gave "none" above.
  return text.empty() ? "nothing shown" : text;
}

// Outputs are expected in the order they are first named. In the row that names A twice, A starts
// as tile, B follows without a placement and gets stretch, then the second "-o A" changes A to
// center: A stays first and is listed once. An unknown placement falls back to stretch, whereas an
// unusable colour leaves the earlier one in force.
const Row kRows[] = {
    {"no options", {}, std::vector<OutputPlacement>{}},
    {"one picture for every output", {"-i", "/a.bmp", "-m", "fill"}, {{{"*", "fill", ""}}}},
    {"a picture without placement is stretched", {"-i", "/a.bmp"}, {{{"*", "stretch", ""}}}},
    {"a colour alone: the picture fills", {"-c", "#00a000"}, {{{"*", "fill", "#00a000"}}}},
    {"sway's solid colour", {"-o", "HEADLESS-1", "-c", "#112233"}, {{{"HEADLESS-1", "fill", "#112233"}}}},
    {"a picture told to show its colour alone",
     {"-i", "/a.bmp", "-m", "solid_color", "-c", "#112233"},
     {{{"*", "fill", "#112233"}}}},
    {"per output, as sway starts it",
     {"-o", "HEADLESS-1", "-i", "/a.bmp", "-m", "center", "-c", "#00a000", "-o", "HEADLESS-2", "-i", "/a.bmp", "-m",
      "tile"},
     {{{"HEADLESS-1", "center", "#00a000"}, {"HEADLESS-2", "tile", ""}}}},
    {"long forms apart",
     {"--output", "A", "--image", "/a.bmp", "--mode", "tile", "--color", "#00A0FF"},
     {{{"A", "tile", "#00A0FF"}}}},
    {"long forms attached",
     {"--output=A", "--image=/a.bmp", "--mode=fit", "--color=#123456"},
     {{{"A", "fit", "#123456"}}}},
    {"long names shortened", {"--out=A", "--im", "/a.bmp", "--mo", "center", "--col", "#abcdef"},
     {{{"A", "center", "#abcdef"}}}},
    {"short forms attached", {"-oA", "-i/a.bmp", "-mtile", "-c#00a000"}, {{{"A", "tile", "#00a000"}}}},
    {"options before the first output are those of every other",
     {"-i", "/a.bmp", "-m", "fit", "-o", "B", "-i", "/b.bmp", "-m", "tile"},
     {{{"*", "fit", ""}, {"B", "tile", ""}}}},
    {"an output named twice is one, the later values on top",
     {"-o", "A", "-i", "/a.bmp", "-m", "tile", "-o", "B", "-i", "/b.bmp", "-o", "A", "-m", "center"},
     {{{"A", "center", ""}, {"B", "stretch", ""}}}},
    {"an output with nothing to show is left out",
     {"-o", "A", "-m", "tile", "-o", "B", "-i", "/b.bmp"},
     {{{"B", "stretch", ""}}}},
    {"the end of the options", {"-i", "/a.bmp", "--"}, {{{"*", "stretch", ""}}}},

    // Hostile and broken values: swaybg passes over what it cannot use.
    {"a placement swaybg does not know resets it", {"-i", "/a.bmp", "-m", "tile", "-m", "diagonal"},
     {{{"*", "stretch", ""}}}},
    {"a placement in upper case is none", {"-i", "/a.bmp", "-m", "Center"}, {{{"*", "stretch", ""}}}},
    {"a colour that is none keeps the one before",
     {"-i", "/a.bmp", "-m", "fit", "-c", "#00a000", "-c", "green", "-c", "#00a00", "-c", "#00a000; rm"},
     {{{"*", "fit", "#00a000"}}}},
    {"markup in a colour", {"-i", "/a.bmp", "-c", "<b>#00a000</b>"}, {{{"*", "stretch", ""}}}},
    {"a picture named -o", {"-i", "-o", "-m", "tile"}, {{{"*", "tile", ""}}}},
    {"a picture named like a long option", {"-i", "--mode=tile", "-m", "center"}, {{{"*", "center", ""}}}},
    {"an output named -i", {"-o", "-i", "-i", "/a.bmp"}, {{{"-i", "stretch", ""}}}},
    {"an output named with blanks and markup", {"-o", "Dell <b>U2415</b> 7MT", "-i", "/a.bmp", "-m", "fit"},
     {{{"Dell <b>U2415</b> 7MT", "fit", ""}}}},
    {"every other output named later with a placement alone",
     {"-o", "A", "-i", "/a.bmp", "-o", "*", "-m", "fit"},
     {{{"A", "stretch", ""}}}},

    // Lines swaybg does not run with.
    {"an unknown option", {"-x", "1", "-i", "/a.bmp"}, std::nullopt},
    {"an unknown long option", {"--colour", "#00a000"}, std::nullopt},
    {"an empty long name", {"--=x"}, std::nullopt},
    {"a value missing", {"-i", "/a.bmp", "-m"}, std::nullopt},
    {"a value missing after a long option", {"--output"}, std::nullopt},
    {"help", {"-i", "/a.bmp", "-h"}, std::nullopt},
    {"version, shortened", {"--vers"}, std::nullopt},
    {"a word that is no option", {"/a.bmp"}, std::nullopt},
    {"a dash alone", {"-i", "/a.bmp", "-"}, std::nullopt},
    {"a word after the end of the options", {"-i", "/a.bmp", "--", "-o"}, std::nullopt},
};

class SwaybgLine : public ::testing::TestWithParam<Row> {};

// Checks the parser first, so that its result counts even where swaybg is missing and the rest is
// skipped.
TEST_P(SwaybgLine, ReadsAsSwaybgReadsIt) {
  const Row& row = GetParam();
  Words line = {"swaybg"};
  line.insert(line.end(), row.words.begin(), row.words.end());
  EXPECT_EQ(Describe(platform::wallpaper::SwaybgOutputs(line)), Describe(row.shown));

  // The real swaybg, given no compositor: a line it runs with fails to
  // connect, one it does not prints its usage (or its help or version).
  const std::string swaybg = platform::FindProgram("swaybg", platform::CurrentEnvironment());
  if (swaybg.empty()) GTEST_SKIP() << "swaybg is not installed: its own reading is not compared";
  const std::string runtime = testing::TempDir() + "/swaybg-none";
  // All rows share this folder, and creating it again is no error. No compositor puts a socket in
  // it, so the display named below cannot be reached.
  std::filesystem::create_directories(runtime);
  // The parser was given the bare name; the run uses the path just found, so it starts the very
  // program whose presence was checked.
  line[0] = swaybg;
  const testsupport::Ran ran =
      testsupport::Run(line, {.env = {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=wayland-none"}});
  // Compares two truth values, so a row fails both when swaybg takes a line read as none and when
  // it refuses one read as valid. "--vers" expects no connection attempt; an empty line expects
  // one.
  EXPECT_EQ(ran.err.find("Unable to connect") != std::string::npos, row.shown.has_value())
      << "swaybg said: " << ran.out << ran.err;
}

INSTANTIATE_TEST_SUITE_P(Rows, SwaybgLine, ::testing::ValuesIn(kRows), testsupport::RowName());

// The cap counts the program's name too. "-oX" is a single word, so the loop can grow the line one
// word at a time and stop two short of the cap; "-i" and its value then fill it exactly.
TEST(SwaybgLine, LongerThanTheCapIsNotRead) {
  Words line = {"swaybg"};
  while (line.size() + 2 < platform::wallpaper::kMaxSwaybgArguments) line.push_back("-oX");
  line.insert(line.end(), {"-i", "/a.bmp"});
  ASSERT_EQ(line.size(), platform::wallpaper::kMaxSwaybgArguments);
  // The repeated "-oX" words all name one output, so a single entry is left. The blank before the
  // bracket is the separator in front of an empty colour.
  EXPECT_EQ(Describe(platform::wallpaper::SwaybgOutputs(line)), "[X stretch ]");
  // A closing "--" is valid by itself, as a row of the table shows, so only the length can make
  // this line unreadable.
  line.push_back("--");
  EXPECT_FALSE(platform::wallpaper::SwaybgOutputs(line).has_value());
}

// The line Velmuro starts swaybg with reads back as the placements it was
// made from, whatever the names; with none, the picture fills every output.
TEST(SwaybgCommand, ReadsBackAsItsPlacements) {
  using platform::wallpaper::SwaybgCommand;
  EXPECT_EQ(SwaybgCommand({}, "/p/a.bmp"), (Words{"swaybg", "-o", "*", "-i", "/p/a.bmp", "-m", "fill"}));
  // The last set uses output names that look like options. They must come back as names, which
  // works only if each is read as the value of the option before it.
  const std::vector<OutputPlacement> placements[] = {
      {{"*", "fit", ""}},
      {{"HEADLESS-1", "center", "#00a000"}, {"HEADLESS-2", "tile", ""}},
      {{"*", "center", "#FFFFFF"}, {"-o", "fill", "#00a000ff"}, {"--mode=tile", "stretch", ""}},
  };
  for (const auto& outputs : placements) {
    // Declaring the element as std::string converts each literal, which the comparison with the
    // words of the line relies on for readable output.
    for (const std::string image : {"/p/a.bmp", "/p/-o", "/p/--mode=tile"}) {
      const Words line = SwaybgCommand(outputs, image);
      EXPECT_EQ(Describe(platform::wallpaper::SwaybgOutputs(line)), Describe(outputs)) << image;
      // Options stand at odd positions and their values at even ones, so stepping by two looks at
      // options alone: an output named "-i" would not be mistaken for the picture option.
      for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        if (line[i] == "-i") {
          EXPECT_EQ(line[i + 1], image);
        }
      }
    }
  }
}

TEST(Placement, OnlyWhatSwaybgTakesPasses) {
  using platform::wallpaper::PlacementColour;
  using platform::wallpaper::PlacementMode;
  for (const char* mode : {"stretch", "fill", "fit", "center", "tile"}) EXPECT_EQ(PlacementMode(mode), mode);
  // "solid_color" gives nothing here although swaybg accepts it on its command line; the table
  // reads it as fill with a colour. The others show that case, spelling and trailing characters
  // must match exactly.
  for (const char* mode : {"", "solid_color", "Fill", "centre", "fill ", "tile;exec x", "<b>fit</b>"}) {
    EXPECT_EQ(PlacementMode(mode), "") << mode;
  }
  struct Colour {
    const char* given;
    // Empty where the colour is refused.
    const char* passed;
  };
  // Six or eight hexadecimal digits pass with their case kept, and a missing '#' is added:
  // "00A000" becomes "#00A000". Five or seven digits, a doubled '#', a letter past f, or anything
  // before or after the digits gives an empty string, not a shortened colour.
  for (const Colour& c : {Colour{"#00a000", "#00a000"}, Colour{"00A000", "#00A000"}, Colour{"#00a000ff", "#00a000ff"},
                          Colour{"#00a00", ""}, Colour{"#00a0000", ""}, Colour{"#00a000f", ""}, Colour{"", ""},
                          Colour{"#", ""}, Colour{"##00a000", ""}, Colour{"#00g000", ""}, Colour{"green", ""},
                          Colour{"#00a000 ", ""}, Colour{"#00a000;", ""}, Colour{"<i>#00a000</i>", ""}}) {
    EXPECT_EQ(PlacementColour(c.given), c.passed) << c.given;
  }
}

}  // namespace
