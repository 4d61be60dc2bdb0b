// Comparing texts of any size in a test, with a report a person can read.
#pragma once

#include <gtest/gtest.h>

#include <string>

// `bytes` as a failure message can show them: escaped, quoted, and cut short past `most` bytes.
std::string shown_bytes(const std::string& bytes, std::size_t most = 200);

// Whether `actual` is `expected`. Where not, the report gives both sizes, the first offset where
// they differ and a little of each around it, escaped: a line diff of two texts of a few MiB, as
// EXPECT_EQ makes, takes gigabytes.
testing::AssertionResult same_text(const std::string& actual, const std::string& expected);
