// Temporary directories for the tests' files.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/client_under_test.h"

TempDir::TempDir() {
  std::string pattern = testing::TempDir() + "/cmdcon-test-XXXXXX";
  // mkdtemp fills in the six X's within the string itself, so afterwards `pattern` is the
  // directory's real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failure there instead of throwing, and an exception
  // leaving a destructor would end the whole test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool TempDir::has(const std::string& name) const {
  return std::filesystem::exists(file(name));
}

std::string TempDir::read(const std::string& name) const {
  return from_text_mode(read_bytes(name));
}

std::string TempDir::read_bytes(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) {
    // Marks the test as failed without stopping it: the caller goes on with an empty string.
    ADD_FAILURE() << "no file " << file(name);
    return {};
  }
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream(file(name), std::ios::binary) << text;
}
