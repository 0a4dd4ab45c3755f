// Build-time tool: writes the Python stub files of the built-in qz_ modules that the editor's
// completion server reads (python/qz/dx_stubgen.py does the writing).
//
//   vexo_stubgen <folder of the qz package's parent> <output folder>

#include "script/Pym_can.h"
#include "script/Pym_com.h"
#include "script/Pym_sys.h"
#include "script/Pym_tim.h"
#include "script/Pym_usb.h"

#include <Python.h>

#include <cstdio>

namespace {

const char *const Program = R"PY(
import sys
sys.path.insert(0, sys.argv[1])
from qz.dx_stubgen import MODULES, write_stubs
written = write_stubs(sys.argv[2])
missing = [m for m in MODULES if m not in written]
if missing:
    raise RuntimeError("modules missing from the program: " + ", ".join(missing))
)PY";

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vexo_stubgen <python folder> <output folder>\n");
    return 2;
  }
  PyImport_AppendInittab("qz_sys", PyInit_qz_sys);
  PyImport_AppendInittab("qz_tim", PyInit_qz_tim);
  PyImport_AppendInittab("qz_can", PyInit_qz_can);
  PyImport_AppendInittab("qz_com", PyInit_qz_com);
  PyImport_AppendInittab("qz_usb", PyInit_qz_usb);

  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.parse_argv = 0;
  PyStatus status = PyConfig_SetBytesArgv(&config, argc, argv);
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    std::fprintf(stderr, "vexo_stubgen: Python could not be started: %s\n",
                 status.err_msg ? status.err_msg : "unknown error");
    return 1;
  }
  const int result = PyRun_SimpleString(Program);
  if (Py_FinalizeEx() < 0 || result != 0) return 1;
  return 0;
}
