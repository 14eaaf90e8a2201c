// The restore at login, decided from the desktop table and from the record:
// which backends velmuro-restore tries for each kind of session and record,
// the login entry that starts it, read as a desktop reads it, and the record
// as this version and the one before wrote it. Nothing here starts a
// program or reaches a desktop.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/remember.h"
#include "platform/wallpaper/restore.h"
#include "tests/support/home.h"
#include "tests/support/process.h"
#include "tests/support/row_names.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_bitmap.h"

namespace {

namespace fs = std::filesystem;
using platform::wallpaper::Backend;
using platform::wallpaper::Desktop;
using platform::wallpaper::Environment;
using platform::wallpaper::Keeps;
using platform::wallpaper::LoginRecord;
using Names = std::vector<std::string>;
using testsupport::ReadWhole;

const char kDisplay[] = ":0";

// What velmuro-restore tries: the backends' names, in order; none where it
// leaves the desktop alone.
Names RestoredBy(const LoginRecord& record, const Environment& env) {
  Names names;
  for (const Backend* backend : platform::wallpaper::RestoreBackends(record, env)) names.push_back(backend->name);
  return names;
}

// The record kinds: a path alone (this version, for a desktop that keeps
// none, and every record of the version before), and one that asks for
// the backend that wrote it.
const LoginRecord kPlain = {"/p/a.bmp", ""};
const LoginRecord kLxqt = {"/p/a.bmp", "lxqt"};

struct Row {
  const char* name;
  Environment env;
  LoginRecord record;
  Names expected;
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row kRows[] = {
    // Desktops that keep nothing: every record comes back, through the
    // backends the session gets.
    {"bare X11, plain", {{"DISPLAY", kDisplay}}, kPlain, {"x11"}},
    {"bare X11, from LXQt", {{"DISPLAY", kDisplay}}, kLxqt, {"x11"}},
    {"i3, plain", {{"XDG_CURRENT_DESKTOP", "i3"}, {"DISPLAY", kDisplay}}, kPlain, {"x11"}},
    {"sway, plain", {{"XDG_CURRENT_DESKTOP", "sway"}}, kPlain, {"sway"}},
    {"sway by its socket, from LXQt", {{"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}}, kLxqt, {"sway"}},
    {"Hyprland, plain",
     {{"XDG_CURRENT_DESKTOP", "Hyprland"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"HYPRLAND_INSTANCE_SIGNATURE", "x"}},
     kPlain, {"hyprpaper", "wayland"}},
    {"river, plain", {{"XDG_CURRENT_DESKTOP", "river"}, {"WAYLAND_DISPLAY", "wayland-1"}}, kPlain, {"wayland"}},
    {"an unknown desktop on X11, from LXQt", {{"XDG_CURRENT_DESKTOP", "Deepin"}, {"DISPLAY", kDisplay}}, kLxqt,
     {"x11"}},
    {"no display at all", {{"XDG_CURRENT_DESKTOP", "i3"}}, kPlain, {}},

    // Desktops that keep their own: never set back, whatever the record.
    {"GNOME, plain", {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DISPLAY", kDisplay}}, kPlain, {}},
    {"GNOME, from LXQt", {{"XDG_CURRENT_DESKTOP", "GNOME"}}, kLxqt, {}},
    {"Budgie, from LXQt", {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}, {"DISPLAY", kDisplay}}, kLxqt, {}},
    {"Cinnamon, plain", {{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, kPlain, {}},
    {"MATE on X11, plain (the root setter is its fallback)", {{"XDG_CURRENT_DESKTOP", "MATE"}, {"DISPLAY", kDisplay}},
     kPlain, {}},
    {"KDE, plain", {{"XDG_CURRENT_DESKTOP", "KDE"}}, kPlain, {}},
    {"Plasma by session name, from LXQt", {{"DESKTOP_SESSION", "plasma"}, {"DISPLAY", kDisplay}}, kLxqt, {}},
    {"XFCE on X11, plain", {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DISPLAY", kDisplay}}, kPlain, {}},
    {"LXDE on X11, from LXQt", {{"XDG_CURRENT_DESKTOP", "LXDE"}, {"DISPLAY", kDisplay}}, kLxqt, {}},
    {"GNOME on Wayland, plain", {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"WAYLAND_DISPLAY", "wayland-0"}}, kPlain, {}},

    // LXQt keeps its own unless its backend recorded it: then that backend
    // alone, never the root setter under its desktop window.
    {"LXQt on X11, plain", {{"XDG_CURRENT_DESKTOP", "LXQt"}, {"DISPLAY", kDisplay}}, kPlain, {}},
    {"LXQt on X11, from LXQt", {{"XDG_CURRENT_DESKTOP", "LXQt"}, {"DISPLAY", kDisplay}}, kLxqt, {"lxqt"}},
    {"LXQt, from LXQt", {{"XDG_CURRENT_DESKTOP", "LXQt"}}, kLxqt, {"lxqt"}},
    {"LXQt in lower case, from LXQt", {{"XDG_CURRENT_DESKTOP", "lxqt"}}, kLxqt, {"lxqt"}},
    {"LXQt on Wayland, from LXQt", {{"XDG_CURRENT_DESKTOP", "LXQt"}, {"WAYLAND_DISPLAY", "wayland-0"}}, kLxqt,
     {"lxqt"}},
    {"LXQt by session desktop, from LXQt", {{"XDG_SESSION_DESKTOP", "lxqt"}}, kLxqt, {"lxqt"}},
    {"LXQt, from another desktop's backend", {{"XDG_CURRENT_DESKTOP", "LXQt"}, {"DISPLAY", kDisplay}},
     {"/p/a.bmp", "lxde"}, {}},
    {"LXQt named with GNOME, from LXQt", {{"XDG_CURRENT_DESKTOP", "LXQt:GNOME"}}, kLxqt, {}},
    {"LXQt named with sway, from LXQt", {{"XDG_CURRENT_DESKTOP", "LXQt:sway"}}, kLxqt, {"lxqt"}},

    // Records that name no backend of ours as it spells itself.
    {"LXQt, a backend name in another case", {{"XDG_CURRENT_DESKTOP", "LXQt"}}, {"/p/a.bmp", "LXQT"}, {}},
    {"LXQt, a backend name with markup", {{"XDG_CURRENT_DESKTOP", "LXQt"}}, {"/p/a.bmp", "<b>lxqt</b>"}, {}},
    {"LXQt, a backend name with a line break", {{"XDG_CURRENT_DESKTOP", "LXQt"}}, {"/p/a.bmp", "lxqt\n"}, {}},
    {"LXQt, a huge backend name", {{"XDG_CURRENT_DESKTOP", "LXQt"}}, {"/p/a.bmp", std::string(1 << 16, 'l')}, {}},
    {"LXQt, an empty session name list", {{"XDG_CURRENT_DESKTOP", ":"}}, kLxqt, {}},
};

class Restore : public ::testing::TestWithParam<Row> {};

TEST_P(Restore, TriesTheseBackends) { EXPECT_EQ(RestoredBy(GetParam().record, GetParam().env), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Sessions, Restore, ::testing::ValuesIn(kRows), testsupport::RowName());

// ---------------------------------------------------------------------------
// The login entry, read with GLib's key file reader as desktops read it.

struct Entry {
  explicit Entry(const std::string& text) : file(g_key_file_new()) {
    loaded = g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr);
  }
  ~Entry() { g_key_file_free(file); }
  std::string Value(const char* key) const {
    char* text = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    std::string value = text != nullptr ? text : "<missing>";
    g_free(text);
    return value;
  }
  std::set<std::string> List(const char* key) const {
    std::set<std::string> items;
    char** list = g_key_file_get_string_list(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr, nullptr);
    for (char** item = list; item != nullptr && *item != nullptr; ++item) items.insert(*item);
    g_strfreev(list);
    return items;
  }
  // Whether a session whose XDG_CURRENT_DESKTOP is `current` starts it, as
  // the desktop entry rules say: not when any of its names is listed in
  // NotShowIn, compared exactly.
  bool ShownIn(const std::string& current) const {
    const std::set<std::string> hidden = List("NotShowIn");
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = current.find(':', start);
      if (hidden.count(current.substr(start, colon - start)) != 0) return false;
      if (colon == std::string::npos) return true;
      start = colon + 1;
    }
  }
  GKeyFile* file;
  bool loaded = false;
};

const char kProgram[] = "/opt/velmuro/libexec/velmuro-restore";

TEST(LoginEntry, HidesItselfExactlyWhereTheTableSaysTheDesktopAlwaysKeepsItsWallpaper) {
  const Entry entry(platform::wallpaper::LoginEntryText(kProgram));
  ASSERT_TRUE(entry.loaded);
  std::set<std::string> expected;
  for (const Desktop& desktop : platform::wallpaper::Desktops()) {
    for (const std::string_view name : desktop.names) {
      if (desktop.keeps == Keeps::kWallpaper) expected.insert(std::string(name));
      // Every spelling the sessions use: one left out would start the
      // program on a desktop that keeps its own, one listed for a desktop
      // that needs the restore would never start it there.
      EXPECT_EQ(entry.ShownIn(std::string(name)), desktop.keeps != Keeps::kWallpaper) << name;
    }
  }
  EXPECT_EQ(entry.List("NotShowIn"), expected);
  EXPECT_TRUE(entry.ShownIn("LXQt")) << "LXQt's backend records wallpapers that only the restore brings back";
}

// Wherever velmuro-restore would put a record back, the entry must start it
// there: the rows of the decision table, read as sessions with each record.
TEST(LoginEntry, StartsTheRestoreWhereverItWouldRestoreSomething) {
  const Entry entry(platform::wallpaper::LoginEntryText(kProgram));
  for (const Row& row : kRows) {
    const std::string current = platform::wallpaper::EnvValue(row.env, "XDG_CURRENT_DESKTOP");
    if (current.empty() || RestoredBy(row.record, row.env).empty()) continue;
    EXPECT_TRUE(entry.ShownIn(current)) << row.name;
  }
}

TEST(LoginEntry, NamesTheProgramWhateverItsPath) {
  for (const std::string& program : {std::string(kProgram), std::string("/odd \"dir\" $HOME `id` \\ 'x' ; |\tx\nend/r"),
                                    std::string("/50% off/r"), std::string("/caf\xc3\xa9/r")}) {
    const Entry entry(platform::wallpaper::LoginEntryText(program));
    ASSERT_TRUE(entry.loaded) << program;
    EXPECT_EQ(entry.Value("Type"), "Application");
    EXPECT_EQ(entry.Value("NoDisplay"), "true");
    EXPECT_EQ(entry.Value("TryExec"), program);
    // The Exec line's one argument, unquoted by GLib's reading of the rules.
    char** argv = nullptr;
    std::string exec = entry.Value("Exec");
    for (std::size_t at = 0; (at = exec.find("%%", at)) != std::string::npos; ++at) exec.erase(at, 1);
    ASSERT_TRUE(g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) << exec;
    EXPECT_EQ(g_strv_length(argv), 1u) << exec;
    EXPECT_EQ(std::string(argv[0]), program);
    g_strfreev(argv);
  }
}

// ---------------------------------------------------------------------------
// The record and the entry on disk, in a configuration folder of this test's
// own; velmuro-restore is beside the test, as beside the programs.

class OnDisk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::string Record() const { return root_ + "/velmuro/last-wallpaper"; }
  std::string EntryFile() const { return root_ + "/autostart/velmuro-restore.desktop"; }
  static void Write(const std::string& file, const std::string& text) {
    fs::create_directories(fs::path(file).parent_path());
    testsupport::WriteFile(file, text);
  }
  const testsupport::TempDir dir_{"velmuro-restore-test"};
  const std::string root_ = dir_.path();
  const testsupport::ScopedEnv config_{{"XDG_CONFIG_HOME", root_}};
};

TEST_F(OnDisk, RecordsReadBackWithTheirKind) {
  struct Case {
    const char* name;
    std::string path;
    std::string restoreWith;
  };
  const Case cases[] = {
      {"plain", "/p/a.bmp", ""},
      {"from LXQt", "/p/a.bmp", "lxqt"},
      {"line breaks in the path", "/p/line\nbreak\n", "lxqt"},
      {"a path that looks like the kind line", "/restore-with lxqt\n/x.bmp", ""},
      {"blanks and non-UTF-8", "/p/ a \t b \xe9.bmp ", "lxqt"},
  };
  for (const Case& c : cases) {
    platform::wallpaper::RememberForNextLogin(c.path, c.restoreWith);
    const auto record = platform::wallpaper::ReadLoginRecord();
    ASSERT_TRUE(record.has_value()) << c.name;
    EXPECT_EQ(record->path, c.path) << c.name;
    EXPECT_EQ(record->restoreWith, c.restoreWith) << c.name;
    EXPECT_EQ(platform::RememberedWallpaper(), c.path) << c.name;
    EXPECT_TRUE(platform::wallpaper::HasRememberedWallpaper()) << c.name;
  }
  // A plain record is the path and a line feed, as the version before wrote
  // every record.
  platform::wallpaper::RememberForNextLogin("/p/plain.bmp");
  EXPECT_EQ(ReadWhole(Record()), "/p/plain.bmp\n");
}

TEST_F(OnDisk, RecordsOfTheVersionBeforeAndByHandAreRead) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> path;
    std::string restoreWith;
  };
  const Case cases[] = {
      {"the version before", "/p/old.bmp\n", "/p/old.bmp", ""},
      {"without the line feed", "/p/old.bmp", "/p/old.bmp", ""},
      {"empty", "", std::nullopt, ""},
      {"a line feed alone", "\n", std::nullopt, ""},
      {"a kind line alone", "restore-with lxqt\n", std::nullopt, ""},
      {"a kind line without its line feed", "restore-with lxqt", "restore-with lxqt", ""},
      {"a kind line and a path", "restore-with lxqt\n/p/a.bmp\n", "/p/a.bmp", "lxqt"},
      {"an empty kind", "restore-with \n/p/a.bmp\n", "/p/a.bmp", ""},
  };
  for (const Case& c : cases) {
    Write(Record(), c.text);
    const auto record = platform::wallpaper::ReadLoginRecord();
    EXPECT_EQ(record.has_value(), c.path.has_value()) << c.name;
    if (record && c.path) {
      EXPECT_EQ(record->path, *c.path) << c.name;
      EXPECT_EQ(record->restoreWith, c.restoreWith) << c.name;
    }
  }
  fs::remove(Record());
  EXPECT_FALSE(platform::wallpaper::HasRememberedWallpaper());
}

std::string Describe(const std::vector<platform::wallpaper::OutputPlacement>& placements) {
  std::string text;
  for (const auto& p : placements) text += "[" + p.output + "|" + p.mode + "|" + p.colour + "]";
  return text;
}

// The record of a background program's change carries each output's
// placement and colour, for the program that shows it again at login; what
// could not stand on a line of its own is left out.
TEST_F(OnDisk, RecordsCarryEachOutputsPlacementAndColour) {
  using platform::wallpaper::OutputPlacement;
  const std::vector<OutputPlacement> placements = {
      {"HEADLESS-1", "center", "#00a000"}, {"Dell Inc. U2415 <7MT>", "tile", ""}, {"*", "fill", "#00a000ff"}};
  for (const char* restoreWith : {"", "lxqt"}) {
    platform::wallpaper::RememberForNextLogin("/p/two\noutputs.bmp", restoreWith, placements);
    const auto record = platform::wallpaper::ReadLoginRecord();
    ASSERT_TRUE(record.has_value()) << restoreWith;
    EXPECT_EQ(record->path, "/p/two\noutputs.bmp") << restoreWith;
    EXPECT_EQ(record->restoreWith, restoreWith);
    EXPECT_EQ(Describe(record->placements), Describe(placements)) << restoreWith;
  }
  platform::wallpaper::RememberForNextLogin("/p/a.bmp", "",
                                            {{"line\nbreak", "fill", ""}, {"", "fill", ""}, {"A", "Fill", ""},
                                             {"A2", "", ""}, {"B", "fill", "green"},
                                             {std::string(257, 'x'), "fill", ""}, {"C", "tile", "#112233"}});
  EXPECT_EQ(Describe(platform::wallpaper::ReadLoginRecord()->placements), "[C|tile|#112233]");
  std::vector<OutputPlacement> many;
  for (int i = 0; i < 100; ++i) many.push_back({"OUT-" + std::to_string(i), "fit", ""});
  platform::wallpaper::RememberForNextLogin("/p/a.bmp", "", many);
  EXPECT_EQ(platform::wallpaper::ReadLoginRecord()->placements.size(), platform::wallpaper::kMaxRecordedOutputs);
}

TEST_F(OnDisk, HostileOutputLinesAreReadAsFarAsTheyHold) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> path;
    std::string placements;
  };
  const std::string huge = "output fill - A\n/p/" + std::string(platform::wallpaper::kMaxRecordBytes, 'x') + "\n";
  std::string beyondTheCap;
  for (int i = 0; i < 70; ++i) beyondTheCap += "output fit - O" + std::to_string(i) + "\n";
  const Case cases[] = {
      {"a path alone, as earlier versions wrote", "/p/a.bmp\n", "/p/a.bmp", ""},
      {"two outputs", "output center #00a000 HEADLESS-1\noutput tile - HEADLESS-2\n/p/a.bmp\n", "/p/a.bmp",
       "[HEADLESS-1|center|#00a000][HEADLESS-2|tile|]"},
      {"after the kind line", "restore-with lxqt\noutput fit - A\n/p/a.bmp\n", "/p/a.bmp", "[A|fit|]"},
      {"a colour that is no colour", "output center green A\noutput fit #00a000;rm B\n/p/a.bmp\n", "/p/a.bmp",
       "[A|center|][B|fit|]"},
      {"markup as a placement", "output <b>center</b> - A\n/p/a.bmp\n", "/p/a.bmp", ""},
      {"markup in a name, which is only a name", "output fit - <i>A</i> & B\n/p/a.bmp\n", "/p/a.bmp",
       "[<i>A</i> & B|fit|]"},
      {"a broken line", "output center\noutput\noutput fit -\noutput  - A\n/p/a.bmp\n", "/p/a.bmp", ""},
      {"a control character in a name", "output fit - A\tB\n/p/a.bmp\n", "/p/a.bmp", ""},
      {"an output named twice", "output fit - A\noutput tile - A\n/p/a.bmp\n", "/p/a.bmp", "[A|fit|]"},
      {"output lines alone", "output fit - A\n", std::nullopt, ""},
      {"an output line without its line feed: the path", "output fit - A", "output fit - A", ""},
      {"more outputs than are kept", beyondTheCap + "/p/a.bmp\n", "/p/a.bmp", "64"},
      {"larger than any record written", huge, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    Write(Record(), c.text);
    const auto record = platform::wallpaper::ReadLoginRecord();
    EXPECT_EQ(record.has_value(), c.path.has_value()) << c.name;
    if (!record || !c.path) continue;
    EXPECT_EQ(record->path, *c.path) << c.name;
    if (std::string(c.placements) == "64") {
      EXPECT_EQ(record->placements.size(), platform::wallpaper::kMaxRecordedOutputs) << c.name;
    } else {
      EXPECT_EQ(Describe(record->placements), c.placements) << c.name;
    }
  }
}

TEST_F(OnDisk, AnEntryAsTheVersionBeforeWroteItIsBroughtUpToDateAndNoOther) {
  platform::wallpaper::RememberForNextLogin("/p/a.bmp");
  const std::string current = ReadWhole(EntryFile());
  ASSERT_NE(current.find("TryExec="), std::string::npos) << current;

  // The version before: no TryExec, and LXQt among the desktops left out.
  std::string earlier;
  for (std::size_t start = 0; start < current.size();) {
    const std::size_t end = current.find('\n', start) + 1;
    std::string line = current.substr(start, end - start);
    start = end;
    if (line.starts_with("TryExec=")) continue;
    if (line.starts_with("NotShowIn=")) line.insert(line.size() - 1, "LXQt;");
    earlier += line;
  }
  struct Case {
    const char* name;
    std::string text;
    bool replaced;
  };
  const Case cases[] = {
      {"as the version before wrote it", earlier, true},
      {"turned off by the user", earlier + "Hidden=true\n", false},
      {"the user's own command", [&] {
         std::string text = earlier;
         text.replace(text.find("Exec="), 5, "Exec=/usr/bin/true #");
         return text;
       }(), false},
      {"someone else's entry", "[Desktop Entry]\nType=Application\nExec=other\n", false},
      {"empty", "", false},
      {"current", current, true},
  };
  for (const Case& c : cases) {
    Write(EntryFile(), c.text);
    platform::wallpaper::RememberForNextLogin("/p/b.bmp");
    EXPECT_EQ(ReadWhole(EntryFile()), c.replaced ? current : c.text) << c.name;
  }
  // Not a regular file: left as it is.
  fs::remove(EntryFile());
  fs::create_directory(EntryFile());
  platform::wallpaper::RememberForNextLogin("/p/c.bmp");
  EXPECT_TRUE(fs::is_directory(EntryFile()));
  EXPECT_EQ(platform::RememberedWallpaper(), "/p/c.bmp");
}

// velmuro-restore's run: nothing recorded, or a desktop that keeps its own,
// is no failure, and nothing is tried.
TEST_F(OnDisk, TheRestoreLeavesDesktopsThatKeepTheirOwnAlone) {
  EXPECT_EQ(platform::wallpaper::RestoreWallpaper({{"DISPLAY", ":6999"}}), platform::WallpaperResult::kApplied);
  platform::wallpaper::RememberForNextLogin("/p/gone.bmp", "lxqt");
  for (const char* desktop : {"GNOME", "KDE", "XFCE", "LXDE", "X-Cinnamon", "MATE"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(platform::wallpaper::RestoreWallpaper({{"XDG_CURRENT_DESKTOP", desktop}, {"DISPLAY", ":6999"}}),
              platform::WallpaperResult::kApplied)
        << desktop;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << desktop;
  }
  // Where it would restore, a path that is gone is refused and said.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(platform::wallpaper::RestoreWallpaper({{"DISPLAY", ":6999"}}), platform::WallpaperResult::kRefused);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("/p/gone.bmp"), std::string::npos);
}

}  // namespace
