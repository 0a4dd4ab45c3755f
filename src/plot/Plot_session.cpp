/*
 * Feeds one plot window's series from three places and keeps them in step with the monitor's
 * object list. DPlotRxFeed runs on receive threads and keeps only frames that a copied set of
 * watched objects accepts. DPlotSession::Pump first resolves each trace to the list as it stands,
 * then decodes the queued frames. It then lets the shared DPlotHub take script values and collects
 * SDO answers from the poll worker, and last queues the SDO reads that are due. Traces are matched
 * to late answers by Serial rather than by index, so a removal in between cannot misplace a value.
 */
#include "plot/Plot_session.h"

#include "base/App_util.h"
#include "can/Sdo_client.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// CANopen SDO request identifier base (client to server); MakeCobId combines it with the polled
// node's id.
constexpr uint32_t SdoRequestBase = 0x600;
constexpr uint32_t SdoAnswerBase = 0x580;

// Reads the receive path's host clock by stamping an empty record, so poll answers and the origin
// share the time base of received frames.
int64_t HostNowNs(DCanMonitor &monitor) {
  return monitor.ReceivePath().Stamp(ICanRxObj_t{}, CanSourceUnknown).HostTimeNs;
}

// Only numeric types inside the known range plot. SDO objects plot in either direction because
// they are read on demand; other objects only when received.
bool Plottable(const DCanObj &obj, const DCanVar &var) {
  if (var.Type < 0 || var.Type == CanTypeString || var.Type >= CanTypeCount) return false;
  if (obj.CobType == CobTypeSdo) return true;
  return obj.Dir == DirRx;
}

DPlotBounds BoundsOf(const DCanVar &var) {
  return {var.FiltrActive, var.FiltrExclusive, var.FiltrMin, var.FiltrMax};
}

} // namespace

// Swaps the whole set under the lock, so a receive thread tests each frame against either the old
// set or the new one, never a half-built one.
void DPlotRxFeed::SetWatched(std::vector<DCanObj> objects) {
  std::lock_guard<std::mutex> lock(WatchLock);
  Watched = std::move(objects);
}

// Error frames and frames no watched object accepts never reach the ring, which keeps it for
// plotted traffic.
void DPlotRxFeed::FrameReceived(const DCanRxFrame &frame) {
  if ((frame.Rec.Flags & CanFlagError) != 0) return;
  const uint32_t id = frame.Rec.Id;
  {
    std::lock_guard<std::mutex> lock(WatchLock);
    if (std::none_of(Watched.begin(), Watched.end(),
                     [id](const DCanObj &obj) { return ObjectAcceptsFrame(obj, id); }))
      return;
  }
  Ring.Push(frame);
}

DPlotHub::DPlotHub(DCanMonitor &monitor) : Monitor(monitor), OriginNs(HostNowNs(monitor)) {}

double DPlotHub::Now() const {
  return TimeOf(HostNowNs(Monitor));
}

// Drains every value scripts queued since the last call. Empty names are skipped. A new name gets
// a series and bumps Generation, which sessions compare in AdoptScriptSeries.
void DPlotHub::Pump() {
  DCanPlotValue v;
  while (Monitor.PlotValues().Take(v)) {
    const std::string name(v.Name);
    if (name.empty()) continue;
    auto it = ScriptMap.find(name);
    if (it == ScriptMap.end()) {
      it = ScriptMap.emplace(name, ScriptSeries{v.Unit, std::make_shared<DPlotSeries>(SeriesCapacity)}).first;
      ++Generation;
    }
    // A value without a unit keeps the unit an earlier value gave.
    if (v.Unit[0] != '\0') it->second.Unit = v.Unit;
    it->second.Samples->Append(TimeOf(v.HostTimeNs), v.Value);
  }
}

DPlotSession::DPlotSession(DCanMonitor &monitor, std::shared_ptr<DPlotHub> hub)
    : Mon(monitor), PlotHub(std::move(hub)) {
  Mon.AddRxListener(&Feed);
}

DPlotSession::~DPlotSession() {
  Mon.RemoveRxListener(&Feed);
  {
    std::lock_guard<std::mutex> lock(PollLock);
    Stopping = true;
    Jobs.clear();
  }
  PollCond.notify_all();
  if (Worker.joinable()) Worker.join();
}

// Duplicates are found by the object's key, not its index, so the same variable added again after
// the list was reordered still returns its existing index.
int DPlotSession::AddVariable(int objIndex, int varIndex, uint32_t color, int pollMs) {
  if (!Mon.ObjectList().ValidVariable(objIndex, varIndex)) return -1;
  const DCanObj &obj = Mon.Objects()[static_cast<size_t>(objIndex)];
  const DCanVar &var = obj.Variables[static_cast<size_t>(varIndex)];
  if (!Plottable(obj, var)) return -1;
  const uint64_t key = Mon.ObjectList().KeyAt(objIndex);
  for (int i = 0; i < Count(); ++i) {
    const DPlotTrace &t = Traces[static_cast<size_t>(i)];
    if (t.Config.Source != PlotSourceScript && t.ObjKey == key && t.Config.VarIndex == varIndex) return i;
  }
  DPlotTrace trace;
  trace.Config.Source = obj.CobType == CobTypeSdo ? PlotSourceSdo : PlotSourceRx;
  trace.Config.ObjIndex = objIndex;
  trace.Config.VarIndex = varIndex;
  trace.Config.Name = var.Name;
  // Only the low 24 colour bits are kept: 0x12345678 becomes 0x345678.
  trace.Config.Color = color & 0xFFFFFFu;
  trace.Config.PollMs = std::clamp(pollMs, PlotPollMsMin, PlotPollMsMax);
  trace.ObjKey = key;
  trace.Unit = var.UnitStr;
  trace.Samples = std::make_shared<DPlotSeries>(PlotHub->SeriesCapacity);
  trace.Samples->SetBounds(BoundsOf(var));
  trace.Serial = NextSerial++;
  Traces.push_back(std::move(trace));
  UpdateWatched();
  return Count() - 1;
}

// The trace shares the hub's series pointer, so values reach it through DPlotHub::Pump without
// copying. The name joins ScriptSeen even when already shown, so AdoptScriptSeries never re-adds a
// series the user removed.
int DPlotSession::AddScript(const std::string &name, uint32_t color) {
  const auto it = PlotHub->Scripts().find(name);
  if (it == PlotHub->Scripts().end()) return -1;
  ScriptSeen.insert(name);
  for (int i = 0; i < Count(); ++i)
    if (Traces[static_cast<size_t>(i)].Config.Source == PlotSourceScript &&
        Traces[static_cast<size_t>(i)].Config.Name == name)
      return i;
  DPlotTrace trace;
  trace.Config.Source = PlotSourceScript;
  trace.Config.Name = name;
  trace.Config.Unit = it->second.Unit;
  trace.Config.Color = color & 0xFFFFFFu;
  trace.Unit = it->second.Unit;
  trace.Samples = it->second.Samples;
  trace.Serial = NextSerial++;
  Traces.push_back(std::move(trace));
  return Count() - 1;
}

// The generation check skips the map walk when no script started a series since the last call. A
// name waiting in PendingScripts gets its saved colour, visibility and scale back instead of a
// fresh colour.
bool DPlotSession::AdoptScriptSeries(uint32_t (*colorFor)(int index)) {
  if (PlotHub->ScriptGeneration() == ScriptGenerationSeen) return false;
  ScriptGenerationSeen = PlotHub->ScriptGeneration();
  bool any = false;
  for (const auto &[name, series] : PlotHub->Scripts()) {
    if (ScriptSeen.count(name) != 0) continue;
    const auto pending = PendingScripts.find(name);
    const int i =
        AddScript(name, pending != PendingScripts.end() ? pending->second.Color : colorFor(Count()));
    if (i >= 0 && pending != PendingScripts.end()) {
      Traces[static_cast<size_t>(i)].Config.Visible = pending->second.Visible;
      Traces[static_cast<size_t>(i)].Config.OwnScale = pending->second.OwnScale;
      PendingScripts.erase(pending);
    }
    any = true;
  }
  return any;
}

void DPlotSession::RemoveSeries(int index) {
  if (index < 0 || index >= Count()) return;
  Traces.erase(Traces.begin() + index);
  UpdateWatched();
}

void DPlotSession::SetPollMs(int index, int pollMs) {
  if (index < 0 || index >= Count()) return;
  Traces[static_cast<size_t>(index)].Config.PollMs = std::clamp(pollMs, PlotPollMsMin, PlotPollMsMax);
}

// Where the trace's variable is now: its object by key, the variable by its place when the name
// still matches there, else by name.
bool DPlotSession::Resolve(DPlotTrace &trace, int &objIndex, int &varIndex) const {
  // Gone is sticky: a trace once lost never resolves again, even if its variable comes back.
  if (trace.Config.Source == PlotSourceScript || trace.Gone) return false;
  const DCanObjectList &list = const_cast<DCanMonitor &>(Mon).ObjectList();
  objIndex = list.IndexOfKey(trace.ObjKey, trace.Config.ObjIndex);
  if (objIndex < 0) return false;
  const auto &vars = list.Objects()[static_cast<size_t>(objIndex)].Variables;
  varIndex = trace.Config.VarIndex;
  if (varIndex < 0 || varIndex >= static_cast<int>(vars.size()) ||
      vars[static_cast<size_t>(varIndex)].Name != trace.Config.Name) {
    const auto it =
        std::find_if(vars.begin(), vars.end(), [&](const DCanVar &v) { return v.Name == trace.Config.Name; });
    if (it == vars.end()) return false;
    varIndex = static_cast<int>(it - vars.begin());
  }
  return true;
}

// Only RX traces are watched; the objects are copied because receive threads test frames against
// them while the owner may edit the list.
void DPlotSession::UpdateWatched() {
  std::vector<DCanObj> watched;
  for (DPlotTrace &t : Traces) {
    int o = -1, v = -1;
    if (t.Config.Source != PlotSourceRx || !Resolve(t, o, v)) continue;
    DCanObj copy;
    CopyObject(copy, Mon.Objects()[static_cast<size_t>(o)]);
    watched.push_back(std::move(copy));
  }
  Feed.SetWatched(std::move(watched));
}

// The frame belongs to the first listed object that accepts it. Each RX trace of that object
// decodes the shared Scratch frame with its own Decoder copy and is stamped with the frame's
// receive time, not the time of decoding.
void DPlotSession::ApplyFrame(const DCanRxFrame &frame) {
  const int matched = MatchReceivedFrame(Mon.Objects(), frame.Rec);
  if (matched < 0) return;
  const DCanObj &listed = Mon.Objects()[static_cast<size_t>(matched)];
  const double t = PlotHub->TimeOf(frame.HostTimeNs);
  Scratch.LastFrame = frame.Rec;
  for (DPlotTrace &trace : Traces) {
    if (trace.Config.Source != PlotSourceRx || trace.Gone || trace.Config.ObjIndex != matched) continue;
    const int v = trace.Config.VarIndex;
    if (v < 0 || v >= static_cast<int>(listed.Variables.size())) continue;
    DecodeRxVariable(trace.Decoder, Scratch);
    trace.Samples->Append(t, trace.Decoder.Value);
  }
}

void DPlotSession::Pump() {
  // The traces' places in the list now, their units and filters as edited meanwhile.
  bool lost = false;
  // Resolving comes first so the frames below are decoded with current places, units and filters.
  for (DPlotTrace &t : Traces) {
    int o = -1, v = -1;
    if (t.Config.Source == PlotSourceScript) {
      const auto it = PlotHub->Scripts().find(t.Config.Name);
      if (it != PlotHub->Scripts().end()) t.Unit = it->second.Unit;
      continue;
    }
    if (!Resolve(t, o, v)) {
      // Only the first transition to Gone asks for a new watch set, not every later Pump.
      lost = lost || !t.Gone;
      t.Gone = true;
      continue;
    }
    const DCanVar &var = Mon.Objects()[static_cast<size_t>(o)].Variables[static_cast<size_t>(v)];
    if (o != t.Config.ObjIndex || v != t.Config.VarIndex) lost = true; // moved: watch anew
    t.Config.ObjIndex = o;
    t.Config.VarIndex = v;
    t.Unit = var.UnitStr;
    t.Samples->SetBounds(BoundsOf(var)); // a change sums the kept samples up again
    if (t.Config.Source == PlotSourceRx) t.Decoder = var;
  }
  if (lost) UpdateWatched();

  DCanRxFrame frame;
  while (Feed.Take(frame))
    ApplyFrame(frame);

  PlotHub->Pump();

  std::vector<PollResult> results;
  {
    std::lock_guard<std::mutex> lock(PollLock);
    results.swap(Results);
  }
  // An answer for a trace removed meanwhile finds no Serial and is dropped. Clearing Polling lets
  // the trace be scheduled again below.
  for (const PollResult &r : results) {
    for (DPlotTrace &t : Traces) {
      if (t.Serial != r.Serial) continue;
      t.Polling = false;
      if (r.Ok)
        t.Samples->Append(PlotHub->TimeOf(r.HostTimeNs), r.Value);
      else
        ++t.PollErrors;
    }
  }

  const double now = PlotHub->Now();
  std::vector<PollJob> due;
  for (DPlotTrace &t : Traces) {
    int o = -1, v = -1;
    // One read per trace at a time: a trace still Polling is skipped even if overdue.
    if (t.Config.Source != PlotSourceSdo || t.Polling || t.Gone || now < t.NextPoll) continue;
    if (!Resolve(t, o, v)) continue;
    const DCanObj &obj = Mon.Objects()[static_cast<size_t>(o)];
    PollJob job{t.Serial,
                static_cast<uint8_t>(obj.NodeId & 0xFF),
                obj.Variables[static_cast<size_t>(v)].Index,
                static_cast<uint8_t>(obj.Variables[static_cast<size_t>(v)].SubIndex & 0xFF),
                obj.Variables[static_cast<size_t>(v)],
                Mon.Par().CanPp.TimeoutRX};
    due.push_back(std::move(job));
    t.Polling = true;
    // The next read is due one interval after this one was due; a late one does not make up.
    t.NextPoll = std::max(t.NextPoll + t.Config.PollMs / 1000.0, now);
  }
  if (due.empty()) return;
  {
    std::lock_guard<std::mutex> lock(PollLock);
    for (PollJob &j : due)
      Jobs.push_back(std::move(j));
  }
  // The worker starts with the first due read, so sessions without SDO traces never create a
  // thread.
  if (!Worker.joinable()) Worker = std::thread([this] { PollWorker(); });
  PollCond.notify_all();
}

// Stopping is checked before a job is taken, so jobs still queued at destruction are abandoned; a
// transfer under way finishes first.
void DPlotSession::PollWorker() {
  for (;;) {
    PollJob job;
    {
      std::unique_lock<std::mutex> lock(PollLock);
      PollCond.wait(lock, [this] { return Stopping || !Jobs.empty(); });
      if (Stopping) return;
      job = std::move(Jobs.front());
      Jobs.pop_front();
    }
    uint8_t buf[8] = {};
    int count = 0;
    int rc;
    {
      std::lock_guard<std::recursive_mutex> sdo(Mon.SdoLock());
      // At most 4 bytes are uploaded into the zeroed 8-byte buffer; the wait is the monitor's RX
      // timeout and the answer identifier comes before the request identifier.
      rc = SdoUpload(Mon, buf, 4, &count, job.WaitMs, job.SubIndex, job.Index,
                     MakeCobId(job.NodeId, SdoAnswerBase), MakeCobId(job.NodeId, SdoRequestBase));
    }
    // The time is taken after the transfer ends, so the sample sits at the answer, not the
    // request.
    PollResult result{job.Serial, rc == 0, HostNowNs(Mon), 0.0};
    if (rc == 0) {
      // The answer's bytes decoded as a received value of the variable's type, scaled alike.
      DCanObj obj;
      std::memcpy(obj.LastFrame.Data, buf, sizeof buf);
      DCanVar var = job.Var;
      var.MapLsb = 0;
      // Maps the variable onto the start of the answer, from 0 to size minus 1; a 4-byte type
      // gives 0 to 3, and a size of 0 is clamped to 0.
      var.MapMsb = std::max(DataTypeSize(var.Type) - 1, 0);
      DecodeRxVariable(var, obj);
      result.Value = var.Value;
    }
    std::lock_guard<std::mutex> lock(PollLock);
    Results.push_back(result);
  }
}

// Lost traces are left out. Script series still waiting for their script are appended, so saving
// before a script runs again keeps them.
DCanPlotConfig DPlotSession::Config() const {
  DCanPlotConfig config = View;
  config.Series.clear();
  for (const DPlotTrace &t : Traces)
    if (!t.Gone) config.Series.push_back(t.Config);
  for (const auto &[name, series] : PendingScripts)
    config.Series.push_back(series);
  return config;
}

void DPlotSession::ApplyConfig(const DCanPlotConfig &config) {
  Traces.clear();
  PendingScripts.clear();
  // Resetting the seen generation makes the next AdoptScriptSeries walk the hub's scripts again.
  ScriptGenerationSeen = 0; // the hub's script series are looked at anew
  View = config;
  View.Series.clear();
  for (const DCanPlotSeriesConfig &s : config.Series) {
    if (s.Source == PlotSourceScript) {
      // A script's series comes back once the script adds values again.
      ScriptSeen.erase(s.Name);
      PendingScripts[s.Name] = s;
      continue;
    }
    if (!Mon.ObjectList().ValidVariable(s.ObjIndex, s.VarIndex)) continue;
    const DCanVar &var =
        Mon.Objects()[static_cast<size_t>(s.ObjIndex)].Variables[static_cast<size_t>(s.VarIndex)];
    // A variable is restored only if its saved place still holds the same name; otherwise the
    // entry is dropped.
    if (var.Name != s.Name) continue;
    const int i = AddVariable(s.ObjIndex, s.VarIndex, s.Color, s.PollMs);
    if (i < 0) continue;
    DPlotTrace &t = Traces[static_cast<size_t>(i)];
    t.Config.Visible = s.Visible;
    t.Config.OwnScale = s.OwnScale;
    // When the object's kind changed between SDO and received, the saved series no longer matches
    // and is removed again.
    if ((s.Source == PlotSourceSdo) != (t.Config.Source == PlotSourceSdo)) RemoveSeries(i);
  }
  UpdateWatched();
}
