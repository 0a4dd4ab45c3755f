/*
 * Builds the two SDO transports behind MakeSdoTransport. DirectTransport wraps a
 * TestBusCanInterface on the bus. CanUsbTransport chains a simulated adapter on the bus, the
 * CAN-USB link and its interface 0. Each opens its interface on construction and, on a manual
 * clock, runs timing-out transfers through Stepped so that waits are stepped instead of waited
 * out.
 */
#include "can/support/Sdo_transport.h"

#include "can/Sdo_client.h"
#include "can/support/Bus_can_interface.h"
#include "comm/Can_interf_usb.h"
#include "comm/Dmo_interf_can_usb.h"
#include "sim/Sim_usb_adapter.h"

#include <filesystem>

std::string SdoPathName(SdoPath path) {
  return path == SdoPath::Direct ? "Direct" : "CanUsb";
}

namespace {

class DirectTransport : public SdoTransport {
public:
  DirectTransport(DxVirtualBus &bus, int baudCode)
      : Clock(std::dynamic_pointer_cast<DxManualClock>(bus.Clock())), Iface(bus, baudCode) {
    Iface.Open(false);
  }
  DCanInterface &Interface() override { return Iface; }
  int NoAnswerCode() const override { return SdoResultTimeoutPp; }
  int ClosedCode() const override { return CanResultNotOpen; }
  int TimingOut(int waitMs, const std::function<int()> &transfer) override {
    return Clock ? Stepped(*Clock, std::chrono::milliseconds(waitMs), transfer) : transfer();
  }

private:
  const std::shared_ptr<DxManualClock> Clock;
  TestBusCanInterface Iface;
};

class CanUsbTransport : public SdoTransport {
public:
  CanUsbTransport(DxVirtualBus &bus, int baudCode)
      : Clock(std::dynamic_pointer_cast<DxManualClock>(bus.Clock())), Sim(std::make_shared<DxSimD2xx>()) {
    Sim->AddAdapter(bus, "QZ000001");
    // Baud code and settings index run in opposite directions: code 3 gives index 5.
    Par.CanUsb[0].Baudrate = 8 - baudCode; // settings index of that baud code
    Usb = std::make_unique<TDmoInterfCanUsb>(Par, Sim, bus.Clock());
    Iface = std::make_unique<TCanInterfUsb>(*Usb);
    Iface->Open(false);
  }
  ~CanUsbTransport() override {
    // The interface and link are destroyed before the adapters are detached, the reverse of the
    // order they were built.
    Iface.reset();
    Usb.reset();
    Sim->DetachAll();
  }
  DCanInterface &Interface() override { return *Iface; }
  int NoAnswerCode() const override { return SdoResultUsbTimeout; }
  int ClosedCode() const override { return CanUsbErrLost; }
  int TimingOut(int waitMs, const std::function<int()> &transfer) override {
    return Clock ? Stepped(*Clock, std::chrono::milliseconds(waitMs), transfer) : transfer();
  }

private:
  const std::shared_ptr<DxManualClock> Clock;
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_sdo_transport_unused.ini").string(), false};
  std::shared_ptr<DxSimD2xx> Sim;
  std::unique_ptr<TDmoInterfCanUsb> Usb;
  std::unique_ptr<TCanInterfUsb> Iface;
};

} // namespace

std::unique_ptr<SdoTransport> MakeSdoTransport(SdoPath path, DxVirtualBus &bus, int baudCode) {
  // Any path other than CanUsb gets the direct transport.
  if (path == SdoPath::CanUsb) return std::make_unique<CanUsbTransport>(bus, baudCode);
  return std::make_unique<DirectTransport>(bus, baudCode);
}
