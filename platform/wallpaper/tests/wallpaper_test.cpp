/*
 * Checks which files are accepted as bitmaps and how the GNOME, Cinnamon and MATE backends store a
 * picture in GSettings. A typical test writes a file into its own folder, calls a backend or the
 * public setter, and reads the result back through a separate gsettings process, undoing the URI
 * escaping where the key holds a URI. The process environment, the working folder and the settings
 * store are shared by the tests in one process, so a test first puts in place the values it
 * compares against. Cases that need GIO in an unusual starting state run in a child process. The
 * rigs at the end plug the three desktops into the shared backend contract.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/wallpaper/wallpaper.h"
#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/bitmap_header.h"
#include "platform/wallpaper/tests/backend_contract.h"
#include "tests/support/process.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_bitmap.h"
#include "tests/support/wallpaper_backends.h"

namespace fs = std::filesystem;
using platform::wallpaper::Backend;
using platform::wallpaper::Environment;
using platform::wallpaper::Outcome;
using testsupport::BackendContract;
using testsupport::BackendNamed;
using testsupport::Sandbox;

namespace {

// Every test writes settings through the real GSettings library into a
// keyfile under a private configuration folder, never the user's own; no
// real desktop may be reached from here, whatever session runs the tests.
const auto* const sandbox =
    Sandbox::Add({.name = "velmuro-wallpaper", .env = {{"GSETTINGS_BACKEND", "keyfile"}}});

// What a separate reader (the gsettings tool) sees in the store.
std::string Stored(const std::string& schema, const std::string& key) {
  // The tool prints a GVariant in text form, so a path arrives in quotes and possibly with
  // escapes; comparing the raw output with a path would fail.
  const std::string text = testsupport::Run({"gsettings", "get", schema, key}).out;
  // Parsing with the string type removes the quotes and escapes, and gives null for empty output
  // or a value of another type.
  GVariant* value = g_variant_parse(G_VARIANT_TYPE_STRING, text.c_str(), nullptr, nullptr, nullptr);
  // A marked text instead of a crash: the comparison in the test then fails and shows what the
  // tool printed.
  if (value == nullptr) return "<unreadable: " + text + ">";
  // The returned pointer belongs to the variant, so the text is copied before the unref below
  // frees it.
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

// The aliases of this class give each group of tests its own suite name while sharing one fixture.
class WallpaperFiles : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = Sandbox::TestFolder(); }
  // Returns the full path, so a table of cases can create a file in the same expression that names
  // it.
  std::string Write(const std::string& name, const std::string& bytes) {
    testsupport::WriteFile(folder_ + "/" + name, bytes);
    return folder_ + "/" + name;
  }
  std::string folder_;
};

using IsBitmapFile = WallpaperFiles;

TEST_F(IsBitmapFile, AcceptsRealBitmapsOnly) {
  testsupport::WriteBitmap(folder_ + "/good.bmp");
  fs::create_symlink(folder_ + "/good.bmp", folder_ + "/link.bmp");
  fs::create_directory(folder_ + "/folder.bmp");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a check
  // that opened it plainly would hang the test rather than fail it.
  mkfifo((folder_ + "/fifo.bmp").c_str(), 0600);
  // A bitmap with the 12-byte core header, built by hand: 14 bytes of file header plus 12 make 26.
  // Width and height are 16-bit fields at 18 and 20, planes at 22, depth at 24. The pixel offset
  // at bytes 10 to 13 stays zero, and the file must still be accepted.
  std::string os2(26, '\0');
  os2[0] = 'B', os2[1] = 'M', os2[14] = 12, os2[18] = 8, os2[20] = 8, os2[22] = 1, os2[24] = 24;
  // Eight pixels of three bytes make a 24-byte row, already a multiple of four, so the rows need
  // no padding.
  os2.append(8 * 8 * 3, '\x7f');
  testsupport::WriteBitmap(folder_ + "/tmp.bmp");
  std::string badDepth = testsupport::ReadWhole(folder_ + "/tmp.bmp");
  // With a 40-byte info header, the depth is at byte 14 + 14 = 28. Only that byte differs from a
  // good file, so the refusal can come from nothing else.
  badDepth[28] = 7;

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

// Every header field a file can lie in. The desktops and the root-window
// setter decode what a header announces: a lie that passed here would cost
// them gigabytes and seconds, or show garbage.
TEST_F(IsBitmapFile, BelievesNoHeaderThatTheFileDoesNotBearOut) {
  struct Case {
    const char* name;
    testsupport::BitmapFields bmp;
    bool expected;
  };
  // Unnamed fields keep their defaults: 54 bytes of headers and 48 of pixels, so a cut of 54 + 48
  // - 14 = 88 leaves the 14-byte file header alone. 23000x23000 at 32 bits would need
  // 2,116,000,000 bytes. Run-length data may be far shorter than the picture it describes, so file
  // size cannot expose a lie there; a cap on the pixel count does: 16384x16384 (2^28) passes, one
  // more row does not. 65536x65536 is 2^32, which wraps to 0 in 32-bit arithmetic.
  const Case cases[] = {
      {"24 bits", {}, true},
      {"top-down, a negative height", {.height = -4}, true},
      {"1 bit", {.depth = 1}, true},
      {"4 bits", {.depth = 4}, true},
      {"8 bits", {.depth = 8}, true},
      {"8 bits, 16 colours named", {.depth = 8, .colours = 16}, true},
      {"16 bits", {.depth = 16}, true},
      {"32 bits", {.depth = 32}, true},
      {"bit fields after a 40-byte header", {.depth = 32, .compression = 3}, true},
      {"bit fields in a version 5 header", {.infoSize = 124, .depth = 16, .compression = 3}, true},
      {"version 4 header", {.infoSize = 108}, true},
      {"version 2 and 3 headers", {.infoSize = 52, .depth = 32, .compression = 3}, true},
      {"OS/2 core header", {.infoSize = 12}, true},
      {"OS/2 core header, 8 bits, 3-byte palette", {.infoSize = 12, .depth = 8}, true},
      {"OS/2 2.x short header", {.infoSize = 16}, true},
      {"OS/2 2.x long header, 8 bits", {.infoSize = 64, .depth = 8}, true},
      {"run-length, 8 bits", {.depth = 8, .compression = 1, .pixels = 2}, true},
      {"run-length, 4 bits", {.depth = 4, .compression = 2, .pixels = 2}, true},
      {"run-length at the pixel cap, 16384x16384",
       {.width = 16384, .height = 16384, .depth = 8, .compression = 1, .pixels = 2}, true},
      {"bytes after the pixels", {.extra = 100}, true},
      {"a gap before the pixels", {.offset = 54 + 16}, true},

      {"154 bytes claiming 23000x23000 at 32 bits",
       {.width = 23000, .height = 23000, .depth = 32, .pixels = 100}, false},
      {"one byte short of the last row", {.cut = 1}, false},
      {"top-down, one byte short", {.height = -4, .cut = 1}, false},
      {"bit fields, one byte short", {.depth = 16, .compression = 3, .cut = 1}, false},
      {"bit fields without their masks", {.depth = 32, .compression = 3, .offset = 54}, false},
      {"a pixel offset past the end", {.offset = 0xFFFFFFFF, .pixels = 48}, false},
      {"truncated palette", {.depth = 8, .compression = 1, .pixels = 0, .cut = 1}, false},
      {"core header, truncated palette", {.infoSize = 12, .depth = 8, .pixels = 0, .cut = 4}, false},
      {"more colours than the depth holds", {.depth = 4, .colours = 17}, false},
      {"2^32-1 colours", {.depth = 8, .colours = 0xFFFFFFFF, .pixels = 32}, false},
      {"zero width", {.width = 0}, false},
      {"zero height", {.height = 0}, false},
      {"negative width", {.width = -4, .pixels = 48}, false},
      {"height -2^31", {.height = -2147483648LL, .pixels = 48}, false},
      {"width 2^31-1", {.width = 2147483647, .height = 1, .depth = 1, .pixels = 48}, false},
      {"65536x65536: the product overflows 32 bits",
       {.width = 65536, .height = 65536, .depth = 1, .pixels = 48}, false},
      {"run-length past the pixel cap, 16384x16385",
       {.width = 16384, .height = 16385, .depth = 8, .compression = 1, .pixels = 2}, false},
      {"run-length, top-down", {.height = -4, .depth = 8, .compression = 1, .pixels = 2}, false},
      {"core header, zero width", {.infoSize = 12, .width = 0}, false},
      {"core header, 65535x65535 past the cap",
       {.infoSize = 12, .width = 65535, .height = 65535, .depth = 1, .pixels = 48}, false},
      {"core header, 16 bits", {.infoSize = 12, .depth = 16}, false},
      {"core header, 32 bits", {.infoSize = 12, .depth = 32}, false},
      {"OS/2 2.x, 32 bits", {.infoSize = 16, .depth = 32}, false},
      {"OS/2 2.x Huffman", {.infoSize = 64, .depth = 1, .compression = 3}, false},
      {"OS/2 2.x 24-bit run-length", {.infoSize = 64, .depth = 24, .compression = 4}, false},
      {"no planes", {.planes = 0}, false},
      {"two planes", {.planes = 2}, false},
      {"65535 planes", {.planes = 65535}, false},
      {"depth 0", {.depth = 0, .pixels = 48}, false},
      {"depth 2", {.depth = 2}, false},
      {"depth 7", {.depth = 7}, false},
      {"depth 64", {.depth = 64}, false},
      {"depth 65535", {.depth = 65535, .pixels = 48}, false},
      {"8-bit run-length at 4 bits", {.depth = 4, .compression = 1, .pixels = 2}, false},
      {"4-bit run-length at 8 bits", {.depth = 8, .compression = 2, .pixels = 2}, false},
      {"bit fields at 24 bits", {.compression = 3}, false},
      {"JPEG inside", {.depth = 0, .compression = 4, .pixels = 48}, false},
      {"PNG inside", {.depth = 0, .compression = 5, .pixels = 48}, false},
      {"compression 2^32-1", {.compression = 0xFFFFFFFF}, false},
      {"header size 41", {.infoSize = 41}, false},
      {"header size 0", {.infoSize = 0}, false},
      {"header size 2^32-1", {.infoSize = 0xFFFFFFFF, .pixels = 48}, false},
      {"a version 5 header cut short", {.infoSize = 124, .cut = 100}, false},
      {"the file header alone", {.cut = 54 + 48 - 14}, false},
  };
  for (const Case& c : cases) {
    // Each case reuses one file name, so a failure is reported by the case's name, not by the
    // path.
    const std::string path = Write("lie.bmp", testsupport::BitmapBytes(c.bmp));
    EXPECT_EQ(platform::wallpaper::IsBitmapFile(path), c.expected) << c.name;
  }
}

using GnomeFamily = WallpaperFiles;

TEST_F(GnomeFamily, WritesRealFileUrisThatSurviveAwkwardNames) {
  const Backend& gnome = BackendNamed("gnome");
  // Each name breaks a URI made by mere joining: '#' would start a fragment, '?' a query, and a
  // literal "%20" would be decoded to a blank unless its '%' is escaped too. The lone \xe9 is not
  // valid UTF-8, so the escaping must work on bytes, not characters.
  for (const std::string name : {"plain.bmp", "hash # and ? and %20.bmp", "caf\xc3\xa9 \xe2\x98\x95.bmp",
                                 "latin1-\xe9.bmp", "quote ' \" and \\.bmp"}) {
    const std::string path = folder_ + "/" + name;
    testsupport::WriteBitmap(path);
    ASSERT_EQ(gnome.apply(path, {}).outcome, Outcome::kApplied) << name;
    EXPECT_EQ(PathOfUri(Stored("org.gnome.desktop.background", "picture-uri")), path);
    // GNOME has a separate key for its dark style; with only the first one written, a user of the
    // dark style would keep the old picture.
    EXPECT_EQ(PathOfUri(Stored("org.gnome.desktop.background", "picture-uri-dark")), path);
  }
}

// The '#' and the blank tell the two kinds of key apart: Cinnamon's holds a URI and must be
// decoded, while MATE's holds the plain path and is compared as it stands.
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
  // GSettings may hand writes over later; this waits until they are done, so the separate
  // gsettings process can see the value.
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
  // The working folder belongs to the whole process, so it is kept here and put back below for the
  // tests that follow.
  const fs::path before = fs::current_path();
  const testsupport::ScopedEnv session{{"XDG_CURRENT_DESKTOP", "GNOME"}};
  struct Case {
    const char* from;  // the working folder, below folder_
    const char* path;
  };
  // The path is completed, not tidied: from "/bmps", "../bmps/a.bmp" must be stored as folder_ +
  // "/bmps/../bmps/a.bmp", with its dots in place.
  for (const Case& c : {Case{"", "bmps/a.bmp"}, Case{"/bmps", "./a.bmp"}, Case{"/bmps", "../bmps/a.bmp"}}) {
    fs::current_path(folder_ + c.from);
    EXPECT_EQ(platform::SetDesktopWallpaper(c.path), platform::WallpaperResult::kApplied) << c.path;
    EXPECT_EQ(PathOfUri(Stored("org.gnome.desktop.background", "picture-uri")),
              folder_ + c.from + "/" + c.path);
  }
  // The value left by the last case above, which the failing run below must not touch.
  const std::string kept = Stored("org.gnome.desktop.background", "picture-uri");

  fs::create_directory(folder_ + "/gone");
  fs::current_path(folder_ + "/gone");
  // Linux lets a process remove its own working folder; asking for the current path fails from
  // then on, which is the state this part needs.
  fs::remove(folder_ + "/gone");
  ::testing::internal::CaptureStderr();
  const platform::WallpaperResult result = platform::SetDesktopWallpaper("a.bmp");
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Must come before the reads below: Stored starts the gsettings tool, which would otherwise
  // inherit a working folder that no longer exists.
  fs::current_path(before);
  EXPECT_EQ(result, platform::WallpaperResult::kFailed);
  EXPECT_NE(said.find("the current folder cannot be read to complete a.bmp"), std::string::npos) << said;
  EXPECT_EQ(Stored("org.gnome.desktop.background", "picture-uri"), kept);
}

// These run in a fresh process each, since GIO settles on its schemas and
// its settings backend once per process.
using GnomeFamilyDeathTest = WallpaperFiles;

// The "threadsafe" style starts the test program anew and runs this test up to EXPECT_EXIT, so GIO
// first looks for schemas after the child has changed its environment. The outcome travels as the
// exit code; a crash would end the child by a signal and fail the check. The parent's environment
// stays as it was.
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

// The bus address names a socket that does not exist, so dconf has no service to hand its write
// to. The backend must answer kFailed, not kApplied, and not kUnavailable either, since the schema
// is there.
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
  // Puts a known picture in the store; each case below must find it unchanged.
  ASSERT_EQ(platform::SetDesktopWallpaper(good), platform::WallpaperResult::kApplied);

  fs::create_directory(folder_ + "/folder.bmp");
  // Each leaves one line on standard error; the user is told only where no
  // desktop could take the change, never of a refused file.
  struct Case {
    std::string path;
    const char* desktop;
    platform::WallpaperResult expected;
    std::string said;    // in the line on standard error
    std::string reason;  // the sentence for the user
  };
  // This text holds only while DISPLAY and WAYLAND_DISPLAY are both unset in the test process.
  const std::string noDesktop =
      "no supported desktop was found: the session names none that Velmuro knows "
      "(XDG_CURRENT_DESKTOP is \"NoSuchDesktop\") and has no display (neither DISPLAY nor "
      "WAYLAND_DISPLAY is set)";
  const Case cases[] = {
      {folder_ + "/folder.bmp", "GNOME", platform::WallpaperResult::kRefused, "folder.bmp is not a bitmap", ""},
      {Write("fake.bmp", "plain text"), "GNOME", platform::WallpaperResult::kRefused, "fake.bmp is not", ""},
      {folder_ + "/missing.bmp", "GNOME", platform::WallpaperResult::kRefused, "missing.bmp is not", ""},
      {Write("lying.bmp", testsupport::BitmapBytes({.width = 23000, .height = 23000, .depth = 32, .pixels = 100})), "GNOME",
       platform::WallpaperResult::kRefused, "lying.bmp is not", ""},
      {good + ".copy", "NoSuchDesktop", platform::WallpaperResult::kUnsupported, noDesktop,
       "The wallpaper was not changed: " + noDesktop + "."},
  };
  // A true bitmap, so only the unknown desktop can stop it. Its path differs from the good one, so
  // a change made by mistake would show in the store.
  fs::copy_file(good, good + ".copy");
  for (const Case& c : cases) {
    setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    // Fresh for each case: a refused file must leave it empty, and text from an earlier case would
    // hide that.
    std::string reason;
    ::testing::internal::CaptureStderr();
    const platform::WallpaperResult result = platform::SetDesktopWallpaper(c.path, &reason);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.expected) << c.path;
    EXPECT_EQ(PathOfUri(Stored("org.gnome.desktop.background", "picture-uri")), good) << c.path;
    // The first line break must also be the last character, which proves that exactly one line was
    // written.
    EXPECT_TRUE(said.starts_with("Velmuro: the wallpaper was not changed: ") && said.ends_with("\n") &&
                said.find(c.said) != std::string::npos && said.find('\n') == said.size() - 1)
        << said;
    EXPECT_EQ(reason, c.reason) << c.path;
  }
  // setenv lasts for the rest of the process, so the name is removed for later tests.
  unsetenv("XDG_CURRENT_DESKTOP");
}

// ---------------------------------------------------------------------------
// The backend contract, against GIO's keyfile store: the real GSettings
// library writing under the sandbox's configuration folder.

class GSettingsRig : public testsupport::BackendRig {
 public:
  // Keeps the pointers without copying the text, so the arguments must outlive the rig; string
  // literals do. The last flag tells whether the key holds a URI or a plain path.
  GSettingsRig(const char* backend, const char* desktop, const char* schema, const char* key, bool uri)
      : backend_(backend), desktop_(desktop), schema_(schema), key_(key), uri_(uri) {}
  const char* Backend() const override { return backend_; }
  Environment Session() const override { return {{"XDG_CURRENT_DESKTOP", desktop_}}; }
  // Changes this process's own environment, because GIO reads its schema folders from there and
  // not from the returned map. That works only before GIO has loaded its schemas, and nothing here
  // undoes it. The session still names the desktop, so the missing schema alone must make the
  // backend unavailable.
  Environment MakeAbsent() override {
    // No schema anywhere GIO looks: not this desktop.
    setenv("XDG_DATA_DIRS", (Sandbox::root + "/no-schemas").c_str(), 1);
    unsetenv("GSETTINGS_SCHEMA_DIR");
    return Session();
  }
  std::string Stored(const std::string&) const override {
    // The leading :: is needed: inside the class, the plain name finds this method and hides the
    // free function that runs the tool.
    const std::string value = ::Stored(schema_, key_);
    return uri_ ? PathOfUri(value) : value;
  }
  // For the row "not UTF-8", the MATE rig gives a reason, while the GNOME and Cinnamon rigs give
  // none.
  std::optional<std::string> Refuses(std::string_view row) const override {
    // A plain path key holds a GVariant string, which is UTF-8 only; the URI
    // keys escape every byte.
    if (!uri_ && row == "not UTF-8") return "a GSettings string holds UTF-8 only";
    return std::nullopt;
  }
  std::string PictureFolder() const override { return Sandbox::root; }

 private:
  const char *backend_, *desktop_, *schema_, *key_;
  bool uri_;
};

GSettingsRig gnomeRig("gnome", "GNOME", "org.gnome.desktop.background", "picture-uri", true);
GSettingsRig cinnamonRig("cinnamon", "X-Cinnamon", "org.cinnamon.desktop.background", "picture-uri", true);
GSettingsRig mateRig("mate", "MATE", "org.mate.background", "picture-filename", false);

// The suite keeps pointers to the rigs, so they are objects that live as long as the program. The
// base type is spelled out because the addresses would otherwise be taken as GSettingsRig
// pointers.
INSTANTIATE_TEST_SUITE_P(GSettings, BackendContract,
                         ::testing::Values<testsupport::BackendRig*>(&gnomeRig, &cinnamonRig, &mateRig),
                         testsupport::RigName);

}  // namespace
