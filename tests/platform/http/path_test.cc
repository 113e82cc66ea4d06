/*
 * Runs two path cleaners over tables of inputs and wanted results. CleanPath yields a rooted path
 * and keeps one trailing slash, while CleanSlashPath leaves a relative path relative and drops the
 * trailing slash.
 */
#include <gtest/gtest.h>

#include "platform/http/path_internal.h"
#include "platform/http/router.h"

namespace platform::http {
namespace {

TEST(CleanPath, Table) {
  struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", "/"},
      {"/", "/"},
      {"a", "/a"},
      {"a/", "/a/"},
      {"/abc", "/abc"},
      {"/a/", "/a/"},
      {"//a//b//", "/a/b/"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/../a", "/a"},
      {"/a/..", "/"},
      {"/a/../", "/"},
      {"/.", "/"},
      {"/./", "/"},
      {"/..", "/"},
      {"/a/b/c/./../../g", "/a/g"},
      {"/abc/def/../../..", "/"},
      {"/...", "/..."},
      {"/..a/.b/", "/..a/.b/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.want);
    // The fast check the router uses must agree with the full cleaning.
    EXPECT_EQ(internal::IsCleanPath(c.in), CleanPath(c.in) == c.in);
  }
}

// In "a/b/../../../c" two of the ".." cancel b and a, and the third has no name left to remove, so
// it stays in "../c". A path that cancels out completely becomes ".".
TEST(CleanSlashPath, RelativePathsKeepLeadingDotDot) {
  struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", "."},
      {"a/..", "."},
      {"a/../..", ".."},
      {"a/b/../../../c", "../c"},
      {"a//b/./c/", "a/b/c"},
      {"/a/b/", "/a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(internal::CleanSlashPath(c.in), c.want);
  }
}

}  // namespace
}  // namespace platform::http
