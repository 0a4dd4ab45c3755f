// The simulated serial device: its answers to request lines, its [Serial] description and the
// bench file that carries it.

#include "sim/Sim_bench.h"
#include "sim/Sim_serial_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three parameters: 0x2001.0 = -5, 0x2001.3 = 7, and 4096.1, which is 0x1000.1 in hex, read-only
// at INT32_MAX; SetKey returns an empty string when a key is accepted.
DxSimSerialConfig Config() {
  DxSimSerialConfig cfg;
  EXPECT_EQ(cfg.SetKey("0x2001.0", "-5"), "");
  EXPECT_EQ(cfg.SetKey("0x2001.3", "7"), "");
  EXPECT_EQ(cfg.SetKey("4096.1", "0x7FFFFFFF,ro"), "");
  return cfg;
}

// Hands the bytes to HostBytes in one call and returns the answer lines; the echoed bytes are
// copied out only when a target is given.
std::vector<std::string> Feed(DxSimSerialDevice &dev, const std::string &bytes, std::string *echo = nullptr) {
  std::string e;
  std::vector<std::string> answers;
  dev.HostBytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), e, answers);
  if (echo) *echo = e;
  return answers;
}

TEST(SimSerialDevice, AnswersRequestLines) {
  DxSimSerialDevice dev(Config());
  struct Row {
    std::string In;
    std::vector<std::string> Out;
  };
  // All rows run in order on one device, so state carries over: the sp on 0x2001.3 changes the
  // next gp, and "g", "p 0x20" and "01\n\n" build up the single line "gp 0x2001", which reads
  // subindex 0.
  const Row rows[] = {
      {"gp 0x2001\n", {">>:-5\r"}},
      {"gp 0x2001.3\n", {">>:7\r"}},
      {"sp 0x2001.3 -2147483648\n", {">>: OK\r"}},
      {"gp 0x2001.3\r\n", {">>:-2147483648\r"}}, // CR ends a line too; the empty one after it is ignored
      {"gp 0x1000.1\n", {">>:2147483647\r"}},
      {"sp 0x1000.1 1\n", {">>: ERROR 2: read only\r"}},
      {"gp 0x2002\n", {">>: ERROR 1: unknown parameter\r"}},
      {"sp 0x2002 1\n", {">>: ERROR 1: unknown parameter\r"}},
      {"xx 0x2001\n", {">>: ERROR 3: bad request\r"}},
      {"sp 0x2001 2147483648\n", {">>: ERROR 3: bad request\r"}},
      {"sp 0x2001\n", {">>: ERROR 3: bad request\r"}},
      {"gp 0x2001 5\n", {">>: ERROR 3: bad request\r"}},
      {"gp 0x12345\n", {">>: ERROR 3: bad request\r"}},
      {"gp 0x2001.256\n", {">>: ERROR 3: bad request\r"}},
      {std::string(1000, 'g') + "\n", {">>: ERROR 3: bad request\r"}},
      {"g", {}},
      {"p 0x20", {}},
      {"01\n\n", {">>:-5\r"}}, // the line arrives in pieces
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.In.substr(0, 40));
    EXPECT_EQ(Feed(dev, r.In), r.Out);
  }
  // 0x2001.3 still holds the INT32_MIN written by the sp row, and the unknown 0x2002 gives false.
  int32_t v = 0;
  ASSERT_TRUE(dev.Value(0x2001, 3, v));
  EXPECT_EQ(v, INT32_MIN);
  EXPECT_FALSE(dev.Value(0x2002, 0, v));
}

TEST(SimSerialDevice, EchoesEveryByteWhenAsked) {
  DxSimSerialConfig cfg = Config();
  ASSERT_EQ(cfg.SetKey("Echo", "1"), "");
  DxSimSerialDevice dev(cfg);
  std::string echo;
  // The echo is byte for byte, newline and backspace included; "ab\b" is never ended by a newline,
  // so it gets no answer.
  EXPECT_EQ(Feed(dev, "gp 0x2001\nab\b", &echo), std::vector<std::string>{">>:-5\r"});
  EXPECT_EQ(echo, "gp 0x2001\nab\b");
}

TEST(SimSerialDevice, SectionKeysAndTheirErrors) {
  const std::pair<std::string, std::string> bad[] = {
      {"0x2001.0=", "a parameter's value must be a signed 32-bit number"},
      {"0x2001.0=2147483648", "a parameter's value must be a signed 32-bit number"},
      {"0x2001.0=1,rw", "only \",ro\" may follow a parameter's value"},
      {"0x10000.0=1", "unknown key \"0x10000.0\" in [Serial] (parameters are index.subindex, e.g. 0x2001.0)"},
      {"Speed=1", "unknown key \"Speed\" in [Serial] (parameters are index.subindex, e.g. 0x2001.0)"},
      {"Echo=2", "Echo must be 0 or 1"},
      {"Delay=-1", "Delay must be 0..60000 (ms)"},
      {"0x1.0=1\n0x1.0=2", "parameter 0x1.0 given twice"},
  };
  for (const auto &[body, why] : bad) {
    SCOPED_TRACE(body);
    DxSimSerialConfig cfg;
    bool present = false;
    std::string error;
    EXPECT_EQ(DxSimSerialConfig::FromBenchText("[Bench]\n[Serial]\n" + body + "\n", "b", cfg, present, error),
              -1);
    EXPECT_NE(error.find(why), std::string::npos) << error;
    EXPECT_EQ(error.rfind("b:3: ", 0) == 0 || error.rfind("b:4: ", 0) == 0, true) << error;
  }
}

TEST(SimSerialDevice, BenchFileCarriesTheSection) {
  // A file without a [Serial] section leaves SerialConfig null.
  DxSimBench none;
  ASSERT_EQ(none.LoadText("[Bench]\nAdapters=0\n"), 0) << none.Error();
  EXPECT_EQ(none.SerialConfig(), nullptr);

  DxSimBench bench;
  ASSERT_EQ(bench.LoadText("[Bench]\nAdapters=0\n[Serial]\nEcho=1\nDelay=25\n0x2001.0=-5\n0x2001.1=9,ro\n"),
            0)
      << bench.Error();
  const DxSimSerialConfig *cfg = bench.SerialConfig();
  ASSERT_NE(cfg, nullptr);
  EXPECT_TRUE(cfg->Echo);
  EXPECT_EQ(cfg->DelayMs, 25u);
  // Params[1] is the second parameter listed, 0x2001.1 = 9 with ",ro".
  ASSERT_EQ(cfg->Params.size(), 2u);
  EXPECT_EQ(cfg->Params[1].Value, 9);
  EXPECT_TRUE(cfg->Params[1].ReadOnly);

  DxSimBench broken;
  EXPECT_EQ(broken.LoadText("[Bench]\nAdapters=1\n[Serial]\nEcho=7\n"), -1);
  EXPECT_EQ(broken.Error(), "bench:4: Echo must be 0 or 1");
  EXPECT_TRUE(broken.Adapters().empty()) << "a faulty file builds nothing";
}

} // namespace
