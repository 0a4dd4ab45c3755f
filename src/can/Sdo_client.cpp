/*
 * Runs CANopen SDO transfers over a DSdoHost (expedited and segmented downloads, uploads and abort
 * frames) and turns result and abort codes into text. Each transfer holds the host's SDO lock for
 * its whole length and sends one request at a time through Exchange. CheckSdoAnswer checks every
 * answer and stores the answer's bytes 4..7 as the host's last abort code. Finish ends every
 * transfer and sends the device an abort frame with AbortCodeOf's code for any failure it does not
 * exempt. ResultText gives English texts and StatusTextOf translated ones, and both look up a
 * device abort in the abort table.
 */
#include "can/Sdo_client.h"

#include "base/App_tr.h"
#include "can/Can_interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t SdoCobIdMask = 0x3FFFFFFFu;

// Every SDO frame carries eight data bytes (DLC 8), and the COB-ID is masked so bits 30 and 31 of
// the given value never reach the identifier.
ICanRxObj_t SdoFrame(uint32_t cobId) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = cobId & SdoCobIdMask;
  f.Flags = 0;
  f.Dlc = 8;
  return f;
}

// Bytes 1..3 hold index low byte, index high byte, then subindex; e.g. index 0x1018 sub 2 gives 18
// 10 02.
void PutIndex(ICanRxObj_t &f, uint16_t index, uint8_t subindex) {
  f.Data[1] = static_cast<uint8_t>(index & 0xFF);
  f.Data[2] = static_cast<uint8_t>(index >> 8);
  f.Data[3] = subindex;
}

// Least significant byte first, the same order GetU32 reads back.
void PutU32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Codes after which the client leaves the device alone: success, the device's own abort, and a
// request that never left (the device may still be inside the transfer, it saw nothing new).
bool EndsWithoutAbort(int code) {
  return code == 0 || code == SdoResultTxTimeout || code == SdoResultLibTxTimeout ||
         code == SdoResultDeviceAbort;
}

// Returns the code unchanged so a transfer can end with return Finish(...); the abort frame's own
// send result is not looked at.
int Finish(DSdoHost &host, int code, uint32_t requestCobId, uint16_t index, uint8_t subindex) {
  if (!EndsWithoutAbort(code)) SdoAbort(host, requestCobId, index, AbortCodeOf(code), subindex);
  return code;
}

// One request and its answer; the answer record names the COB-ID the interface waits for and
// starts with cleared data, so nothing of an earlier answer can be taken for this one.
int Exchange(DSdoHost &host, const ICanRxObj_t &request, ICanRxObj_t &answer, uint32_t answerCobId,
             int waitMs) {
  answer = SdoFrame(answerCobId);
  return host.SdoTxRx(request, answer, waitMs);
}

struct AbortTextEntry {
  uint32_t Code;
  const char *Text;
};

// Searched in order by AbortTextIn; the texts are translation keys and are translated only when
// AbortTextIn is asked to, and a code not listed prints as an unknown error with its number.
constexpr AbortTextEntry AbortTexts[] = {
    {0x05030000, VEXO_TR_NOOP("DSdoClient", "Togglebit")},
    {0x05040000, VEXO_TR_NOOP("DSdoClient", "SDO-Protocol timeout")},
    {0x05040001, VEXO_TR_NOOP("DSdoClient", "Invalid SDO-Command")},
    {0x05040002, VEXO_TR_NOOP("DSdoClient", "Wrong block length")},
    {0x05040003, VEXO_TR_NOOP("DSdoClient", "Wrong sequence number")},
    {0x05040004, VEXO_TR_NOOP("DSdoClient", "CRC-Error")},
    {0x05040005, VEXO_TR_NOOP("DSdoClient", "Out of memory")},
    {0x06010000, VEXO_TR_NOOP("DSdoClient", "Unsupported access to an object")},
    {0x06010001, VEXO_TR_NOOP("DSdoClient", "Attempt to read write only object (write only object)")},
    {0x06010002, VEXO_TR_NOOP("DSdoClient", "Attempt to write read only object (read only object)")},
    {0x06020000, VEXO_TR_NOOP("DSdoClient", "Object does not exist")},
    {0x06040041, VEXO_TR_NOOP("DSdoClient", "Object can't be mapped to the PDO")},
    {0x06040042, VEXO_TR_NOOP("DSdoClient", "Mapped objects exceed PDO length")},
    {0x06040043, VEXO_TR_NOOP("DSdoClient", "General parameter incompatibility")},
    {0x06040047, VEXO_TR_NOOP("DSdoClient", "General internal incompatibility")},
    {0x06060000, VEXO_TR_NOOP("DSdoClient", "Access failed due to an hardware error")},
    {0x06070000, VEXO_TR_NOOP("DSdoClient", "Data type conflict")},
    {0x06070010, VEXO_TR_NOOP("DSdoClient", "Length of service parameter does not match")},
    {0x06070012, VEXO_TR_NOOP("DSdoClient", "Length of service parameter too high")},
    {0x06070013, VEXO_TR_NOOP("DSdoClient", "Length of service parameter too low")},
    {0x06090000, VEXO_TR_NOOP("DSdoClient", "Object attribute inconsistent")},
    {0x06090011, VEXO_TR_NOOP("DSdoClient", "Sub index does not exist")},
    {0x06090030, VEXO_TR_NOOP("DSdoClient", "Parameter value range exceeded")},
    {0x06090031, VEXO_TR_NOOP("DSdoClient", "Parameter value written too high")},
    {0x06090032, VEXO_TR_NOOP("DSdoClient", "Parameter value written too low")},
    {0x06090036, VEXO_TR_NOOP("DSdoClient", "Max value is less than min value")},
    {0x08000000, VEXO_TR_NOOP("DSdoClient", "General error")},
    {0x08000020, VEXO_TR_NOOP("DSdoClient", "Data can't be transferred or stored")},
    {0x08000021, VEXO_TR_NOOP("DSdoClient", "Data can't be transferred or stored due of local control")},
    {0x08000022, VEXO_TR_NOOP("DSdoClient", "Data can't be transferred or stored due of device state")},
    {0x08000023, VEXO_TR_NOOP("DSdoClient", "Object dictionary generation fails")},
};

// Returns null for codes without a text, SdoResultDeviceAbort among them, whose text comes from
// the abort table instead; ResultTextIn then writes "(no description)".
const char *DescriptionOf(int code) {
  switch (code) {
  case SdoResultTimeoutPp:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] SDO-Protocol: timeout at wait for answer");
  case SdoResultUnexpected:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] SDO-Protocol: unexpected answer");
  case SdoResultTxTimeout:
  case SdoResultLibTxTimeout:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] transmit timeout");
  case SdoResultWriteToggle:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] SDO-Write: toggle bit error");
  case SdoResultReadToggle:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] SDO-Read: toggle bit error");
  case SdoResultTooMuchData:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] SDO-Transfer: to much data");
  case SdoResultComTimeout:
    return VEXO_TR_NOOP("DSdoClient", "[COM] timeout at wait for answer");
  case SdoResultSizeNotIndicated:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] SDO-Protocol: upload size of data not indicated");
  case SdoResultIndexSubMismatch:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] SDO-Protocol: response index and subindex do not match");
  case SdoResultIndexMismatch:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] SDO-Protocol: response index does not match");
  case SdoResultSubMismatch:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] SDO-Protocol: response subindex does not match");
  case SdoResultUsbTimeout:
  case SdoResultLibTimeout:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] timeout at wait for answer");
  // The codes the interfaces and the monitor hand on to the same callers (can cannot see the
  // interfaces' headers; the constants' names are given beside them).
  case CanResultNoInterface:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] no usable interface (or no such object)");
  case -4: // the parallel-port library's data operations
    return VEXO_TR_NOOP("DSdoClient", "[CAN] transmit object is not configured");
  case -5:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] transmit object is still busy with the previous frame");
  case -19: // the parallel-port exchange of a remote frame
    return VEXO_TR_NOOP("DSdoClient", "[CAN] timeout at wait for the remote answer");
  case -500: // the CAN-USB adapter's reply: unknown parameter or value out of range
    return VEXO_TR_NOOP("DSdoClient", "[CAN-USB] the adapter refused the parameter");
  case -502: // CanUsbErrLost
    return VEXO_TR_NOOP("DSdoClient", "[CAN-USB] adapter lost (the device is not open)");
  case -503: // CanUsbErrOpen
    return VEXO_TR_NOOP("DSdoClient", "[CAN-USB] cannot open the adapter");
  case -505: // CanUsbErrIfNumber
    return VEXO_TR_NOOP("DSdoClient", "[CAN-USB] interface number above 15");
  case CanResultNotOpen: // also CanUsbErrInactive
    return VEXO_TR_NOOP("DSdoClient", "[CAN] interface is not open");
  case -507: // CanUsbErrConnected
    return VEXO_TR_NOOP("DSdoClient", "[CAN-USB] the adapter is already connected");
  case CanResultNoneOpened:
    return VEXO_TR_NOOP("DSdoClient", "[CAN] no interface could be opened (the status list says why)");
  case -560: // Qzp5NakBadControl
    return VEXO_TR_NOOP("DSdoClient", "[CAN-USB] link frame with an invalid control byte");
  case -566: // CanUsbErrCommand
    return VEXO_TR_NOOP("DSdoClient", "[CAN-USB] the reply carries another command");
  case -567: // CanUsbErrIndex
    return VEXO_TR_NOOP("DSdoClient", "[CAN-USB] the reply carries another index");
  case -568: // CanUsbErrSubIndex
    return VEXO_TR_NOOP("DSdoClient", "[CAN-USB] the reply carries another subindex");
  case -569: // CanUsbErrAnswerId
    return VEXO_TR_NOOP("DSdoClient", "[CAN-USB] the answer frame carries another identifier");
  case -581: // Qzp5NakTimeout
    return VEXO_TR_NOOP("DSdoClient", "[CAN-USB] link frame incomplete within its time");
  case -740: // NmtResultTimeout (Can_network.h)
    return VEXO_TR_NOOP("DSdoClient", "[CANopen] the node did not report the state in time");
  default:
    return nullptr;
  }
}

} // namespace

// Chooses the abort code Finish sends to the device: toggle errors, the answer timeouts, an
// unexpected answer and too much data get their own codes, and every other failure gets the
// general error.
uint32_t AbortCodeOf(int code) {
  switch (code) {
  case SdoResultWriteToggle:
  case SdoResultReadToggle:
    return 0x05030000;
  case SdoResultTimeoutPp:
  case SdoResultComTimeout:
  case SdoResultUsbTimeout:
  case SdoResultLibTimeout:
    return 0x05040000;
  case SdoResultUnexpected:
    return 0x05040001;
  case SdoResultTooMuchData:
    return 0x05040005;
  default:
    return 0x08000000;
  }
}

namespace {

// The texts in English for script exceptions (scripts and logs match them), or in the user's
// language for what the monitor shows.
std::string Text(const char *english, bool translated) {
  return translated ? AppTr("DSdoClient", english) : std::string(english);
}

std::string AbortTextIn(uint32_t abortCode, bool translated) {
  for (const auto &e : AbortTexts)
    if (e.Code == abortCode) return Text(e.Text, translated);
  // An unlisted code prints as eight upper-case hex digits, e.g. 0x06040099 gives "Unknown error
  // (06040099h)"; the buffer leaves room for a longer translated format.
  const char *format = VEXO_TR_NOOP("DSdoClient", "Unknown error (%08Xh)");
  char buf[96];
  std::snprintf(buf, sizeof buf, translated ? AppTrFormat("DSdoClient", format).c_str() : format, abortCode);
  return buf;
}

std::string ResultTextIn(int code, uint32_t lastAbortCode, bool translated) {
  // Success gives an empty text, which ErrorMessage takes as nothing to append.
  if (code == 0) return {};
  std::string description;
  if (code == SdoResultDeviceAbort)
    description = AbortTextIn(lastAbortCode, translated);
  else if (const char *d = DescriptionOf(code))
    description = Text(d, translated);
  char head[32];
  std::snprintf(head, sizeof head, "ERROR %d: ", code);
  return head + (description.empty() ? Text(VEXO_TR_NOOP("DSdoClient", "(no description)"), translated)
                                     : description);
}

} // namespace

std::string AbortText(uint32_t abortCode) {
  return AbortTextIn(abortCode, false);
}

std::string ResultText(int code, uint32_t lastAbortCode) {
  return ResultTextIn(code, lastAbortCode, false);
}

// The translated "error <code>: " head goes before ResultTextIn's text, which carries its own
// ERROR head.
std::string StatusTextOf(int code, uint32_t lastAbortCode) {
  if (code == 0) return AppTr("DCanMonitor", "ok");
  char head[64];
  std::snprintf(head, sizeof head, AppTrFormat("DCanMonitor", "error %d: ").c_str(), code);
  return head + ResultTextIn(code, lastAbortCode, true);
}

// Without a host there is no last abort code to look up, so the message stays as it is; otherwise
// the result text is appended after " - ", and only for a non-zero code.
std::string ErrorMessage(const DSdoHost *host, const std::string &message, int code) {
  if (host == nullptr) return message;
  std::string text = ResultText(code, host->LastAbortCode());
  if (text.empty()) return message;
  return message + " - " + text;
}

// Built on the request COB-ID like any request and sent once, without waiting for an answer.
void SdoAbort(DSdoHost &host, uint32_t requestCobId, uint16_t index, uint32_t abortCode, uint8_t subindex) {
  ICanRxObj_t f = SdoFrame(requestCobId);
  f.Data[0] = SdoCmdAbort;
  PutIndex(f, index, subindex);
  PutU32(&f.Data[4], abortCode);
  (void)host.SdoTx(f);
}

int CheckSdoAnswer(DSdoHost &host, const uint8_t *answerData, uint8_t expected, uint8_t subindex,
                   uint16_t index) {
  // Stored from every checked answer, whatever its command, so after a device abort LastAbortCode
  // holds the device's reason for ResultText.
  host.SetLastAbortCode(GetU32(&answerData[4]));
  // Only the top three bits of byte 0 name the command; the lower bits carry size, toggle and last
  // flags, which the callers check.
  const uint8_t command = answerData[0] & 0xE0;
  if (command != expected) return command == SdoCmdAbort ? SdoResultDeviceAbort : SdoResultUnexpected;
  // Only initiate answers echo index and subindex; segment answers carry data in those bytes, so
  // they are not compared.
  if (expected == SdoAnsInitDownload || expected == SdoAnsInitUpload) {
    const uint16_t ansIndex = static_cast<uint16_t>(answerData[1] | answerData[2] << 8);
    const bool indexDiffers = ansIndex != index;
    const bool subDiffers = answerData[3] != subindex;
    if (indexDiffers && subDiffers) return SdoResultIndexSubMismatch;
    if (indexDiffers) return SdoResultIndexMismatch;
    if (subDiffers) return SdoResultSubMismatch;
  }
  return 0;
}

int SdoDownload(DSdoHost &host, const uint8_t *data, int length, int waitMs, uint8_t subindex, uint16_t index,
                uint32_t answerCobId, uint32_t requestCobId) {
  // A null data pointer sends nothing and reports success; a negative length is refused before the
  // lock is taken.
  if (data == nullptr) return 0;
  if (length < 0) return SdoResultTooMuchData;
  // Held across every frame of the transfer; being recursive, the caller may already hold it.
  std::lock_guard<std::recursive_mutex> lock(host.SdoLock());

  ICanRxObj_t request = SdoFrame(requestCobId);
  ICanRxObj_t answer{};
  PutIndex(request, index, subindex);
  int code;

  if (length >= 1 && length <= 4) {
    // n counts the unused of the four data bytes: length 3 gives n 1 and, with the size indicated,
    // a command byte of 0x27; length 4 gives n 0 and 0x23.
    const int n = (4 - length) % 4;
    const int mode = host.SdoExpSizeMode();
    // The host's mode 1 always states the size, 2 only below four bytes, and any other value
    // never, sending 0x22 instead.
    const bool sizeIndicated = mode == 1 || (mode == 2 && length < 4);
    request.Data[0] = sizeIndicated ? static_cast<uint8_t>(0x23 | (n << 2)) : 0x22;
    std::memcpy(&request.Data[4], data, static_cast<size_t>(length));
    code = Exchange(host, request, answer, answerCobId, waitMs);
    if (code == 0) code = CheckSdoAnswer(host, answer.Data, SdoAnsInitDownload, subindex, index);
    return Finish(host, code, requestCobId, index, subindex);
  }

  // Segmented, also for zero bytes: an expedited request cannot state a size of 0, it would
  // write four zero bytes. A zero-size download is one empty last segment.
  request.Data[0] = 0x21;
  // The segmented initiate states the total byte count in bytes 4..7.
  PutU32(&request.Data[4], static_cast<uint32_t>(length));
  code = Exchange(host, request, answer, answerCobId, waitMs);
  if (code == 0) code = CheckSdoAnswer(host, answer.Data, SdoAnsInitDownload, subindex, index);

  // Seven data bytes per segment, rounded up: 15 bytes give segments of 7, 7 and 1.
  const int segments = length == 0 ? 1 : (length + 6) / 7;
  int toggle = 0;
  int offset = 0;
  for (int i = 0; code == 0 && i < segments; ++i) {
    const bool last = i == segments - 1;
    int k = 7;
    if (last && length % 7 != 0) k = length % 7;
    if (length == 0) k = 0;
    // Clearing first keeps the unused bytes of a short last segment at zero instead of the
    // previous segment's data.
    std::memset(request.Data, 0, sizeof request.Data);
    // Toggle in bit 4, unused byte count in bits 1..3, last flag in bit 0; e.g. the third segment
    // of 15 bytes (toggle 0, k 1) is 0x0D.
    request.Data[0] = static_cast<uint8_t>((toggle << 4) | ((7 - k) << 1) | (last ? 1 : 0));
    std::memcpy(&request.Data[1], data + offset, static_cast<size_t>(k));
    offset += k;
    code = Exchange(host, request, answer, answerCobId, waitMs);
    if (code == 0) code = CheckSdoAnswer(host, answer.Data, SdoAnsDownloadSegment, subindex, index);
    // The device must echo the toggle it received; a mismatch ends the loop and Finish sends an
    // abort.
    if (code == 0 && ((answer.Data[0] >> 4) & 1) != toggle) code = SdoResultWriteToggle;
    toggle = 1 - toggle;
  }
  return Finish(host, code, requestCobId, index, subindex);
}

int SdoUpload(DSdoHost &host, uint8_t *buffer, int capacity, int *count, int waitMs, uint8_t subindex,
              uint16_t index, uint32_t answerCobId, uint32_t requestCobId) {
  // A null buffer returns success without a transfer and leaves count untouched; a negative
  // capacity counts as 0, and the buffer is zeroed so bytes not received read as 0.
  if (buffer == nullptr) return 0;
  capacity = std::max(capacity, 0);
  std::memset(buffer, 0, static_cast<size_t>(capacity));
  int received = 0;
  std::lock_guard<std::recursive_mutex> lock(host.SdoLock());

  ICanRxObj_t request = SdoFrame(requestCobId);
  ICanRxObj_t answer{};
  request.Data[0] = 0x40;
  PutIndex(request, index, subindex);
  int code = Exchange(host, request, answer, answerCobId, waitMs);
  if (code == 0) code = CheckSdoAnswer(host, answer.Data, SdoAnsInitUpload, subindex, index);

  // Bit 1 marks an expedited answer with the data in bytes 4..7; with bit 0 also set, bits 2..3
  // count unused bytes, e.g. 0x4B gives 4 - 2 = 2 bytes, and without it all four are taken.
  if (code == 0 && (answer.Data[0] & 0x02) != 0) {
    const int size = (answer.Data[0] & 0x01) ? 4 - ((answer.Data[0] >> 2) & 3) : 4;
    std::memcpy(buffer, &answer.Data[4], static_cast<size_t>(std::min(size, capacity)));
    received = size;
  } else if (code == 0) {
    // With bit 0 set the answer announces the total size in bytes 4..7, and a size above capacity
    // fails before any segment is requested; otherwise only the check per segment limits it.
    if ((answer.Data[0] & 0x01) != 0 && GetU32(&answer.Data[4]) > static_cast<uint32_t>(capacity))
      code = SdoResultTooMuchData;
    int toggle = 0;
    bool last = false;
    while (code == 0 && !last) {
      request = SdoFrame(requestCobId);
      // A segment request carries only the toggle: 0x60 first, then 0x70, alternating.
      request.Data[0] = static_cast<uint8_t>(0x60 | (toggle << 4));
      code = Exchange(host, request, answer, answerCobId, waitMs);
      if (code == 0) code = CheckSdoAnswer(host, answer.Data, SdoAnsUploadSegment, subindex, index);
      if (code == 0 && ((answer.Data[0] >> 4) & 1) != toggle) code = SdoResultReadToggle;
      if (code != 0) break;
      // Bits 1..3 count unused bytes, so k is how many of bytes 1..7 hold data.
      const int k = 7 - ((answer.Data[0] >> 1) & 7);
      const int fits = std::min(k, capacity - received);
      std::memcpy(buffer + received, &answer.Data[1], static_cast<size_t>(fits));
      // Only what fits is copied; once more has arrived than fits, received is cut back to
      // capacity and SdoResultTooMuchData makes Finish abort the transfer.
      received += k;
      if (received > capacity) {
        received = capacity;
        code = SdoResultTooMuchData;
      }
      last = (answer.Data[0] & 0x01) != 0;
      toggle = 1 - toggle;
    }
  }
  // Also set on failure, so the caller sees how many bytes arrived before the transfer broke off.
  if (count != nullptr) *count = received;
  return Finish(host, code, requestCobId, index, subindex);
}
