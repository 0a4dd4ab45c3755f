/*
 * Formats and parses the editor's saved tab entries and reads the file name and line number from
 * interpreter error lines. Small helpers share an index into the string, each moving it past the
 * blanks and characters it consumed, so the parsers chain them field by field.
 */
#include "edit/Edit_status.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

void SkipBlanks(const std::string &s, size_t &i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
    ++i;
}

// A decimal integer (optionally signed) after blanks, as "%d" reads it.
bool ReadInt(const std::string &s, size_t &i, int &value) {
  SkipBlanks(s, i);
  size_t j = i;
  if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
  const size_t digits = j;
  while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
    ++j;
  // A sign without digits fails, and at most nine digits are accepted, so atoi cannot overflow an
  // int.
  if (j == digits || j - digits > 9) return false;
  value = std::atoi(s.substr(i, j - i).c_str());
  i = j;
  return true;
}

bool Expect(const std::string &s, size_t &i, char c, bool skipBlanks = true) {
  if (skipBlanks) SkipBlanks(s, i);
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

} // namespace

std::string DxFormatEditStatusEntry(const std::string &path, int line, int column) {
  return '"' + path + "\" (" + std::to_string(line) + ' ' + std::to_string(column) + ") (0 0)";
}

bool DxParseEditStatusEntry(const std::string &entry, std::string &path, int &line, int &column) {
  size_t i = 0;
  // The path must open with a quote at the very start and runs to the next quote.
  if (!Expect(entry, i, '"', false)) return false;
  const size_t close = entry.find('"', i);
  if (close == std::string::npos || close == i) return false;
  std::string p = entry.substr(i, close - i);
  i = close + 1;
  int l = 0, c = 0, ignored = 0;
  if (!Expect(entry, i, '(') || !ReadInt(entry, i, l) || !ReadInt(entry, i, c) || !Expect(entry, i, ')') ||
      !Expect(entry, i, '(') || !ReadInt(entry, i, ignored) || !ReadInt(entry, i, ignored))
    return false;
  // The outputs change only once every field has parsed.
  path = std::move(p);
  line = l;
  column = c;
  return true;
}

bool DxParseErrorLocation(const std::string &text, std::string &name, int &lineNr) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  static const std::string head = "File \"";
  if (text.compare(i, head.size(), head) != 0) return false;
  i += head.size();
  const size_t close = text.find('"', i);
  if (close == std::string::npos) return false;
  std::string file = text.substr(i, close - i);
  i = close + 1;
  if (!Expect(text, i, ',', false)) return false;
  SkipBlanks(text, i);
  static const std::string word = "line";
  if (text.compare(i, word.size(), word) != 0) return false;
  i += word.size();
  int n = 0;
  if (!ReadInt(text, i, n)) return false;
  name = std::move(file);
  lineNr = n;
  return true;
}
