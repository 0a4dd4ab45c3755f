#pragma once
// What the CANopen network window does with a node, without the window: SDO reads and writes of
// EDS entries (typed by the entry, values checked against its limits), the node's name and
// heartbeat time read into the network model, and EDS entries added to the monitor as SDO
// variables of the node's SDO object.
//
// Threads: the transfers run on the calling thread and take the SDO lock (any thread, as the
// monitor's SDO variables); AddEdsVariables changes the object list: the monitor's owner thread.

#include "can/Can_eds.h"
#include "can/Can_monitor.h"

#include <string>
#include <vector>

// Reads the entry from node; text is its value formatted for its type, valueText (when given) the
// value as a DCF file holds it (EdsValueText; empty when it cannot). 0 or the SDO client's code.
int CanOpenReadEntry(DCanMonitor &monitor, uint8_t node, const DEdsEntry &entry, std::string &text,
                     std::string *valueText = nullptr);
// Writes text (checked by EdsEncodeValue) to the entry. 0, the SDO client's code, or
// CanOpenValueRefused with why set when the value does not fit the entry.
constexpr int CanOpenValueRefused = -741;
int CanOpenWriteEntry(DCanMonitor &monitor, uint8_t node, const DEdsEntry &entry, const std::string &text,
                      std::string &why);
// Reads 0x1017 (the heartbeat time) and, unless keepName, 0x1008 (the device name) into the network
// model. 0 when both reads worked, else the first failure's code.
int CanOpenReadNodeInfo(DCanMonitor &monitor, uint8_t node, bool keepName);

// The monitor variable type of an EDS data type; false for types a variable cannot hold (domains,
// 64-bit integers).
bool EdsVariableType(uint16_t dataType, int32_t &type);
// Adds the entries to the SDO object of node (the first SDO object with that node id, or a new one
// named objectName), skipping entries whose index and subindex it has already and entries of
// types a variable cannot hold. Returns the object's index in the list, or -1 when nothing could
// be added; added receives the number of variables added.
int AddEdsVariables(DCanMonitor &monitor, uint8_t node, const std::string &objectName,
                    const std::vector<DEdsEntry> &entries, int &added);
