/*
 * Keeps a table of voice entries (note, part, state, velocity, unison place, rank) and turns note
 * starts, releases and resets into changes of that table, each announced through the virtual
 * VoiceEvent hook. StartNote sends a count of 1 to StartMono; any other count goes to StartPoly,
 * and a count of 2 or more first stops the part's playing entries. An entry's rank is the number
 * of playing entries when it starts. Freeing a playing entry lowers every higher rank by one, so
 * the ranks stay without gaps. Disabled entries are skipped by the resets and come back only
 * through the enable calls.
 */
#include "engine/CVoiceAlloc.h"

namespace {
namespace c_voice_alloc {

// The blank entry that the resets copy over whole entries: no note, free, rank 0.
constexpr VoiceAllocEntry kEmptyEntry = {CVoiceAlloc::kNoNote, 0, CVoiceAlloc::kFree, 0.0f, 0, 0};

bool ValidPart(int part) { return part >= 0 && part < CVoiceAlloc::kParts; }
// kNoNote is the bound, so it can also mark an entry that holds no note.
bool ValidNote(int note) { return note >= 0 && note < CVoiceAlloc::kNoNote; }

}  // namespace c_voice_alloc
}  // namespace

CVoiceAlloc::CVoiceAlloc() { Init(); }

// The base hook does nothing; an override turns each table change into sound.
void CVoiceAlloc::VoiceEvent(int, int, int, float, float, int, int) {}

void CVoiceAlloc::Init() {
  for (VoiceAllocEntry& e : entries_) e = c_voice_alloc::kEmptyEntry;
  stealingMode_ = 1;
  startIndex_ = 0;
}

int CVoiceAlloc::CountPlaying() const {
  int n = 0;
  for (const VoiceAllocEntry& e : entries_) n += e.state == kPlaying ? 1 : 0;
  return n;
}

// Only a playing entry's rank holds a place. Example: freeing the entry of rank 2 out of ranks 1,
// 2 and 3 turns the 3 into 2.
void CVoiceAlloc::FreeEntry(int n) {
  VoiceAllocEntry& e = entries_[n];
  const bool wasPlaying = e.state == kPlaying;
  const int32_t former = e.rank;
  e.state = kFree;
  e.rank = 0;
  if (!wasPlaying) return;
  for (VoiceAllocEntry& other : entries_) {
    if (other.rank > former) --other.rank;
  }
}

// A count of 0 plays one voice and leaves the part's other voices sounding; a count above
// kMaxUnison is cut down to it.
void CVoiceAlloc::StartNote(int part, int count, int note, float velocity, float spread, int legato) {
  if (!c_voice_alloc::ValidPart(part) || !c_voice_alloc::ValidNote(note) || count < 0) return;
  if (count == 1) {
    StartMono(part, note, velocity, legato);
    return;
  }
  if (count > kMaxUnison) count = kMaxUnison;
  if (count >= 2) {
    // A unison stack owns its part: the voices of the previous key stop at once.
    for (int n = 0; n < kVoices; ++n) {
      VoiceAllocEntry& e = entries_[n];
      if (e.part != part || e.state != kPlaying) continue;
      VoiceEvent(kStop, n, part, 0.0f, 0.0f, e.rank, e.note);
      FreeEntry(n);
    }
  }
  StartPoly(part, count == 0 ? 1 : count, note, velocity, spread);
}

// The part's mono entry, if it has one, is retuned in place. Otherwise the first free entry
// becomes it, and with no free entry the note is dropped. Its rank counts playing entries only,
// never the mono entry itself.
void CVoiceAlloc::StartMono(int part, int note, float velocity, int legato) {
  for (int n = 0; n < kVoices; ++n) {
    VoiceAllocEntry& e = entries_[n];
    if (e.state != kMono || e.part != part) continue;
    e.note = static_cast<uint8_t>(note);
    e.velocity = velocity;
    e.rank = CountPlaying();
    // Velocity 0 tells the voice to glide to the new note without a new attack.
    VoiceEvent(kStart, n, part, legato ? 0.0f : velocity, 0.0f, e.rank, note);
    return;
  }
  for (int n = 0; n < kVoices; ++n) {
    VoiceAllocEntry& e = entries_[n];
    if (e.state != kFree) continue;
    e.note = static_cast<uint8_t>(note);
    e.part = static_cast<uint8_t>(part);
    e.velocity = velocity;
    e.state = kMono;
    e.unison = 0;
    e.rank = CountPlaying();
    VoiceEvent(kStart, n, part, velocity, 0.0f, e.rank, note);
    return;
  }
}

// Free entries still hold their part and note after a release, so the same key struck again
// restarts those voices rather than taking new ones.
void CVoiceAlloc::StartPoly(int part, int count, int note, float velocity, float spread) {
  // The voices that played this note last are restarted in place, each on its own place in
  // the stack.
  bool placeTaken[kMaxUnison] = {};
  int restarted = 0;
  for (int n = 0; n < kVoices && restarted < count; ++n) {
    VoiceAllocEntry& e = entries_[n];
    if ((e.state != kFree && e.state != kPlaying) || e.part != part || e.note != note) continue;
    e.velocity = velocity;
    e.state = kPlaying;
    e.rank = CountPlaying();
    VoiceEvent(kStart, n, part, velocity, static_cast<float>(e.unison) * spread, e.rank, note);
    if (e.unison >= 0 && e.unison < kMaxUnison) placeTaken[e.unison] = true;
    ++restarted;
  }
  // The rest of the stack (all of it for a new note) goes round robin to free entries, on the
  // places the restarts did not cover.
  int missing = count - restarted;
  // Example: count 3 with one restart at place 1 fills places 0 and 2. startIndex_ moves on at
  // every try, and a place finds no entry when kVoices tries pass without a free one.
  for (int u = 0; u < count && missing > 0; ++u) {
    if (placeTaken[u]) continue;
    --missing;
    for (int tries = 0; tries < kVoices; ++tries) {
      const int n = static_cast<int>(startIndex_ % kVoices);
      ++startIndex_;
      VoiceAllocEntry& e = entries_[n];
      if (e.state != kFree) continue;
      e.note = static_cast<uint8_t>(note);
      e.part = static_cast<uint8_t>(part);
      e.velocity = velocity;
      e.state = kPlaying;
      e.unison = u;
      e.rank = CountPlaying();
      VoiceEvent(kStart, n, part, velocity, static_cast<float>(u) * spread, e.rank, note);
      break;
    }
  }
}

// A mono entry gets the release but stays mono, keeping the part's voice for its next note. The
// return is 1 only when a playing entry was freed.
int CVoiceAlloc::ReleaseNote(int part, int note) {
  if (!c_voice_alloc::ValidPart(part) || !c_voice_alloc::ValidNote(note)) return 0;
  bool freed = false;
  int32_t lastRank = 0;
  for (int n = 0; n < kVoices; ++n) {
    VoiceAllocEntry& e = entries_[n];
    if (e.state == kFree || e.part != part || e.note != note) continue;
    e.velocity = 0.0f;
    if (e.state == kPlaying) {
      e.state = kFree;
      freed = true;
    }
    lastRank = e.rank;
    e.rank = 0;
    VoiceEvent(kRelease, n, part, 0.0f, 0.0f, 0, note);
  }
  if (!freed) return 0;
  for (VoiceAllocEntry& e : entries_) {
    if (e.rank > lastRank) --e.rank;
  }
  return 1;
}

// Gives the lowest matching index; released (free) entries do not count.
int CVoiceAlloc::FindVoice(int part, int note) const {
  if (!c_voice_alloc::ValidPart(part) || !c_voice_alloc::ValidNote(note)) return -1;
  for (int n = 0; n < kVoices; ++n) {
    const VoiceAllocEntry& e = entries_[n];
    if ((e.state == kPlaying || e.state == kMono) && e.part == part && e.note == note) return n;
  }
  return -1;
}

// FreeEntry runs before the overwrite so the other entries' ranks close the gap.
void CVoiceAlloc::ResetAllVoices() {
  for (int n = 0; n < kVoices; ++n) {
    if (entries_[n].state == kDisabled) continue;
    FreeEntry(n);
    entries_[n] = c_voice_alloc::kEmptyEntry;
  }
}

void CVoiceAlloc::ResetPartVoices(int part) {
  if (!c_voice_alloc::ValidPart(part)) return;
  for (int n = 0; n < kVoices; ++n) {
    if (entries_[n].state == kDisabled || entries_[n].part != part) continue;
    FreeEntry(n);
    entries_[n] = c_voice_alloc::kEmptyEntry;
  }
}

void CVoiceAlloc::DisableEntry(int slot) {
  if (slot < 0 || slot >= kVoices) return;
  entries_[slot].state = kDisabled;
}

// The entry becomes free but keeps its former note and part.
void CVoiceAlloc::EnableEntry(int slot) {
  if (slot >= 0 && slot < kVoices && entries_[slot].state == kDisabled) entries_[slot].state = kFree;
}

void CVoiceAlloc::EnableDisabledEntries() {
  for (VoiceAllocEntry& e : entries_) {
    if (e.state == kDisabled) e.state = kFree;
  }
}
