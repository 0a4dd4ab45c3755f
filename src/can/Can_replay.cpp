/*
 * Turns trace frames back into transmit records and gives the trace player a sender that it calls
 * for each frame on its own thread. Start opens a file reader or takes a list of frames and
 * records the outcome under ControlMutex. Stop works without the lock, so it can end a play that a
 * Wait is blocked on. The destructor stops and then joins, so the player thread no longer sends
 * through Ifaces afterwards.
 */
#include "can/Can_replay.h"

#include <algorithm>
#include <cstring>
#include <utility>

DCanReplay::DCanReplay(DCanInterfaces &interfaces) : Ifaces(interfaces) {}

DCanReplay::~DCanReplay() {
  Stop();
  Wait();
}

ICanRxObj_t DCanReplay::RecordOf(const DxTraceFrame &frame) {
  ICanRxObj_t r{};
  r.Marker = CanMarkerDefault;
  // Reverses TraceFrameOf: the 29-bit identifier plus the extended flag.
  r.Id = (frame.Id & 0x1FFFFFFFu) | ((frame.Flags & TraceExtended) ? CanIdExtendedFlag : 0u);
  r.Flags = (frame.Flags & TraceRemote) ? CanFlagRemote : 0;
  r.Dlc = std::min<uint8_t>(frame.Dlc, 8);
  // Remote frames keep their Dlc but carry no data.
  if (!(frame.Flags & TraceRemote)) std::memcpy(r.Data, frame.Data, r.Dlc);
  return r;
}

DxTracePlayOptions DCanReplay::PlayOptions(const DCanReplayOptions &options) {
  DxTracePlayOptions p;
  p.Speed = options.Speed;
  p.Loop = options.Loop;
  p.IncludeTx = options.IncludeTx;
  return p;
}

DTracePlayer::SendFn DCanReplay::Sender(const DCanReplayOptions &options) {
  // The channel map is copied into the sender, so changing options after Start leaves a running
  // play unaffected; the captured this must outlive the play, which the destructor's Stop and Wait
  // ensure.
  return [this, map = options.ChannelToSource](const DxTraceFrame &frame) {
    // Error frames are what an interface reported, not something a bus can be sent.
    if (frame.Flags & TraceError) return 0;
    const auto it = map.find(frame.Channel);
    // An unmapped channel goes out as CanSourceUnknown.
    const uint8_t source = it != map.end() ? it->second : static_cast<uint8_t>(CanSourceUnknown);
    return Ifaces.TransmitFrame(RecordOf(frame), source);
  };
}

int DCanReplay::Start(const std::string &path, const DCanReplayOptions &options) {
  std::lock_guard<std::mutex> lock(ControlMutex);
  // Checked before any file is opened.
  if (Player.Running()) return Refuse("a replay is already running");
  auto reader = MakeTraceReader(path);
  // MakeTraceReader returns null for a name it cannot read.
  if (!reader) return Refuse(path + ": not a trace file name (.log, .asc, .trc, .blf or .lgo)");
  if (reader->Open(path) != 0) return Refuse(reader->Error());
  return Started(Player.Play(std::move(reader), Sender(options), PlayOptions(options)), path);
}

int DCanReplay::Start(std::vector<DxTraceFrame> frames, const DCanReplayOptions &options) {
  std::lock_guard<std::mutex> lock(ControlMutex);
  // A play from frames records an empty file name.
  return Started(Player.Play(std::move(frames), Sender(options), PlayOptions(options)), std::string());
}

int DCanReplay::Refuse(std::string why) {
  ErrorText = std::move(why);
  return -1;
}

int DCanReplay::Started(int playResult, const std::string &file) {
  // The player refuses while a play runs, and joins one that ended by itself before it starts.
  if (playResult != 0) return Refuse("a replay is already running");
  ErrorText.clear();
  FileName_ = file;
  return 0;
}

void DCanReplay::Stop() {
  Player.Stop(); // not under ControlMutex: a Wait holds it until the play ends
}

void DCanReplay::Wait() {
  std::lock_guard<std::mutex> lock(ControlMutex); // one joiner at a time
  Player.Wait();
}

std::string DCanReplay::Error() const {
  std::lock_guard<std::mutex> lock(ControlMutex);
  return ErrorText;
}

std::string DCanReplay::FileName() const {
  std::lock_guard<std::mutex> lock(ControlMutex);
  return FileName_;
}
