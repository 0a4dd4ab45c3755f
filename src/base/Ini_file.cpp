#include "base/Ini_file.h"

#include "base/File_util.h"

// Narrow text only: the files are byte strings, no wide-character conversion is needed. The
// packaged header keeps the template bodies behind SI_IMPLEMENTATION; this is their one user.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <list>

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

} // namespace

bool vexo::ParseIniInt(std::string_view text, int32_t &value) {
  std::string_view s = TrimBlanks(text);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t mag = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), mag, base);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  if (base == 16) {
    if (mag > 0xFFFFFFFFull) return false;
    uint32_t u = static_cast<uint32_t>(mag);
    if (neg) u = 0u - u;
    value = static_cast<int32_t>(u);
    return true;
  }
  if (neg) {
    if (mag > 0x80000000ull) return false;
    value = static_cast<int32_t>(-static_cast<int64_t>(mag));
  } else {
    if (mag > 0x7FFFFFFFull) return false;
    value = static_cast<int32_t>(mag);
  }
  return true;
}

bool vexo::ParseIniFloat(std::string_view text, double &value) {
  std::string_view s = TrimBlanks(text);
  int32_t i = 0;
  if (ParseIniInt(s, i)) {
    value = i;
    return true;
  }
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  double d = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  value = d;
  return true;
}

std::string vexo::FormatIniFloat(double value) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

struct vexo::DxIniFile::Impl {
  CSimpleIniA Ini{false, false, false};
  // Comment lines after the last entry: the parser attaches comments to the entry that follows
  // them, so these would otherwise be dropped by a save.
  std::string TrailingComments;
  Impl() { Ini.SetSpaces(false); }
};

namespace {

bool IsCommentChar(char c) {
  return c == ';' || c == '#';
}

// Prepares file text for the parser so that no line is lost or misread:
// - NUL bytes would end the parse and lose everything after them: they become blanks;
// - the parser also ends a line at a lone carriage return: it becomes a line feed, so that this
//   code and the parser agree on what a line is;
// - a "[" line without "]" would make the parser file the following keys under a section named
//   with a line break inside it: such a line is kept as a comment instead.
// Returns the comment lines after the last entry separately (blank lines among them are dropped).
std::string PrepareText(std::string_view text, std::string &trailing, bool &hasEntries) {
  std::string norm(text);
  for (size_t i = 0; i < norm.size(); ++i) {
    if (norm[i] == '\0')
      norm[i] = ' ';
    else if (norm[i] == '\r' && (i + 1 == norm.size() || norm[i + 1] != '\n'))
      norm[i] = '\n';
  }
  std::string out;
  out.reserve(norm.size() + 16);
  size_t lastEntryEnd = 0; // end of the last section or key line in `out`
  size_t pos = 0;
  while (pos < norm.size()) {
    size_t nl = norm.find('\n', pos);
    size_t end = nl == std::string::npos ? norm.size() : nl + 1;
    std::string line = norm.substr(pos, end - pos);
    pos = end;
    size_t first = line.find_first_not_of(" \t\r\n");
    bool entry = false;
    if (first != std::string::npos && !IsCommentChar(line[first])) {
      if (line[first] == '[') {
        if (line.find(']', first) == std::string::npos)
          line.insert(first, ";");
        else
          entry = true;
      } else {
        entry = line.find('=') != std::string::npos;
      }
    }
    out += line;
    if (entry) lastEntryEnd = out.size();
  }
  hasEntries = lastEntryEnd > 0;
  trailing.clear();
  std::string_view rest(out);
  rest.remove_prefix(lastEntryEnd);
  size_t p = 0;
  while (p < rest.size()) {
    size_t nl = rest.find('\n', p);
    size_t end = nl == std::string_view::npos ? rest.size() : nl + 1;
    std::string_view line = rest.substr(p, end - p);
    size_t first = line.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && IsCommentChar(line[first])) {
      trailing.append(line);
      if (trailing.back() != '\n') trailing += '\n';
    }
    p = end;
  }
  return out;
}

} // namespace

vexo::DxIniFile::DxIniFile() : P(std::make_unique<Impl>()) {}
vexo::DxIniFile::~DxIniFile() = default;

int vexo::DxIniFile::LoadFile(const std::string &path, std::string *reason) {
  Clear();
  std::string text;
  int rc = ReadFileText(path, text, reason);
  if (rc != FileOk) return rc;
  LoadText(text);
  return FileOk;
}

void vexo::DxIniFile::LoadText(std::string_view text) {
  Clear();
  if (text.empty()) return;
  bool hasEntries = false;
  const std::string prepared = PrepareText(text, P->TrailingComments, hasEntries);
  // Without any entry the parser would keep the first comment block as the file's comment, and
  // the same lines would be written twice; they are all kept as trailing comments instead.
  if (hasEntries) P->Ini.LoadData(prepared.data(), prepared.size());
}

void vexo::DxIniFile::Clear() {
  P->Ini.Reset();
  P->TrailingComments.clear();
}

int vexo::DxIniFile::SaveFile(const std::string &path, std::string *reason) const {
  return WriteFileAtomic(path, SaveText(), reason);
}

std::string vexo::DxIniFile::SaveText() const {
  std::string out;
  P->Ini.Save(out, false);
  if (!P->TrailingComments.empty()) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += P->TrailingComments;
  }
  return out;
}

bool vexo::DxIniFile::HasSection(const std::string &section) const {
  return P->Ini.GetSectionSize(section.c_str()) >= 0;
}

bool vexo::DxIniFile::HasKey(const std::string &section, const std::string &key) const {
  return P->Ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

std::vector<std::string> vexo::DxIniFile::Sections() const {
  CSimpleIniA::TNamesDepend names;
  P->Ini.GetAllSections(names);
  names.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto &n : names)
    out.emplace_back(n.pItem);
  return out;
}

std::vector<std::string> vexo::DxIniFile::Keys(const std::string &section) const {
  CSimpleIniA::TNamesDepend names;
  P->Ini.GetAllKeys(section.c_str(), names);
  names.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto &n : names)
    out.emplace_back(n.pItem);
  return out;
}

void vexo::DxIniFile::EraseSection(const std::string &section) {
  P->Ini.Delete(section.c_str(), nullptr);
}

void vexo::DxIniFile::EraseKey(const std::string &section, const std::string &key) {
  P->Ini.Delete(section.c_str(), key.c_str());
}

bool vexo::DxIniFile::GetString(const std::string &section, const std::string &key,
                                std::string &value) const {
  const char *v = P->Ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (!v) return false;
  value = v;
  return true;
}

std::string vexo::DxIniFile::ReadString(const std::string &section, const std::string &key,
                                        const std::string &def) const {
  std::string v;
  return GetString(section, key, v) ? v : def;
}

int32_t vexo::DxIniFile::ReadInteger(const std::string &section, const std::string &key, int32_t def) const {
  std::string v;
  int32_t i = 0;
  if (GetString(section, key, v) && ParseIniInt(v, i)) return i;
  return def;
}

bool vexo::DxIniFile::ReadBool(const std::string &section, const std::string &key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double vexo::DxIniFile::ReadFloat(const std::string &section, const std::string &key, double def) const {
  std::string v;
  double d = 0;
  if (GetString(section, key, v) && ParseIniFloat(v, d)) return d;
  return def;
}

void vexo::DxIniFile::WriteString(const std::string &section, const std::string &key,
                                  const std::string &value) {
  // A line break inside a value would start a new line of the file and could forge keys or sections.
  std::string v = value;
  for (char &c : v)
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  P->Ini.SetValue(section.c_str(), key.c_str(), v.c_str(), nullptr, true);
}

void vexo::DxIniFile::WriteInteger(const std::string &section, const std::string &key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void vexo::DxIniFile::WriteBool(const std::string &section, const std::string &key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void vexo::DxIniFile::WriteFloat(const std::string &section, const std::string &key, double value) {
  WriteString(section, key, FormatIniFloat(value));
}
