/*
 * Helpers of the D2xx layer: they choose the driver from the settings, split the configured tty
 * path list, and build the device-list node of one adapter.
 */
#include "comm/D2xx.h"

#include "base/App_par.h"
#include "comm/D2xx_tty.h"

#include <cstring>

std::shared_ptr<D2xxDriver> D2xxDriverFor(const DAppPar &par, std::shared_ptr<D2xxDriver> simDriver) {
  if (par.SimulationOn()) return simDriver;
  return D2xxCreateTtyDriver(D2xxSplitPaths(par.UsbTtyDevices));
}

std::vector<std::string> D2xxSplitPaths(const std::string &list) {
  std::vector<std::string> out;
  size_t pos = 0;
  // The <= takes the item after the last ';'. For example, "a; ;b" gives "a" and "b" with the
  // blank item dropped, and an empty list gives nothing.
  while (pos <= list.size()) {
    size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(pos, end - pos);
    size_t a = item.find_first_not_of(" \t");
    size_t b = item.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(item.substr(a, b - a + 1));
    pos = end + 1;
  }
  return out;
}

D2xxNode_t D2xxAdapterNode(uint32_t locId, const std::string &serial, const std::string &description) {
  D2xxNode_t node;
  std::memset(&node, 0, sizeof node);
  node.Id = D2xxAdapterDeviceId;
  node.LocId = locId;
  // The node was zeroed and at most size-1 bytes are copied, so the last byte stays zero; a
  // 20-character serial keeps 15 characters.
  std::strncpy(node.SerialNumber, serial.c_str(), sizeof node.SerialNumber - 1);
  std::strncpy(node.Description, description.c_str(), sizeof node.Description - 1);
  return node;
}
