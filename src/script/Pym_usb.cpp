#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_usb.h"

#include "base/App_par.h"
#include "can/Can_monitor.h"
#include "can/Can_obj.h"
#include "can/Sdo_client.h"
#include "comm/Dmo_interf_can_usb.h"
#include "script/Dx_python.h"
#include "script/Pym_common.h"
#include "script/Pym_sys.h"

namespace {

constexpr int NoManager = -506;
constexpr int DefaultTimeoutMarker = 0xFFFF;

TDmoInterfCanUsb *Manager() {
  DxPython *host = QzSysHost();
  return host ? host->Context().InterfCanUsb.load() : nullptr;
}

// The code's description is added while the CAN monitor exists, as for qz_can.
PyObject *Fail(const char *message, int code) {
  DxPython *host = QzSysHost();
  DCanMonitor *monitor = host ? host->Context().CanMonitor.load() : nullptr;
  QzRaise(ErrorMessage(monitor, message, code));
  return nullptr;
}

int DefaultTimeout(bool write) {
  const std::shared_ptr<const DAppPar> par = QzSettings();
  if (par == nullptr) return 1000; // the settings' own default, for a context without settings (tools, tests)
  return write ? par->UsbTimeoutSdoWr : par->UsbTimeoutSdoRd;
}

PyObject *SdoWrite(PyObject *args, QzSdoType type) {
  int interf = 0, index = 0, subindex = 0, timeout = DefaultTimeoutMarker;
  unsigned long value = 0;
  if (!PyArg_ParseTuple(args, "iiik|i", &interf, &index, &subindex, &value, &timeout)) return nullptr;
  TDmoInterfCanUsb *manager = Manager();
  if (manager == nullptr) return Fail("Write of SDO failed", NoManager);
  if (timeout == DefaultTimeoutMarker) timeout = DefaultTimeout(true);
  const int code =
      manager->SdoWrite(interf, static_cast<uint16_t>(index), timeout,
                        QzReduceSdoValue(static_cast<uint32_t>(value), type), static_cast<uint8_t>(subindex));
  if (code != 0) return Fail("Write of SDO failed", code);
  Py_RETURN_NONE;
}

PyObject *SdoRead(PyObject *args, QzSdoType type) {
  int interf = 0, index = 0, subindex = 0, timeout = DefaultTimeoutMarker;
  if (!PyArg_ParseTuple(args, "iii|i", &interf, &index, &subindex, &timeout)) return nullptr;
  TDmoInterfCanUsb *manager = Manager();
  if (manager == nullptr) return Fail("Read of SDO failed", NoManager);
  if (timeout == DefaultTimeoutMarker) timeout = DefaultTimeout(false);
  int32_t value = 0;
  const int code =
      manager->SdoRead(interf, static_cast<uint16_t>(index), timeout, value, static_cast<uint8_t>(subindex));
  if (code != 0) return Fail("Read of SDO failed", code);
  return PyLong_FromLong(QzReduceSdoValue(static_cast<uint32_t>(value), type));
}

QZ_SDO_VARIANTS(QZ_SDO_FUNCTIONS)

PyObject *PdoWr(PyObject *, PyObject *args) {
  DCanObj object;
  if (!QzParseTxObject(args, object)) return nullptr;
  TDmoInterfCanUsb *manager = Manager();
  if (manager == nullptr) return Fail("Write of PDO failed", NoManager);
  const int code = manager->PdoWrite(object);
  if (code != 0) return Fail("Write of PDO failed", code);
  Py_RETURN_NONE;
}

PyMethodDef Methods[] = {QZ_SDO_VARIANTS(QZ_SDO_WR_METHOD)
                             QZ_SDO_VARIANTS(QZ_SDO_RD_METHOD){"PdoWr", PdoWr, METH_VARARGS, "PDO write"},
                         {nullptr, nullptr, 0, nullptr}};

PyModuleDef Module = {
    PyModuleDef_HEAD_INIT, "qz_usb", nullptr, -1, Methods, nullptr, nullptr, nullptr, nullptr};

} // namespace

PyObject *PyInit_qz_usb() {
  return PyModule_Create(&Module);
}
