#pragma once
// The GUI thread's inbox for toolkit messages posted from elsewhere (the SIGUSR1 handler,
// the table control, the pages' encoder push, "CAN-RX"): seven records, copied whole, in the
// same several-producer ring as the MIDI FIFO. Index 7 stands for slot 0, so the two indices
// run 0..7.
//
// A post that finds the inbox full is a burst the tick (one message a pass) has not caught up
// with: a wheel spun between two passes, the panel's frames a long load held back. A choice
// (a row touched, a push on a list) is a load the player asked for: it is kept, the latest
// one, and comes once the inbox is empty; the page reads the row chosen when it takes it, so
// the latest stands for those before it. Until it comes nothing else enters the inbox. Anything
// else is dropped and counted.
#include <atomic>
#include <cstdint>

#include "app/MsgFifo.h"
#include "platform/EventDrops.h"
#include "toolkit/uxDefs.h"

class GUIMessageQueue {
 public:
  static constexpr uint16_t kSlots = 7;

  GUIMessageQueue() = default;

  // Only while no thread posts or takes.
  void Clear() {
    ring_.Clear();
    choiceKept_.store(false, std::memory_order_relaxed);
  }
  // Safe in a signal handler: no lock, no allocation. false when the inbox was full and the
  // message was dropped (and counted).
  bool Post(const tagUX_Message& msg) {
    const bool choice = msg.type == UX_MSG_TABLE_ITEM_SEL && msg.flag == 0;
    // While a choice is kept the inbox counts as full, though the tick has made room: a post
    // let into the ring now would reach the page before the older choice (a second choice
    // overtaken by the first would load the row the player left).
    if (!choiceKept_.load(std::memory_order_acquire) && ring_.Push(msg)) return true;
    if (choice) {
      keptParam_.store(msg.param, std::memory_order_relaxed);
      keptData_.store(msg.pData, std::memory_order_relaxed);
      choiceKept_.store(true, std::memory_order_release);
      return true;
    }
    platform::CountDrop(platform::DropKind::kGuiMessage);
    return false;
  }
  // The oldest undelivered message into `out`, then a kept choice; false when there is none.
  bool Take(tagUX_Message& out) {
    if (ring_.Pop(out, true) != 0) return true;
    if (!choiceKept_.exchange(false, std::memory_order_acquire)) return false;
    out = tagUX_Message(static_cast<int>(UX_MSG_TABLE_ITEM_SEL), static_cast<int>(keptParam_.load(std::memory_order_relaxed)),
                        0, keptData_.load(std::memory_order_relaxed));
    return true;
  }

  uint16_t ReadIndex() const { return ring_.ReadIndex(); }
  uint16_t WriteIndex() const { return ring_.WriteIndex(); }

 private:
  MsgFifo<tagUX_Message, kSlots> ring_;
  std::atomic<bool> choiceKept_{false};
  std::atomic<uint32_t> keptParam_{0};
  std::atomic<void*> keptData_{nullptr};
};
