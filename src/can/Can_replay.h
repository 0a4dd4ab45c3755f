#pragma once
// DCanReplay: plays a trace (a file, or a selection of its frames) onto the monitor's interfaces
// with the recorded spacing, scaled by a speed factor, once or in a loop. By default every frame
// goes out on the interface in use; a channel map sends a recorded channel on a named interface
// instead (channel 1 of a file recorded here is CAN-USB, 2 the parallel port, 3 Linux CAN).
// Frames recorded as transmitted are skipped unless asked for. Replayed frames pass the
// interfaces' transmit tap like every other, so a running recording holds them as transmitted.
//
// Threads and locks: Start, Stop, Wait and the getters may come from any thread (the trace window,
// a script); the player's own thread transmits. `ControlMutex` serialises Start and Wait (so one
// thread at a time joins the player) and guards FileName_ and ErrorText; Stop needs no lock, so it
// ends a replay that a Wait is waiting for.

#include "can/Can_interfaces.h"
#include "trace/Trace_player.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct DCanReplayOptions {
  double Speed = 1.0;     // 2: twice as fast; 0 or less: as fast as the interface takes them
  bool Loop = false;      // again from the start after the last frame, until Stop
  bool IncludeTx = false; // also frames the recording marked as transmitted
  // Recorded channel -> CanSource to send on; channels not named go to the interface in use.
  std::map<uint16_t, uint8_t> ChannelToSource;
};

class DCanReplay {
public:
  explicit DCanReplay(DCanInterfaces &interfaces);
  ~DCanReplay(); // stops a running replay and waits for it
  DCanReplay(const DCanReplay &) = delete;
  DCanReplay &operator=(const DCanReplay &) = delete;

  // 0 started; -1 with Error() saying why (the file cannot be read, one is already playing).
  int Start(const std::string &path, const DCanReplayOptions &options = {});
  // Plays these frames (a filtered selection) in their order.
  int Start(std::vector<DxTraceFrame> frames, const DCanReplayOptions &options = {});
  void Stop(); // ends the replay at once, also in a wait between frames
  void Wait(); // until it has ended

  bool Running() const { return Player.Running(); }
  uint64_t Done() const { return Player.Done(); }   // frames of this pass handled
  uint64_t Total() const { return Player.Total(); } // frames per pass (0 while a file is counted)
  uint64_t Sent() const { return Player.Sent(); }   // over all passes
  uint64_t Passes() const { return Player.Passes(); }
  // 0, or the transmit code that ended the replay (a closed interface, a transmit timeout).
  int Result() const { return Player.Result(); }
  std::string Error() const;
  std::string FileName() const;

  // The transmit record of a trace frame.
  static ICanRxObj_t RecordOf(const DxTraceFrame &frame);

private:
  DTracePlayer::SendFn Sender(const DCanReplayOptions &options);
  static DxTracePlayOptions PlayOptions(const DCanReplayOptions &options);
  // Under ControlMutex: sets ErrorText and returns -1; records a started play (Play's result).
  int Refuse(std::string why);
  int Started(int playResult, const std::string &file);

  DCanInterfaces &Ifaces;
  DTracePlayer Player;
  mutable std::mutex ControlMutex;
  std::string FileName_; // guarded by ControlMutex
  std::string ErrorText; // guarded by ControlMutex
};
