#pragma once
// The devices the Linux CAN interface can use on this machine, for the configuration dialog: the
// CAN network interfaces (SocketCAN) with their state, or the serial-line adapters' ttys (slcan).
// A configured device that is missing is listed too, marked not present, so that a setting for an
// adapter that is unplugged right now is kept.

#include <string>
#include <vector>

struct DxCanLinuxDevice {
  std::string Name;  // "can0", "/dev/ttyACM0"
  std::string State; // SocketCAN: "up", "down", "unknown" ...; empty for a tty
  bool Present = true;
};

// driver "socketcan" or "slcan"; sysNetRoot and devRoot are /sys/class/net and /dev (tests: folders
// of the same shape). Sorted by name, the missing configured device last.
std::vector<DxCanLinuxDevice> CanLinuxDevices(const std::string &driver, const std::string &configured,
                                              const std::string &sysNetRoot = "/sys/class/net",
                                              const std::string &devRoot = "/dev");
