#pragma once
// Test support: the rows of a table, each a `name` and what it holds, as
// the names of a parameterised suite's tests:
//   INSTANTIATE_TEST_SUITE_P(Rows, MyTest, ::testing::ValuesIn(kRows), testsupport::RowName());

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// The row's index, then its name with every character but an ASCII letter
// or digit made '_' (the index keeps apart rows that differ only there).
struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    std::string name = std::to_string(info.index) + "_";
    for (const char c : std::string(info.param.name)) {
      name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return name;
  }
};

}  // namespace testsupport
