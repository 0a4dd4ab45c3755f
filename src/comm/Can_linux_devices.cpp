/*
 * Builds the device list for the configuration dialog. For slcan it scans devRoot for adapter tty
 * names and sorts them; otherwise it lists the CAN nets under sysNetRoot with their state. A
 * configured name that is not in the list is appended last, with its presence checked on its own.
 */
#include "comm/Can_linux_devices.h"

#include "comm/Dmo_can_socket.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// The ttys serial-line CAN adapters appear as: USB CDC (ttyACM), USB serial converters (ttyUSB)
// and Bluetooth serial links (rfcomm).
bool IsAdapterTty(const std::string &name) {
  // rfind at position 0 is a prefix test, so "ttyUSB0" matches and "myttyUSB" does not.
  for (const char *prefix : {"ttyACM", "ttyUSB", "rfcomm"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

} // namespace

std::vector<DxCanLinuxDevice> CanLinuxDevices(const std::string &driver, const std::string &configured,
                                              const std::string &sysNetRoot, const std::string &devRoot) {
  std::vector<DxCanLinuxDevice> list;
  if (driver == "slcan") {
    if (DIR *d = opendir(devRoot.c_str())) {
      while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (IsAdapterTty(name)) list.push_back({devRoot + "/" + name, "", true});
      }
      closedir(d);
    }
    // Only the tty list is sorted here; the net list keeps the order ListCanNets gives.
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.Name < b.Name; });
  } else {
    for (const std::string &name : ListCanNets(sysNetRoot)) {
      const DxCanNetInfo info = ReadCanNetInfo(sysNetRoot, name);
      // A net that is up shows its state, or "up" when the state is empty; a net that is down
      // shows "down" whatever its state.
      list.push_back({name, info.Up ? (info.State.empty() ? "up" : info.State) : "down", true});
    }
  }
  if (!configured.empty() &&
      std::none_of(list.begin(), list.end(), [&](const auto &d) { return d.Name == configured; })) {
    struct stat st;
    // For slcan the configured path counts as present when stat succeeds on it; the appended entry
    // always has an empty state.
    const bool present = driver == "slcan" ? stat(configured.c_str(), &st) == 0
                                           : ReadCanNetInfo(sysNetRoot, configured).Present;
    list.push_back({configured, "", present});
  }
  return list;
}
