// Every backend in the ordered list runs the backend contract in one of the
// binaries that have a rig for its store (backend_contract.h): a backend
// added to the list without a rig fails here.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "contract_binaries.h"
#include "platform/wallpaper/backend.h"

namespace {

// The backends a contract binary instantiates the suite for, as it lists
// its tests (listing runs none, and starts no desktop).
std::set<std::string> Instantiated(const std::string& binary) {
  const std::string command = "'" + binary + "' --gtest_list_tests --gtest_filter='*/BackendContract.*'";
  FILE* pipe = popen(command.c_str(), "r");
  std::set<std::string> names;
  char line[4096];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    // "  ARelativePathArrivesAbsolute/gnome  # GetParam() = gnome"
    const std::string text(line);
    if (text.rfind("  ", 0) != 0) continue;
    const std::size_t slash = text.find('/');
    const std::size_t end = text.find_first_of(" \n", slash);
    if (slash != std::string::npos) names.insert(text.substr(slash + 1, end - slash - 1));
  }
  if (pipe != nullptr) {
    EXPECT_EQ(pclose(pipe), 0) << binary;
  }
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
