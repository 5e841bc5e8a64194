/*
 * Tests a dumper that copies marks from the profiling double buffer into a file of 16-byte
 * records. The clock and CPU are fakes, so marker timestamps are predictable. Tests write marks
 * with ProfilingBuffer::Write, call Pass, and read the file back record by record. Passes flush
 * the two buffers in turn, as the per-pass notes show. Every fixture test enables the buffer and
 * drains leftovers first, then disables and drains again, so no marks cross from one test into the
 * next.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/ProfilingDumper.h"
#include "platform/ProfilingBuffer.h"
#include "tests/platform/ProfilingDrain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"

namespace {
namespace profiling_dumper_test {

// Shared call counter behind FakeNow; SetUp resets it so every fixture test's first timestamp is
// seconds 1000.
std::atomic<long> g_ticks{0};
timespec FakeNow() {
  // Call k returns {1000 + k, 500}: the first pass's start mark gets 1000 and its end mark gets
  // 1001, as the framing test expects.
  const long t = g_ticks.fetch_add(1);
  return {1000 + t, 500};
}
int FakeCpu() { return 3; }

// Reads whole records until fread comes up short. A missing file gives an empty vector, and a
// trailing partial record is dropped.
std::vector<ProfilingRecord> ReadFile(const std::string& path) {
  std::vector<ProfilingRecord> r;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return r;
  ProfilingRecord rec;
  while (std::fread(&rec, sizeof(rec), 1, f) == 1) r.push_back(rec);
  std::fclose(f);
  return r;
}

// Start and end marks are told apart by which of stage and subStage holds 0xFFFF. The end mark's
// event carries its type: 3 normally, 4 after an overflow.
bool IsStartMarker(const ProfilingRecord& r) {
  return r.event == 1 && r.stage == 0xFFFF && r.subStage == 0 && r.slot == 0;
}
bool IsEndMarker(const ProfilingRecord& r, int type) {
  return r.event == type && r.subStage == 0xFFFF && r.stage == 0;
}

class ProfilingDumperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProfilingBuffer::SetEnabled(true);
    testing_support::DrainProfiling(nullptr);
    g_ticks = 0;
  }
  void TearDown() override {
    ProfilingBuffer::SetEnabled(false);
    testing_support::DrainProfiling(nullptr);
  }
  void WriteMarks(int n) {
    for (int i = 0; i < n; ++i) ProfilingBuffer::Write(10, 0, 1, static_cast<uint16_t>(i), 0);
  }
  testing_support::TempDataRoot root_;
  // Members initialise in declaration order, so root_ exists before MakeDir is called on it here.
  std::string path_ = root_.MakeDir("/tmp") + "/profiling2.data";
  testing_support::LogCapture log_;
};

// Each dumped block after a buffer's first starts with the marks the previous pass on that
// buffer left: start (type 1) and end (3, or 4 after an overflow).
TEST_F(ProfilingDumperTest, BlocksAreFramedByTheMarkersOfThePassBefore) {
  ProfilingDumper dumper(path_, ProfilingDumper::kMaxBytes, {FakeNow, FakeCpu});
  WriteMarks(5);
  dumper.Pass();  // buffer 0: 5 marks
  WriteMarks(1100);
  dumper.Pass();  // buffer 1: full (1024) -> overflow
  EXPECT_TRUE(dumper.Overflowed());
  WriteMarks(3);
  dumper.Pass();  // buffer 0: its markers (end type 3) + 3
  WriteMarks(1);
  dumper.Pass();  // buffer 1: its markers (end type 4) + 1
  EXPECT_FALSE(dumper.Overflowed());

  const std::vector<ProfilingRecord> r = ReadFile(path_);
  // Expected counts are 5, then 1024 (the other 76 of the 1100 marks are dropped), then 2 markers
  // + 3, then 2 markers + 1, giving 1037 records.
  ASSERT_EQ(r.size(), 5u + 1024u + 5u + 3u);
  EXPECT_EQ(dumper.BytesWritten(), static_cast<long>(16 * r.size()));
  // Index 1029 is the first record of the third pass's block, which holds buffer 0's start mark.
  size_t at = 5 + 1024;
  ASSERT_TRUE(IsStartMarker(r[at]));
  EXPECT_EQ(r[at].cpu, 3);
  EXPECT_EQ(r[at].seconds, 1000u);  // the first pass's start time
  EXPECT_EQ(r[at].nanoseconds, 500u);
  EXPECT_TRUE(IsEndMarker(r[at + 1], 3));
  EXPECT_EQ(r[at + 1].seconds, 1001u);
  EXPECT_EQ(r[at + 2].event, 10);
  // That block is 2 markers + 3 marks long, so the fourth block starts 5 records on.
  at += 5;
  EXPECT_TRUE(IsStartMarker(r[at]));
  EXPECT_TRUE(IsEndMarker(r[at + 1], 4));
  EXPECT_EQ(r[at + 2].event, 10);
}

TEST_F(ProfilingDumperTest, TheFileStopsBelowItsLimitAndSaysSoOnce) {
  // Limit: room for the first block of 10 and one more of 4 (2 markers + 2).
  const long limit = 16 * 14 + 15;
  // The limit is 239 bytes. Twelve records (192 bytes) fit, but the third pass would reach 16
  // records (256 bytes), so that block is refused whole.
  ProfilingDumper dumper(path_, limit, {FakeNow, FakeCpu});
  WriteMarks(10);
  dumper.Pass();
  WriteMarks(2);
  dumper.Pass();  // buffer 1: 2 marks -> 12 records
  WriteMarks(2);
  dumper.Pass();  // buffer 0: markers + 2 = 4 -> 16 records > limit
  EXPECT_FALSE(dumper.Enabled());
  EXPECT_FALSE(ProfilingBuffer::Enabled());
  // Later passes on the disabled dumper must neither write nor log again; the find/rfind equality
  // below proves the message appears once.
  for (int i = 0; i < 3; ++i) dumper.Pass();
  const std::vector<ProfilingRecord> r = ReadFile(path_);
  EXPECT_EQ(r.size(), 12u);
  EXPECT_LE(static_cast<long>(16 * r.size()), limit);
  const std::string text = log_.Text();
  const std::string line = "Profiling Log reached maxsize. Profiling disabled.\n";
  ASSERT_NE(text.find(line), std::string::npos);
  EXPECT_EQ(text.find(line), text.rfind(line));
}

// A file that cannot be opened drops the marks but reopens the buffer: writers neither spin
// on it nor lose every later pass.
TEST_F(ProfilingDumperTest, AnUnopenableFileLeavesTheBuffersWorking) {
  // The parent directory does not exist, so every open fails and nothing is ever written.
  ProfilingDumper dumper(root_.Root() + "/no/such/dir/profiling2.data", ProfilingDumper::kMaxBytes,
                         {FakeNow, FakeCpu});
  for (int pass = 0; pass < 4; ++pass) {
    WriteMarks(3);
    dumper.Pass();
  }
  EXPECT_NE(log_.Text().find("Error opening '" + root_.Root() + "/no/such/dir/profiling2.data' to write Profiling Data\n"),
            std::string::npos);
  // After four failed passes, a write is still accepted, so the buffer was reopened each time.
  EXPECT_TRUE(ProfilingBuffer::Write(10, 0, 0, 0, 0));
  EXPECT_EQ(dumper.BytesWritten(), 0);
}

// A writer that meets a buffer nobody reopens gives up after bounded tries.
TEST_F(ProfilingDumperTest, AWriterOnAClosedBufferDropsItsMark) {
  ProfilingBlock& block = ProfilingBuffer::Block(ProfilingBuffer::CurrentIndex().load());
  // A reserved count of -1 makes the current block look closed. The saved value is restored
  // afterward so TearDown's drain sees the block as it was.
  const int32_t saved = block.reserved.exchange(-1);
  EXPECT_FALSE(ProfilingBuffer::Write(10, 0, 0, 0, 0));
  block.reserved.store(saved);
}

// This test does not use the fixture, so it enables, drains and disables the buffer itself.
TEST(ProfilingDumperThreads, WritersAndPassesTogetherLoseNoAcceptedMark) {
  testing_support::TempDataRoot root;
  const std::string path = root.MakeDir("/tmp") + "/profiling2.data";
  ProfilingBuffer::SetEnabled(true);
  testing_support::DrainProfiling(nullptr);
  ProfilingDumper dumper(path);
  constexpr int kThreads = 3;
  constexpr int kPerThread = 4000;
  std::atomic<int> accepted{0};
  std::atomic<int> running{kThreads};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (ProfilingBuffer::Write(20, 0, static_cast<uint16_t>(t), static_cast<uint16_t>(i), 7)) accepted++;
        if (i % 32 == 0) std::this_thread::yield();
      }
      running--;
    });
  }
  while (running.load() > 0) dumper.Pass();
  for (auto& w : writers) w.join();
  // Two more passes after join flush whatever each of the two buffers still holds.
  dumper.Pass();
  dumper.Pass();
  int found = 0;
  for (const ProfilingRecord& r : ReadFile(path)) {
    if (r.event == 20) {
      EXPECT_EQ(r.slot, 7);
      ++found;
    }
  }
  // Every write that returned true must appear in the file; rejected writes are not counted.
  EXPECT_EQ(found, accepted.load());
  ProfilingBuffer::SetEnabled(false);
  testing_support::DrainProfiling(nullptr);
}

}  // namespace profiling_dumper_test
}  // namespace
