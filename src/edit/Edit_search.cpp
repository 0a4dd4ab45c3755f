/*
 * Runs the editor's find and replace loop over the abstract text and UI interfaces, and implements
 * that text interface over a plain string. DxSearchReplace takes its search text from the
 * selection or the word at the caret. It reads options from the dialog, or uses fixed ones for a
 * quick search, then calls Find and, in replace mode, ReplaceTarget, looping while replace-all is
 * on. Find records its match as the replace target and, for regular expressions, the match's
 * groups. ReplaceTarget rewrites that target, expanding group references through
 * DxExpandReplacement, so it must follow a successful Find.
 */
#include "edit/Edit_search.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace {

unsigned char Lower(unsigned char c) {
  return static_cast<unsigned char>(std::tolower(c));
}

} // namespace

bool DxIsWordChar(unsigned char c) {
  // Bytes from 0x80 up count as word characters, so a multi-byte UTF-8 letter is never split from
  // its word; std::isalnum gets an unsigned char, as its contract requires.
  return std::isalnum(c) || c == '_' || c >= 0x80;
}

int DxSearchReplace(DSearchText &text, DSearchDialogState &dialog, DSearchUi &ui, bool replace, bool again,
                    bool backward, bool quick, bool &wordMode) {
  int rangeStart = text.SelectionStart(), rangeEnd = text.SelectionEnd();
  if (rangeStart == rangeEnd) {
    // An empty selection takes the word around the caret; on a blank or punctuation that word is
    // empty, and a quick search then stops before searching.
    text.WordAround(rangeStart, rangeStart, rangeEnd);
    wordMode = true;
  }
  const std::string rangeText = text.TextRange(rangeStart, rangeEnd);

  int replacements = 0;
  int wraps = 0;
  bool replaceAll = false, confirmation = false;
  // Runs once or, with replace-all, repeats: each pass searches on from the current selection,
  // which the previous pass moved onto its match or replacement.
  for (bool pass = true; pass;) {
    pass = false;
    bool confirmed = true;
    if (!again && !quick) {
      dialog.SearchText = rangeText;
      if (replace) dialog.ReplaceText = rangeText;
      dialog.ReplaceMode = replace;
      confirmed = ui.ExecuteDialog(dialog);
      replace = dialog.ReplaceMode;
    }
    // A quick search ignores the dialog text and looks for the word or selection taken above.
    const std::string find = quick ? rangeText : dialog.SearchText;
    if (!confirmed || find.empty()) break;

    bool word = dialog.WordSearch, matchCase = dialog.CaseSensitive, regExp = dialog.RegExp;
    bool back = dialog.Backward, wrap = dialog.Wrap;
    replaceAll = dialog.ReplaceAll;
    confirmation = dialog.Confirmation;
    // A replace-next request stops when the dialog was last left in find mode.
    if (replace && again && !dialog.ReplaceMode) break;
    if (quick) {
      word = wordMode;
      matchCase = true;
      regExp = false;
      back = backward;
      wrap = true;
    }
    const int flags =
        (word ? SearchWholeWord : 0) | (matchCase ? SearchMatchCase : 0) | (regExp ? SearchRegExp : 0);

    const int selStart = text.SelectionStart(), selEnd = text.SelectionEnd();
    // Forward searches start at the selection end, so the selected match is not found again, and
    // backward ones at its start: selection 10..15 searches from 15 to the end, or from 10 back to
    // 0.
    const int from = selStart == selEnd ? selStart : (back ? selStart : selEnd);
    int matchEnd = 0;
    int found = text.Find(find, flags, from, back ? 0 : text.Length(), matchEnd);
    // On no match, one retry over the whole text; wraps counts these, so an unconfirmed
    // replace-all stops once it has wrapped twice instead of cycling through text its replacements
    // still match.
    if (found < 0 && wrap) {
      ++wraps;
      found = back ? text.Find(find, flags, text.Length(), 0, matchEnd)
                   : text.Find(find, flags, 0, text.Length(), matchEnd);
    }
    if (found < 0) {
      // Not found is reported only when nothing was replaced, so a replace-all that runs out of
      // matches shows its count instead.
      if (replacements == 0) ui.NotFound(find);
      break;
    }
    text.ShowRange(found, matchEnd);
    ui.Highlight(!replace);
    // Find mode stops at the first match, leaving it selected.
    if (!replace) break;

    if (replaceAll && !confirmation && wraps > 1) break;
    if (replaceAll) {
      pass = true;
      // Later passes skip the dialog.
      again = true;
    }
    const DReplaceAnswer answer =
        confirmation ? ui.AskReplace(find, dialog.ReplaceText) : DReplaceAnswer::Yes;
    if (answer == DReplaceAnswer::Cancel) break;
    if (answer == DReplaceAnswer::Yes) {
      // Replaces the target set by the Find just above; with regExp, group references expand from
      // that match.
      const int length = text.ReplaceTarget(dialog.ReplaceText, regExp);
      ++replacements;
      // Selecting the replacement makes the next pass search after it.
      text.ShowRange(found, found + length);
      ui.Highlight(false);
    }
  }
  // The count is shown only for a replace-all without confirmation.
  if (replace && replaceAll && replacements > 0 && !confirmation) ui.Replaced(replacements);
  return replacements;
}

// --- DStringSearchText

std::string DStringSearchText::TextRange(int start, int end) const {
  // Clamps both ends into 0..Length() with end at least start, so out-of-range or reversed
  // positions give a shorter or empty string instead of a substr exception.
  start = std::max(0, std::min(start, Length()));
  end = std::max(start, std::min(end, Length()));
  return Text.substr(size_t(start), size_t(end - start));
}

void DStringSearchText::WordAround(int pos, int &start, int &end) const {
  // Grows both ways from the clamped pos over word characters: in "ab cd", pos 4 gives 3..5 and
  // pos 2 gives 0..2.
  start = end = std::max(0, std::min(pos, Length()));
  while (start > 0 && DxIsWordChar(static_cast<unsigned char>(Text[size_t(start - 1)])))
    --start;
  while (end < Length() && DxIsWordChar(static_cast<unsigned char>(Text[size_t(end)])))
    ++end;
}

int DStringSearchText::Find(const std::string &what, int flags, int from, int to, int &matchEnd) {
  if (what.empty()) return -1;
  // A to below from means backward; lo and hi are the clamped, ordered bounds of the searched
  // region.
  const bool back = to < from;
  const int lo = std::max(0, std::min(back ? to : from, Length()));
  const int hi = std::max(lo, std::min(back ? from : to, Length()));
  const bool matchCase = flags & SearchMatchCase;
  int found = -1, foundEnd = -1;

  if (flags & SearchRegExp) {
    std::regex re;
    try {
      auto syntax = std::regex::ECMAScript;
      if (!matchCase) syntax |= std::regex::icase;
      re = std::regex(what, syntax);
    } catch (const std::regex_error &) {
      return -1; // an invalid pattern finds nothing
    }
    const auto first = Text.begin() + lo, last = Text.begin() + hi;
    // match_prev_avail lets ^ and \b see the character before lo instead of treating lo as the
    // text's start.
    const auto mflags = lo > 0 ? std::regex_constants::match_prev_avail : std::regex_constants::match_default;
    // Empty matches are skipped: replacing one would never move on.
    for (std::sregex_iterator it(first, last, re, mflags), end; it != end; ++it) {
      if (it->length(0) == 0) continue;
      found = lo + static_cast<int>(it->position(0));
      foundEnd = found + static_cast<int>(it->length(0));
      Groups.clear();
      for (size_t g = 0; g < it->size(); ++g)
        Groups.push_back((*it)[g].matched ? (*it)[g].str() : std::string());
      // Forward keeps the first match; backward runs through all of them and keeps the last, the
      // one nearest from.
      if (!back) break;
    }
  } else {
    const int n = static_cast<int>(what.size());
    // Compares byte by byte, folded through Lower unless matchCase, then for whole words rejects a
    // match with a word character on either side.
    auto matchesAt = [&](int p) {
      for (int i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(Text[size_t(p + i)]),
                   b = static_cast<unsigned char>(what[size_t(i)]);
        if (matchCase ? a != b : Lower(a) != Lower(b)) return false;
      }
      if (flags & SearchWholeWord) {
        if (p > 0 && DxIsWordChar(static_cast<unsigned char>(Text[size_t(p - 1)]))) return false;
        if (p + n < Length() && DxIsWordChar(static_cast<unsigned char>(Text[size_t(p + n)]))) return false;
      }
      return true;
    };
    if (back) {
      // Start positions run from hi - n down so a match ends by hi: hi 10 and n 3 try 7, 6 and on
      // down to lo.
      for (int p = hi - n; p >= lo && found < 0; --p)
        if (matchesAt(p)) found = p;
    } else {
      for (int p = lo; p + n <= hi && found < 0; ++p)
        if (matchesAt(p)) found = p;
    }
    if (found >= 0) foundEnd = found + n;
    // A literal search clears the groups, so a later regExp replacement finds none.
    Groups.clear();
  }
  if (found < 0) return -1;
  // Only a successful search moves the target; a failure leaves it and matchEnd as they were.
  TargetStart = found;
  TargetEnd = foundEnd;
  matchEnd = foundEnd;
  return found;
}

int DStringSearchText::ReplaceTarget(const std::string &text, bool regExp) {
  const std::string with = regExp ? DxExpandReplacement(Groups, text) : text;
  Text.replace(size_t(TargetStart), size_t(TargetEnd - TargetStart), with);
  // The target now covers the new text, so another ReplaceTarget would replace the replacement.
  TargetEnd = TargetStart + static_cast<int>(with.size());
  return static_cast<int>(with.size());
}

void DStringSearchText::ShowRange(int start, int end) {
  SelStart = start;
  SelEnd = end;
}

std::string DxExpandReplacement(const std::vector<std::string> &groups, const std::string &replacement) {
  std::string out;
  for (size_t i = 0; i < replacement.size(); ++i) {
    const char c = replacement[i];
    // A lone backslash at the end is copied as it is.
    if (c != '\\' || i + 1 == replacement.size()) {
      out += c;
      continue;
    }
    const char next = replacement[++i];
    if (next >= '0' && next <= '9') {
      const size_t g = size_t(next - '0');
      // A group number beyond the match's groups expands to nothing: with groups {"ab", "a"},
      // "\1-\2" gives "a-".
      if (g < groups.size()) out += groups[g];
    } else if (next == 'n') {
      out += '\n';
    } else if (next == 't') {
      out += '\t';
    } else if (next == '\\') {
      out += '\\';
    } else {
      // An unknown escape keeps both characters.
      out += '\\';
      out += next;
    }
  }
  return out;
}
