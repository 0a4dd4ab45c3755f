#pragma once
// DxRing: a fixed-capacity FIFO of plain records between threads: any number of producers, one
// consumer (the receive threads and the GUI timer, or the receive threads and a script).
//
// Overflow rule, chosen per ring when it is made:
// - DropOldest: a record pushed into a full ring overwrites the oldest unread one, so a slow reader
//   sees the newest records (the monitor's display: what is on the bus now matters).
// - DropNewest: a record pushed into a full ring is refused, so a reader sees the oldest records
//   without gaps (a script's message buffer: what came first is what it waits for).
// Either way every lost record is counted (Dropped) and Error becomes ErrorFull.
//
// Capacity below 1 gives a ring that keeps nothing. Storage that cannot be had (or more than
// 2^32-1 records) leaves the ring invalid (Error = ErrorNoStorage); it keeps nothing either. Storage
// is taken once and zero-filled on demand (calloc): a generous capacity costs only what is used.
//
// Threads and locks: `Mutex` guards the storage, the positions, the count, the drop counter and the
// error; every call holds it for at most one record copy, TakeMany for the copies it asked for.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

enum class DxRingOverflow { DropOldest, DropNewest };

template <typename T> class DxRing {
  static_assert(std::is_trivially_copyable_v<T>, "records are copied as bytes");

public:
  static constexpr int32_t ErrorFull = -1;
  static constexpr int32_t ErrorNoStorage = -2;

  DxRing(int64_t capacity, DxRingOverflow overflow) : Overflow(overflow) {
    if (capacity <= 0) return;
    const uint64_t records = static_cast<uint64_t>(capacity);
    if (records <= UINT32_MAX && records <= SIZE_MAX / sizeof(T))
      Storage = static_cast<T *>(std::calloc(static_cast<size_t>(records), sizeof(T)));
    if (Storage != nullptr)
      Cap = static_cast<uint32_t>(records);
    else
      Err = ErrorNoStorage;
  }
  ~DxRing() { std::free(Storage); }
  DxRing(const DxRing &) = delete;
  DxRing &operator=(const DxRing &) = delete;

  // True when the record was stored (with DropOldest also when it displaced the oldest one).
  bool Push(const T &record) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Held == Cap) {
      ++DropCount;
      if (Err != ErrorNoStorage) Err = ErrorFull;
      if (Cap == 0 || Overflow == DxRingOverflow::DropNewest) return false;
      // The oldest unread record is about to be overwritten: the reader moves past it.
      ReadPos = Next(ReadPos);
      --Held;
    }
    std::memcpy(&Storage[WritePos], &record, sizeof(T));
    WritePos = Next(WritePos);
    ++Held;
    return true;
  }

  // Takes the oldest record; false when the ring is empty.
  bool Take(T &record) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Held == 0) return false;
    std::memcpy(&record, &Storage[ReadPos], sizeof(T));
    ReadPos = Next(ReadPos);
    --Held;
    return true;
  }

  // Takes up to `max` of the oldest records into out, in order, under one hold of the lock (a
  // reader draining a busy ring does not take turns with the writers for every record). Returns
  // how many it took.
  uint32_t TakeMany(T *out, uint32_t max) {
    std::lock_guard<std::mutex> lock(Mutex);
    const uint32_t n = Held < max ? Held : max;
    for (uint32_t i = 0; i < n; ++i) {
      std::memcpy(&out[i], &Storage[ReadPos], sizeof(T));
      ReadPos = Next(ReadPos);
    }
    Held -= n;
    return n;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(Mutex);
    ReadPos = WritePos = 0;
    Held = 0;
  }

  uint32_t Count() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Held;
  }
  uint64_t Dropped() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return DropCount;
  }
  int32_t Error() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Err;
  }
  uint32_t Capacity() const { return Cap; } // fixed at construction
  bool IsValid() const { return Storage != nullptr; }

private:
  uint32_t Next(uint32_t pos) const { return pos + 1 == Cap ? 0 : pos + 1; }

  const DxRingOverflow Overflow;
  T *Storage = nullptr; // Cap records; set once by the constructor
  uint32_t Cap = 0;     // set once by the constructor
  mutable std::mutex Mutex;
  uint32_t ReadPos = 0;   // guarded by Mutex, like the four below
  uint32_t WritePos = 0;  //
  uint32_t Held = 0;      //
  uint64_t DropCount = 0; //
  int32_t Err = 0;        //
};
