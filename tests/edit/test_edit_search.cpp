// The script editor's search and replace engine on a plain text: what the dialog options find, how
// quick search keeps whole-word matching, and the replace-all passes with their wrap and messages.
#include "edit/Edit_search.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace {

// Records what the engine asks of the window; the dialog "shows" by applying Edit to the state.
struct TestUi : DSearchUi {
  bool Confirm = true;
  std::function<void(DSearchDialogState &)> Edit;
  std::vector<DReplaceAnswer> Answers; // consumed in order; Yes when empty
  std::vector<std::string> Log;
  bool ExecuteDialog(DSearchDialogState &state) override {
    Log.push_back("dialog:" + state.SearchText);
    if (Edit) Edit(state);
    return Confirm;
  }
  void NotFound(const std::string &text) override { Log.push_back("notfound:" + text); }
  DReplaceAnswer AskReplace(const std::string &s, const std::string &r) override {
    Log.push_back("ask:" + s + ">" + r);
    if (Answers.empty()) return DReplaceAnswer::Yes;
    const DReplaceAnswer a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
  }
  void Replaced(int count) override { Log.push_back("replaced:" + std::to_string(count)); }
};

struct FindCase {
  const char *Name;
  const char *Text;
  const char *What;
  int Flags;
  int From, To;
  int Start, End; // expected match, -1 for none
};

class FindTable : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTable, FindsWhatTheOptionsSay) {
  const FindCase &c = GetParam();
  DStringSearchText t(c.Text);
  int end = -1;
  const int start = t.Find(c.What, c.Flags, c.From, c.To < 0 ? t.Length() : c.To, end);
  EXPECT_EQ(start, c.Start);
  if (c.Start >= 0) {
    EXPECT_EQ(end, c.End);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, FindTable,
    ::testing::Values(FindCase{"caseless", "Count count", "COUNT", 0, 0, -1, 0, 5},
                      FindCase{"case", "Count count", "count", SearchMatchCase, 0, -1, 6, 11},
                      FindCase{"substring", "counter count", "count", 0, 0, -1, 0, 5},
                      FindCase{"wholeWord", "counter _count count", "count", SearchWholeWord, 0, -1, 15, 20},
                      FindCase{"wholeWordAtEnds", "x", "x", SearchWholeWord, 0, -1, 0, 1},
                      FindCase{"backwardNearest", "ab ab ab", "ab", 0, 7, 0, 3, 5},
                      FindCase{"backwardNeedsRoom", "ab ab", "ab", 0, 4, 0, 0, 2},
                      FindCase{"rangeEnd", "abc abc", "abc", 0, 1, 6, -1, -1},
                      FindCase{"regExp", "x = 12 + 345", "[0-9]+", SearchRegExp, 6, -1, 9, 12},
                      FindCase{"regExpBackward", "a1 b22 c333", "[0-9]+", SearchRegExp, 11, 0, 8, 11},
                      FindCase{"regExpCaseless", "Print", "pr.nt", SearchRegExp, 0, -1, 0, 5},
                      FindCase{"regExpEmptyOnly", "abc", "x*", SearchRegExp, 0, -1, -1, -1},
                      FindCase{"badRegExp", "a(b", "(", SearchRegExp, 0, -1, -1, -1},
                      FindCase{"utf8Word", "\xc3\xa4x x", "x", SearchWholeWord, 0, -1, 4, 5}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(EditSearch, DialogSearchFindsForwardFromTheSelectionAndWraps) {
  DStringSearchText t("one two one two");
  t.SelStart = 4, t.SelEnd = 7; // "two"
  DSearchDialogState st;
  TestUi ui;
  bool wordMode = false;
  DxSearchReplace(t, st, ui, false, false, false, false, wordMode);
  EXPECT_EQ(ui.Log, std::vector<std::string>{"dialog:two"});
  EXPECT_EQ(t.SelStart, 12);
  EXPECT_FALSE(wordMode);
  // Find next (no dialog): past the last one the search wraps to the first.
  DxSearchReplace(t, st, ui, false, true, false, false, wordMode);
  EXPECT_EQ(t.SelStart, 4);
  // Backward from there, without wrap: nothing before -> the quoted text is reported, the
  // selection stays.
  st.Backward = true;
  st.Wrap = false;
  DxSearchReplace(t, st, ui, false, true, false, false, wordMode);
  EXPECT_EQ(ui.Log.back(), "notfound:two");
  EXPECT_EQ(t.SelStart, 4);
  EXPECT_EQ(t.SelEnd, 7);
}

TEST(EditSearch, CancelledOrEmptyDialogEndsWithoutMessage) {
  DStringSearchText t("abc");
  DSearchDialogState st;
  TestUi ui;
  ui.Confirm = false;
  bool wordMode = false;
  t.SelStart = 0, t.SelEnd = 1;
  DxSearchReplace(t, st, ui, false, false, false, false, wordMode);
  ui.Confirm = true;
  ui.Edit = [](DSearchDialogState &s) { s.SearchText.clear(); };
  DxSearchReplace(t, st, ui, false, false, false, false, wordMode);
  EXPECT_EQ(ui.Log, (std::vector<std::string>{"dialog:a", "dialog:a"}));
}

TEST(EditSearch, QuickSearchKeepsWholeWordsUntilAnotherKey) {
  DStringSearchText t("x xy x");
  t.SetCaret(1); // just after the word "x"
  DSearchDialogState st;
  TestUi ui;
  bool wordMode = false;
  DxSearchReplace(t, st, ui, false, true, false, true, wordMode);
  EXPECT_TRUE(wordMode);
  EXPECT_EQ(t.SelStart, 5); // not the "x" of "xy"
  DxSearchReplace(t, st, ui, false, true, false, true, wordMode);
  EXPECT_EQ(t.SelStart, 0); // wrapped, still whole words
  // Another key clears word mode: the selected "x" is now a substring.
  wordMode = false;
  DxSearchReplace(t, st, ui, false, true, false, true, wordMode);
  EXPECT_EQ(t.SelStart, 2);
  // Backward from there.
  DxSearchReplace(t, st, ui, false, true, true, true, wordMode);
  EXPECT_EQ(t.SelStart, 0);
  EXPECT_TRUE(ui.Log.empty()); // no dialog, no message
}

TEST(EditSearch, ReplaceAllWrapsOnceAndReports) {
  DStringSearchText t("a_ a a");
  t.SetCaret(1); // between the first and the second "a"
  DSearchDialogState st;
  st.Confirmation = false;
  TestUi ui;
  ui.Edit = [](DSearchDialogState &s) {
    s.SearchText = "a";
    s.ReplaceText = "b";
  };
  bool wordMode = false;
  EXPECT_EQ(DxSearchReplace(t, st, ui, true, false, false, false, wordMode), 3);
  EXPECT_EQ(t.Text, "b_ b b");
  EXPECT_EQ(ui.Log, (std::vector<std::string>{"dialog:a_", "replaced:3"})); // no "not found"
}

TEST(EditSearch, ReplaceAllEndsEvenWhenTheReplacementHoldsTheSearchText) {
  DStringSearchText t("a a");
  DSearchDialogState st;
  st.Confirmation = false;
  TestUi ui;
  ui.Edit = [](DSearchDialogState &s) {
    s.SearchText = "a";
    s.ReplaceText = "aa";
  };
  bool wordMode = false;
  const int n = DxSearchReplace(t, st, ui, true, false, false, false, wordMode);
  // It ends after the second wrap, whatever the replacement holds.
  EXPECT_GE(n, 2);
  EXPECT_LE(n, 8);
}

TEST(EditSearch, ConfirmationAnswersYesNoCancel) {
  DStringSearchText t("a a a a");
  DSearchDialogState st;
  TestUi ui;
  ui.Edit = [](DSearchDialogState &s) {
    s.SearchText = "a";
    s.ReplaceText = "b";
  };
  ui.Answers = {DReplaceAnswer::Yes, DReplaceAnswer::No, DReplaceAnswer::Yes, DReplaceAnswer::Cancel};
  bool wordMode = false;
  EXPECT_EQ(DxSearchReplace(t, st, ui, true, false, false, false, wordMode), 2);
  EXPECT_EQ(t.Text, "b a b a");
  EXPECT_EQ(ui.Log.back(), "ask:a>b"); // no count report with confirmation
}

TEST(EditSearch, ReplaceNextNeedsTheDialogInReplaceMode) {
  DStringSearchText t("a a");
  DSearchDialogState st;
  st.SearchText = "a";
  st.ReplaceText = "b";
  st.ReplaceAll = false;
  st.Confirmation = false;
  TestUi ui;
  bool wordMode = false;
  EXPECT_EQ(DxSearchReplace(t, st, ui, true, true, false, false, wordMode), 0);
  st.ReplaceMode = true;
  EXPECT_EQ(DxSearchReplace(t, st, ui, true, true, false, false, wordMode), 1);
  EXPECT_EQ(t.Text, "b a");
}

TEST(EditSearch, RegularExpressionReplacementUsesGroups) {
  DStringSearchText t("f(1, 2) f(3, 4)");
  DSearchDialogState st;
  st.RegExp = true;
  st.Confirmation = false;
  TestUi ui;
  ui.Edit = [](DSearchDialogState &s) {
    s.SearchText = "f\\((\\d), (\\d)\\)";
    s.ReplaceText = "g(\\2, \\1)";
  };
  bool wordMode = false;
  EXPECT_EQ(DxSearchReplace(t, st, ui, true, false, false, false, wordMode), 2);
  EXPECT_EQ(t.Text, "g(2, 1) g(4, 3)");
}

} // namespace
