#pragma once
// A virtual bus with an emulated parallel port and its Quarnet50 card, installed as libtervo32's
// port, and a peer controller on the bus at the library's default rate (125 kBit/s) that records
// what it hears. Resets the library's caller-visible state around each test.

#include "sim/Sim_parallel_port.h"
#include "sim/Sim_virtual_bus.h"
#include "tervo32/tervo32.h"
#include "tervo32/tervo32_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

constexpr int LibBaud125k = 4;
constexpr int BusCode125k = 8 - LibBaud125k;

class PpBench : public ::testing::Test {
protected:
  void Install(const DxSimParallelPortConfig &cfg) {
    Port = std::make_unique<DxSimParallelPort>(Bus, cfg);
    Backend = DxSimParallelPort::Backend(Port.get());
    ASSERT_EQ(0, tervo32_set_port_backend(&Backend));
  }
  static DxSimParallelPortConfig FullPort(unsigned base = 0x378) {
    DxSimParallelPortConfig cfg;
    cfg.Base = base;
    cfg.Irq = base == 0x278 ? 5 : 7;
    cfg.Ecr = true;
    cfg.Epp = base != 0x3BC;
    cfg.Ps2 = true;
    return cfg;
  }

  void SetUp() override {
    can_close();
    vbcan_close();
    // A short calibration, so that opening does not measure for half a second in every test.
    can_initTimeStampCounter(20);
    can_setLanguage(0);
    can_enableKernelPlugIn(0);
    can_setBaseAddrECP(0);
    can_getIntCounter(nullptr);
    // The twin's setters clear both slots of a kind.
    vbcan_setRxIntHandle(nullptr);
    vbcan_setErrorIntHandle(nullptr);
    vbcan_setStatusIntHandle(nullptr);
    vbcan_setTxIntHandle(nullptr);
    vbcan_setObjIntHandle(nullptr);
    vbcan_setKpMsgIntHandle(nullptr);
    tervo32_set_kp_msg_handler(nullptr, nullptr);
    Peer.Attach();
  }

  void TearDown() override {
    can_close();
    vbcan_close();
    tervo32_set_port_backend(nullptr);
    Peer.Detach();
    Port.reset();
  }

  // Waits (generously) until pred holds; pred runs under Mutex.
  template <class Pred> bool WaitFor(Pred pred, int ms = 5000) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Cond.wait_for(lock, std::chrono::milliseconds(ms), pred);
  }
  void Notify() { Cond.notify_all(); }

  DxVirtualBus Bus;
  std::unique_ptr<DxSimParallelPort> Port;
  Tervo32PortBackend Backend{};
  std::mutex Mutex;
  std::condition_variable Cond;
  std::vector<ICanRxObj_t> Heard; // guarded by Mutex
  DxBusPort Peer{Bus, BusCode125k, [this](const ICanRxObj_t &msg) {
                   {
                     std::lock_guard<std::mutex> lock(Mutex);
                     Heard.push_back(msg);
                   }
                   Notify();
                 }};
};

inline ICanRxObj_t Frame(uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = id;
  f.Flags = flags;
  f.Dlc = static_cast<uint8_t>(data.size());
  for (size_t i = 0; i < data.size() && i < 8; ++i)
    f.Data[i] = data[i];
  return f;
}
