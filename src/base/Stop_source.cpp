/*
 * Keeps each thread's current stop source in a thread-local pointer, and lets waits hook wake-up
 * callbacks into a source's doubly linked list of registrations. RequestStop sets the flag and
 * calls each callback while holding the source's mutex. A Registration links itself in at the head
 * when constructed and unlinks itself when destroyed, both under that same mutex. SleepFor
 * combines the two: it registers a callback that notifies its own condition variable, then waits
 * until the timeout or the flag.
 */
#include "base/Stop_source.h"

#include <condition_variable>
#include <thread>

namespace vexo {

namespace {

thread_local StopSource *ThreadSource = nullptr;

} // namespace

void StopSource::RequestStop() {
  std::lock_guard<std::mutex> lock(Mutex);
  Requested = true;
  // The callbacks run under Mutex, and a Registration's destructor needs Mutex to unlink, so no
  // node can leave the list while this walk is going on.
  for (Registration *r = Head; r != nullptr; r = r->Next)
    r->Wake(r->Context);
}

void StopSource::Reset() {
  std::lock_guard<std::mutex> lock(Mutex);
  Requested = false;
}

StopSource::Registration::Registration(StopSource *source, void (*wake)(void *), void *context)
    : Source(source), Wake(wake), Context(context) {
  if (Source == nullptr) return;
  std::lock_guard<std::mutex> lock(Source->Mutex);
  Next = Source->Head;
  if (Next != nullptr) Next->Prev = this;
  Source->Head = this;
}

StopSource::Registration::~Registration() {
  if (Source == nullptr) return;
  std::lock_guard<std::mutex> lock(Source->Mutex);
  if (Prev != nullptr)
    Prev->Next = Next;
  else
    Source->Head = Next;
  if (Next != nullptr) Next->Prev = Prev;
}

StopSource *CurrentStopSource() {
  return ThreadSource;
}

bool StopRequested() {
  return ThreadSource != nullptr && ThreadSource->StopRequested();
}

ScopedStopSource::ScopedStopSource(StopSource &source) : Previous(ThreadSource) {
  ThreadSource = &source;
}

ScopedStopSource::~ScopedStopSource() {
  ThreadSource = Previous;
}

bool SleepFor(std::chrono::milliseconds duration) {
  StopSource *source = ThreadSource;
  if (source == nullptr) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
    return true;
  }
  struct Sleeper {
    std::mutex Mutex;
    std::condition_variable Cond;
  } sleeper;
  StopSource::Registration registration(
      source,
      [](void *context) {
        auto *s = static_cast<Sleeper *>(context);
        std::lock_guard<std::mutex> lock(s->Mutex);
        s->Cond.notify_all();
      },
      &sleeper);
  std::unique_lock<std::mutex> lock(sleeper.Mutex);
  // The predicate is tested before the first block, so a stop requested before the registration
  // ends the sleep at once. The wake callback takes sleeper.Mutex before it notifies, so the
  // notification cannot slip in between the test and the block. wait_for returns the predicate, so
  // a true result means stopped.
  return !sleeper.Cond.wait_for(lock, duration, [source] { return source->StopRequested(); });
}

} // namespace vexo
