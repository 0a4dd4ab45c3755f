#pragma once
// The records of the output IPC connection (TDmoComServerAipc) and the reader that cuts them out of
// a byte stream. No Qt: the same code runs in the server, the tests and the fuzzer.
//
// Wire format (every integer little-endian). A connection carries frames:
//   frame   = u32 payload length, payload
//   payload = u8 type, body
//   type 1 log-in:  body = the client's name, 1..AipcMaxName bytes (UTF-8, no zero byte)
//   type 2 buffer:  body = the buffer record:
//     offset  0  33 bytes  target name: length byte 0..32, then 32 characters (unused ones zero)
//     offset 33  35 bytes  buffer kind: length byte 0..34, then 34 characters
//     offset 68   4 bytes  data length n (signed 32-bit), 0..AipcMaxText
//     offset 72  n+1 bytes the text and its terminating zero byte
// The first frame must be the log-in and there is exactly one; closing the connection logs out.
// Anything else (a payload length of 0 or above AipcMaxFrame, an unknown type, a length byte above
// its field, a data length that does not match the frame, a missing terminating zero, a second
// log-in, a buffer before the log-in) is a protocol error: the server drops the record and
// disconnects that client.
//
// Threads: plain values; one reader per connection, used by one thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int AipcTargetField = 33;
constexpr int AipcKindField = 35;
constexpr int AipcHeaderSize = AipcTargetField + AipcKindField + 4; // 72: the text starts here
constexpr int AipcMaxTarget = AipcTargetField - 1;
constexpr int AipcMaxKind = AipcKindField - 1;
constexpr int AipcMaxName = 255;
// Largest text of one buffer record; clients split longer output.
constexpr int32_t AipcMaxText = 1 << 20;
constexpr uint32_t AipcMaxFrame = 1 + AipcHeaderSize + AipcMaxText + 1;

constexpr uint8_t AipcTypeLogIn = 1;
constexpr uint8_t AipcTypeBuffer = 2;

// Results: 0 success, negative for a protocol error.
constexpr int AipcErrFrameLength = -1; // payload length 0 or above AipcMaxFrame
constexpr int AipcErrType = -2;        // unknown payload type
constexpr int AipcErrName = -3;        // log-in name empty, too long or with a zero byte
constexpr int AipcErrShort = -4;       // record shorter than its header
constexpr int AipcErrTarget = -5;      // target length byte above 32
constexpr int AipcErrKind = -6;        // kind length byte above 34
constexpr int AipcErrDataLength = -7;  // data length negative, above AipcMaxText, or not the record's
constexpr int AipcErrTerminator = -8;  // no zero byte after the text
constexpr int AipcErrSequence = -9;    // buffer before log-in, or a second log-in

// The server's name, and the only target name the program acts on.
constexpr const char *AipcServerName = "Vexo_AIPC";

// Buffer kinds the program knows.
enum AipcKind : int {
  AipcKindOther = 0,
  AipcKindStdoutClient,    // "STDOUT_CLIENT": the standard-output pane
  AipcKindStderrClient,    // "STDERR_CLIENT": the error pane
  AipcKindStdoutComServer, // "STDOUT_COM_SERVER": accepted, nothing done
  AipcKindStderrComServer, // "STDERR_COM_SERVER": accepted, nothing done
};
AipcKind AipcKindOf(const std::string &kind);

struct DxAipcBuffer {
  std::string Target;
  std::string Kind;
  std::string Text; // up to its terminating zero (a zero inside the text ends it there)
};

// Reads one buffer record of exactly `size` bytes. 0 or a protocol error; `out` is filled only on
// success.
int AipcParseBuffer(const uint8_t *data, size_t size, DxAipcBuffer &out);

// Builds frames (clients, tests). Names, targets and kinds are cut to their fields; text to
// AipcMaxText.
std::vector<uint8_t> AipcLogInFrame(const std::string &name);
std::vector<uint8_t> AipcBufferFrame(const std::string &target, const std::string &kind,
                                     const std::string &text);

struct DxAipcMessage {
  uint8_t Type = 0;
  std::string Name;    // log-in
  DxAipcBuffer Buffer; // buffer
};

class DxAipcReader {
public:
  // Appends received bytes. The caller bounds how much it appends at once; the reader itself never
  // holds more than one frame beyond that, since Next rejects an oversized frame at its header.
  void Append(const uint8_t *data, size_t size);
  // The next complete message: 1 with `msg` filled, 0 when more bytes are needed, or a protocol
  // error (the reader then stays failed and returns that error again).
  int Next(DxAipcMessage &msg);
  bool LoggedIn() const { return HasLogIn; }
  size_t Pending() const { return Bytes.size() - Start; }

private:
  std::vector<uint8_t> Bytes;
  size_t Start = 0;
  bool HasLogIn = false;
  int Failed = 0;
};
