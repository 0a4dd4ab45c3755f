// The terminal's full log: what a save writes is everything received since the last Clear, with
// the terminal's text rules applied, however many lines the view dropped and however the chunks
// were cut.
#include "script/Dx_terminal_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Rendered(const DxTerminalLog &log) {
  std::string text, reason;
  EXPECT_TRUE(log.Render(text, &reason)) << reason;
  return text;
}

TEST(TerminalLog, RendersWithTheTerminalRulesWhateverTheChunks) {
  struct Case {
    const char *Name;
    std::string Bytes;
    std::string Saved;
  } cases[] = {
      {"nothing yet", "", "\n"},
      {"line ends LF, CR and CR LF", "a\nb\rc\r\nd", "a\nb\nc\nd\n"},
      {"backspace drops a character", "abc\bd\n", "abd\n\n"},
      {"a NUL ends the chunk", std::string("ok\0lost", 7), "ok\n"},
      {"Latin-1 bytes become UTF-8", "Gr\xfc\xdf", "Gr\xc3\xbc\xc3\x9f\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    for (size_t cut : {size_t(1), size_t(3), size_t(1000)}) {
      DxTerminalLog log;
      ASSERT_TRUE(log.Ok());
      // A CR LF split between chunks stays one line end.
      for (size_t at = 0; at < c.Bytes.size(); at += cut) {
        const std::string piece = c.Bytes.substr(at, cut);
        if (piece.find('\0') != std::string::npos) {
          log.Append(piece.data(), piece.size());
          break;
        }
        log.Append(piece.data(), piece.size());
      }
      EXPECT_EQ(Rendered(log), c.Saved) << "chunks of " << cut;
    }
  }
}

TEST(TerminalLog, KeepsEveryLineUntilClearAndCanBeSavedTwice) {
  DxTerminalLog log;
  std::string expected;
  for (int i = 0; i < 25000; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    log.Append(line.data(), line.size());
    expected += "line " + std::to_string(i) + "\n";
  }
  expected += "\n";
  EXPECT_EQ(Rendered(log), expected);
  log.Append("tail", 4); // appending goes on after a save
  EXPECT_EQ(Rendered(log), expected.substr(0, expected.size() - 1) + "tail\n");
  log.Clear();
  EXPECT_EQ(log.Size(), 0u);
  log.Append("fresh", 5);
  EXPECT_EQ(Rendered(log), "fresh\n");
}

} // namespace
