#pragma once
// The script editor's search and replace engine, apart from any widget: the editor hands it its
// text through DSearchText (positions are byte positions in UTF-8 text, as the editor control
// counts them) and the dialog and message boxes through DSearchUi. DStringSearchText is the same
// surface over a plain string, for tests and tools without a display.
//
// Regular expressions are ECMAScript (std::regex): "(...)" groups, "\1" in the replacement. The
// editor asks its control for the same dialect, so a pattern finds the same text in both.
//
// Threads: none of its own; everything runs on the caller's thread (the GUI thread).

#include <string>
#include <vector>

// Search flags as the editor control takes them.
enum : int { SearchWholeWord = 2, SearchMatchCase = 4, SearchRegExp = 0x00200000 };

// Answers of the replace question.
enum class DReplaceAnswer { Yes, No, Cancel };

// What the search dialog holds between calls: texts, mode and options.
struct DSearchDialogState {
  std::string SearchText;
  std::string ReplaceText;
  bool ReplaceMode = false;
  bool WordSearch = false; // whole words ("Word search"); literal when neither this nor RegExp
  bool RegExp = false;
  bool CaseSensitive = false;
  bool Wrap = true;
  bool Backward = false;
  bool ReplaceAll = true;
  bool Confirmation = true;
};

class DSearchText {
public:
  virtual ~DSearchText() = default;
  virtual int Length() const = 0;
  virtual std::string TextRange(int start, int end) const = 0;
  virtual int SelectionStart() const = 0;
  virtual int SelectionEnd() const = 0;
  // The word around pos: word characters only; start == end when there is none.
  virtual void WordAround(int pos, int &start, int &end) const = 0;
  // Finds what between from and to (to < from searches backward and finds the match nearest to
  // from). Returns the start and sets matchEnd, or -1. The match becomes the replace target.
  virtual int Find(const std::string &what, int flags, int from, int to, int &matchEnd) = 0;
  // Replaces the last match (regExp: "\1".."\9" in text name its groups); returns the new text's
  // length. Undoable in the editor.
  virtual int ReplaceTarget(const std::string &text, bool regExp) = 0;
  // Shows and selects start..end.
  virtual void ShowRange(int start, int end) = 0;
};

class DSearchUi {
public:
  virtual ~DSearchUi() = default;
  // Shows the dialog modally on state; false when it was cancelled.
  virtual bool ExecuteDialog(DSearchDialogState &state) = 0;
  // "\"<text>\" not found !"
  virtual void NotFound(const std::string &text) = 0;
  virtual DReplaceAnswer AskReplace(const std::string &search, const std::string &replace) = 0;
  // "Replaced %d time(s)."
  virtual void Replaced(int count) = 0;
  // The match was shown: refresh the occurrence highlight (enabled false: remove it).
  virtual void Highlight(bool enabled) {}
};

// The editor's SearchReplace: dialog search (false, false, false, false), replace dialog (true,
// false, ...), find next (false, true, false, false), replace next (true, true, false, false),
// quick search (false, true, backward, true). wordMode: set when the search started from the word
// at the caret (an empty selection); a quick search then matches whole words. Returns the number
// of replacements made.
int DxSearchReplace(DSearchText &text, DSearchDialogState &dialog, DSearchUi &ui, bool replace, bool again,
                    bool backward, bool quick, bool &wordMode);

// True for the characters a word is made of: letters, digits, '_' and every byte of a multi-byte
// UTF-8 character.
bool DxIsWordChar(unsigned char c);

class DStringSearchText : public DSearchText {
public:
  explicit DStringSearchText(std::string text = {}) : Text(std::move(text)) {}

  std::string Text;
  int SelStart = 0;
  int SelEnd = 0;

  void SetCaret(int pos) { SelStart = SelEnd = pos; }

  int Length() const override { return static_cast<int>(Text.size()); }
  std::string TextRange(int start, int end) const override;
  int SelectionStart() const override { return SelStart; }
  int SelectionEnd() const override { return SelEnd; }
  void WordAround(int pos, int &start, int &end) const override;
  int Find(const std::string &what, int flags, int from, int to, int &matchEnd) override;
  int ReplaceTarget(const std::string &text, bool regExp) override;
  void ShowRange(int start, int end) override;

private:
  int TargetStart = 0;
  int TargetEnd = 0;
  std::vector<std::string> Groups; // of the last regular expression match
};

// Expands "\0".."\9" (the groups of a regular expression match), "\n", "\t" and "\\" in a
// replacement text; a group that did not take part is empty.
std::string DxExpandReplacement(const std::vector<std::string> &groups, const std::string &replacement);
