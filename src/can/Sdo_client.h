#pragma once
// CANopen SDO client (expedited and segmented download and upload, aborts in both directions).
// Each request goes out with the request-and-answer exchange of the CAN interface in use; the
// client itself keeps no state besides the host's LastAbortCode.
//
// Threads: transfers run on the caller's thread (GUI thread for the monitor's SDO objects, the
// script thread for qz_can). The host's SdoLock (re-entrant for its holder) is held for a whole
// transfer, so at most one transfer runs at a time.

#include "can/Can_msg.h"

#include <cstdint>
#include <mutex>
#include <string>

class DCanMonitor;
class DCanObj;
class DCanVar;

// What a transfer needs from its owner. The monitor's interfaces (DCanInterfaces) are the host in the
// program; DCanMonitor hands the calls on to them.
class DSdoHost {
public:
  virtual ~DSdoHost() = default;
  // Request and answer on the interface in use; waitMs -1 = the interface's TimeoutRX.
  // -1 when no interface is usable.
  virtual int SdoTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) = 0;
  // A single frame (the abort) on the interface in use.
  virtual int SdoTx(const ICanRxObj_t &frame) = 0;
  // Held for every transfer; re-entrant for the thread that holds it.
  virtual std::recursive_mutex &SdoLock() = 0;
  // How expedited downloads state their size (CmsExpSizeIndicated: 0 never, 1 always, 2 below
  // four bytes).
  virtual int SdoExpSizeMode() const = 0;
  // Bytes 4..7 of the last answer examined: the device's abort code after an abort answer.
  virtual uint32_t LastAbortCode() const = 0;
  virtual void SetLastAbortCode(uint32_t code) = 0;
};

// Internal result codes of the client (shared with the monitor and the scripts).
constexpr int SdoResultTimeoutPp = -10;
constexpr int SdoResultDeviceAbort = -11;
constexpr int SdoResultUnexpected = -12;
constexpr int SdoResultTxTimeout = -13;
constexpr int SdoResultWriteToggle = -14;
constexpr int SdoResultReadToggle = -15;
constexpr int SdoResultTooMuchData = -16;
constexpr int SdoResultComTimeout = -17;
constexpr int SdoResultSizeNotIndicated = -18;
constexpr int SdoResultIndexSubMismatch = -20;
constexpr int SdoResultIndexMismatch = -21;
constexpr int SdoResultSubMismatch = -22;
constexpr int SdoResultUsbTimeout = -583;
constexpr int SdoResultLibTimeout = -621;
constexpr int SdoResultLibTxTimeout = -622;

// Expected answer commands (top three bits of byte 0).
constexpr uint8_t SdoAnsInitDownload = 0x60;
constexpr uint8_t SdoAnsDownloadSegment = 0x20;
constexpr uint8_t SdoAnsInitUpload = 0x40;
constexpr uint8_t SdoAnsUploadSegment = 0x00;
constexpr uint8_t SdoCmdAbort = 0x80;

// Writes length bytes of data to index/subindex. Returns 0 at once when data is nullptr.
int SdoDownload(DSdoHost &host, const uint8_t *data, int length, int waitMs, uint8_t subindex, uint16_t index,
                uint32_t answerCobId, uint32_t requestCobId);

// Reads into buffer (capacity bytes, cleared first); *count = bytes the device delivered (for an
// expedited answer the size it stated). Returns 0 at once when buffer is nullptr.
int SdoUpload(DSdoHost &host, uint8_t *buffer, int capacity, int *count, int waitMs, uint8_t subindex,
              uint16_t index, uint32_t answerCobId, uint32_t requestCobId);

// Sends one abort frame; its result is ignored.
void SdoAbort(DSdoHost &host, uint32_t requestCobId, uint16_t index, uint32_t abortCode, uint8_t subindex);

// Checks an answer's 8 data bytes against the expected command, index and subindex; stores
// bytes 4..7 as the host's LastAbortCode.
int CheckSdoAnswer(DSdoHost &host, const uint8_t *answerData, uint8_t expected, uint8_t subindex,
                   uint16_t index);

// Abort code sent to the device when the client gives up with this internal code.
uint32_t AbortCodeOf(int code);
// Text of an abort code received from a device, in English (script exceptions carry it).
std::string AbortText(uint32_t abortCode);
// "ERROR %d: <description>" (for -11 the text of lastAbortCode) in English; empty for 0.
std::string ResultText(int code, uint32_t lastAbortCode);
// "ok" or "error %d: <ResultText>" in the user's language, for the monitor's status column.
std::string StatusTextOf(int code, uint32_t lastAbortCode);
// Message for a script exception: message + " - " + ResultText when a host (the live monitor)
// is given and the text is not empty, else the message alone.
std::string ErrorMessage(const DSdoHost *host, const std::string &message, int code);

// The monitor's SDO variables: one variable of an SDO object (COB-IDs 0x600/0x580 + NodeId).
int SdoWriteVariable(DCanMonitor &monitor, const DCanObj &object, const DCanVar &variable);
int SdoReadVariable(DCanMonitor &monitor, const DCanObj &object, DCanVar &variable);
// One variable (varIndex >= 0) or every active variable (-1) of the object at objIndex, with
// status texts in the variables and report lines in the monitor's status list.
void SdoWriteObject(DCanMonitor &monitor, int objIndex, int varIndex);
void SdoReadObject(DCanMonitor &monitor, int objIndex, int varIndex);
