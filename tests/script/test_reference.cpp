// The qz_ modules describe themselves: every function has a signature and a documentation string,
// and docs/scripting.md is what the generator makes of them.

#include "script/support/Script_fixture.h"

#include "base/File_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

const std::string ReferencePath = std::string(VEXO_SOURCE_DIR) + "/docs/scripting.md";
const std::string GeneratorPath = std::string(VEXO_SOURCE_DIR) + "/docs/make_scripting_reference.py";

// The embedded script prints a line only for a gap: a module without a description, a function or
// method without a signature, or a doc string without "Returns:". Any gap therefore adds text to
// Out and fails the exact comparison below. Only builtins, and public method descriptors of
// non-exception classes defined in the module itself, are checked.
TEST(ScriptReference, EveryFunctionHasASignatureAndSaysWhatItReturns) {
  ScriptBench &b = SharedBench();
  ASSERT_EQ(b.Run(R"PY(
import inspect, qz_sys, qz_tim, qz_can, qz_usb
for m in (qz_sys, qz_tim, qz_can, qz_usb):
    if not (m.__doc__ or '').strip():
        print(m.__name__, 'has no description')
    for name, f in vars(m).items():
        if not inspect.isbuiltin(f):
            continue
        try:
            inspect.signature(f)
        except ValueError:
            print(m.__name__, name, 'has no signature')
        if 'Returns:' not in (f.__doc__ or ''):
            print(m.__name__, name, 'does not say what it returns')
    for cname, c in vars(m).items():
        if not inspect.isclass(c) or issubclass(c, BaseException) or c.__module__ != m.__name__:
            continue
        try:
            inspect.signature(c)
        except ValueError:
            print(m.__name__, cname, 'has no signature')
        for name, f in vars(c).items():
            if name.startswith('_') or not inspect.ismethoddescriptor(f):
                continue
            try:
                inspect.signature(f)
            except ValueError:
                print(m.__name__, cname, name, 'has no signature')
            if 'Returns:' not in (f.__doc__ or ''):
                print(m.__name__, cname, name, 'does not say what it returns')
for m in (qz_can, qz_usb):
    if not issubclass(m.Error, Exception) or m.Error.code is not None:
        print(m.__name__, 'Error is not an Exception with a code')
print(inspect.signature(qz_can.SdoRd), inspect.signature(qz_usb.SdoWr_str), inspect.signature(qz_can.GetMsg))
print(inspect.signature(qz_can.Dbc), inspect.signature(qz_can.Dbc.Encode))
)PY"),
            0)
      << b.Err;
  // After the gap lines come exactly these signatures. Their defaults (timeout=65535, bases -1)
  // and their positional-only "/" and keyword-only "*" markers are part of what the test fixes.
  EXPECT_EQ(b.Out, "(node, index, subindex, timeout=65535, request_base=-1, answer_base=-1, /) "
                   "(interface, index, subindex, value, timeout=65535, /) (*, interface=False)\n"
                   "(path) (self, message_name, values, /)\n");
}

// render() runs inside the same embedded interpreter as the scripts, so it describes the qz_
// modules as they are built.
TEST(ScriptReference, CommittedReferenceIsWhatTheGeneratorMakes) {
  ScriptBench &b = SharedBench();
  ASSERT_EQ(b.Run("import runpy\nprint(runpy.run_path(" + std::string("'") + GeneratorPath +
                  "')['render'](), end='')\n"),
            0)
      << b.Err;
  const std::string generated = b.Out;
  // Rules out an empty or broken render before the comparison, which would otherwise accept an
  // equally empty file.
  ASSERT_NE(generated.find("## qz_can"), std::string::npos) << generated;
  const char *update = std::getenv("VEXO_UPDATE_REFERENCE");
  // Only the exact value "1" rewrites the file. The write comes before the read, so an update run
  // then compares the new file with itself.
  if (update != nullptr && std::string(update) == "1") {
    std::string reason;
    ASSERT_EQ(vexo::WriteFileAtomic(ReferencePath, generated, &reason), 0) << reason;
  }
  // Binary mode compares line endings byte for byte. A missing file reads as empty and so fails.
  std::ifstream in(ReferencePath, std::ios::binary);
  std::stringstream committed;
  committed << in.rdbuf();
  // EXPECT_TRUE on == reports only this hint on a mismatch, not both full texts.
  EXPECT_TRUE(committed.str() == generated)
      << ReferencePath << " is out of date; run this test with VEXO_UPDATE_REFERENCE=1 to rewrite it";
}

} // namespace
