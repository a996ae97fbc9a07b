// A library loaded on first use: what a command says when the library or one of its calls is missing.
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "dvmeta/LoadedLibrary.h"

namespace {

std::string failureOf(void (*attempt)()) {
  try {
    attempt();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(LoadedLibrary, NamesAMissingLibraryOrCall) {
  EXPECT_NE(
      failureOf([] { dvmeta::LoadedLibrary("libkotessel-missing.so.9"); }).find("cannot load libkotessel-missing.so.9"),
      std::string::npos);
  EXPECT_EQ(failureOf([] {
              int (*call)(const char*) = nullptr;
              dvmeta::LoadedLibrary("libc.so.6").resolve("kotessel_no_such_call", call);
            }),
            "libc.so.6: no kotessel_no_such_call");
  size_t (*length)(const char*) = nullptr;
  dvmeta::LoadedLibrary("libc.so.6").resolve("strlen", length);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
}

}  // namespace
