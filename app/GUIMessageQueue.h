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
    kept_.store(0, std::memory_order_relaxed);
  }
  // Safe in a signal handler: no lock, no allocation. false when the inbox was full and the
  // message was dropped (and counted).
  bool Post(const tagUX_Message& msg) {
    const bool choice = msg.type == UX_MSG_TABLE_ITEM_SEL && msg.flag == 0;
    // While a choice is kept the inbox counts as full, though the tick has made room: a post
    // let into the ring now would reach the page before the older choice (a second choice
    // overtaken by the first would load the row the player left).
    if ((kept_.load(std::memory_order_acquire) & kPending) == 0 && ring_.Push(msg)) return true;
    if (choice) {
      Keep(msg.param, msg.pData);
      return true;
    }
    platform::CountDrop(platform::DropKind::kGuiMessage);
    return false;
  }
  // The oldest undelivered message into `out`, then a kept choice; false when there is none.
  bool Take(tagUX_Message& out) {
    if (ring_.Pop(out, true) != 0) return true;
    uint32_t word = kept_.load(std::memory_order_acquire);
    for (;;) {
      if ((word & kPending) == 0) return false;
      const uint32_t ticket = word >> 1;
      const KeptChoice& cell = choices_[ticket % kChoices];
      const uint32_t before = cell.ticket.load(std::memory_order_acquire);
      const uint32_t param = cell.param.load(std::memory_order_relaxed);
      void* data = cell.data.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      // A later choice is being written over the cell: its own word follows, and a later
      // tick takes that one.
      if (before != ticket * 2 + 2 || cell.ticket.load(std::memory_order_relaxed) != before) return false;
      // Taken only while the word still names this choice; the ticket stays, so an older
      // poster still on its way does not bring its choice back after this one.
      if (kept_.compare_exchange_weak(word, word & ~kPending, std::memory_order_acq_rel, std::memory_order_acquire)) {
        out = tagUX_Message(static_cast<int>(UX_MSG_TABLE_ITEM_SEL), static_cast<int>(param), 0, data);
        return true;
      }
    }
  }

  uint16_t ReadIndex() const { return ring_.ReadIndex(); }
  uint16_t WriteIndex() const { return ring_.WriteIndex(); }

 private:
  // Two posters past a full inbox at once must not pair one's row with the other's data: each
  // choice has a cell of its own, named by a ticket, and one word says which is the latest and
  // whether it waits. A poster whose ticket is older than the word's does not replace it.
  struct KeptChoice {
    // Twice the ticket plus one while the cell is written, plus two once it is whole.
    std::atomic<uint32_t> ticket{0};
    std::atomic<uint32_t> param{0};
    std::atomic<void*> data{nullptr};
  };
  static constexpr uint32_t kChoices = 8;
  // The latest choice's ticket times two, plus kPending while it waits to be taken.
  static constexpr uint32_t kPending = 1;
  // Tickets run in the word's 31 bits and are compared across their wrap.
  static constexpr uint32_t kTicketMask = 0x7FFFFFFFu;

  void Keep(uint32_t param, void* data) {
    const uint32_t ticket = nextTicket_.fetch_add(1, std::memory_order_relaxed) & kTicketMask;
    KeptChoice& cell = choices_[ticket % kChoices];
    cell.ticket.store(ticket * 2 + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    cell.param.store(param, std::memory_order_relaxed);
    cell.data.store(data, std::memory_order_relaxed);
    cell.ticket.store(ticket * 2 + 2, std::memory_order_release);
    uint32_t word = kept_.load(std::memory_order_relaxed);
    do {
      // A later choice is kept (or was taken) already: this one stands behind it.
      if (word != 0 && static_cast<int32_t>((ticket - (word >> 1)) << 1) < 0) return;
    } while (!kept_.compare_exchange_weak(word, (ticket << 1) | kPending, std::memory_order_acq_rel, std::memory_order_relaxed));
  }

  MsgFifo<tagUX_Message, kSlots> ring_;
  KeptChoice choices_[kChoices];
  std::atomic<uint32_t> nextTicket_{1};  // 0 would read as a word that names none
  std::atomic<uint32_t> kept_{0};
};
