// The output views' text rules without a widget, as a table: chunks in (one put each), the view's
// lines and write column out. The view here is a list of lines that applies each put's edit.
#include "script/Dx_output_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using K = DxOutputKind;

struct Result {
  std::u32string Lines; // "|" between lines
  int Column;
  bool ReplacedAll;
};

Result Apply(K kind, const std::vector<std::u32string> &chunks, size_t maxLines = 0) {
  DxOutputText core(kind, maxLines);
  std::vector<std::u32string> lines;
  bool replacedAll = false;
  for (const std::u32string &chunk : chunks) {
    const std::u32string last = lines.empty() ? std::u32string() : lines.back();
    DxOutputEdit edit = core.Put(last, chunk);
    if (edit.ReplaceAll)
      lines.clear();
    else if (!lines.empty())
      lines.pop_back();
    replacedAll = replacedAll || edit.ReplaceAll;
    lines.insert(lines.end(), edit.Lines.begin(), edit.Lines.end());
    // What a view with the limit keeps of the lines it had.
    if (maxLines > 0 && lines.size() > maxLines)
      lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(maxLines));
  }
  std::u32string joined;
  for (size_t i = 0; i < lines.size(); ++i)
    joined += (i ? U"|" : U"") + lines[i];
  return {joined, core.Column(), replacedAll};
}

struct Case {
  const char *Name;
  K Kind;
  std::vector<std::u32string> Chunks;
  std::u32string Lines;
  int Column; // checked for SynEdit and Terminal, which keep one
};

TEST(OutputText, ChunksInLinesOut) {
  const std::u32string crText = U"abcdef\rXY";
  const Case cases[] = {
      // The terminal's append rules.
      {"terminal: three chunks", K::Terminal, {U"ab", U"c\n", U"d"}, U"abc|d", 1},
      {"terminal: backspace", K::Terminal, {U"abc\b"}, U"ab", 2},
      {"terminal: backspace on empty line", K::Terminal, {U"a\n\b\b"}, U"a|", 0},
      {"terminal: lone line feed", K::Terminal, {U"\n"}, U"|", 0},
      {"terminal: answers ending in CR", K::Terminal, {U">>:1\r>>:2\r"}, U">>:1|>>:2|", 0},
      {"terminal: CR LF is one line end", K::Terminal, {U"a\r\nb"}, U"a|b", 1},
      {"terminal: CR LF across chunks", K::Terminal, {U"a\r", U"\nb"}, U"a|b", 1},
      {"terminal: LF CR", K::Terminal, {U"a\n\rb"}, U"a||b", 1},
      {"terminal: CR CR", K::Terminal, {U"a\r\rb"}, U"a||b", 1},
      // The other views, on the same kind of input.
      {"synedit: CR overwrites", K::SynEdit, {crText}, U"XYcdef", 2},
      {"synedit: CR at the end of a put", K::SynEdit, {U"abc\r", U"Z"}, U"Zbc", 1},
      {"synedit: progress line rewritten", K::SynEdit, {U"10%\r", U"20%\r", U"done\n"}, U"done|", 0},
      {"synedit: backspace", K::SynEdit, {U"abc\b", U"d"}, U"abd", 3},
      {"synedit: line feed", K::SynEdit, {U"ab\ncd"}, U"ab|cd", 2},
      {"memo: CR is a character", K::Memo, {crText}, U"abcdef\rXY", 0},
      {"richedit: backspace", K::RichEdit, {U"ab\b\n"}, U"a|", 0},
      {"listbox: CR ignored", K::ListBox, {crText}, U"abcdefXY", 0},
      {"listbox: two items", K::ListBox, {U"a\nb"}, U"a|b", 0},
      {"non-ASCII backspace", K::Memo, {U"ä€\b"}, U"ä", 0},
  };
  for (const Case &c : cases) {
    const Result r = Apply(c.Kind, c.Chunks);
    EXPECT_EQ(r.Lines, c.Lines) << c.Name;
    if (c.Kind == K::SynEdit || c.Kind == K::Terminal) {
      EXPECT_EQ(r.Column, c.Column) << c.Name;
    }
  }
}

struct LimitCase {
  const char *Name;
  std::vector<std::u32string> Chunks;
  std::u32string Lines;
  bool ReplacedAll;
};

// A view of three lines: older lines leave from the top; a put that alone brings three or more
// lines replaces everything (the unfinished line it continued goes with the rest).
TEST(OutputText, LineLimit) {
  const LimitCase cases[] = {
      {"below the limit", {U"a\nb"}, U"a|b", false},
      {"older lines leave one by one", {U"a\nb", U"\nc", U"\nd"}, U"b|c|d", false},
      {"a put of exactly the limit keeps the line it continued", {U"old", U"x\ny\nz"}, U"oldx|y|z", true},
      {"a flood keeps the newest lines", {U"old\n", U"1\n2\n3\n4\n5\n"}, U"4|5|", true},
      {"the continued line goes too", {U"abc", U"def\n1\n2\n3"}, U"1|2|3", true},
  };
  for (const LimitCase &c : cases) {
    const Result r = Apply(K::SynEdit, c.Chunks, 3);
    EXPECT_EQ(r.Lines, c.Lines) << c.Name;
    EXPECT_EQ(r.ReplacedAll, c.ReplacedAll) << c.Name;
  }
}

TEST(OutputText, MemoLogsTheLineOnBackspace) {
  DxOutputText core(DxOutputKind::Memo);
  const DxOutputEdit edit = core.Put(U"x", U"ab\bc\b");
  EXPECT_EQ(edit.Debug, U"xab\nxac\n");
}

} // namespace
