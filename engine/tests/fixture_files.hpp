// The text of a file in engine/tests/fixtures: HDL written as real cores are written.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace hdl_test {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(HDL_TEST_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace hdl_test
