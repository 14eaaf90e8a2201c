#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/wallpaper.h"
#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/bitmap_header.h"
#include "platform/tests/backend_contract.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_bitmap.h"
#include "tests/support/wallpaper_backends.h"

namespace fs = std::filesystem;
using platform::wallpaper::Backend;
using platform::wallpaper::Environment;
using platform::wallpaper::Outcome;
using testsupport::BackendContract;
using testsupport::BackendNamed;

namespace {

// Every test writes settings through the real GSettings library into a
// keyfile under a private configuration folder, never the user's own.
class GioSandbox : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velmuro-wallpaper-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    for (const char* folder : {"/config", "/runtime"}) {
      ASSERT_EQ(mkdir((root + folder).c_str(), 0700), 0) << folder;
    }
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("HOME", root.c_str(), 1);
    // No real desktop may be reached from here, whatever session runs the tests.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "XDG_SESSION_DESKTOP", "DBUS_SESSION_BUS_ADDRESS"}) {
      unsetenv(name);
    }
  }
  void TearDown() override { fs::remove_all(root); }
  static inline std::string root;
};
const auto* const sandbox = ::testing::AddGlobalTestEnvironment(new GioSandbox);

// What a separate reader (the gsettings tool) sees in the store.
std::string Stored(const std::string& schema, const std::string& key) {
  const std::string command = "gsettings get " + schema + " " + key;
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  if (pipe != nullptr) pclose(pipe);
  GVariant* value = g_variant_parse(G_VARIANT_TYPE_STRING, text.c_str(), nullptr, nullptr, nullptr);
  if (value == nullptr) return "<unreadable: " + text + ">";
  std::string result = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return result;
}

std::string PathOfUri(const std::string& uri) {
  char* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  std::string result = path != nullptr ? path : "<not a file URI: " + uri + ">";
  g_free(path);
  return result;
}

class WallpaperFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = GioSandbox::root + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder_);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
    return folder_ + "/" + name;
  }
  std::string folder_;
};

using IsBitmapFile = WallpaperFiles;

TEST_F(IsBitmapFile, AcceptsRealBitmapsOnly) {
  testsupport::WriteBitmap(folder_ + "/good.bmp");
  fs::create_symlink(folder_ + "/good.bmp", folder_ + "/link.bmp");
  fs::create_directory(folder_ + "/folder.bmp");
  mkfifo((folder_ + "/fifo.bmp").c_str(), 0600);
  std::string os2(26, '\0');
  os2[0] = 'B', os2[1] = 'M', os2[14] = 12, os2[18] = 8, os2[20] = 8, os2[22] = 1, os2[24] = 24;
  os2.append(8 * 8 * 3, '\x7f');
  std::string badDepth;
  {
    testsupport::WriteBitmap(folder_ + "/tmp.bmp");
    std::ifstream in(folder_ + "/tmp.bmp", std::ios::binary);
    badDepth.assign(std::istreambuf_iterator<char>(in), {});
    badDepth[28] = 7;
  }

  struct Case {
    std::string path;
    bool expected;
  };
  const Case cases[] = {
      {folder_ + "/good.bmp", true},
      {folder_ + "/link.bmp", true},
      {Write("os2.bmp", os2), true},
      {folder_ + "/folder.bmp", false},
      {folder_ + "/fifo.bmp", false},
      {folder_ + "/missing.bmp", false},
      {Write("empty.bmp", ""), false},
      {Write("text.bmp", "not a picture at all, just words in a file"), false},
      {Write("png.bmp", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0')), false},
      {Write("truncated.bmp", "BM\x10\0\0\0"), false},
      {Write("bad-depth.bmp", badDepth), false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::wallpaper::IsBitmapFile(c.path), c.expected) << c.path;
}

using GnomeFamily = WallpaperFiles;

TEST_F(GnomeFamily, WritesRealFileUrisThatSurviveAwkwardNames) {
  const Backend& gnome = BackendNamed("gnome");
  for (const std::string name : {"plain.bmp", "hash # and ? and %20.bmp", "caf\xc3\xa9 \xe2\x98\x95.bmp",
                                 "latin1-\xe9.bmp", "quote ' \" and \\.bmp"}) {
    const std::string path = folder_ + "/" + name;
    testsupport::WriteBitmap(path);
    ASSERT_EQ(gnome.apply(path, {}).outcome, Outcome::kApplied) << name;
    EXPECT_EQ(PathOfUri(Stored("org.gnome.desktop.background", "picture-uri")), path);
    EXPECT_EQ(PathOfUri(Stored("org.gnome.desktop.background", "picture-uri-dark")), path);
  }
}

TEST_F(GnomeFamily, CinnamonAndMateUseTheirOwnSchemas) {
  const std::string path = folder_ + "/pic #1.bmp";
  testsupport::WriteBitmap(path);
  ASSERT_EQ(BackendNamed("cinnamon").apply(path, {}).outcome, Outcome::kApplied);
  EXPECT_EQ(PathOfUri(Stored("org.cinnamon.desktop.background", "picture-uri")), path);
  ASSERT_EQ(BackendNamed("mate").apply(path, {}).outcome, Outcome::kApplied);
  EXPECT_EQ(Stored("org.mate.background", "picture-filename"), path);
}

TEST_F(GnomeFamily, LeavesThePlacementAsTheUserHadIt) {
  // Set in this process: GIO's keyfile store keeps a copy per process, and
  // a program run starts afresh anyway.
  GSettings* settings = g_settings_new("org.gnome.desktop.background");
  ASSERT_TRUE(g_settings_set_string(settings, "picture-options", "centered"));
  g_settings_sync();
  g_object_unref(settings);
  const std::string path = folder_ + "/a.bmp";
  testsupport::WriteBitmap(path);
  ASSERT_EQ(BackendNamed("gnome").apply(path, {}).outcome, Outcome::kApplied);
  EXPECT_EQ(Stored("org.gnome.desktop.background", "picture-options"), "centered");
}

// A relative path (Folder=bmps in the settings) means the program's working
// folder; the settings store must get it whole, and where that folder is
// gone the run fails and says why instead of storing a path nobody can read.
TEST_F(GnomeFamily, ARelativePathIsStoredAbsoluteOrFailsWithItsReason) {
  fs::create_directories(folder_ + "/bmps");
  testsupport::WriteBitmap(folder_ + "/bmps/a.bmp");
  const fs::path before = fs::current_path();
  const testsupport::ScopedEnv session{{"XDG_CURRENT_DESKTOP", "GNOME"}};
  struct Case {
    const char* from;  // the working folder, below folder_
    const char* path;
  };
  for (const Case& c : {Case{"", "bmps/a.bmp"}, Case{"/bmps", "./a.bmp"}, Case{"/bmps", "../bmps/a.bmp"}}) {
    fs::current_path(folder_ + c.from);
    EXPECT_EQ(platform::SetDesktopWallpaper(c.path), platform::WallpaperResult::kApplied) << c.path;
    EXPECT_EQ(PathOfUri(Stored("org.gnome.desktop.background", "picture-uri")),
              folder_ + c.from + "/" + c.path);
  }
  const std::string kept = Stored("org.gnome.desktop.background", "picture-uri");

  fs::create_directory(folder_ + "/gone");
  fs::current_path(folder_ + "/gone");
  fs::remove(folder_ + "/gone");
  ::testing::internal::CaptureStderr();
  const platform::WallpaperResult result = platform::SetDesktopWallpaper("a.bmp");
  const std::string said = ::testing::internal::GetCapturedStderr();
  fs::current_path(before);
  EXPECT_EQ(result, platform::WallpaperResult::kFailed);
  EXPECT_NE(said.find("the current folder cannot be read to complete a.bmp"), std::string::npos) << said;
  EXPECT_EQ(Stored("org.gnome.desktop.background", "picture-uri"), kept);
}

// These run in a fresh process each, since GIO settles on its schemas and
// its settings backend once per process.
using GnomeFamilyDeathTest = WallpaperFiles;

TEST_F(GnomeFamilyDeathTest, AMissingSchemaMeansNotThisDesktopNeverACrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = folder_ + "/a.bmp";
  testsupport::WriteBitmap(path);
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_DIRS", (folder_ + "/no-schemas").c_str(), 1);
        unsetenv("GSETTINGS_SCHEMA_DIR");
        std::_Exit(static_cast<int>(BackendNamed("mate").apply(path, {}).outcome));
      },
      ::testing::ExitedWithCode(static_cast<int>(Outcome::kUnavailable)), "");
}

TEST_F(GnomeFamilyDeathTest, DconfWithoutASessionBusIsAFailureNotASilentLoss) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = folder_ + "/a.bmp";
  testsupport::WriteBitmap(path);
  EXPECT_EXIT(
      {
        setenv("GSETTINGS_BACKEND", "dconf", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder_ + "/no-bus").c_str(), 1);
        std::_Exit(static_cast<int>(BackendNamed("gnome").apply(path, {}).outcome));
      },
      ::testing::ExitedWithCode(static_cast<int>(Outcome::kFailed)), "");
}

TEST_F(GnomeFamily, ARefusedPathOrAnUnknownDesktopLeavesTheOldWallpaper) {
  const std::string good = folder_ + "/good.bmp";
  testsupport::WriteBitmap(good);
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  ASSERT_EQ(platform::SetDesktopWallpaper(good), platform::WallpaperResult::kApplied);

  fs::create_directory(folder_ + "/folder.bmp");
  struct Case {
    std::string path;
    const char* desktop;
    platform::WallpaperResult expected;
  };
  const Case cases[] = {
      {folder_ + "/folder.bmp", "GNOME", platform::WallpaperResult::kRefused},
      {Write("fake.bmp", "plain text"), "GNOME", platform::WallpaperResult::kRefused},
      {folder_ + "/missing.bmp", "GNOME", platform::WallpaperResult::kRefused},
      {good + ".copy", "NoSuchDesktop", platform::WallpaperResult::kUnsupported},
  };
  fs::copy_file(good, good + ".copy");
  for (const Case& c : cases) {
    setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    EXPECT_EQ(platform::SetDesktopWallpaper(c.path), c.expected) << c.path;
    EXPECT_EQ(PathOfUri(Stored("org.gnome.desktop.background", "picture-uri")), good) << c.path;
  }
  unsetenv("XDG_CURRENT_DESKTOP");
}

// ---------------------------------------------------------------------------
// The backend contract, against GIO's keyfile store: the real GSettings
// library writing under the sandbox's configuration folder.

class GSettingsRig : public testsupport::BackendRig {
 public:
  GSettingsRig(const char* backend, const char* desktop, const char* schema, const char* key, bool uri)
      : backend_(backend), desktop_(desktop), schema_(schema), key_(key), uri_(uri) {}
  const char* Backend() const override { return backend_; }
  Environment Session() const override { return {{"XDG_CURRENT_DESKTOP", desktop_}}; }
  Environment MakeAbsent() override {
    // No schema anywhere GIO looks: not this desktop.
    setenv("XDG_DATA_DIRS", (GioSandbox::root + "/no-schemas").c_str(), 1);
    unsetenv("GSETTINGS_SCHEMA_DIR");
    return Session();
  }
  std::string Stored(const std::string&) const override {
    const std::string value = ::Stored(schema_, key_);
    return uri_ ? PathOfUri(value) : value;
  }
  std::optional<std::string> Refuses(std::string_view row) const override {
    // A plain path key holds a GVariant string, which is UTF-8 only; the URI
    // keys escape every byte.
    if (!uri_ && row == "not UTF-8") return "a GSettings string holds UTF-8 only";
    return std::nullopt;
  }
  std::string PictureFolder() const override { return GioSandbox::root; }

 private:
  const char *backend_, *desktop_, *schema_, *key_;
  bool uri_;
};

GSettingsRig gnomeRig("gnome", "GNOME", "org.gnome.desktop.background", "picture-uri", true);
GSettingsRig cinnamonRig("cinnamon", "X-Cinnamon", "org.cinnamon.desktop.background", "picture-uri", true);
GSettingsRig mateRig("mate", "MATE", "org.mate.background", "picture-filename", false);

INSTANTIATE_TEST_SUITE_P(GSettings, BackendContract,
                         ::testing::Values<testsupport::BackendRig*>(&gnomeRig, &cinnamonRig, &mateRig),
                         testsupport::RigName);

}  // namespace
