/*
 * Tests for the shared helpers: CAN object ids, digit grouping and its parser, value type codes,
 * program facts, the debug print path, and the INI text layer with its number forms, value
 * cleaning, atomic writes and read refusals. The debug test installs a capture function as the
 * debug sink and switches the level, both process-wide. It must set the level back to 0 and remove
 * the sink at its end so later tests print nothing. The INI tests check that a save of loaded text
 * keeps comments and malformed lines, and that saving it again changes nothing.
 */
#include "base/App_debug.h"
#include "base/App_util.h"
#include "base/File_util.h"
#include "base/Ini_file.h"
#include "support/Temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

TEST(AppUtil, MakeCobId) {
  EXPECT_EQ(MakeCobId(5, 0x600), 0x605u);
  // Only the node's low byte is added to the base, so 0x105 gives 0x05, and 0x600 + 5 = 0x605.
  EXPECT_EQ(MakeCobId(0x105, 0x600), 0x605u);
  EXPECT_EQ(MakeCobId(1, 0x20000600), 0x20000601u);
  EXPECT_EQ(MakeCobId(1, 0x1FFFFFFF), 0u);        // wraps within 29 bits
  EXPECT_EQ(MakeCobId(-1, 0x580), 0x580u + 0xFF); // only the low byte of the node counts
}

// From the cases, the first separator is "," and each further group of three gets a ".". So
// "1234567890" becomes "1234.567,890".
TEST(AppUtil, GroupDigitsAndParseBack) {
  struct {
    const char *In, *Out;
  } cases[] = {{"", ""},
               {"999", "999"},
               {"1000", "1,000"},
               {"123456", "123,456"},
               {"1000000", "1.000,000"},
               {"1234567890", "1234.567,890"}};
  for (const auto &c : cases) {
    std::string s = c.In;
    GroupDigits(s);
    EXPECT_EQ(s, c.Out) << c.In;
    double v = -1;
    // An empty text is skipped here because ParseGroupedNumber rejects "", as the bad list below
    // shows.
    if (*c.In) {
      ASSERT_TRUE(ParseGroupedNumber(s, v)) << s;
      EXPECT_EQ(v, std::stod(c.In)) << s;
    }
  }
  double v = 42;
  EXPECT_TRUE(ParseGroupedNumber("12,345", v));
  EXPECT_EQ(v, 12345);
  // A failed parse must leave the output untouched, so v is reset to 42 each time and checked
  // afterwards.
  for (const char *bad : {"", "abc", "1,2x", ",", "1 2"}) {
    v = 42;
    EXPECT_FALSE(ParseGroupedNumber(bad, v)) << bad;
    EXPECT_EQ(v, 42);
  }
}

TEST(AppUtil, ValueTypeOfIndexAndProgramFacts) {
  // Index 9 and any negative index map to 0.
  const int expected[] = {16, 32, 33, 34, 48, 49, 50, 64, 65, 0};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(ValueTypeOfIndex(i), expected[i]) << i;
  EXPECT_EQ(ValueTypeOfIndex(-1), 0);
  // The program facts are checked against this test binary on a non-Windows build.
  EXPECT_FALSE(Is64BitWindows());
  EXPECT_FALSE(GetFileVersionText().empty());
  EXPECT_EQ(fs::path(vexo::ExePath()).filename(), "test_base_app_util");
  const std::string py = PythonDir();
  EXPECT_NE(py.back(), '/');
  EXPECT_EQ(fs::path(py).filename(), "python");
}

namespace {
// The sink is called from several threads in the test below, so appends are serialized.
std::mutex CapturedLock;
std::string Captured;
void Capture(const char *text, size_t len) {
  std::lock_guard<std::mutex> lock(CapturedLock);
  Captured.append(text, len);
}
} // namespace

TEST(AppDebug, PrintsUnchangedTextOnlyAboveLevelZeroForLevelledLines) {
  vexo::SetDebugSink(Capture);
  Captured.clear();
  SetDebugLevel(0);
  // The result is the number of characters printed: "a=5 x\n" has 6. A levelled line at level 0
  // prints nothing and returns 0.
  EXPECT_EQ(DebugPrint("a=%d %s\n", 5, "x"), 6);
  EXPECT_EQ(DebugPrintLevel("hidden %d", 1), 0);
  SetDebugLevel(2);
  EXPECT_EQ(DebugPrintLevel("shown"), 5);
  const std::string longText(2000, 'z');
  // A 2000-character text shows the output is not cut to a fixed buffer.
  EXPECT_EQ(DebugPrint("%s", longText.c_str()), 2000);
  EXPECT_EQ(Captured, "a=5 x\nshown" + longText);

  // Concurrent callers never interleave inside one text.
  Captured.clear();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        DebugPrint("[%d:%s]", t, "0123456789");
    });
  for (auto &th : threads)
    th.join();
  // Each text "[t:0123456789]" is 14 characters: bracket, one digit, colon, ten digits, bracket.
  // Reading each 14-character slot from offset 3 proves that no text was split.
  EXPECT_EQ(Captured.size(), 4u * 200u * 14u);
  for (size_t i = 0; i < Captured.size(); i += 14)
    EXPECT_EQ(Captured.substr(i + 3, 11), "0123456789]") << i;

  vexo_test::TempDir dir;
  ASSERT_EQ(vexo::SetDebugLogFile(dir.File("log.txt")), 0);
  DebugPrint("to file");
  // The empty name ends logging to the file before the file is read back.
  vexo::SetDebugLogFile("");
  EXPECT_EQ(vexo_test::ReadText(dir.File("log.txt")), "to file");
  // A path in a missing folder cannot be opened, and the result is -1.
  EXPECT_EQ(vexo::SetDebugLogFile(dir.File("no/such/log")), -1);
  SetDebugLevel(0);
  vexo::SetDebugSink(nullptr);
}

TEST(IniText, IntegerAndFloatForms) {
  struct {
    const char *Text;
    bool Ok;
    int32_t Value;
  } ints[] = {{"12", true, 12},
              {" -7 ", true, -7},
              {"0x10", true, 16},
              {"$ff", true, 255},
              {"0XFFFFFFFF", true, -1},
              {"2147483647", true, 2147483647},
              {"2147483648", false, 0},
              {"-2147483648", true, INT32_MIN},
              {"0x100000000", false, 0},
              {"12a", false, 0},
              {"", false, 0},
              {"0x", false, 0},
              {"+", false, 0},
              {"1.5", false, 0}};
  for (const auto &c : ints) {
    int32_t v = 0;
    EXPECT_EQ(vexo::ParseIniInt(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
  // Formatting then parsing must give back the exact same double.
  for (double d : {0.1, -40.0, 1.0, 0.5, 1e20, 123456.789, -1e-7}) {
    double back = 0;
    ASSERT_TRUE(vexo::ParseIniFloat(vexo::FormatIniFloat(d), back));
    EXPECT_EQ(back, d) << vexo::FormatIniFloat(d);
  }
  EXPECT_EQ(vexo::FormatIniFloat(0.5), "0.5");
  EXPECT_EQ(vexo::FormatIniFloat(-40), "-40");
  double d = 0;
  EXPECT_TRUE(vexo::ParseIniFloat("0x10", d));
  EXPECT_EQ(d, 16);
  EXPECT_FALSE(vexo::ParseIniFloat("1,5", d));
  EXPECT_FALSE(vexo::ParseIniFloat("1.5x", d));
}

TEST(IniText, ValuesCannotForgeLinesAndAtomicWritesReplaceWhole) {
  vexo::DxIniFile ini;
  // Line breaks in the value become spaces, so the text cannot start a new section line.
  ini.WriteString("S", "Name", "a\nb\r[Evil]\nX=1");
  EXPECT_FALSE(ini.SaveText().find("\n[Evil]") != std::string::npos);
  vexo::DxIniFile back;
  back.LoadText(ini.SaveText());
  EXPECT_FALSE(back.HasSection("Evil"));
  EXPECT_EQ(back.ReadString("s", "NAME", ""), "a b [Evil] X=1"); // names ignore case

  vexo_test::TempDir dir;
  const std::string path = dir.File("f.txt");
  vexo_test::WriteText(path, std::string(10000, 'o'));
  // The unusual mode checks that the atomic replace keeps the file's permissions.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(vexo::WriteFileAtomic(path, "new"), vexo::FileOk);
  EXPECT_EQ(vexo_test::ReadText(path), "new");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A symbolic link stays a link; its target gets the content.
  fs::create_symlink(path, dir.File("link"));
  ASSERT_EQ(vexo::WriteFileAtomic(dir.File("link"), "via link"), vexo::FileOk);
  EXPECT_TRUE(fs::is_symlink(dir.File("link")));
  EXPECT_EQ(vexo_test::ReadText(path), "via link");

  std::string reason;
  fs::create_directory(dir.File("sub"));
  // A directory in the file's place fails and fills in the reason text.
  EXPECT_EQ(vexo::WriteFileAtomic(dir.File("sub"), "x", &reason), vexo::FileError);
  EXPECT_FALSE(reason.empty());
  std::string text;
  EXPECT_EQ(vexo::ReadFileText(dir.File("sub"), text), vexo::FileError);
  EXPECT_EQ(vexo::ReadFileText(dir.File("missing"), text), vexo::FileMissing);
  // A named pipe in the file's place is refused at once instead of blocking the reader.
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  EXPECT_EQ(vexo::ReadFileText(dir.File("pipe"), text), vexo::FileError);
  fs::remove(dir.File("pipe"));
  // No temporary files are left behind, whatever happened.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 3);
}

TEST(IniText, MalformedLinesAndCommentsSurviveASave) {
  struct {
    const char *What;
    std::string Text;
    std::vector<std::string> Sections;
    const char *KeptText; // a text the saved file must still hold
  } cases[] = {
      {"comments after the last entry", "[A]\nk=1\n; trailing\n# hash\n", {"A"}, "; trailing\n# hash\n"},
      {"a file of comments only", "; one\n\n; two\n", {}, "; one\n; two\n"},
      // The keys after an unterminated section line stay in the section before it.
      {"unterminated section line", "[A]\nk=1\n[B\nx=2\n", {"A"}, ";[B\n"},
      // A lone carriage return ends a line: the comment before it stays a comment.
      {"lone carriage return", "[A]\nk=1\n; note\rx=2\n", {"A"}, "x=2"},
      // A NUL byte does not end the file.
      {"NUL byte", std::string("[A]\nk=1\0\n[C]\ny=3\n", 18), {"A", "C"}, "y=3"},
  };
  // For each case the sections are found, the kept text survives the save, and a second
  // load-and-save gives identical text.
  for (const auto &c : cases) {
    vexo::DxIniFile ini;
    ini.LoadText(c.Text);
    for (const auto &s : c.Sections)
      EXPECT_TRUE(ini.HasSection(s)) << c.What;
    const std::string saved = ini.SaveText();
    EXPECT_NE(saved.find(c.KeptText), std::string::npos) << c.What << ": " << saved;
    vexo::DxIniFile again;
    again.LoadText(saved);
    EXPECT_EQ(again.SaveText(), saved) << c.What << ": a second save changes nothing";
  }
  vexo::DxIniFile ini;
  ini.LoadText("[A]\nk=1\n[B\nx=2\n");
  EXPECT_EQ(ini.ReadString("A", "x", ""), "2");
  // "[B" is not a section, so A is the only one listed.
  EXPECT_EQ(ini.Sections(), std::vector<std::string>{"A"});
  // The explicit length of 18 carries the bytes after the embedded NUL into the string. A plain C
  // string would stop at the NUL.
  ini.LoadText(std::string("[A]\nk=1\0\n[C]\ny=3\n", 18));
  EXPECT_EQ(ini.ReadInteger("C", "y", 0), 3);
}
