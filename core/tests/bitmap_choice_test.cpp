#include "core/bitmap_choice.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/random.h"
#include "tests/support/bitmap_scan.h"
#include "tests/support/home.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Scan;

// Scan(folder) in a child process whose root folder is `root` (chroot; in
// a user namespace of its own where the tests do not run as root); nothing
// where no process may change its root here.
std::optional<std::vector<std::string>> ScanWithRootAt(const std::string& root, const std::string& folder) {
  const testsupport::Ran ran = testsupport::RunInChild([&] {
    if ((geteuid() != 0 && unshare(CLONE_NEWUSER) != 0) || chroot(root.c_str()) != 0 || chdir("/") != 0) return 2;
    for (const std::string& path : Scan(folder)) std::fwrite(path.c_str(), 1, path.size() + 1, stdout);
    return 0;
  });
  if (ran.status != 0) return std::nullopt;
  std::vector<std::string> paths;
  for (std::size_t start = 0, end; (end = ran.out.find('\0', start)) != std::string::npos; start = end + 1) {
    paths.push_back(ran.out.substr(start, end - start));
  }
  return paths;
}

// A unique folder per test, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    root_ = dir_.path();
  }

  void Touch(const std::string& name) { std::ofstream(root_ + "/" + name).put('x'); }

  testsupport::TempDir dir_{"velmuro-core"};
  std::string root_;
};

using FillBitmapListTest = TempFolder;

TEST_F(FillBitmapListTest, ListsEveryEntryWhoseNameEndsInBmpWhateverItIs) {
  const std::vector<std::string> matching = {
      "plain.bmp", "UPPER.BMP", "Mixed.Bmp", ".hidden.bmp", ".bmp",
      "with blank .bmp", "new\nline.bmp", "back\\slash.bmp", "latin1-\xe9\xff.bmp",
      "two.bmp.bmp"};
  for (const auto& name : matching) Touch(name);
  for (const auto& name : {"x.bmpx", "x.bm", "xbmp", "x.png", "bmp", "x.bmp.png"}) Touch(name);
  fs::create_directory(root_ + "/folder.bmp");
  fs::create_directory(root_ + "/folder");
  fs::create_symlink("plain.bmp", root_ + "/link.bmp");
  fs::create_symlink("nowhere", root_ + "/dangling.bmp");

  std::vector<std::string> expected;
  for (const auto& name : matching) expected.push_back(root_ + "/" + name);
  for (const auto& name : {"folder.bmp", "link.bmp", "dangling.bmp"}) expected.push_back(root_ + "/" + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Scan(root_), expected);
}

TEST_F(FillBitmapListTest, UsesTheFolderExactlyAsGiven) {
  Touch("a.bmp");
  fs::create_directory(root_ + "/sub ");
  std::ofstream(root_ + "/sub /b.bmp").put('x');

  struct Case {
    const char* name;
    std::string folder;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"plain", root_, {root_ + "/a.bmp"}},
      {"trailing separator is doubled", root_ + "/", {root_ + "//a.bmp"}},
      {"trailing blank is kept", root_ + "/sub ", {root_ + "/sub /b.bmp"}},
      {"blank-less twin does not exist", root_ + "/sub", {}},
      {"missing folder", root_ + "/missing", {}},
      {"a file, not a folder", root_ + "/a.bmp", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.folder), c.expected) << c.name;
}

TEST_F(FillBitmapListTest, EmptyFolderPathSearchesTheRoot) {
  // "" + "/" + "*.bmp" is "/*.bmp": the root, with elements "/" + name. The
  // root is the test's own folder, in a process of its own: the real root is
  // never written.
  for (const char* name : {"a.bmp", "B.BMP", "c.png"}) Touch(name);
  fs::create_directory(root_ + "/folder.bmp");
  const std::optional<std::vector<std::string>> found = ScanWithRootAt(root_, "");
  if (!found) GTEST_SKIP() << "no process may change its root folder here (chroot, user namespaces)";
  EXPECT_EQ(*found, (std::vector<std::string>{"/B.BMP", "/a.bmp", "/folder.bmp"}));
  for (const auto& path : *found) EXPECT_NE(path.rfind("//", 0), 0u) << path;
}

TEST_F(FillBitmapListTest, EachScanReplacesThePreviousOne) {
  Touch("a.bmp");
  Touch("b.bmp");
  fs::create_directory(root_ + "/empty");
  core::BitmapChoice form;
  form.FillBitmapList(root_);
  ASSERT_EQ(form.BitmapList.Count(), 2u);
  form.FillBitmapList(root_ + "/empty");
  EXPECT_EQ(form.BitmapList.Count(), 0u);
  form.FillBitmapList(root_);
  Touch("c.bmp");
  fs::remove(root_ + "/a.bmp");
  form.FillBitmapList(root_);
  std::vector<std::string> now = {form.BitmapList[0], form.BitmapList[1]};
  std::sort(now.begin(), now.end());
  EXPECT_EQ(form.BitmapList.Count(), 2u);
  EXPECT_EQ(now, (std::vector<std::string>{root_ + "/b.bmp", root_ + "/c.bmp"}));
}

TEST(BitmapPathList, KeepsOrderAndDuplicatesAndRebuildsFullPaths) {
  core::BitmapPathList list;
  list.Reset("/pics/");
  for (const char* name : {"b.bmp", "a.bmp", "b.bmp", ""}) list.AddName(name);
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(list[0], "/pics/b.bmp");
  EXPECT_EQ(list[1], "/pics/a.bmp");
  EXPECT_EQ(list[2], "/pics/b.bmp");
  EXPECT_EQ(list[3], "/pics/");
}

// The names are packed in blocks, each holding its names' starts at its back:
// every name must come back whole on either side of each block boundary, a
// name too long for any block included, and a list reset after all that must
// start afresh.
TEST(BitmapPathList, EveryNameComesBackAcrossBlocks) {
  core::BitmapPathList list;
  std::vector<std::string> names;
  for (int i = 0; i < 40000; ++i) {
    std::string name(static_cast<std::size_t>(i * 7919 % 301), static_cast<char>('a' + i % 26));
    if (i == 20000) name.assign(3u << 20, 'L');
    name += std::to_string(i);
    if (i % 997 == 0) name.clear();
    names.push_back(name);
  }
  for (int pass = 0; pass < 2; ++pass) {
    list.Reset(pass == 0 ? "/a/" : "/bb/");
    for (const std::string& name : names) list.AddName(name);
    ASSERT_EQ(list.Count(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(list.Name(i), names[i]) << "name " << i << ", pass " << pass;
    }
    EXPECT_EQ(list[names.size() - 1], list.Prefix() + names.back());
  }
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  list.AddName("x.bmp");
  EXPECT_EQ(list[0], "x.bmp");
}

core::BitmapPathList ListOf(int count) {
  core::BitmapPathList list;
  list.Reset("/p/");
  for (int i = 0; i < count; ++i) list.AddName(std::to_string(i));
  return list;
}

std::uint32_t fixedMillisecond = 0;
std::uint32_t FixedClock() { return fixedMillisecond; }

TEST(PickBitmap, OneElementIsAlwaysChosen) {
  const auto list = ListOf(1);
  for (fixedMillisecond = 0; fixedMillisecond < 1000; fixedMillisecond += 7) {
    EXPECT_EQ(core::PickBitmap(list, FixedClock), "/p/0");
  }
}

TEST(PickBitmap, TheSameMillisecondChoosesTheSameElement) {
  const auto list = ListOf(1000);
  for (std::uint32_t ms : {0u, 1u, 43'200'000u, 86'399'999u}) {
    fixedMillisecond = ms;
    const std::string first = core::PickBitmap(list, FixedClock);
    // Another draw in between must not matter: every pick reseeds.
    core::RandomBelow(17);
    EXPECT_EQ(core::PickBitmap(list, FixedClock), first) << ms;
  }
}

TEST(PickBitmap, NeighbouringMillisecondsSpreadEvenly) {
  // Consecutive seeds are what a day of runs produces; a chi-square test
  // over them catches both a weak seed spread and modulo bias. For 9 degrees
  // of freedom, 27.9 is the 0.1% critical value.
  constexpr int kBuckets = 10;
  constexpr int kDraws = 200'000;
  const auto list = ListOf(kBuckets);
  std::map<std::string, int> seen;
  for (int i = 0; i < kDraws; ++i) {
    fixedMillisecond = 50'000'000 + i;
    ++seen[core::PickBitmap(list, FixedClock)];
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kBuckets));
  double chiSquare = 0;
  const double expected = static_cast<double>(kDraws) / kBuckets;
  for (const auto& [path, count] : seen) chiSquare += (count - expected) * (count - expected) / expected;
  EXPECT_LT(chiSquare, 27.9);
}

TEST(RandomBelow, HasNoModuloBiasForLargeBounds) {
  // With bound = 3 * 2^30, a plain "x % bound" on 32 bits lands in the
  // lowest 2^30 values twice as often as elsewhere: half the draws instead
  // of a third.
  core::Randomize(12345);
  constexpr std::uint32_t kBound = 3u << 30;
  int low = 0;
  constexpr int kDraws = 300'000;
  for (int i = 0; i < kDraws; ++i) {
    if (core::RandomBelow(kBound) < (1u << 30)) ++low;
  }
  EXPECT_NEAR(static_cast<double>(low) / kDraws, 1.0 / 3, 0.01);
}

}  // namespace
