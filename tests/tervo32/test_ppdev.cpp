// The ppdev backend's claim against a kernel parport tree of the test's own (the backend reads
// the kernel's port list and interrupt lines from a directory it is given).
#include "tervo32/Wd_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class PpdevClaim : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vexo_ppdev_XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    Root = pattern;
    fs::create_directories(Root / "proc" / "parport0");
    fs::create_directories(Root / "dev"); // no device nodes: a claim that gets that far fails with -39
    Write("parport0/base-addr", "888\t1912\n");
  }
  void TearDown() override {
    tervo32::DestroyPpdevBackend(&Backend);
    fs::remove_all(Root);
  }
  void Write(const std::string &name, const std::string &text) {
    std::ofstream(Root / "proc" / name) << text;
  }
  int Claim(int irq) {
    Backend = tervo32::MakePpdevBackend((Root / "proc").c_str(), (Root / "dev").c_str());
    return Backend.claim(Backend.self, 0x378, 0, irq);
  }

  fs::path Root;
  Tervo32PortBackend Backend{};
};

TEST_F(PpdevClaim, AnInterruptOnAPortWithoutALineIsRefused) {
  struct TCase {
    const char *KernelIrq; // nullptr: no irq file
    int Irq;
    int Expected;
    const char *Said;
  };
  const TCase cases[] = {
      {"-1\n", 7, -41, "has no interrupt line"},
      {"-1\n", -1, -39, "cannot open"},
      {"7\n", 7, -39, "cannot open"},
      {"5\n", 7, -39, "interrupts on line 5, not 7"},
      {nullptr, 7, -39, "cannot open"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.KernelIrq ? c.KernelIrq : "no file") + " irq " + std::to_string(c.Irq));
    fs::remove(Root / "proc" / "parport0" / "irq");
    if (c.KernelIrq) Write("parport0/irq", c.KernelIrq);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.Expected, Claim(c.Irq));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, said.find(c.Said)) << said;
    tervo32::DestroyPpdevBackend(&Backend);
  }
}

} // namespace
