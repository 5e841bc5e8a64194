/*
 * Keeps WaveTable entries, matched by name, hash and raw samples, built either from a WAV file or
 * from 16-bit preset samples. Each load clears every latest-load marker. Insert then either
 * returns a matching entry instead of the new table, or marks, stamps and appends the new table,
 * evicting first when kMaxEntries entries are held.
 */
#include "data/WavetableCache.h"

#include "platform/LogSink.h"
#include "platform/Paths.h"

namespace {
namespace wavetable_cache {
constexpr char kWaveDir[] = "/var/lib/ruv/working/wave/";
}  // namespace wavetable_cache
}  // namespace

WaveTable* WavetableCache::Find(const std::string& name) const {
  for (const auto& entry : entries_)
    if (entry->Name() == name) return entry.get();
  return nullptr;
}

void WavetableCache::ClearLatestMarkers() {
  for (const auto& entry : entries_) entry->SetLatestLoad(0);
}

WaveTable* WavetableCache::LoadFile(const std::string& name) {
  ClearLatestMarkers();
  auto table = std::make_unique<WaveTable>();
  // The name gets a .wav suffix, and tables loaded from files are never analysed here.
  if (!table->LoadFile(platform::DataPath(wavetable_cache::kWaveDir) + name + ".wav")) {
    platform::LogPrintf("ERROR: [WavetableCache] loading native sample from file <%s>\n", name.c_str());
    return nullptr;
  }
  return Insert(std::move(table), name, false);
}

WaveTable* WavetableCache::LoadNativeData(const std::string& name, const int16_t* samples, std::size_t count,
                                          int analyse) {
  if (name.empty() || count == 0 || !samples) return nullptr;
  ClearLatestMarkers();
  // Every preset that carries a table carries its samples: a load finds the one the cache
  // holds before it builds another, which a hit would only throw away.
  if (count >= static_cast<std::size_t>(WaveTable::kSize)) {
    const int32_t hash = WaveTable::NativeContentHash(samples, count);
    for (const auto& entry : entries_)
      if (entry->Name() == name && entry->Hash() == hash && entry->HoldsNative(samples, count)) return entry.get();
  }
  auto table = std::make_unique<WaveTable>();
  // A failed native load returns null without a log line.
  if (!table->LoadNative(samples, count)) return nullptr;
  return Insert(std::move(table), name, analyse != 0);
}

WaveTable* WavetableCache::Insert(std::unique_ptr<WaveTable> table, const std::string& name, bool analyse) {
  const int32_t hash = table->ContentHash();
  // Equal hashes are compared by their samples: two sets may share one.
  for (const auto& entry : entries_)
    if (entry->Name() == name && entry->Hash() == hash && entry->RawSamples() == table->RawSamples())
      return entry.get();
  // Analysis runs only for a new table, after the duplicate check, so a hit keeps whatever
  // analysis it already had.
  if (analyse)
    for (int32_t v = 0; v < WaveTable::kVariants; ++v) table->AnalyseVariant(v);
  table->SetName(name);
  table->SetHash(hash);
  table->SetLatestLoad(1);
  table->StampLoadTime();

  // Only the entry count triggers eviction here, and skipped entries are not logged.
  if (entries_.size() >= kMaxEntries) {
    WaveCacheEntry::EvictOldestUnreferenced(
        entries_, [](int, const WaveTable&) {},
        [](int i, const WaveTable& e) {
          platform::LogPrintf("WT_CACHE[%d] ->delete wavetable <%s>\n", i, e.Name().c_str());
        });
  }
  entries_.push_back(std::move(table));
  return entries_.back().get();
}
