/*
 * Drives whichever backend the rig names and judges it by two things: the outcome with its reason,
 * and the path that Stored reads back from the store. Three of the tests call Start, apply a first
 * picture or path, and compare the store after each change; the absent-store test skips Start and
 * works in a child process instead. Pictures go in a folder per test under the rig's
 * PictureFolder, each in a newly computed colour. The fixture's TearDown calls Stop after every
 * test, so Stop has to cope with a Start that failed or never ran.
 */
#include "platform/wallpaper/tests/backend_contract.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/wallpaper/wallpaper.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_bitmap.h"
#include "tests/support/wallpaper_backends.h"

namespace testsupport {

namespace fs = std::filesystem;
using platform::wallpaper::Environment;
using platform::wallpaper::Outcome;
using platform::wallpaper::Result;

// The row strings are keys that Refuses receives, so renaming one here means changing the rigs
// that match on it. No name holds a '/', since each is joined to a folder as a single file name.
// The longest is 251 + 4 = 255 bytes, the usual limit for one name on Linux file systems.
const std::vector<HostileName>& HostileNames() {
  static const std::vector<HostileName> names = {
      // What a shell, a script, a URL or a command line would read as
      // something else.
      {"quoting and shell", "it's \"q\" \\back\\slash\\ $HOME $(id) `id` ;&|<>*?[a]{b,c}~ # %41 100% two  "
                            "blanks\tand a tab.bmp"},
      {"markup", "<b>&amp;<i a=\"1\"> <!-- x --> ]]>.bmp"},
      {"leading dash", "--set-wallpaper=-x.bmp"},
      {"line break", "line\nbreak.bmp"},
      {"carriage return", "carriage\rreturn.bmp"},
      {"UTF-8", "caf\xc3\xa9 \xe2\x98\x95 \xe6\x97\xa5\xe6\x9c\xac.bmp"},
      {"not UTF-8", "latin1-\xe9.bmp"},
      {"longest name", std::string(251, 'n') + ".bmp"},
  };
  return names;
}

namespace {

// Each channel stays within 40 to 239. The multipliers share no factor with 200, so 200
// consecutive numbers give 200 different colours before they repeat. For n = 1 the channels are
// 93, 137 and 69, which makes 0x5D8945.
std::uint32_t ColourNumber(unsigned n) {
  const std::uint32_t r = 40 + (n * 53) % 200, g = 40 + (n * 97) % 200, b = 40 + (n * 29) % 200;
  return (r << 16) | (g << 8) | b;
}

// A folder of its own for each test, which other users may read (sway runs
// as another user when the tests run as root).
std::string TestFolder(const BackendRig& rig) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    // A parameterised test has slashes in its suite and test names, which would otherwise become
    // nested folders.
    if (c == '/') c = '_';
  }
  const std::string folder = rig.PictureFolder() + "/" + name;
  fs::create_directories(folder);
  // Set explicitly because the mode create_directories gives depends on the umask. Only this last
  // folder is changed, not its parents.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  return folder;
}

}  // namespace

void WriteDistinctBitmap(const std::string& path) {
  static unsigned count = 0;
  // The process id shifts the starting point, so that separate processes do not all begin with the
  // same colours.
  const std::uint32_t colour = ColourNumber(++count + static_cast<unsigned>(getpid()));
  WriteBitmap(path, 4, 4, colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
}

std::uint32_t ColourOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The pixels start after a 14-byte file header and a 40-byte info header, with blue stored
  // first. One pixel is enough as the picture has a single colour. The failure value 0xFFFFFFFF
  // cannot be mistaken for a colour, which takes only 24 bits.
  in.seekg(54);
  unsigned char bgr[3] = {};
  if (!in.read(reinterpret_cast<char*>(bgr), 3)) return 0xFFFFFFFF;
  return (std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) | bgr[0];
}

// Run in a process of its own: some stores (GIO's schemas) are settled once
// per process, and making them absent must not spoil the other tests.
TEST_P(BackendContract, AnAbsentStoreIsUnavailableWithAReason) {
  BackendRig* rig = GetParam();
  // In this style the child starts the test binary afresh and runs this test again up to
  // EXPECT_EXIT, so the lines before it run in both processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = TestFolder(*rig) + "/a.bmp";
  WriteDistinctBitmap(path);
  // The child hands its result back as an exit code and a line on stderr; the pattern needs at
  // least one character between the brackets, so an empty reason fails.
  EXPECT_EXIT(
      {
        const Environment env = rig->MakeAbsent();
        const Result result = BackendNamed(rig->Backend()).apply(path, env);
        std::fprintf(stderr, "reason: [%s]\n", result.reason.c_str());
        std::fflush(stderr);
        std::_Exit(static_cast<int>(result.outcome));
      },
      ::testing::ExitedWithCode(static_cast<int>(Outcome::kUnavailable)), "reason: \\[.+\\]");
}

TEST_P(BackendContract, HostileBytesReachTheStoreExactlyOrAreRefusedWithAReason) {
  BackendRig* rig = GetParam();
  rig->Start();
  // A fatal assertion inside Start returns only from Start, so the test has to stop itself.
  if (HasFatalFailure()) return;
  const platform::wallpaper::Backend& backend = BackendNamed(rig->Backend());
  const std::string folder = TestFolder(*rig);

  // A plain picture first, which a refused name must leave in place.
  std::string held = folder + "/plain.bmp";
  WriteDistinctBitmap(held);
  const Result plain = backend.apply(held, rig->Session());
  ASSERT_EQ(plain.outcome, Outcome::kApplied) << plain.reason;
  ASSERT_EQ(rig->Stored(held), held);

  for (const HostileName& hostile : HostileNames()) {
    SCOPED_TRACE(hostile.row);
    const std::string path = folder + "/" + hostile.name;
    WriteDistinctBitmap(path);
    const Result result = backend.apply(path, rig->Session());
    if (const std::optional<std::string> why = rig->Refuses(hostile.row)) {
      EXPECT_EQ(result.outcome, Outcome::kFailed) << "refused because " << *why << "; " << result.reason;
      EXPECT_FALSE(result.reason.empty());
      EXPECT_EQ(rig->Stored(held), held);
    } else {
      EXPECT_EQ(result.outcome, Outcome::kApplied) << result.reason;
      EXPECT_EQ(rig->Stored(path), path);
      // Moves on only after a success, so a later refused row is compared with the last picture
      // really applied, not with the plain one.
      if (result.outcome == Outcome::kApplied) held = path;
    }
  }
}

TEST_P(BackendContract, ASessionWithoutWhatReachesTheDesktopFindsItOrSaysWhatIsMissing) {
  BackendRig* rig = GetParam();
  rig->Start();
  if (HasFatalFailure()) return;
  const platform::wallpaper::Backend& backend = BackendNamed(rig->Backend());
  const std::string folder = TestFolder(*rig);
  std::string held = folder + "/held.bmp";
  WriteDistinctBitmap(held);
  ASSERT_EQ(backend.apply(held, rig->Session()).outcome, Outcome::kApplied);
  ASSERT_EQ(rig->Stored(held), held);
  int row = 0;
  for (const BackendRig::SessionWithout& without : rig->SessionsWithout()) {
    SCOPED_TRACE(without.row);
    const std::string path = folder + "/without-" + std::to_string(row++) + ".bmp";
    WriteDistinctBitmap(path);
    const Result result = backend.apply(path, without.env);
    if (without.named.empty()) {
      EXPECT_EQ(result.outcome, Outcome::kApplied) << result.reason;
      EXPECT_EQ(rig->Stored(path), path);
      if (result.outcome == Outcome::kApplied) held = path;
    } else {
      // Either kFailed or kUnavailable will do here, as long as the reason names what is missing.
      EXPECT_NE(result.outcome, Outcome::kApplied);
      EXPECT_NE(result.reason.find(without.named), std::string::npos) << result.reason;
      EXPECT_EQ(rig->Stored(held), held) << "a change not made leaves the store alone";
    }
  }
}

// Folder=bmps in the settings, run from the folder holding bmps/: the store
// gets the whole path, since the desktop (and the restore at the next login)
// runs in another folder than ours.
TEST_P(BackendContract, ARelativePathArrivesAbsolute) {
  BackendRig* rig = GetParam();
  rig->Start();
  if (HasFatalFailure()) return;
  const std::string folder = TestFolder(*rig);
  fs::create_directories(folder + "/bmps");
  fs::permissions(folder + "/bmps", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                        fs::perms::group_read | fs::perms::group_exec);
  WriteDistinctBitmap(folder + "/bmps/relative.bmp");

  const fs::path before = fs::current_path();
  fs::current_path(folder);
  // Asked of the system after the change of folder, since the working folder comes back with
  // symbolic links resolved and may differ from the spelling in `folder`.
  const std::string expected = fs::current_path().string() + "/bmps/relative.bmp";
  // The lambda limits the session's environment to this one call.
  const platform::WallpaperResult result = [&] {
    const ScopedEnv session(rig->Session());
    return platform::SetDesktopWallpaper("bmps/relative.bmp");
  }();
  // Put back before the assertion, which would leave the test on failure with the whole process
  // still in this folder.
  fs::current_path(before);
  ASSERT_EQ(result, platform::WallpaperResult::kApplied);
  EXPECT_EQ(rig->Stored(expected), expected);
  rig->AfterRelativePath(expected);
}

}  // namespace testsupport
