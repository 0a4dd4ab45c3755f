#include "base/App_tr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A catalogue with one sound and some broken translations of status formats.
std::string Catalogue(const char *context, const char *text) {
  static const std::map<std::string, std::string> texts = {
      {"OK: File \"%s\" was loaded.", "OK: Datei \"%s\" wurde geladen."},
      {"ERROR: CAN receive buffer full, %llu frames dropped", "ERROR: Puffer voll, %d Frames verworfen"},
      {"TEST1: (Counter=%d)", "TEST1: (Zähler=%d, %s)"},
      {"INFO: %s - %s", "INFO: %s"},
      {"100%% of %s", "100%% von %s"},
  };
  auto it = texts.find(text);
  return it == texts.end() ? text : it->second;
}

struct HookGuard {
  HookGuard() { vexo::SetTranslateHook(&Catalogue); }
  ~HookGuard() { vexo::SetTranslateHook(nullptr); }
};

} // namespace

// A translated format is used only when it reads the same arguments; a catalogue entry with other
// conversions would read them wrongly (or crash), so the English format stands then.
TEST(AppTr, TranslatedFormatsMustReadTheSameArguments) {
  HookGuard hook;
  const struct {
    const char *Format;
    const char *Expected;
  } cases[] = {
      {"OK: File \"%s\" was loaded.", "OK: Datei \"%s\" wurde geladen."},
      {"ERROR: CAN receive buffer full, %llu frames dropped",
       "ERROR: CAN receive buffer full, %llu frames dropped"},
      {"TEST1: (Counter=%d)", "TEST1: (Counter=%d)"},
      {"INFO: %s - %s", "INFO: %s - %s"},
      {"100%% of %s", "100%% von %s"},
      {"not in the catalogue %d", "not in the catalogue %d"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(AppTrFormat("DCanMonitor", c.Format), c.Expected) << c.Format;
}

TEST(AppTr, WithoutAHookTextsStayEnglish) {
  EXPECT_EQ(AppTr("DCanMonitor", "OK: File \"%s\" was loaded."), "OK: File \"%s\" was loaded.");
  EXPECT_EQ(vexo::FormatConversions("%-5d %s %llu %.*f %%"), "dsllu*f");
}

TEST(AppTr, AppFormatHasNoLengthLimit) {
  const std::string device(5000, 'x');
  EXPECT_EQ(AppFormat("lost (%s) %d", device.c_str(), 7), "lost (" + device + ") 7");
  EXPECT_EQ(AppFormat("%s", ""), "");
}
