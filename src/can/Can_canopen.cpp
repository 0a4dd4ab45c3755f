/*
 * Reads and writes single object dictionary entries of a CANopen node through the SDO client,
 * using COB-IDs built from 0x580 and 0x600 with the node number and the monitor's receive and
 * transmit timeouts. The Eds helpers convert between those bytes and text. CanOpenReadNodeInfo
 * uploads the heartbeat time 0x1017 and the device name 0x1008 into the monitor's network view.
 * AddEdsVariables turns EDS entries of supported types into SDO variables of the node's SDO
 * object, creating that object only when there is something to add.
 */
#include "can/Can_canopen.h"

#include "base/App_util.h"
#include "can/Sdo_client.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int UploadCapacity = 4096;

std::string Hex(unsigned v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*X", digits, v);
  return b;
}

} // namespace

int CanOpenReadEntry(DCanMonitor &monitor, uint8_t node, const DEdsEntry &entry, std::string &text,
                     std::string *valueText) {
  std::vector<uint8_t> buf(UploadCapacity, 0);
  int count = 0;
  const int rc = SdoUpload(monitor, buf.data(), UploadCapacity, &count, monitor.Par().CanPp.TimeoutRX,
                           entry.SubIndex, entry.Index, MakeCobId(node, 0x580), MakeCobId(node, 0x600));
  if (rc != 0) return rc;
  // The reported count is clamped to 0..UploadCapacity, so the resize never grows past the buffer
  // or turns negative.
  buf.resize(static_cast<size_t>(std::clamp(count, 0, UploadCapacity)));
  text = EdsFormatValue(entry, buf);
  // When the entry has no value text, valueText is cleared, so it never keeps an earlier result.
  if (valueText && !EdsValueText(entry, buf, *valueText)) valueText->clear();
  return 0;
}

int CanOpenWriteEntry(DCanMonitor &monitor, uint8_t node, const DEdsEntry &entry, const std::string &text,
                      std::string &why) {
  std::vector<uint8_t> bytes;
  why = EdsEncodeValue(entry, text, node, bytes);
  // When encoding refuses the text, the reason is left in why and no SDO transfer is made.
  if (!why.empty()) return CanOpenValueRefused;
  // An empty byte vector may return a null data(), so a one-byte zero is passed instead; the
  // length stays 0.
  static const uint8_t none = 0;
  return SdoDownload(monitor, bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()),
                     monitor.Par().CanPp.TimeoutTX, entry.SubIndex, entry.Index, MakeCobId(node, 0x580),
                     MakeCobId(node, 0x600));
}

int CanOpenReadNodeInfo(DCanMonitor &monitor, uint8_t node, bool keepName) {
  DEdsEntry heartbeat;
  heartbeat.Index = 0x1017;
  heartbeat.DataType = EdsUnsigned16;
  std::vector<uint8_t> buf(UploadCapacity, 0);
  int count = 0;
  // The heartbeat upload allows only 4 bytes. The time is read little-endian from the first two
  // bytes, so E8 03 gives 1000.
  int first = SdoUpload(monitor, buf.data(), 4, &count, monitor.Par().CanPp.TimeoutRX, 0, 0x1017,
                        MakeCobId(node, 0x580), MakeCobId(node, 0x600));
  if (first == 0) monitor.Network().SetConfiguredHeartbeat(node, buf[0] | (buf[1] << 8));
  // With keepName set, the name upload is skipped and only the heartbeat result is returned.
  if (!keepName) {
    std::fill(buf.begin(), buf.end(), 0);
    const int rc = SdoUpload(monitor, buf.data(), UploadCapacity, &count, monitor.Par().CanPp.TimeoutRX, 0,
                             0x1008, MakeCobId(node, 0x580), MakeCobId(node, 0x600));
    if (rc == 0) {
      std::string name(buf.begin(), buf.begin() + std::clamp(count, 0, UploadCapacity));
      // The name is cut at the first NUL, so padding after it is dropped.
      name = name.substr(0, name.find('\0'));
      monitor.Network().SetName(node, name);
    } else if (first == 0) {
      first = rc;
    }
  }
  return first;
}

bool EdsVariableType(uint16_t dataType, int32_t &type) {
  switch (dataType) {
  case EdsBoolean:
    type = CanTypeBool;
    return true;
  case EdsInteger8:
    type = CanTypeInt8;
    return true;
  case EdsInteger16:
    type = CanTypeInt16;
    return true;
  case EdsInteger32:
    type = CanTypeInt32;
    return true;
  case EdsUnsigned8:
    type = CanTypeUint8;
    return true;
  case EdsUnsigned16:
    type = CanTypeUint16;
    return true;
  case EdsUnsigned32:
    type = CanTypeUint32;
    return true;
  case EdsReal32:
    type = CanTypeFloat;
    return true;
  case EdsReal64:
    type = CanTypeDfloat;
    return true;
  case EdsVisibleString:
    type = CanTypeString;
    return true;
  default:
    return false;
  }
}

int AddEdsVariables(DCanMonitor &monitor, uint8_t node, const std::string &objectName,
                    const std::vector<DEdsEntry> &entries, int &added) {
  added = 0;
  int objIndex = -1;
  const DCanObjList &list = monitor.Objects();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].CobType == CobTypeSdo && list[i].NodeId == node) {
      objIndex = static_cast<int>(i);
      break;
    }
  std::vector<DCanVar> vars;
  for (const DEdsEntry &e : entries) {
    DCanVar v;
    // Entries whose data type has no variable type are skipped.
    if (!EdsVariableType(e.DataType, v.Type)) continue;
    bool known = false;
    if (objIndex >= 0)
      for (const DCanVar &have : list[static_cast<size_t>(objIndex)].Variables)
        known = known || (have.Index == e.Index && have.SubIndex == e.SubIndex);
    for (const DCanVar &have : vars)
      known = known || (have.Index == e.Index && have.SubIndex == e.SubIndex);
    if (known) continue;
    // An unnamed entry gets a name from its index and sub-index, so 0x1017 sub-index 0 becomes
    // 0x1017sub0.
    v.Name = e.Name.empty() ? Hex(e.Index, 4) + "sub" + std::to_string(e.SubIndex) : e.Name;
    v.CobType = CobTypeSdo;
    v.Index = e.Index;
    v.IndexStr = Hex(e.Index, 4);
    v.SubIndex = e.SubIndex;
    v.SubIndexStr = std::to_string(e.SubIndex);
    // The parameter value is preferred over the default, with the node id resolved in it. An empty
    // numeric value becomes "0", while strings may stay empty.
    const std::string def =
        EdsResolveNodeId(e.ParameterValue.empty() ? e.DefaultValue : e.ParameterValue, node);
    v.ValueStr = v.Type == CanTypeString || !def.empty() ? def : "0";
    vars.push_back(v);
  }
  // When nothing is new, no object is created, and the result is the existing index or -1.
  if (vars.empty()) return objIndex;
  if (objIndex < 0) {
    DCanObj o;
    o.Name = objectName;
    o.CobType = CobTypeSdo;
    o.NodeId = node;
    o.NodeIdStr = std::to_string(node);
    objIndex = monitor.AddObject(o);
    if (objIndex < 0) return -1;
  }
  for (const DCanVar &v : vars)
    if (monitor.AddVariable(objIndex, v) >= 0) ++added;
  return objIndex;
}
