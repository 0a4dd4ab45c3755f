#pragma once
// DxIniFile: an ini document in memory (SimpleIni underneath) with the typed reads and writes the
// settings, the window states, the monitor data file and the bench file share. Loading keeps
// comments, key order and sections the program does not know, so a save writes them back.
// Section and key names compare without regard to case. Not thread-safe: one owner at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexo {

// Integer text as the ini files hold it: optional blanks, optional sign, then decimal digits, or
// hexadecimal after "0x"/"0X" or "$". Decimal must fit signed 32 bits; hexadecimal may use all 32 bits
// (0xFFFFFFFF reads as -1). Anything else, trailing characters included, fails.
bool ParseIniInt(std::string_view text, int32_t &value);

// Floating-point text with "." as decimal separator, independent of the locale; integer texts of
// ParseIniInt (hexadecimal too) are accepted as well. Trailing characters fail.
bool ParseIniFloat(std::string_view text, double &value);

// A double in general format with up to 15 significant digits ("1", "0.5", "-40", "1e+20").
std::string FormatIniFloat(double value);

class DxIniFile {
public:
  DxIniFile();
  ~DxIniFile();
  DxIniFile(const DxIniFile &) = delete;
  DxIniFile &operator=(const DxIniFile &) = delete;

  // Loads a file. Returns FileOk, FileMissing (the document stays empty) or FileError (the document
  // stays empty; `reason` tells why). Any byte content loads; what is not an ini line is ignored.
  int LoadFile(const std::string &path, std::string *reason = nullptr);
  void LoadText(std::string_view text);
  void Clear();

  // Writes the document atomically (temporary file, then rename). FileOk or FileError.
  int SaveFile(const std::string &path, std::string *reason = nullptr) const;
  std::string SaveText() const;

  bool HasSection(const std::string &section) const;
  bool HasKey(const std::string &section, const std::string &key) const;
  std::vector<std::string> Sections() const;                       // in file order
  std::vector<std::string> Keys(const std::string &section) const; // in file order
  void EraseSection(const std::string &section);
  void EraseKey(const std::string &section, const std::string &key);

  // Reads: a missing key or a value that does not convert yields `def`.
  bool GetString(const std::string &section, const std::string &key, std::string &value) const;
  std::string ReadString(const std::string &section, const std::string &key, const std::string &def) const;
  int32_t ReadInteger(const std::string &section, const std::string &key, int32_t def) const;
  bool ReadBool(const std::string &section, const std::string &key, bool def) const; // non-zero: true
  double ReadFloat(const std::string &section, const std::string &key, double def) const;

  // Writes replace an existing key in place (keeping its position) or append it to the section.
  void WriteString(const std::string &section, const std::string &key, const std::string &value);
  void WriteInteger(const std::string &section, const std::string &key, int32_t value);
  void WriteBool(const std::string &section, const std::string &key, bool value);
  void WriteFloat(const std::string &section, const std::string &key, double value);

private:
  struct Impl;
  std::unique_ptr<Impl> P;
};

} // namespace vexo
