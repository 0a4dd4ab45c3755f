/*
 * Builds and reads the frames of the output IPC stream. Little-endian helpers and Frame produce
 * length-prefixed payloads, and AipcParseBuffer validates one buffer record. DxAipcReader
 * accumulates stream bytes and cuts out one frame per Next, enforcing a single log-in before any
 * buffer. The first protocol error sticks: later calls return it, and further bytes are discarded.
 */
#include "comm/Dx_aipc_record.h"

#include <algorithm>
#include <cstring>

namespace {

// Assembles a little-endian value from four bytes, which p must provide.
uint32_t ReadU32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(v >> (8 * i)));
}

// Writes a length byte and field-1 characters, cutting longer strings and zero-padding shorter
// ones. Example: "ab" into the 33-byte target field gives 0x02, 'a', 'b' and 30 zeros.
void PutShortString(std::vector<uint8_t> &out, const std::string &s, int field) {
  const size_t n = std::min(s.size(), size_t(field - 1));
  out.push_back(uint8_t(n));
  out.insert(out.end(), s.begin(), s.begin() + n);
  out.insert(out.end(), size_t(field - 1) - n, 0);
}

std::vector<uint8_t> Frame(uint8_t type, const std::vector<uint8_t> &body) {
  std::vector<uint8_t> out;
  out.reserve(5 + body.size());
  // The length counts the type byte plus the body, so an empty body yields 1.
  PutU32(out, uint32_t(body.size() + 1));
  out.push_back(type);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

} // namespace

AipcKind AipcKindOf(const std::string &kind) {
  // Matching is exact and case-sensitive. Anything else is AipcKindOther.
  if (kind == "STDOUT_CLIENT") return AipcKindStdoutClient;
  if (kind == "STDERR_CLIENT") return AipcKindStderrClient;
  if (kind == "STDOUT_COM_SERVER") return AipcKindStdoutComServer;
  if (kind == "STDERR_COM_SERVER") return AipcKindStderrComServer;
  return AipcKindOther;
}

int AipcParseBuffer(const uint8_t *data, size_t size, DxAipcBuffer &out) {
  if (size < size_t(AipcHeaderSize) + 1) return AipcErrShort;
  const uint8_t targetLen = data[0];
  if (targetLen > AipcMaxTarget) return AipcErrTarget;
  const uint8_t kindLen = data[AipcTargetField];
  if (kindLen > AipcMaxKind) return AipcErrKind;
  // Reading as signed makes values of 2^31 and above negative, and the next check rejects them.
  const int32_t length = int32_t(ReadU32(data + AipcTargetField + AipcKindField));
  if (length < 0 || length > AipcMaxText) return AipcErrDataLength;
  // The record is exactly its header, the text and the zero byte: a frame that says otherwise is
  // cut short or carries something we would not know how to read.
  if (size != size_t(AipcHeaderSize) + size_t(length) + 1) return AipcErrDataLength;
  const uint8_t *text = data + AipcHeaderSize;
  if (text[length] != 0) return AipcErrTerminator;
  out.Target.assign(reinterpret_cast<const char *>(data + 1), targetLen);
  out.Kind.assign(reinterpret_cast<const char *>(data + AipcTargetField + 1), kindLen);
  // strnlen stops at an embedded zero, so text after it is dropped.
  out.Text.assign(reinterpret_cast<const char *>(text),
                  strnlen(reinterpret_cast<const char *>(text), size_t(length)));
  return 0;
}

std::vector<uint8_t> AipcLogInFrame(const std::string &name) {
  const std::string n = name.substr(0, AipcMaxName);
  return Frame(AipcTypeLogIn, std::vector<uint8_t>(n.begin(), n.end()));
}

std::vector<uint8_t> AipcBufferFrame(const std::string &target, const std::string &kind,
                                     const std::string &text) {
  // The cut length n is also what goes into the length field, so a built record always passes the
  // size check.
  const size_t n = std::min(text.size(), size_t(AipcMaxText));
  std::vector<uint8_t> body;
  body.reserve(AipcHeaderSize + n + 1);
  PutShortString(body, target, AipcTargetField);
  PutShortString(body, kind, AipcKindField);
  PutU32(body, uint32_t(n));
  body.insert(body.end(), text.begin(), text.begin() + n);
  body.push_back(0);
  return Frame(AipcTypeBuffer, body);
}

void DxAipcReader::Append(const uint8_t *data, size_t size) {
  // After a failure, appended bytes are discarded.
  if (Failed || size == 0) return;
  // Drop what was consumed before growing, so the buffer stays near one frame.
  if (Start > 0) {
    Bytes.erase(Bytes.begin(), Bytes.begin() + std::ptrdiff_t(Start));
    Start = 0;
  }
  Bytes.insert(Bytes.end(), data, data + size);
}

int DxAipcReader::Next(DxAipcMessage &msg) {
  if (Failed) return Failed;
  const size_t avail = Bytes.size() - Start;
  if (avail < 4) return 0;
  const uint8_t *p = Bytes.data() + Start;
  const uint32_t length = ReadU32(p);
  // An oversized length is rejected from the four header bytes alone, before waiting for its body.
  if (length == 0 || length > AipcMaxFrame) return Failed = AipcErrFrameLength;
  if (avail - 4 < length) return 0;
  const uint8_t type = p[4];
  const uint8_t *body = p + 5;
  // length is at least 1 here, so subtracting the type byte cannot wrap.
  const size_t bodySize = length - 1;
  int rc = 0;
  if (type == AipcTypeLogIn) {
    if (HasLogIn)
      rc = AipcErrSequence;
    else if (bodySize == 0 || bodySize > size_t(AipcMaxName) || std::memchr(body, 0, bodySize))
      rc = AipcErrName;
    else {
      msg.Type = type;
      msg.Name.assign(reinterpret_cast<const char *>(body), bodySize);
      HasLogIn = true;
    }
  } else if (type == AipcTypeBuffer) {
    if (!HasLogIn)
      rc = AipcErrSequence;
    else {
      rc = AipcParseBuffer(body, bodySize, msg.Buffer);
      if (rc == 0) msg.Type = type;
    }
  } else {
    rc = AipcErrType;
  }
  // On error Start is not advanced, and every later call returns the stored error.
  if (rc != 0) return Failed = rc;
  Start += 4 + length;
  // Once everything is consumed the buffer is emptied, and the erase on the next Append is
  // skipped.
  if (Start == Bytes.size()) {
    Bytes.clear();
    Start = 0;
  }
  return 1;
}
