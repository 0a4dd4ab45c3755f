/*
 * Implements the test CAN interface on the virtual bus. Open attaches the bus port, whose callback
 * OnFrame runs for each received frame. CanTxRx sends a request, then waits on AnswerCond until
 * OnFrame sees a non-remote frame with the expected id or the bus clock reaches the deadline.
 * OnFrame passes every frame, answers included, to the receive handler, and OpLock lets only one
 * send or exchange run at a time.
 */
#include "can/support/Bus_can_interface.h"

#include <chrono>

TestBusCanInterface::TestBusCanInterface(DxVirtualBus &bus, int baudCode, int timeoutCode, int defaultWaitMs)
    : BusPort(bus, baudCode, [this](const ICanRxObj_t &m) { OnFrame(m); }), TimeoutCode(timeoutCode),
      DefaultWaitMs(defaultWaitMs) {}

TestBusCanInterface::~TestBusCanInterface() {
  Close();
}

int TestBusCanInterface::Open(bool reopen) {
  if (reopen) Close();
  Opens.fetch_add(1);
  // A disabled interface counts the attempt and reports success without attaching, so it stays
  // closed.
  if (!Enabled.load()) return 0;
  const int rc = OpenResult.load();
  if (rc != 0) return rc;
  BusPort.Attach();
  Opened.store(true);
  return 0;
}

void TestBusCanInterface::Close() {
  Opened.store(false);
  // Detach waits until no delivery runs, so the handler is never called after this.
  BusPort.Detach();
}

void TestBusCanInterface::SetRxHandler(CanRxHandler handler, void *context) {
  std::lock_guard<std::mutex> lock(HandlerMutex);
  Handler = handler;
  HandlerContext = context;
}

int TestBusCanInterface::SetBaudCode(int code) {
  // Codes outside 0..8 are refused before the open check, so a bad code gives -1 even when closed.
  if (code < 0 || code > 8) return -1;
  if (!Opened.load()) return CanResultNotOpen;
  BusPort.SetBaudCode(code);
  return 0;
}

int TestBusCanInterface::CanTx(const ICanRxObj_t &frame) {
  std::lock_guard<std::mutex> op(OpLock);
  if (!Opened.load()) return CanResultNotOpen;
  const int rc = BusPort.Send(frame);
  return rc == 0 ? 0 : -13;
}

int TestBusCanInterface::CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) {
  std::lock_guard<std::mutex> op(OpLock);
  if (!Opened.load()) return CanResultNotOpen;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    // The expected id is set before sending, so an answer delivered before the wait begins is
    // still caught.
    Waiting = true;
    Answered = false;
    WaitId = answer.Id;
  }
  if (BusPort.Send(request) != 0) {
    std::lock_guard<std::mutex> lock(Mutex);
    Waiting = false;
    return -13;
  }
  // The wait runs on the bus's clock: a test with a manual clock steps it instead of waiting.
  const std::shared_ptr<DxClock> &clock = BusPort.Bus().Clock();
  const auto deadline = clock->Now() + std::chrono::milliseconds(waitMs < 0 ? DefaultWaitMs : waitMs);
  std::unique_lock<std::mutex> lock(Mutex);
  while (!Answered && clock->Now() < deadline)
    clock->WaitUntil(lock, AnswerCond, deadline);
  const bool got = Answered;
  Waiting = false;
  // A remote request left unanswered gives -19. Any other gives the constructor's timeout code,
  // -10 by default.
  if (!got) return (request.Flags & CanFlagRemote) ? -19 : TimeoutCode;
  answer = Answer;
  return 0;
}

void TestBusCanInterface::OnFrame(const ICanRxObj_t &msg) {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Waiting && !Answered && msg.Id == WaitId && (msg.Flags & CanFlagRemote) == 0) {
      Answer = msg;
      Answered = true;
      AnswerCond.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(HandlerMutex);
  if (Handler != nullptr) Handler(HandlerContext, &msg);
}
