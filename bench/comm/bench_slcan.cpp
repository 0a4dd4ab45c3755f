// Linux CAN receive figures:
//  - SlcanDecodeBurst: the slcan decoder on a recorded burst (data/slcan_burst.txt: 3000 frames,
//    standard and extended, remote, DLC 0..8, every second one with a device time stamp) in
//    4096-byte pieces as a tty read gives them; frames/s.
//  - PythonCanSlcanPeer: python-can's slcan parser on the same bytes the same way (peer_slcan.py,
//    Debian's python3-can), frames/s as it measures itself; the yardstick of the one above
//    (target: the decoder at least 50 times faster).
//  - SlcanPtyFlood: frames sent on the virtual bus as fast as it takes them -> simulated slcan
//    adapter -> pty -> TDmoCanSlcan's reader -> receive handler; frames/s and frames lost (a pty
//    has no baud rate: this is the highest rate the path allows).
//  - SlcanPtySaturated1M: the same path paced as a saturated 1 MBit/s bus (8-byte standard
//    frames, 111 bits each: 9009 frames/s) for one second; lost must be 0.
//  - SocketCanPairReceive: struct can_frame datagrams through a socket pair into TDmoCanSocket's
//    batched reader -> receive handler; frames/s.

#include "comm/Dmo_can_slcan.h"
#include "comm/Dmo_can_socket.h"
#include "comm/Dx_slcan_codec.h"
#include "sim/Sim_bench.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/can.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

std::string Burst() {
  std::ifstream in(VEXO_SLCAN_BURST, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SlcanDecodeBurst(benchmark::State &state) {
  const std::string burst = Burst();
  if (burst.empty()) {
    state.SkipWithError("no burst file");
    return;
  }
  uint64_t frames = 0;
  for (auto _ : state) {
    DxSlcanDecoder d;
    for (size_t at = 0; at < burst.size(); at += 4096) {
      const size_t n = std::min<size_t>(4096, burst.size() - at);
      d.Feed(reinterpret_cast<const uint8_t *>(burst.data() + at), n, [&](const DxSlcanItem &it) {
        frames += it.Kind == SlcanKind::Frame;
        benchmark::DoNotOptimize(it.Frame.Data[0]);
      });
    }
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(SlcanDecodeBurst)->Unit(benchmark::kMicrosecond);

void PythonCanSlcanPeer(benchmark::State &state) {
  const std::string command =
      std::string(VEXO_BENCH_PYTHON) + " " + VEXO_SLCAN_PEER + " " + VEXO_SLCAN_BURST + " 20 2>&1";
  double fps = 0;
  for (auto _ : state) {
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
      state.SkipWithError("cannot start python");
      return;
    }
    char line[256] = {};
    std::string out;
    while (std::fgets(line, sizeof line, p))
      out += line;
    const int rc = pclose(p);
    const size_t at = out.find("fps=");
    if (rc != 0 || at == std::string::npos) {
      state.SkipWithError(("python-can peer failed: " + out).c_str());
      return;
    }
    fps = std::atof(out.c_str() + at + 4);
  }
  state.counters["frames_per_second"] = fps;
}
BENCHMARK(PythonCanSlcanPeer)->Iterations(3)->Unit(benchmark::kMillisecond);

struct Count {
  std::atomic<uint64_t> N{0};
  static void Fn(void *ctx, const ICanRxObj_t *) { static_cast<Count *>(ctx)->N.fetch_add(1); }
};

// The simulated adapter on a pty and the driver reading it at 1 MBit/s.
struct SlcanRig {
  std::string Dir;
  DxSimBench Bench;
  DAppPar Par{"/nonexistent/vexo-bench.ini", false};
  std::unique_ptr<TDmoCanSlcan> Driver;
  std::unique_ptr<DxBusPort> Peer;
  Count Received;
  bool Ok = false;

  SlcanRig() {
    char tmpl[] = "/tmp/vexo-bench-slcan-XXXXXX";
    Dir = mkdtemp(tmpl);
    if (Bench.LoadText("[Bench]\nAdapters=0\n[Slcan]\nLink=" + Dir + "/slcan\n") != 0) return;
    Par.CanLinux = {true, "slcan", Dir + "/slcan", 1000, 0, 115200, 0, 0, 200, 500};
    Driver = std::make_unique<TDmoCanSlcan>(Par);
    if (Driver->Open(false) != 0) return;
    Driver->SetRxHandler(&Count::Fn, &Received);
    Peer = std::make_unique<DxBusPort>(Bench.Bus(), 0, [](const ICanRxObj_t &) {});
    Peer->Attach();
    Ok = true;
  }
  ~SlcanRig() {
    Peer.reset();
    Driver.reset();
    std::filesystem::remove_all(Dir);
  }
  // Waits until `target` frames came or nothing came for 200 ms.
  void Drain(uint64_t target) {
    uint64_t last = Received.N.load();
    auto quiet = std::chrono::steady_clock::now();
    while (Received.N.load() < target) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const uint64_t now = Received.N.load();
      if (now != last) {
        last = now;
        quiet = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - quiet > std::chrono::milliseconds(200)) {
        return;
      }
    }
  }
};

ICanRxObj_t EightBytes(uint32_t i) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = 0x100 + (i & 0x3FF);
  f.Dlc = 8;
  std::memcpy(f.Data, &i, 4);
  return f;
}

void SlcanPtyFlood(benchmark::State &state) {
  SlcanRig rig;
  if (!rig.Ok) {
    state.SkipWithError("no pty or adapter");
    return;
  }
  constexpr uint32_t Frames = 20000;
  uint64_t sent = 0;
  for (auto _ : state) {
    const uint64_t before = rig.Received.N.load();
    for (uint32_t i = 0; i < Frames; ++i)
      rig.Peer->Send(EightBytes(i));
    sent += Frames;
    rig.Drain(before + Frames);
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(rig.Received.N.load()), benchmark::Counter::kIsRate);
  state.counters["lost"] = static_cast<double>(sent - rig.Received.N.load());
}
BENCHMARK(SlcanPtyFlood)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void SlcanPtySaturated1M(benchmark::State &state) {
  SlcanRig rig;
  if (!rig.Ok) {
    state.SkipWithError("no pty or adapter");
    return;
  }
  constexpr int PerSecond = 9009; // 8-byte standard frames back to back at 1 MBit/s
  uint64_t sent = 0;
  for (auto _ : state) {
    const uint64_t before = rig.Received.N.load();
    const auto start = std::chrono::steady_clock::now();
    for (int ms = 0; ms < 1000; ++ms) {
      const int upTo = PerSecond * (ms + 1) / 1000;
      for (int i = PerSecond * ms / 1000; i < upTo; ++i)
        rig.Peer->Send(EightBytes(static_cast<uint32_t>(i)));
      std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
    }
    sent += PerSecond;
    rig.Drain(before + PerSecond);
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(rig.Received.N.load()), benchmark::Counter::kIsRate);
  state.counters["lost"] = static_cast<double>(sent - rig.Received.N.load());
}
BENCHMARK(SlcanPtySaturated1M)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

class PairOpener : public DxCanSocketOpener {
public:
  int Open(const std::string &, const DxCanSocketOptions &) override {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -errno;
    Kernel = sv[1];
    return sv[0];
  }
  int Kernel = -1;
};

void SocketCanPairReceive(benchmark::State &state) {
  DAppPar par{"/nonexistent/vexo-bench.ini", false};
  par.CanLinux = {true, "socketcan", "can0", 1000, 0, 115200, 0, 0, 200, 500};
  auto opener = std::make_shared<PairOpener>();
  TDmoCanSocket s(par, opener);
  s.SetSysRoot("/nonexistent");
  if (s.Open(false) != 0) {
    state.SkipWithError("socket pair failed");
    return;
  }
  Count received;
  s.SetRxHandler(&Count::Fn, &received);
  constexpr int Frames = 50000;
  uint64_t sent = 0;
  for (auto _ : state) {
    const uint64_t target = received.N.load() + Frames;
    for (int i = 0; i < Frames; ++i) {
      can_frame f{};
      f.can_id = 0x100 + (i & 0x3FF);
      f.can_dlc = 8;
      std::memcpy(f.data, &i, 4);
      if (send(opener->Kernel, &f, sizeof f, 0) != sizeof f) break;
    }
    sent += Frames;
    while (received.N.load() < target)
      std::this_thread::yield();
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(received.N.load()), benchmark::Counter::kIsRate);
  s.Close();
  close(opener->Kernel);
}
BENCHMARK(SocketCanPairReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
