/*
 * Loads a sample set either from one RIFF wave or from an MSWF container, whose header gives a
 * region count and an item count followed by region records that each point at a wave's bytes.
 * Item i is decoded from region i into items_. A damaged item stays a null entry, and the part of
 * its bytes that was present goes into unread_ at the same index. CreateStream rebuilds a
 * container from items_, regions_ and unread_, so damaged items are written back as they were.
 * progress_, when set, is called with the item count and a position as items are decoded or
 * written.
 */
#include "data/MultiWaveReader.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "data/BoardLimits.h"
#include "data/ByteIO.h"
#include "data/ContentHash.h"
#include "data/RegularFile.h"
#include "platform/LogSink.h"

namespace {
namespace multi_wave_reader {

using board_limits::kMaxDecodedSamples;
using board_limits::kMaxFileBytes;

// An open file read whole into `bytes`; false when it is too large for the board or cannot
// be read.
bool ReadWholeFile(int fd, uint64_t size, std::vector<uint8_t>& bytes) {
  // The seek back to 0 is needed because the caller has already read the 4-byte magic. The size
  // cap refuses an oversized file before anything is allocated.
  if (size > kMaxFileBytes) return false;
  bytes.resize(static_cast<std::size_t>(size));
  return ::lseek(fd, 0, SEEK_SET) == 0 && regular_file::ReadExactly(fd, bytes.data(), bytes.size());
}

constexpr char kMsgTooLarge[] = "ERROR the samples need more memory than can be used";

}  // namespace multi_wave_reader
}  // namespace

MswfRegion MswfRegion::Read(const uint8_t* p) {
  MswfRegion r;
  // Fields are little-endian at fixed offsets: eight 32-bit words, the pan as a 32-bit float,
  // eight raw bytes, then eight single bytes, 52 bytes in all.
  r.recordSize = byteio::U32LE(p);
  r.dataOffset = byteio::U32LE(p + 4);
  r.dataSize = byteio::U32LE(p + 8);
  r.sampleIndex = byteio::U32LE(p + 12);
  r.startFrame = byteio::U32LE(p + 16);
  r.endFrame = byteio::U32LE(p + 20);
  r.loopStart = byteio::U32LE(p + 24);
  r.loopEnd = byteio::U32LE(p + 28);
  r.pan = byteio::F32LE(p + 32);
  std::memcpy(r.unused1, p + 36, 8);
  r.lowKey = p[44];
  r.highKey = p[45];
  r.rootKey = p[46];
  r.lowVelocity = p[47];
  r.highVelocity = p[48];
  r.loopMode = p[49];
  r.unused2 = p[50];
  r.regionNumber = p[51];
  return r;
}

void MswfRegion::Write(uint8_t* p) const {
  byteio::SetU32LE(p, recordSize);
  byteio::SetU32LE(p + 4, dataOffset);
  byteio::SetU32LE(p + 8, dataSize);
  byteio::SetU32LE(p + 12, sampleIndex);
  byteio::SetU32LE(p + 16, startFrame);
  byteio::SetU32LE(p + 20, endFrame);
  byteio::SetU32LE(p + 24, loopStart);
  byteio::SetU32LE(p + 28, loopEnd);
  // The pan is written as its bit pattern, so Write after Read gives back the same bytes.
  uint32_t panBits;
  std::memcpy(&panBits, &pan, 4);
  byteio::SetU32LE(p + 32, panBits);
  std::memcpy(p + 36, unused1, 8);
  p[44] = lowKey;
  p[45] = highKey;
  p[46] = rootKey;
  p[47] = lowVelocity;
  p[48] = highVelocity;
  p[49] = loopMode;
  p[50] = unused2;
  p[51] = regionNumber;
}

void MultiWaveReader::Clear() {
  items_.clear();
  regions_.clear();
  unread_.clear();
}

bool MultiWaveReader::ReadRegions(const uint8_t* bytes, std::size_t size, uint32_t& itemCount) {
  if (size < kHeaderBytes) return false;
  // Held in 64 bits, so the size check below cannot wrap even for a count near 2^32.
  const uint64_t regionCount = byteio::U32LE(bytes + 8);
  itemCount = byteio::U32LE(bytes + 12);
  // Counts come from the file: they are checked against the bytes actually there before
  // anything is sized from them. Item i is decoded from region i, so there cannot be
  // more items than regions.
  if (kHeaderBytes + regionCount * MswfRegion::kBytes > size || itemCount > regionCount) return false;
  regions_.reserve(static_cast<std::size_t>(regionCount));
  for (uint64_t r = 0; r < regionCount; ++r) {
    MswfRegion region = MswfRegion::Read(bytes + kHeaderBytes + r * MswfRegion::kBytes);
    // The stored region number is replaced by the record's index, cut to its low 8 bits.
    region.regionNumber = static_cast<uint8_t>(r);
    regions_.push_back(region);
  }
  return true;
}

std::unique_ptr<SampleFile> MultiWaveReader::DecodeItem(const uint8_t* bytes, std::size_t size, uint32_t i) const {
  const MswfRegion& region = regions_[i];
  // Summed in 64 bits so that an offset plus a size cannot wrap back into range. An item whose
  // bytes are not all present, or that fails to decode, gives null.
  if (uint64_t{region.dataOffset} + region.dataSize > size) return nullptr;
  auto item = std::make_unique<SampleFile>();
  if (!item->LoadFromMemory(bytes + region.dataOffset, region.dataSize)) return nullptr;
  return item;
}

bool MultiWaveReader::TakeItem(const uint8_t* bytes, std::size_t size, uint32_t i) {
  std::unique_ptr<SampleFile> item = DecodeItem(bytes, size, i);
  // unread_ grows together with items_, so entry i pairs with item i; the entry stays empty for an
  // item that decoded.
  unread_.resize(items_.size() + 1);
  if (!item) {
    const MswfRegion& region = regions_[i];
    if (region.dataOffset < size) {
      // Only the bytes actually present are kept: with 1000 bytes read, offset 900 and size 300
      // keep 100 bytes. An offset at or past the end keeps none.
      const std::size_t there = std::min<std::size_t>(region.dataSize, size - region.dataOffset);
      unread_.back().assign(bytes + region.dataOffset, bytes + region.dataOffset + there);
    }
  }
  const bool taken = item != nullptr;
  items_.push_back(std::move(item));
  return taken;
}

bool MultiWaveReader::ItemsFit(const uint8_t* bytes, std::size_t size, uint32_t itemCount) const {
  uint64_t samples = 0;
  for (uint32_t i = 0; i < itemCount; ++i) {
    const MswfRegion& region = regions_[i];
    // Counted from the wave headers before anything is decoded, so a set over kMaxDecodedSamples
    // is refused without allocating its samples. Items whose range lies outside the bytes are
    // skipped, since they fail to decode anyway.
    if (uint64_t{region.dataOffset} + region.dataSize > size) continue;
    samples += SampleFile::WaveSampleCount(bytes + region.dataOffset, region.dataSize);
    if (samples > multi_wave_reader::kMaxDecodedSamples) return false;
  }
  return true;
}

int MultiWaveReader::loadFile(const std::string& path) {
  try {
    return LoadFileItems(path);
  } catch (const std::bad_alloc&) {
    // Clearing drops the items decoded before the allocation failed, so no half-loaded set
    // remains.
    Clear();
    platform::LogPrintf("MultiWaveReader: <loadFile:%s> %s \n", path.c_str(), multi_wave_reader::kMsgTooLarge);
    return 0;
  }
}

int MultiWaveReader::LoadFileItems(const std::string& path) {
  Clear();
  const char* name = path.c_str();
  uint64_t size = 0;
  const int fd = regular_file::Open(name, size);
  if (fd < 0) {
    platform::LogPrintf("MultiWaveReader: <loadFile:%s> ERROR file read \n", name);
    return 0;
  }
  uint8_t magic[4] = {};
  // A file shorter than 4 bytes, or whose magic cannot be read, falls through to the
  // unknown-format branch.
  const bool haveMagic = size >= 4 && regular_file::ReadExactly(fd, magic, 4);

  if (haveMagic && byteio::IdIs(magic, "RIFF")) {
    ::close(fd);
    containerFlag_ = 0;
    regions_.push_back(MswfRegion{});
    auto item = std::make_unique<SampleFile>();
    if (!item->Load(path)) {
      platform::LogPrintf("MultiWaveReader: <loadFile:%s> [RIFF] ERROR file read \n", name);
      return 0;
    }
    items_.push_back(std::move(item));
    return 1;
  }

  if (haveMagic && byteio::IdIs(magic, "MSWF")) {
    containerFlag_ = 1;
    std::vector<uint8_t> bytes;
    // The container is read whole because regions address their waves by absolute offset in the
    // file.
    const bool read = multi_wave_reader::ReadWholeFile(fd, size, bytes);
    ::close(fd);
    if (!read) {
      platform::LogPrintf("MultiWaveReader: <loadFile:%s> ERROR file read \n", name);
      return 0;
    }
    uint32_t itemCount = 0;
    if (!ReadRegions(bytes.data(), bytes.size(), itemCount)) {
      regions_.clear();
      platform::LogPrintf("MultiWaveReader: <loadFile:%s> [MSWF] ERROR reading header \n", name);
      return 0;
    }
    if (!ItemsFit(bytes.data(), bytes.size(), itemCount)) {
      Clear();
      platform::LogPrintf("MultiWaveReader: <loadFile:%s> [MSWF] %s \n", name, multi_wave_reader::kMsgTooLarge);
      return 0;
    }
    // Every damaged item is left empty where it stands, whichever it is; the set loads when
    // any item plays.
    uint32_t decoded = 0;
    for (uint32_t i = 0; i < itemCount; ++i) {
      // A hole keeps its place: regions address items by index.
      if (TakeItem(bytes.data(), bytes.size(), i)) {
        ++decoded;
        // Progress is reported only for items that decoded, with i + 1 as the position, so damaged
        // items leave gaps in the count.
        if (progress_) progress_(static_cast<int>(itemCount), static_cast<int>(i) + 1);
      } else {
        platform::LogPrintf("MultiWaveReader: <loadFile:%s> [MSWF] ERROR reading sample %d \n", name,
                            static_cast<int>(i));
      }
    }
    if (decoded < itemCount)
      platform::LogPrintf("MultiWaveReader: <loadFile:%s> [MSWF] damaged: %d of %d items not read, their keys stay silent \n",
                          name, static_cast<int>(itemCount - decoded), static_cast<int>(itemCount));
    return decoded > 0 ? 1 : 0;
  }

  ::close(fd);
  platform::LogPrintf("MultiWaveReader: <loadFile:%s> ERROR unknowing format \n", name);
  return 0;
}

int MultiWaveReader::loadStream(const uint8_t* bytes, std::size_t size) {
  try {
    return LoadStreamItems(bytes, size);
  } catch (const std::bad_alloc&) {
    Clear();
    platform::LogPrintf("MultiWaveReader: <loadStream> %s \n", multi_wave_reader::kMsgTooLarge);
    return 0;
  }
}

int MultiWaveReader::LoadStreamItems(const uint8_t* bytes, std::size_t size) {
  Clear();
  if (size >= 4 && byteio::IdIs(bytes, "RIFF")) {
    auto item = std::make_unique<SampleFile>();
    if (!item->LoadFromMemory(bytes, size)) {
      platform::LogPrintf("MultiWaveReader: <loadStream> [RIFF] ERROR reading ");
      return 0;
    }
    items_.push_back(std::move(item));
    regions_.push_back(MswfRegion{});
    containerFlag_ = 0;
    return 1;
  }
  if (size >= 4 && byteio::IdIs(bytes, "MSWF")) {
    containerFlag_ = 1;
    uint32_t itemCount = 0;
    if (!ReadRegions(bytes, size, itemCount)) {
      regions_.clear();
      platform::LogPrintf("MultiWaveReader: <loadStream> ERROR [MSWF] reading header \n");
      return 0;
    }
    if (!ItemsFit(bytes, size, itemCount)) {
      Clear();
      platform::LogPrintf("MultiWaveReader: <loadStream> [MSWF] %s \n", multi_wave_reader::kMsgTooLarge);
      return 0;
    }
    items_.reserve(itemCount);
    uint32_t decoded = 0;
    for (uint32_t i = 0; i < itemCount; ++i) {
      if (TakeItem(bytes, size, i)) {
        ++decoded;
        if (progress_) progress_(static_cast<int>(itemCount), static_cast<int>(i) + 1);
      } else {
        platform::LogPrintf("MultiWaveReader: <loadStream> ERROR [MSWF] reading region %d \n", static_cast<int>(i));
      }
    }
    if (decoded < itemCount)
      platform::LogPrintf("MultiWaveReader: <loadStream> [MSWF] damaged: %d of %d items not read, their keys stay silent \n",
                          static_cast<int>(itemCount - decoded), static_cast<int>(itemCount));
    // Unlike a file load, a stream in which no item decodes leaves the reader empty.
    if (decoded == 0) Clear();
    return decoded > 0 ? 1 : 0;
  }
  platform::LogPrintf("MultiWaveReader: <loadStream> ERROR unknowing format ");
  return 0;
}

std::size_t MultiWaveReader::CreateStream(std::vector<uint8_t>& out, int containerFlag) {
  out.clear();
  containerFlag_ = containerFlag;
  // A plain wave is written only when exactly one item exists and it decoded; otherwise out stays
  // empty and 0 is returned.
  if (!containerFlag) {
    if (items_.size() == 1 && items_[0]) items_[0]->EncodeWave(out);
    return out.size();
  }

  // Offsets and sizes are rewritten in a copy, because regions_ must keep the loaded sizes that
  // ranPast compares against.
  std::vector<MswfRegion> regions = regions_;
  const uint32_t regionCount = static_cast<uint32_t>(regions.size());
  const uint32_t itemCount = static_cast<uint32_t>(items_.size());
  out.resize(kHeaderBytes + std::size_t{regionCount} * MswfRegion::kBytes);
  std::memcpy(out.data(), "MSWF", 4);
  // The header holds the magic, then regionCount * kBytes + 4, then the region count and the item
  // count. The records themselves are written last, once every offset is known.
  byteio::SetU32LE(out.data() + 4, regionCount * MswfRegion::kBytes + 4);
  byteio::SetU32LE(out.data() + 8, regionCount);
  byteio::SetU32LE(out.data() + 12, itemCount);
  platform::LogPrintf("MultiwaveReader: [Create Stream] (MW) regions %d\n", static_cast<int>(regionCount));
  platform::LogPrintf("MultiwaveReader: [Create Stream] (MW) items %d\n", static_cast<int>(itemCount));

  const auto unread = [this](uint32_t i) -> const std::vector<uint8_t>* {
    return !items_[i] && i < unread_.size() && !unread_[i].empty() ? &unread_[i] : nullptr;
  };
  // This total only sizes the reserve, and the reserve is skipped when the total exceeds what
  // 32-bit offsets can address.
  uint64_t total = out.size();
  for (uint32_t i = 0; i < itemCount && i < regionCount; ++i)
    total += unread(i) ? unread(i)->size() : (items_[i] ? items_[i]->EncodedSize() : 0);
  if (total <= 0xFFFFFFFFu) out.reserve(static_cast<std::size_t>(total));
  // A hole whose region ran past the end of what was read holds the bytes from its start to
  // that end: the holes of one stream that ran past it hold tails of the same bytes. They go
  // back as one tail at the end of the image, each region with the length it claimed, so the
  // next load finds them cut off where they were and keeps the same bytes: a tail written
  // in the middle of the image would be read whole there, or take the next item's bytes.
  const std::vector<uint8_t>* tail = nullptr;
  // A hole ran past when fewer bytes were kept than its region claimed. That includes an offset
  // beyond the end with nothing kept; a hole whose dataSize is 0 does not count.
  const auto ranPast = [&](uint32_t i) { return !items_[i] && (unread(i) ? unread(i)->size() : 0) < regions_[i].dataSize; };
  for (uint32_t i = 0; i < itemCount && i < regionCount; ++i)
    if (ranPast(i) && unread(i) && (!tail || unread(i)->size() > tail->size())) tail = unread(i);
  for (uint32_t i = 0; i < itemCount && i < regionCount; ++i) {
    if (ranPast(i)) {  // placed with the tail
      if (progress_) progress_(static_cast<int>(itemCount), static_cast<int>(i) + 1);
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    // Offsets are 32-bit, so once the image passes 4 GiB the whole stream fails, with out empty
    // and 0 returned.
    if (out.size() > 0xFFFFFFFFu) {
      out.clear();
      return 0;
    }
    regions[i].dataOffset = static_cast<uint32_t>(out.size());
    // A damaged item goes back as its container held it, so the damage stays for the next
    // load to find and report. Either way the other items keep their places.
    uint32_t length = 0;
    if (const std::vector<uint8_t>* kept = unread(i)) {
      out.insert(out.end(), kept->begin(), kept->end());
      length = static_cast<uint32_t>(kept->size());
    } else if (!items_[i]) {
      length = 0;  // a hole of no bytes, in place
    } else {
      length = items_[i]->EncodeWave(out);
      // An item that fails to encode fails the whole stream instead of leaving a hole.
      if (length == 0) {
        out.clear();
        return 0;
      }
    }
    regions[i].dataSize = length;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    platform::LogPrintf("[%s] Elapsed: %dus\n", "Convert2Riff", static_cast<int>(us.count()));
    if (progress_) progress_(static_cast<int>(itemCount), static_cast<int>(i) + 1);
    platform::LogPrintf("   Convert2Riff %d\n", static_cast<int>(itemCount));
  }
  if (tail) out.insert(out.end(), tail->begin(), tail->end());
  if (out.size() > 0xFFFFFFFFu) {
    out.clear();
    return 0;
  }
  for (uint32_t i = 0; i < itemCount && i < regionCount; ++i) {
    if (!ranPast(i)) continue;
    const std::size_t length = unread(i) ? unread(i)->size() : 0;
    // Each ran-past region points at the image's end minus its kept length. With 1000 bytes read,
    // region A (offset 900, size 300) kept 100 bytes and region B (offset 950, size 200) kept 50.
    // For an image of N bytes before the tail, A gets offset N and B gets N+50, both with their
    // claimed sizes, so the next load again finds them cut off at the same bytes.
    regions[i].dataOffset = static_cast<uint32_t>(out.size() - length);
    regions[i].dataSize = regions_[i].dataSize;
  }
  // The records are written after every insert, since an insert may move out's buffer. Regions
  // beyond the item count keep their loaded offset and size.
  for (uint32_t r = 0; r < regionCount; ++r) regions[r].Write(out.data() + kHeaderBytes + r * MswfRegion::kBytes);
  return out.size();
}

int32_t MultiWaveReader::DamagedItems() const {
  // Null items are the ones that failed to decode from a container; the RIFF path never stores a
  // null.
  return static_cast<int32_t>(std::count(items_.begin(), items_.end(), nullptr));
}

int32_t MultiWaveReader::ComputeHash() const {
  uint32_t h = 0;
  for (const auto& item : items_) {
    // Null and channel-less items are skipped, and at most the first two channels are hashed.
    if (!item || item->Channels() == 0) continue;
    h = content_hash::Accumulate(h, item->Channel(0), item->Samples()[0].size());
    if (item->Channels() >= 2) h = content_hash::Accumulate(h, item->Channel(1), item->Samples()[1].size());
  }
  return static_cast<int32_t>(h);
}

bool MultiWaveReader::SameContent(const MultiWaveReader& other) const {
  if (items_.size() != other.items_.size() || regions_.size() != other.regions_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const SampleFile* a = items_[i].get();
    const SampleFile* b = other.items_[i].get();
    // A hole must be matched by a hole at the same index; the bytes kept in unread_ are not
    // compared.
    if (!a || !b) {
      if (a != b) return false;
      continue;
    }
    if (a->Samples() != b->Samples()) return false;
  }
  for (std::size_t i = 0; i < regions_.size(); ++i)
    if (std::memcmp(&regions_[i], &other.regions_[i], MswfRegion::kBytes) != 0) return false;
  return true;
}

uint64_t MultiWaveReader::DecodedBytes() const {
  uint64_t total = 0;
  for (const auto& item : items_)
    if (item) total += item->DecodedBytes();
  return total;
}
