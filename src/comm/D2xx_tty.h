#pragma once
// The "tty" D2xx backend: CAN-USB adapters as Linux tty devices.
//
// Enumeration: every /sys/bus/usb-serial/devices/ttyUSB* whose USB device reports idVendor 0403 and
// idProduct ecd9 (serial number and product string from sysfs), then every extra device path of
// the settings (key "TtyDevices", section "USB-Interface"), each counted as an adapter with device
// id 0x0403ECD9, serial number = its path and description "CAN-USB (tty)". A path longer than the
// list's 15-character serial field is listed as "tty:<n>" (n = its position among the extra
// paths), which opens it just the same.
//
// An open device: raw termios, a reader thread that moves received bytes into a queue (guarded by
// the device's `QueueMutex`) and sets the registered event; status = the device node still exists
// and the descriptor has not reported a hang-up or I/O error.

#include "comm/D2xx.h"

#include <string>
#include <vector>

// sysfsRoot is "/sys" except in tests; devRoot is "/dev".
std::shared_ptr<D2xxDriver> D2xxCreateTtyDriver(std::vector<std::string> extraPaths,
                                                std::string sysfsRoot = "/sys", std::string devRoot = "/dev");
