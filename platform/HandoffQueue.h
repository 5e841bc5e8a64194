#pragma once
// What a thread that must never wait (the period) has written by one that may: givers put
// items in a bounded queue without a lock and wake the taker with a futex wake, a system call
// that never waits; the taker, one thread, takes them in the order they were given.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace platform {

template <typename T, uint32_t N>
class HandoffQueue {
  static_assert(N != 0 && (N & (N - 1)) == 0, "the queue wraps by a mask");

 public:
  HandoffQueue() {
    for (uint32_t i = 0; i < N; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }
  HandoffQueue(const HandoffQueue&) = delete;
  HandoffQueue& operator=(const HandoffQueue&) = delete;

  // Any thread, never waits. False when the taker is a whole queue behind.
  bool Give(const T& item) {
    // Each cell's sequence says whose turn it is: a giver's for the position it holds, the
    // taker's for that position + 1; a giver never waits for another.
    uint32_t at = head_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[at & (N - 1)];
      const int32_t ahead = static_cast<int32_t>(cell.sequence.load(std::memory_order_acquire) - at);
      if (ahead == 0) {
        if (head_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) break;
      } else if (ahead < 0) {
        return false;
      } else {
        at = head_.load(std::memory_order_relaxed);
      }
    }
    Cell& cell = cells_[at & (N - 1)];
    cell.item = item;
    cell.sequence.store(at + 1, std::memory_order_release);
    Wake();
    return true;
  }

  // Any thread, never waits: `count` items at consecutive positions, all or none (false when
  // the taker is too far behind for them all). No other giver's item comes between them, and
  // the first is published last, so a taker that finds the first finds the rest.
  bool GiveAll(const T* items, uint32_t count) {
    if (count == 0) return true;
    if (count > N) return false;
    uint32_t at = head_.load(std::memory_order_relaxed);
    for (;;) {
      const int32_t ahead = static_cast<int32_t>(cells_[at & (N - 1)].sequence.load(std::memory_order_acquire) - at);
      // The taker frees cells in order: with the first and the last free, every one between is.
      const uint32_t last = at + count - 1;
      const int32_t lastAhead =
          static_cast<int32_t>(cells_[last & (N - 1)].sequence.load(std::memory_order_acquire) - last);
      if (ahead < 0 || (ahead == 0 && lastAhead < 0)) return false;
      if (ahead == 0 && lastAhead == 0) {
        if (head_.compare_exchange_weak(at, at + count, std::memory_order_relaxed)) break;
      } else {
        at = head_.load(std::memory_order_relaxed);
      }
    }
    for (uint32_t i = count; i-- > 0;) {
      Cell& cell = cells_[(at + i) & (N - 1)];
      cell.item = items[i];
      cell.sequence.store(at + i + 1, std::memory_order_release);
    }
    Wake();
    return true;
  }

  // The taker only.
  bool Take(T& item) {
    Cell& cell = cells_[tail_ & (N - 1)];
    if (cell.sequence.load(std::memory_order_acquire) != tail_ + 1) return false;
    item = cell.item;
    cell.sequence.store(tail_ + N, std::memory_order_release);
    ++tail_;
    return true;
  }

  // Any thread: the positions given out so far (items given, and being given, before now
  // lie below it).
  uint32_t Claimed() const { return head_.load(std::memory_order_seq_cst); }
  // The taker: the positions taken so far.
  uint32_t Taken() const { return tail_; }

  // The taker: what Sleep compares against, read before it looks for items.
  uint32_t Given() const { return given_.load(std::memory_order_seq_cst); }
  // The taker: sleeps unless something was given or Wake was called since Given() read
  // `seen`: a giver that came between sees the taker asleep and wakes it, or changed the word
  // the wait compares.
  void Sleep(uint32_t seen) {
    asleep_.store(true, std::memory_order_seq_cst);
    if (given_.load(std::memory_order_seq_cst) == seen)
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&given_), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    asleep_.store(false, std::memory_order_seq_cst);
  }
  // Any thread, never waits: the taker looks again (a stop flag, say).
  void Wake() {
    given_.fetch_add(1, std::memory_order_seq_cst);
    if (asleep_.load(std::memory_order_seq_cst))
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&given_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }

 private:
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic itself");
  struct Cell {
    std::atomic<uint32_t> sequence{0};
    T item{};
  };
  Cell cells_[N];
  std::atomic<uint32_t> head_{0};
  uint32_t tail_ = 0;
  std::atomic<uint32_t> given_{0};
  std::atomic<bool> asleep_{false};
};

}  // namespace platform
