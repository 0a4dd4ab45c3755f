/*
 * Turns each frame the listener interface delivers into a trace record and pushes it to the
 * recorder while a recording runs. Start and Stop take ControlMutex, so Path always names the
 * running file or is empty.
 */
#include "can/Can_recording.h"

#include <algorithm>
#include <cstring>

DxTraceFrame DCanRecording::TraceFrameOf(const DCanRxFrame &frame) {
  DxTraceFrame t;
  const uint32_t id = frame.Rec.Id;
  t.TimeNs = frame.HostTimeNs;
  // The top three bits are masked off, leaving the 29-bit identifier; the extended marker moves
  // into Flags.
  t.Id = id & 0x1FFFFFFFu;
  t.Channel = frame.Source;
  t.Flags = static_cast<uint8_t>(
      ((id & CanIdExtendedFlag) ? TraceExtended : 0) | ((frame.Rec.Flags & CanFlagRemote) ? TraceRemote : 0) |
      ((frame.Rec.Flags & CanFlagError) ? TraceError : 0) | (frame.Tx ? TraceTx : 0));
  // At most 8 data bytes are copied, whatever Dlc the record claims.
  t.Dlc = std::min<uint8_t>(frame.Rec.Dlc, 8);
  std::memcpy(t.Data, frame.Rec.Data, t.Dlc);
  return t;
}

int DCanRecording::Start(const std::string &path, uint64_t rotateBytes) {
  std::lock_guard<std::mutex> lock(ControlMutex);
  DxTraceRecordOptions options;
  options.RotateBytes = rotateBytes;
  const int rc = Recorder.Start(path, options);
  // A failed start leaves Path as it was.
  if (rc == 0) Path = path;
  return rc;
}

DxTraceRecordResult DCanRecording::Stop() {
  std::lock_guard<std::mutex> lock(ControlMutex);
  DxTraceRecordResult result = Recorder.Stop();
  Path.clear();
  return result;
}

std::string DCanRecording::FilePath() const {
  std::lock_guard<std::mutex> lock(ControlMutex);
  return Path;
}

void DCanRecording::FrameReceived(const DCanRxFrame &frame) {
  // Skips the conversion entirely while nothing records.
  if (!Recorder.Running()) return;
  Recorder.Push(TraceFrameOf(frame));
}
