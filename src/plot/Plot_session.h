#pragma once
// The live side of the plots, below the windows:
// - DPlotHub: what every plot window of one monitor shares: the plots' clock (seconds since the hub
//   was made, on the receive path's clock, so frame times, SDO answers and script values line up)
//   and the series of values scripts add (DCanMonitor::PlotValues), kept once for every window.
// - DPlotSession: one plot window's series and where their values come from:
//   RX variables get every received value with its frame's receive time: a receive listener of the
//   monitor (DPlotRxFeed) keeps the frames of the plotted objects, and Pump decodes them on the
//   owner thread with the list as it is then (the first object in list order that accepts a frame
//   is the one it belongs to, as in the monitor);
//   SDO variables are read at each series' interval through the interface in use, on a worker
//   thread of the session (one read at a time, never on the GUI thread);
//   script values come from the hub.
//
// Usage (GUI thread): hub = std::make_shared<DPlotHub>(monitor); DPlotSession s(monitor, hub);
// s.AddVariable(obj, var, color); a timer calls s.Pump() before each redraw; s.Config() for the
// data file, s.ApplyConfig() after a load.
//
// Threads and locks:
// - Owner thread (the GUI thread, in tests the test thread): every call, unless named below.
// - Receive threads: DPlotRxFeed::FrameReceived. `WatchLock` guards the copies of the plotted
//   objects it tests frames against (set by the owner); the frames go into the feed's ring (its
//   own lock), which drops its oldest frame when full and counts it.
// - The poll worker: `PollLock` guards the job and result queues and Stopping; it runs the SDO
//   transfer without it, under the monitor's SDO lock (one transfer at a time program-wide).
// The series (DPlotSeries) belong to the owner thread.

#include "can/Can_monitor.h"
#include "can/Can_plot_config.h"
#include "can/Can_rx_listener.h"
#include "plot/Plot_series.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class DPlotRxFeed : public DCanRxListener {
public:
  explicit DPlotRxFeed(int64_t capacity = 1 << 17) : Ring(capacity, DxRingOverflow::DropOldest) {}
  // The objects whose frames are kept (copies; only their identifiers and ranges are used).
  void SetWatched(std::vector<DCanObj> objects);
  void FrameReceived(const DCanRxFrame &frame) override;
  uint64_t Dropped() const override { return Ring.Dropped(); }
  bool Take(DCanRxFrame &frame) { return Ring.Take(frame); }

private:
  mutable std::mutex WatchLock;
  std::vector<DCanObj> Watched; // guarded by WatchLock
  DxRing<DCanRxFrame> Ring;
};

class DPlotHub {
public:
  explicit DPlotHub(DCanMonitor &monitor);
  DPlotHub(const DPlotHub &) = delete;
  DPlotHub &operator=(const DPlotHub &) = delete;

  // Seconds on the plots' clock.
  double Now() const;
  double TimeOf(int64_t hostTimeNs) const { return static_cast<double>(hostTimeNs - OriginNs) / 1e9; }

  // Takes the values scripts added since the last call into their series.
  void Pump();
  struct ScriptSeries {
    std::string Unit;
    std::shared_ptr<DPlotSeries> Samples;
  };
  // Every series scripts started, by name (ordered by name); a name's series stays for the hub's life.
  const std::map<std::string, ScriptSeries> &Scripts() const { return ScriptMap; }
  // Bumped whenever a script starts a new series.
  uint64_t ScriptGeneration() const { return Generation; }
  size_t SeriesCapacity = DPlotSeries::DefaultCapacity;

private:
  DCanMonitor &Monitor;
  int64_t OriginNs;
  std::map<std::string, ScriptSeries> ScriptMap;
  uint64_t Generation = 0;
};

// One plotted series of a session.
struct DPlotTrace {
  DCanPlotSeriesConfig Config; // ObjIndex/VarIndex as of the last Pump
  uint64_t ObjKey = 0;         // the listed object (RX and SDO series)
  std::string Unit;
  // The samples, marked by the variable's filter (DPlotSeries::SetBounds).
  std::shared_ptr<DPlotSeries> Samples;
  bool Gone = false;     // its variable left the list: no more values
  double NextPoll = 0.0; // SDO: plot time of the next read
  bool Polling = false;  // SDO: a read is under way
  uint64_t PollErrors = 0;
  uint64_t Serial = 0; // identity within the session, so a late answer finds its series
  DCanVar Decoder;     // RX: a copy of the variable as of the last Pump, decoding each frame
};

class DPlotSession {
public:
  DPlotSession(DCanMonitor &monitor, std::shared_ptr<DPlotHub> hub);
  ~DPlotSession(); // ends the poll worker (after a transfer under way) and leaves the receive path
  DPlotSession(const DPlotSession &) = delete;
  DPlotSession &operator=(const DPlotSession &) = delete;

  DPlotHub &Hub() { return *PlotHub; }
  DCanMonitor &Monitor() { return Mon; }

  // A listed variable: an RX object's variable plots every received value, an SDO object's is read
  // every pollMs. Returns the series' index, or -1 when the variable cannot be plotted (it does not
  // exist, is a text, or belongs to a TX object). A variable already plotted returns its index.
  int AddVariable(int objIndex, int varIndex, uint32_t color, int pollMs = 200);
  // A script value's series (started by a script, see DPlotHub). -1 when there is none by that name.
  int AddScript(const std::string &name, uint32_t color);
  void RemoveSeries(int index);
  int Count() const { return static_cast<int>(Traces.size()); }
  DPlotTrace &Series(int index) { return Traces[static_cast<size_t>(index)]; }
  const DPlotTrace &Series(int index) const { return Traces[static_cast<size_t>(index)]; }
  void SetPollMs(int index, int pollMs);

  // Adds every script series this session has not shown yet (nor had removed). True when any came.
  bool AdoptScriptSeries(uint32_t (*colorFor)(int index));

  // Takes received frames, poll answers and script values into the series; starts due SDO reads.
  void Pump();

  // The configuration as the data file keeps it, with the variables' places in the list now.
  DCanPlotConfig Config() const;
  // Replaces the series by those of config whose variable is still at its place under its name.
  // View settings (time window, y range) are copied into View.
  void ApplyConfig(const DCanPlotConfig &config);
  DCanPlotConfig View; // time window and y range (its Series are unused)

  uint64_t FramesDropped() const { return Feed.Dropped(); }

private:
  struct PollJob {
    uint64_t Serial;
    uint8_t NodeId;
    uint16_t Index;
    uint8_t SubIndex;
    DCanVar Var;
    int WaitMs;
  };
  struct PollResult {
    uint64_t Serial;
    bool Ok;
    int64_t HostTimeNs;
    double Value;
  };

  bool Resolve(DPlotTrace &trace, int &objIndex, int &varIndex) const;
  void UpdateWatched();
  void ApplyFrame(const DCanRxFrame &frame);
  void PollWorker();

  DCanMonitor &Mon;
  std::shared_ptr<DPlotHub> PlotHub;
  std::vector<DPlotTrace> Traces;
  uint64_t NextSerial = 1;
  std::set<std::string> ScriptSeen; // script series shown or removed once
  // Script series of a loaded configuration, waiting for a script to add values under their name.
  std::map<std::string, DCanPlotSeriesConfig> PendingScripts;
  uint64_t ScriptGenerationSeen = 0;
  DPlotRxFeed Feed;
  DCanObj
      Scratch; // the frame being decoded, reused: building an object per frame costs more than decoding it

  std::mutex PollLock;
  std::condition_variable PollCond;
  std::deque<PollJob> Jobs;        // guarded by PollLock
  std::vector<PollResult> Results; // guarded by PollLock
  bool Stopping = false;           // guarded by PollLock
  std::thread Worker;              // started with the first SDO series
};
