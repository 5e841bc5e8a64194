#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/TableSnapshot.h"

namespace {

// Cycle g: every value g, the length 64 + g % 193, so a read that mixes two cycles, or one
// cycle with another's length, shows.
int32_t LengthOf(int g) { return 64 + g % 193; }

// A display thread reads while the render thread publishes cycle after cycle: every read it
// keeps is one whole cycle, and once the writer is done the last cycle reads back whole.
TEST(TableSnapshotThreads, AReaderKeepsOnlyWholeCyclesWhileTheWriterPublishes) {
  constexpr int kCycles = 20000;
  TableSnapshot snapshot;
  std::atomic<bool> done{false};
  std::atomic<int> whole{0};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    float out[TableSnapshot::kCapacity];
    while (!done.load()) {
      const int32_t length = snapshot.Read(out);
      if (length == 0) continue;
      const float g = out[0];
      bool same = length == LengthOf(static_cast<int>(g));
      for (int32_t i = 1; i < length && same; ++i) same = out[i] == g;
      (same ? whole : mixed).fetch_add(1);
    }
  });
  std::vector<float> cycle(TableSnapshot::kCapacity);
  for (int g = 0; g < kCycles; ++g) {
    std::fill(cycle.begin(), cycle.end(), static_cast<float>(g));
    snapshot.Publish(cycle.data(), LengthOf(g));
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(mixed.load(), 0) << whole.load() << " whole reads";
  float out[TableSnapshot::kCapacity];
  ASSERT_EQ(snapshot.Read(out), LengthOf(kCycles - 1));
  EXPECT_EQ(out[0], static_cast<float>(kCycles - 1));
}

TEST(TableSnapshot, EmptyAndOverlongTables) {
  TableSnapshot snapshot;
  float out[TableSnapshot::kCapacity];
  EXPECT_EQ(snapshot.Read(out), 0);
  std::vector<float> longer(600, 0.5f);
  snapshot.Publish(longer.data(), 600);
  EXPECT_EQ(snapshot.Read(out), TableSnapshot::kCapacity);
  EXPECT_EQ(out[TableSnapshot::kCapacity - 1], 0.5f);
  snapshot.Publish(nullptr, 64);
  EXPECT_EQ(snapshot.Read(out), 0);
}

}  // namespace
