/*
 * Gives each test its own folder made by mkdtemp under the system temp directory and deletes it
 * with its contents in the destructor. Helpers write and read whole files byte for byte.
 */
#pragma once
// A private temporary folder per test, removed with everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vexo_test {

class TempDir {
public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vexo-test-XXXXXX").string();
    char *p = mkdtemp(tmpl.data());
    // mkdtemp fills in the XXXXXX in place; Path stays empty when it fails.
    Path = p ? p : "";
  }
  ~TempDir() {
    std::error_code ec;
    // Restores owner permissions first so remove_all can enter folders a test made read-only;
    // errors land in ec and are ignored.
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(Path, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::string File(const std::string &name) const { return (std::filesystem::path(Path) / name).string(); }

  std::string Path;
};

inline void WriteText(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

inline std::string ReadText(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

} // namespace vexo_test
