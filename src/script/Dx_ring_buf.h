#pragma once
// DxRingBuf: fixed-capacity FIFO of plain records that never overwrites. When full, new records
// are dropped (Error() = -1), so what a reader finds is always the oldest, gap-free part.
//
// Lock: Mutex covers a whole push, a whole take and every read of the count, so several
// producers may push while one consumer takes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

template <typename T> class DxRingBuf {
  static_assert(std::is_trivially_copyable_v<T>, "records are copied as bytes");

public:
  static constexpr int32_t ErrorFull = -1;
  static constexpr int32_t ErrorNoStorage = -2;

  // Capacity below 1 gives a buffer that keeps nothing. Storage that cannot be had leaves the
  // buffer invalid (Error() = -2).
  explicit DxRingBuf(int64_t capacity) {
    if (capacity > 0 && static_cast<uint64_t>(capacity) <= SIZE_MAX / sizeof(T)) {
      // calloc: zero-filled pages arrive lazily, so a generous capacity costs only what is used.
      Storage = static_cast<T *>(std::calloc(static_cast<size_t>(capacity), sizeof(T)));
    }
    if (Storage) {
      Valid = true;
      Cap = static_cast<uint32_t>(capacity > UINT32_MAX ? UINT32_MAX : capacity);
      ReadPos = WritePos = Storage;
      LastSlot = Storage + (Cap - 1);
    } else if (capacity > 0) {
      Err = ErrorNoStorage;
    }
  }
  ~DxRingBuf() { std::free(Storage); }
  DxRingBuf(const DxRingBuf &) = delete;
  DxRingBuf &operator=(const DxRingBuf &) = delete;

  bool Push(const T &record) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Valid || static_cast<uint32_t>(Count) >= Cap) {
      if (Err != ErrorNoStorage) Err = ErrorFull;
      return false;
    }
    std::memcpy(WritePos, &record, sizeof(T));
    WritePos = WritePos == LastSlot ? Storage : WritePos + 1;
    ++Count;
    return true;
  }

  bool Take(T &record) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Valid || Count == 0) return false;
    std::memcpy(&record, ReadPos, sizeof(T));
    ReadPos = ReadPos == LastSlot ? Storage : ReadPos + 1;
    --Count;
    return true;
  }

  int32_t GetCount() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Count;
  }
  int32_t GetError() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Err;
  }
  uint32_t Capacity() const { return Cap; }
  bool IsValid() const { return Valid; }

private:
  bool Valid = false;
  T *Storage = nullptr;
  T *ReadPos = nullptr;
  T *WritePos = nullptr;
  T *LastSlot = nullptr;
  uint32_t Cap = 0;
  int32_t Count = 0;
  int32_t Err = 0;
  std::mutex Mutex;
};
