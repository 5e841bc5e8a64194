/*
 * Tests the content hash and the two sample caches that use it to recognise content they already
 * hold. The ContentHash tests pin three functions: Murmur2 over bytes, OfFloat for a single
 * sample, and Accumulate, which folds a run of samples into one 32-bit value. The WavefileCache
 * tests decode wave sets from files under a temporary data root or from in-memory images. They
 * check that a name plus equal decoded content returns the cached object, that an equal hash alone
 * does not, that failures add nothing, that eviction works by count and by size, and the
 * PrintCache format. The WavetableCache tests do the same for tables built from native 16-bit data
 * or wave files. Log output is captured and compared as text, so the message strings are part of
 * what is checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/ContentHash.h"
#include "data/WavefileCache.h"
#include "data/WavetableCache.h"
#include "tests/data/AudioImages.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"

namespace {

using audio_images::Bytes;
namespace img = audio_images;

TEST(ContentHash, MurmurHash2PassesItsReferenceVerification) {
  // The verification of the SMHasher suite: hash keys {0}, {0,1}, ... {0..254} with seeds
  // 256 - length, then hash the 256 results with seed 0. MurmurHash2 gives 0x27864C1E.
  uint8_t key[256];
  // Holds the 256 four-byte results, copied in host byte order, so the final hash runs over 1024
  // bytes.
  uint8_t hashes[256 * 4];
  for (int i = 0; i < 256; ++i) {
    // key[i] is written before the call but round i hashes only the first i bytes; for example, i
    // = 0 hashes an empty key with seed 256.
    key[i] = static_cast<uint8_t>(i);
    const uint32_t h = content_hash::Murmur2(key, static_cast<std::size_t>(i), static_cast<uint32_t>(256 - i));
    std::memcpy(hashes + i * 4, &h, 4);
  }
  EXPECT_EQ(content_hash::Murmur2(hashes, sizeof hashes, 0), 0x27864C1Eu);
}

TEST(ContentHash, FloatHashIsTheTargetLibrarysStdHash) {
  // std::hash<float> as the board's 32-bit libstdc++ computes it (armhf g++ 12, printed under
  // qemu-arm); a 32-bit build also asks its own library.
  struct Row {
    float value;
    uint32_t hash;
  };
  const Row rows[] = {
      {1.0f, 0x623BA0B0u}, {-0.5f, 0xF975A4A3u}, {0.25f, 0xE323E056u}, {1e-30f, 0x6E969A0Du}, {3.14159f, 0x24421314u},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(content_hash::OfFloat(r.value), r.hash) << r.value;
    // Only where size_t is 32 bits does the host std::hash<float> return the same width, so on
    // 64-bit hosts only the table rows are checked.
    if constexpr (sizeof(std::size_t) == 4) {
      EXPECT_EQ(content_hash::OfFloat(r.value), std::hash<float>{}(r.value));
    }
  }
}

TEST(ContentHash, ZerosHashToZeroAndValuesFoldByThirtyOne) {
  const std::vector<float> zeros(2048, 0.0f);
  // Each zero hashes to 0 and 0 * 31 + 0 stays 0, so 2048 zeros folded from seed 0 still give 0.
  EXPECT_EQ(content_hash::Accumulate(0, zeros.data(), zeros.size()), 0u);
  // Negative zero hashes like positive zero instead of contributing its sign bit.
  EXPECT_EQ(content_hash::OfFloat(-0.0f), 0u);
  const float one = 1.0f;
  // A nonzero float hashes as Murmur2 over its four bytes with this fixed seed.
  EXPECT_EQ(content_hash::OfFloat(one), content_hash::Murmur2(&one, 4, 0xC70F6907u));
  const float pair[2] = {0.5f, -0.25f};
  // Accumulate computes h = h * 31 + OfFloat(x) for each value in order, wrapping in 32 bits,
  // starting from the seed passed in.
  EXPECT_EQ(content_hash::Accumulate(0, pair, 2),
            content_hash::OfFloat(0.5f) * 31u + content_hash::OfFloat(-0.25f));
}

// ---- WavefileCache --------------------------------------------------------------------

Bytes Wave(int tag, int channels = 1) {
  // Builds a 16-bit PCM WAV at 48000 Hz with 16 frames whose sample values are tag * 100 + i, so
  // each tag gives different content; tag 1 in mono gives 100..115.
  Bytes data;
  // With two channels, 32 samples are interleaved, so frame f holds tag * 100 + 2f on the left and
  // tag * 100 + 2f + 1 on the right.
  for (int i = 0; i < 16 * channels; ++i) img::Le16(data, static_cast<uint16_t>(tag * 100 + i));
  return img::Wav(1, static_cast<uint16_t>(channels), 48000, 16, data);
}

// A temporary data root with the noises directory that WavefileCache::LoadFile reads name plus
// extension from in these tests.
struct NoiseDir {
  testing_support::TempDataRoot root;
  std::string dir = root.MakeDir("/var/lib/ruv/working/wave/noises");
  // Opens in "wb" mode, so the whole file is replaced and the next LoadFile sees only the new
  // content.
  void Write(const std::string& file, const Bytes& bytes) const {
    FILE* f = std::fopen((dir + "/" + file).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
};

TEST(WavefileCache, SameNameAndContentGiveTheSameObject) {
  NoiseDir files;
  files.Write("kick.wav", Wave(1));
  WavefileCache cache;
  MultiWaveReader* first = cache.LoadFile("kick", ".wav");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name(), "kick");
  // LatestLoad reads 1 on an entry that this load created and 0 after a later load hits it.
  EXPECT_EQ(first->LatestLoad(), 1);
  // The content hash of the sixteen 16-bit samples 100..115 as the decoder scales them.
  float decoded[16];
  for (int i = 0; i < 16; ++i) decoded[i] = static_cast<float>(100 + i) / 32767.0f;
  // Hash() is cast to 32 bits before it is compared with the folded value.
  EXPECT_EQ(static_cast<uint32_t>(first->Hash()), content_hash::Accumulate(0, decoded, 16));
  EXPECT_EQ(cache.LoadFile("kick", ".wav"), first);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(first->LatestLoad(), 0);
  EXPECT_EQ(cache.FindByNameAndHash("kick", first->Hash()), first);
  EXPECT_EQ(cache.Find("kick"), first);

  // The same bytes embedded in a preset under the same name are the same entry too.
  const Bytes bytes = Wave(1);
  // A stream with the same name and bytes hits the entry made from the file, so a hit depends on
  // name and decoded content, not on where the bytes came from.
  EXPECT_EQ(cache.LoadStream("kick", bytes.data(), bytes.size()), first);

  // Changed on disk: a second entry under the same name.
  files.Write("kick.wav", Wave(2));
  MultiWaveReader* second = cache.LoadFile("kick", ".wav");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(cache.Count(), 2u);
  // Find by name alone returns the older entry, while FindByNameAndHash picks out the changed one.
  EXPECT_EQ(cache.Find("kick"), first);
  EXPECT_EQ(cache.FindByNameAndHash("kick", second->Hash()), second);
}

TEST(WavefileCache, ContentWithAnEqualHashIsNotTheSameObject) {
  // The hash runs on across channels and items, so one stereo frame pair hashes as the mono
  // set of its left then its right samples: a set re-recorded in stereo under its old name
  // must not play the mono one.
  Bytes mono;
  // Left samples of Wave(1, 2) in order (100, 102, ... 130), then its right samples (101, ...
  // 131), laid out as 32 mono frames.
  for (int i = 0; i < 16; ++i) img::Le16(mono, static_cast<uint16_t>(100 + 2 * i));
  for (int i = 0; i < 16; ++i) img::Le16(mono, static_cast<uint16_t>(101 + 2 * i));
  const Bytes stereo = Wave(1, 2);
  const Bytes monoWave = img::Wav(1, 1, 48000, 16, mono);
  WavefileCache cache;
  MultiWaveReader* first = cache.LoadStream("pad", monoWave.data(), monoWave.size());
  ASSERT_NE(first, nullptr);
  MultiWaveReader* second = cache.LoadStream("pad", stereo.data(), stereo.size());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Hash(), first->Hash());  // the collision the case is built on
  // The cache compares more than the hash, so the stereo set gets its own entry.
  EXPECT_NE(second, first);
  ASSERT_EQ(second->ItemCount(), 1);
  EXPECT_EQ(second->Item(0)->Channels(), 2);
  // Loading the stereo bytes again hits the stereo entry, not the mono one.
  EXPECT_EQ(cache.LoadStream("pad", stereo.data(), stereo.size()), second);
}

TEST(WavefileCache, FailuresAddNothingAndSayWhy) {
  NoiseDir files;
  // The container tag followed by two zero bytes, too short to hold any content.
  files.Write("bad.msw", {'M', 'S', 'W', 'F', 0, 0});
  WavefileCache cache;
  testing_support::LogCapture log;
  EXPECT_EQ(cache.LoadFile("absent", ".wav"), nullptr);
  // A missing file is reported with its bare name in angle brackets, not its path.
  EXPECT_NE(log.Text().find("ERROR: [WavefileCache] loading sample from file <absent>\n"), std::string::npos);
  EXPECT_EQ(cache.LoadFile("bad", ".msw"), nullptr);
  const Bytes junk = {'R', 'I', 'F', 'F', 9};
  EXPECT_EQ(cache.LoadStream("junk", junk.data(), junk.size()), nullptr);
  EXPECT_NE(log.Text().find("<WavefileCache>  ERROR: loading wave stream <junk>\n"), std::string::npos);
  log.Clear();
  const Bytes good = Wave(1);
  // An empty name or a zero size is refused before decoding, so neither logs anything nor adds an
  // entry.
  EXPECT_EQ(cache.LoadStream("", good.data(), good.size()), nullptr);
  EXPECT_EQ(cache.LoadStream("x", good.data(), 0), nullptr);
  EXPECT_EQ(log.Text(), "");  // refused before decoding
  EXPECT_EQ(cache.Count(), 0u);
}

TEST(WavefileCache, FifthSetEvictsTheOldestUnreferencedOne) {
  WavefileCache cache;
  std::vector<MultiWaveReader*> sets;
  // Four sets, s0..s3, fill the cache to the count limit seen here.
  for (int i = 0; i < 4; ++i) {
    const Bytes b = Wave(i);
    sets.push_back(cache.LoadStream(std::string("s").append(std::to_string(i)), b.data(), b.size()));
  }
  // A referenced entry is skipped by eviction and logged as "skiped".
  sets[0]->AddRef();
  testing_support::LogCapture log;
  const Bytes b = Wave(9);
  MultiWaveReader* fifth = cache.LoadStream("s4", b.data(), b.size());
  // Eviction walks from index 0, passes the referenced s0, deletes the first unreferenced entry
  // (s1) and stops; s4 is appended and lands at index 3.
  EXPECT_EQ(log.Text(), "WAVE_CACHE[0] ->skiped delete wavefile <s0>\nWAVE_CACHE[1] ->delete wavefile <s1>\n");
  ASSERT_EQ(cache.Count(), 4u);
  EXPECT_EQ(cache.Find("s1"), nullptr);
  EXPECT_EQ(cache.Entry(3), fifth);

  // With every entry in use nothing is freed and the cache grows past its limit.
  for (std::size_t i = 0; i < cache.Count(); ++i) cache.Entry(i)->AddRef();
  log.Clear();
  const Bytes c = Wave(10);
  cache.LoadStream("s5", c.data(), c.size());
  // With every entry referenced, each one is logged as skipped and none is deleted, so s5 is
  // appended and the count reaches 5.
  EXPECT_EQ(log.Text(),
            "WAVE_CACHE[0] ->skiped delete wavefile <s0>\nWAVE_CACHE[1] ->skiped delete wavefile <s2>\n"
            "WAVE_CACHE[2] ->skiped delete wavefile <s3>\nWAVE_CACHE[3] ->skiped delete wavefile <s4>\n");
  EXPECT_EQ(cache.Count(), 5u);

  // Release never takes a count below zero.
  sets[0]->Release();
  sets[0]->Release();
  sets[0]->Release();
  EXPECT_EQ(sets[0]->RefCount(), 0);
}

TEST(WavefileCache, OneHugeSetMakesTheNextInsertionEvict) {
  // 32-bit mono data just over the byte limit, zeros (whose hash is 0).
  const uint32_t frames = static_cast<uint32_t>(WavefileCache::kMaxBytes / 4 + 1);
  // The data chunk header declares frames * 4 bytes with an empty body; the zeros are appended
  // next and the RIFF size at offset 4 is rewritten to the total length minus 8.
  Bytes big = img::Riff({{"fmt ", img::Fmt(3, 1, 48000, 32)}, {"data", {}, true, frames * 4}});
  big.resize(big.size() + std::size_t{frames} * 4, 0);
  img::PutLe32At(big, 4, static_cast<uint32_t>(big.size() - 8));
  WavefileCache cache;
  ASSERT_NE(cache.LoadStream("big", big.data(), big.size()), nullptr);
  // Frees the image so that only the decoded copy held by the cache stays large.
  big = Bytes();
  EXPECT_GT(cache.Entry(0)->DecodedBytes(), WavefileCache::kMaxBytes);
  testing_support::LogCapture log;
  const Bytes small = Wave(1);
  cache.LoadStream("small", small.data(), small.size());
  // The size limit triggers eviction even though only one entry exists, leaving the small set
  // alone.
  EXPECT_EQ(log.Text(), "WAVE_CACHE[0] ->delete wavefile <big>\n");
  EXPECT_EQ(cache.Count(), 1u);
}

TEST(WavefileCache, PrintCacheListsEveryEntry) {
  WavefileCache cache;
  const Bytes a = Wave(1, 2);
  const Bytes container = img::Mswf({Wave(2), Wave(3)}, 3);
  cache.LoadStream("pad", a.data(), a.size());
  MultiWaveReader* multi = cache.LoadStream("multi", container.data(), container.size());
  // The reference count controls the marker column: the expected text shows "*" for ref 0 and "+"
  // for ref 1.
  multi->AddRef();
  testing_support::LogCapture log;
  cache.PrintCache();
  char expected[512];
  // Load times differ from run to run, so they are read back from the entries; the tiny sets show
  // as 0kb.
  std::snprintf(expected, sizeof expected,
                "WAVE_CACHE[0] *  time:%ds,%dn hash:0x%08X,regions 1 name:<pad> ref:0 size:0kb cache_size:0kb\n"
                "WAVE_CACHE[1] +  time:%ds,%dn hash:0x%08X,regions 3 name:<multi> ref:1 size:0kb cache_size:0kb\n",
                static_cast<int>(cache.Entry(0)->LoadSeconds()), static_cast<int>(cache.Entry(0)->LoadNanoseconds()),
                static_cast<unsigned>(cache.Entry(0)->Hash()), static_cast<int>(multi->LoadSeconds()),
                static_cast<int>(multi->LoadNanoseconds()), static_cast<unsigned>(multi->Hash()));
  EXPECT_EQ(log.Text(), expected);
}

// ---- WavetableCache -------------------------------------------------------------------

std::vector<int16_t> TableData(int frames, int seed) {
  // Returns frames * kSize values in -10000..9999 that depend on the seed, so each seed gives
  // different content.
  std::vector<int16_t> data(static_cast<std::size_t>(frames) * WaveTable::kSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>((i * 13 + seed * 977) % 20000 - 10000);
  return data;
}

TEST(WavetableCache, HitsEvictionAndAnalysis) {
  WavetableCache cache;
  const auto data = TableData(2, 1);
  WaveTable* first = cache.LoadNativeData("wt1", data.data(), data.size(), 1);
  ASSERT_NE(first, nullptr);
  // Here Variant(200) reports kSize bins; the table built from zeros below reports 0 bins for
  // Variant(0).
  EXPECT_EQ(first->Variant(200).bins, WaveTable::kSize);  // analysed on request
  std::vector<float> scaled(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) scaled[i] = static_cast<float>(data[i]) / 32767.0f;
  EXPECT_EQ(static_cast<uint32_t>(first->Hash()), content_hash::Accumulate(0, scaled.data(), scaled.size()));
  {
    // A hit builds no second table (each is some 14 MB, made and thrown away on every load of
    // a preset the cache holds the table of).
    testing_support::LogCapture hit;
    EXPECT_EQ(cache.LoadNativeData("wt1", data.data(), data.size(), 1), first);
    // A hit logs nothing, while a new table logs a "WT Load" line, as seen below.
    EXPECT_EQ(hit.Text(), "");
  }
  EXPECT_EQ(first->LatestLoad(), 0);
  EXPECT_EQ(cache.Count(), 1u);

  const auto zeros = std::vector<int16_t>(WaveTable::kSize, 0);
  WaveTable* silent = cache.LoadNativeData("zero", zeros.data(), zeros.size(), 0);
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(silent->Hash(), 0);
  EXPECT_EQ(silent->Variant(0).bins, 0);
  // wt2 and wt3 bring the count to four.
  for (int i = 2; i < 4; ++i) {
    const auto d = TableData(2, i);
    cache.LoadNativeData(std::string("wt").append(std::to_string(i)), d.data(), d.size(), 0);
  }
  first->AddRef();
  testing_support::LogCapture log;
  const auto d = TableData(3, 9);
  cache.LoadNativeData("wt9", d.data(), d.size(), 0);
  // Three frames give 6144 samples. wt1 at index 0 is referenced and is passed over with no log
  // line, and the first unreferenced entry, zero, is deleted.
  EXPECT_EQ(log.Text(), "WT Load: samples 6144 variants: 3, out: 255\nWT_CACHE[1] ->delete wavetable <zero>\n");
  EXPECT_EQ(cache.Count(), 4u);
  EXPECT_EQ(cache.Find("wt1"), first);

  // An empty name or zero samples is refused, as in the wave cache.
  EXPECT_EQ(cache.LoadNativeData("", d.data(), d.size(), 0), nullptr);
  EXPECT_EQ(cache.LoadNativeData("n", d.data(), 0, 0), nullptr);
}

TEST(WavetableCache, SamplesWithAnEqualHashAreNotTheSameTable) {
  // {2, 5816} and {5, 10932} fold to one hash (31 H(a) + H(b) collides); the zeros after
  // them keep it equal.
  std::vector<int16_t> a(WaveTable::kSize, 0);
  std::vector<int16_t> b(WaveTable::kSize, 0);
  a[0] = 2, a[1] = 5816, b[0] = 5, b[1] = 10932;
  // The native hash collides for these two inputs, which is the premise of the test.
  ASSERT_EQ(WaveTable::NativeContentHash(a.data(), a.size()), WaveTable::NativeContentHash(b.data(), b.size()));
  const auto raw = [](const std::vector<int16_t>& s) {
    std::vector<float> r;
    for (int16_t x : s) r.push_back(static_cast<float>(x) / 32767.0f);
    return r;
  };
  struct Case {
    const char* how;
    bool file;
  };
  // Runs once through in-memory native data and once through a wave file rewritten between loads.
  for (const Case c : {Case{"preset data", false}, Case{"a file rewritten", true}}) {
    SCOPED_TRACE(c.how);
    testing_support::TempDataRoot root;
    const std::string dir = root.MakeDir("/var/lib/ruv/working/wave");
    WavetableCache cache;
    // In the file case, each call overwrites wave/wt.wav with a 16-bit mono WAV of the samples and
    // loads it by name.
    const auto load = [&](const std::vector<int16_t>& s) -> WaveTable* {
      if (!c.file) return cache.LoadNativeData("wt", s.data(), s.size(), 0);
      Bytes data;
      for (int16_t x : s) img::Le16(data, static_cast<uint16_t>(x));
      const Bytes wav = img::Wav(1, 1, 48000, 16, data);
      FILE* f = std::fopen((dir + "/wt.wav").c_str(), "wb");
      std::fwrite(wav.data(), 1, wav.size(), f);
      std::fclose(f);
      return cache.LoadFile("wt");
    };
    WaveTable* first = load(a);
    ASSERT_NE(first, nullptr);
    WaveTable* second = load(b);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Hash(), first->Hash());
    EXPECT_NE(second, first);
    // The second table holds b's samples scaled by 1/32767, not a's, so the collision did not
    // return the cached table.
    EXPECT_EQ(second->RawSamples(), raw(b));
    // Loading a again returns the first table.
    EXPECT_EQ(load(a), first);
  }
}

TEST(WavetableCache, FilesComeFromTheWaveDirectory) {
  testing_support::TempDataRoot root;
  const std::string dir = root.MakeDir("/var/lib/ruv/working/wave");
  SampleFile s;
  // Two tables' worth of frames, with a single nonzero sample so the content is not silent.
  s.Resize(1, 2 * WaveTable::kSize);
  s.Channel(0)[5] = 0.5f;
  std::vector<uint8_t> image;
  // EncodeWave appends a WAV image of the sample to the vector.
  s.EncodeWave(image);
  FILE* f = std::fopen((dir + "/saw.wav").c_str(), "wb");
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);

  WavetableCache cache;
  WaveTable* table = cache.LoadFile("saw");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Name(), "saw");
  EXPECT_EQ(table->Variant(0).bins, 0);  // file tables are not analysed by the cache
  // A second LoadFile of the same name hits the cached table.
  EXPECT_EQ(cache.LoadFile("saw"), table);
  testing_support::LogCapture log;
  EXPECT_EQ(cache.LoadFile("nothing"), nullptr);
  // A missing file is reported by name.
  EXPECT_NE(log.Text().find("ERROR: [WavetableCache] loading native sample from file <nothing>\n"), std::string::npos);
}

}  // namespace
