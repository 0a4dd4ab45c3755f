// The remembered editor tabs and the error locations read from interpreter output.
#include "edit/Edit_status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each entry is written as the quoted path, the line and column pair, then a second pair written
// as (0 0); parsing it back must give the same path, line and column for a path of over 2000
// characters, one with spaces and one with dashes and a number.
TEST(EditStatus, EntryRoundTripsAnyPathLength) {
  const std::string longPath = "/tmp/" + std::string(2000, 'd') + "/s p a c e.py";
  for (const std::string &p : {std::string("/home/u/a.py"), longPath, std::string("- no name - 1")}) {
    std::string path;
    int line = -1, col = -1;
    ASSERT_TRUE(DxParseEditStatusEntry(DxFormatEditStatusEntry(p, 12, 4), path, line, col));
    EXPECT_EQ(path, p);
    EXPECT_EQ(line, 12);
    EXPECT_EQ(col, 4);
  }
  EXPECT_EQ(DxFormatEditStatusEntry("/a.py", 12, 4), "\"/a.py\" (12 4) (0 0)");
}

// Spaces between the parts may be missing, text after the second pair is ignored and that pair's
// numbers aren't checked; an empty or unquoted path, an unterminated quote, a missing second pair
// or a pair with one number fail.
TEST(EditStatus, EntriesThatAreNotComplete) {
  struct {
    const char *Entry;
    bool Ok;
  } cases[] = {
      {"\"/a.py\" (1 2) (7 -9)", true}, // the second pair may hold anything
      {"\"/a.py\"(1 2)(0 0)", true},
      {"\"/a.py\" (1 2) (0 0) trailing", true},
      {"", false},
      {"\"\" (1 2) (0 0)", false},
      {"\"/a.py\" (1 2)", false},
      {"\"/a.py\" (1) (0 0)", false},
      {"/a.py (1 2) (0 0)", false},
      {"\"/a.py (1 2) (0 0)", false},
  };
  for (const auto &c : cases) {
    std::string path;
    int line = 0, col = 0;
    EXPECT_EQ(DxParseEditStatusEntry(c.Entry, path, line, col), c.Ok) << c.Entry;
  }
}

// A match needs File first, after optional spaces or a tab, then a quoted name, a comma and line
// with a number; the name may be empty and the space after the comma may be missing. On failure
// name and n are left unchecked.
TEST(EditStatus, ErrorLocations) {
  struct {
    const char *Line;
    bool Ok;
    const char *Name;
    int LineNr;
  } cases[] = {
      {"  File \"<string>\", line 7, in <module>", true, "<string>", 7},
      {"File \"/home/u/lib.py\", line 3", true, "/home/u/lib.py", 3},
      {"\tFile \"\", line 12", true, "", 12},
      {"File \"a b.py\",line 4", true, "a b.py", 4},
      {"Traceback (most recent call last):", false, "", 0},
      {"NameError: name 'File' is not defined", false, "", 0},
      {"File \"x.py\", line", false, "", 0},
      {"File \"x.py, line 3", false, "", 0},
      {"x File \"x.py\", line 3", false, "", 0},
  };
  for (const auto &c : cases) {
    std::string name = "?";
    int n = -1;
    ASSERT_EQ(DxParseErrorLocation(c.Line, name, n), c.Ok) << c.Line;
    if (!c.Ok) continue;
    EXPECT_EQ(name, c.Name);
    EXPECT_EQ(n, c.LineNr);
  }
}

} // namespace
