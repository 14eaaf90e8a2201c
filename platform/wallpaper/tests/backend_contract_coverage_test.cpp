// Every backend in the ordered list runs the backend contract in one of the
// binaries that have a rig for its store (backend_contract.h): a backend
// added to the list without a rig fails here.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "contract_binaries.h"
#include "platform/wallpaper/backend.h"
#include "tests/support/process.h"

namespace {

// The backends a contract binary instantiates the suite for, as it lists
// its tests (listing runs none, and starts no desktop).
std::set<std::string> Instantiated(const std::string& binary) {
  const testsupport::Ran ran = testsupport::Run({binary, "--gtest_list_tests", "--gtest_filter=*/BackendContract.*"});
  EXPECT_TRUE(ran.started) << binary;
  std::set<std::string> names;
  std::istringstream lines(ran.out);
  for (std::string text; std::getline(lines, text);) {
    // "  ARelativePathArrivesAbsolute/gnome  # GetParam() = gnome"
    if (text.rfind("  ", 0) != 0) continue;
    const std::size_t slash = text.find('/');
    const std::size_t end = text.find(' ', slash);
    if (slash != std::string::npos) names.insert(text.substr(slash + 1, end - slash - 1));
  }
  EXPECT_EQ(ran.status, 0) << binary << ": " << ran.err;
  return names;
}

TEST(BackendContract, RunsForEveryBackendInTheList) {
  std::set<std::string> covered;
  for (const char* binary : {CONTRACT_BINARIES}) {
    const std::set<std::string> names = Instantiated(binary);
    EXPECT_FALSE(names.empty()) << binary << " instantiates no contract";
    covered.insert(names.begin(), names.end());
  }
  for (const platform::wallpaper::Backend* backend : platform::wallpaper::Backends()) {
    EXPECT_TRUE(covered.count(backend->name)) << backend->name << " has no rig in the contract suite";
  }
}

}  // namespace
