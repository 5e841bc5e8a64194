#pragma once
// One count, by kind, of every event a queue of the instrument dropped or refused: a note
// start that found its voice's ring full, a note of the period that found no turn and no room,
// a send of the period behind a held turn, a note or clock step an effects chain had no room for,
// a message the GUI thread's inbox had no room for, a MIDI message for an output line that a
// send queue had no room for or the line did not take.
// Lock-free (a relaxed add), so a real-time thread counts its own; the sim reports the counts
// at exit, and its checks fail on any.
#include <atomic>
#include <cstdint>

namespace platform {

enum class DropKind : int32_t {
  kVoiceStart = 0,    // a start a voice's ring had no room for
  kPeriodNote,        // a note call of the period that found neither the turn nor queue room
  kPeriodSend,        // a send of the period that found its queue full
  kEffectEvent,       // a note or clock step an effects chain had no room for
  kGuiMessage,        // a message posted to the GUI thread's full inbox (a choice is kept instead)
  kMidiOut,           // a MIDI message out that its send queue dropped or its line did not take
  kCount
};

inline constexpr const char* kDropKindNames[] = {"voice start", "period note", "period send", "effect event",
                                                "GUI message", "MIDI out"};
static_assert(sizeof(kDropKindNames) / sizeof(kDropKindNames[0]) == static_cast<int32_t>(DropKind::kCount));

inline std::atomic<uint32_t> g_eventDrops[static_cast<int32_t>(DropKind::kCount)] = {};

inline void CountDrop(DropKind kind) {
  g_eventDrops[static_cast<int32_t>(kind)].fetch_add(1, std::memory_order_relaxed);
}
inline uint32_t Drops(DropKind kind) { return g_eventDrops[static_cast<int32_t>(kind)].load(std::memory_order_relaxed); }
inline uint32_t AllDrops() {
  uint32_t n = 0;
  for (const auto& d : g_eventDrops) n += d.load(std::memory_order_relaxed);
  return n;
}

}  // namespace platform
