/*
 * Helpers that need no window: CAN identifier arithmetic, the digit-grouping pair
 * GroupDigits/ParseGroupedNumber, the value-type table, and program locations derived from
 * /proc/self/exe.
 */
#include "base/App_util.h"

#include "Vexo_version.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

uint32_t MakeCobId(int32_t node, uint32_t base) {
  // Only the node's low byte counts: node 0x105 with base 0x180 gives 0x185.
  return ((base + (static_cast<uint32_t>(node) & 0xFFu)) & 0x1FFFFFFFu) | (base & 0x20000000u);
}

void GroupDigits(std::string &text) {
  const size_t n = text.size();
  if (n < 4) return;
  // The insert at n-6 lies before this one, so this position does not shift: "1234567" becomes
  // "1234,567", then "1.234,567".
  text.insert(n - 3, ",");
  if (n >= 7) text.insert(n - 6, ".");
}

bool ParseGroupedNumber(const std::string &text, double &value) {
  const size_t dot = text.find('.');
  const size_t comma = text.find(',');
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (i != dot && i != comma) s += text[i];
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  // from_chars accepts no leading '+'.
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  double d = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  // The whole trimmed text must convert; trailing characters give false.
  if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  value = d;
  return true;
}

int ValueTypeOfIndex(int index) {
  static const int Codes[] = {16, 32, 33, 34, 48, 49, 50, 64, 65};
  // Any index outside 0..8 gives 0.
  if (index < 0 || index > 8) return 0;
  return Codes[index];
}

std::string vexo::ExePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  // Empty when the link cannot be read, and ExeDir then gives an empty folder.
  return ec ? std::string() : p.string();
}

std::string vexo::ExeDir() {
  return fs::path(ExePath()).parent_path().string();
}

std::string PythonDir() {
  fs::path dir = vexo::ExeDir();
  std::error_code ec;
  fs::path local = dir / "python";
  if (fs::is_directory(local, ec)) return local.string();
  // Returned without checking that the folder exists.
  return (dir.parent_path() / "share" / "vexo" / "python").string();
}

std::string GetFileVersionText() {
  return VEXO_VERSION_TEXT;
}

bool Is64BitWindows() {
  return false;
}
