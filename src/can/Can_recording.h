#pragma once
// DCanRecording: records every frame the monitor's interfaces receive, and every frame the program
// transmits through them (flagged Tx), into a trace file (candump .log, .asc, .trc or .blf by the
// file's extension), each with its host time and its interface as the channel (1 CAN-USB, 2
// parallel port, 3 Linux CAN). It is a receive listener that the monitor registers once, and the
// interfaces' transmit tap hands it the transmitted frames; while nothing records, it passes
// frames by. The file is
// written by the trace recorder's own thread behind a bounded queue: the receive threads never
// wait for the disk, and what did not fit is counted (Dropped) and written into the file where
// the format carries a comment.
//
// Threads and locks: receive threads call FrameReceived; Start, Stop and the counters may come
// from the owner thread (the window, the unattended run) and the script thread. `ControlMutex`
// serialises Start and Stop and guards Path; the recorder's own locks guard the rest.

#include "can/Can_rx_listener.h"
#include "trace/Trace_recorder.h"

#include <cstdint>
#include <mutex>
#include <string>

class DCanRecording : public DCanRxListener {
public:
  // 0 when the recording runs; -1 with Error() saying why (file, format, one already running).
  int Start(const std::string &path, uint64_t rotateBytes = 0);
  // Ends the recording: what was queued is written and the file completed. A recording that was
  // not running gives an empty result.
  DxTraceRecordResult Stop();
  bool Running() const { return Recorder.Running(); }
  std::string FilePath() const;
  std::string Error() const { return Recorder.Error(); }
  uint64_t Written() const { return Recorder.Written(); }
  uint64_t Bytes() const { return Recorder.Bytes(); }

  // --- DCanRxListener ---
  void FrameReceived(const DCanRxFrame &frame) override;
  uint64_t Dropped() const override { return Recorder.Dropped(); }

  // The trace record of a received frame.
  static DxTraceFrame TraceFrameOf(const DCanRxFrame &frame);

private:
  DTraceRecorder Recorder;
  mutable std::mutex ControlMutex;
  std::string Path; // guarded by ControlMutex
};
