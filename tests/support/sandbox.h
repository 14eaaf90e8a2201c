#pragma once
// Test support: the private home of a whole GoogleTest program (home.h), as
// a global test environment, with the folders each test gets in it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "tests/support/home.h"

namespace testsupport {

// Set up before the first test and removed after the last:
//   const auto* const sandbox = testsupport::Sandbox::Add({.name = "velmuro-x"});
class Sandbox : public ::testing::Environment {
 public:
  using Bus = PrivateHome::Bus;
  using Options = PrivateHome::Options;

  explicit Sandbox(Options options) : options_(std::move(options)) {}

  static ::testing::Environment* Add(Options options) {
    return ::testing::AddGlobalTestEnvironment(new Sandbox(std::move(options)));
  }

  void SetUp() override {
    // A death test's child runs the program again: it keeps the parent's
    // sandbox, which its environment names, and leaves it to the parent.
    const char* parents = std::getenv(kVariable);
    if (!GTEST_FLAG_GET(internal_run_death_test).empty() && parents != nullptr) {
      root = parents;
      const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      busAddress_ = bus != nullptr ? bus : "";
      return;
    }
    home_ = std::make_unique<PrivateHome>(options_);
    ASSERT_TRUE(home_->error().empty()) << home_->error();
    root = home_->root();
    busAddress_ = home_->busAddress();
    setenv(kVariable, root.c_str(), 1);
  }
  void TearDown() override { home_.reset(); }

  static std::string Home() { return root + "/home"; }
  static std::string Config() { return root + "/home/.config"; }
  static std::string Runtime() { return root + "/runtime"; }
  // The private bus's address (or the unreachable one's); empty without.
  static const std::string& BusAddress() { return busAddress_; }

  // A folder of the running test's own, below the root: Suite.Name.
  static std::string TestFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    const std::string folder = root + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
  }

  // A copy of the program `built` in the sandbox, for another user who may
  // not reach the build tree (a clone under /root).
  static std::string ProgramCopy(const std::string& built) {
    const std::string folder = root + "/bin";
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0755);
    const std::string copy = folder + "/" + std::filesystem::path(built).filename().string();
    std::filesystem::copy_file(built, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }

  static inline std::string root;

 private:
  static constexpr const char* kVariable = "VELMURO_TEST_SANDBOX";
  static inline std::string busAddress_;
  Options options_;
  std::unique_ptr<PrivateHome> home_;
};

}  // namespace testsupport
