/*
 * Decodes WAVE and AIFF/AIFC images into one float array per channel and encodes them back as
 * RIFF/WAVE. Load reads a regular file whole and hands the bytes to Decode, which picks DecodeWave
 * or DecodeAiff by the first four bytes. Both walk the chunks with FindChunk, check the format
 * fields against each other, and pass the interleaved data to TakeSamples, which picks a converter
 * from the decoding table and replaces the channels. WAVE loop points and any iXML text are read
 * only after that, because TakeSamples resets both. EncodeWave appends an image sized in advance
 * by EncodedSize, and the flags emptyIsItem_ and measureOnly_ let a multi-sample set accept empty
 * items and count samples from headers alone.
 */
#include "data/SampleFile.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/BoardLimits.h"
#include "data/ByteIO.h"
#include "data/RegularFile.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"

namespace {
namespace sample_file {

using byteio::IdIs;

using board_limits::kMaxDecodedSamples;
using board_limits::kMaxFileBytes;

// Message texts for Fail, or for Load's own lambda, which appends the path; either way they are
// logged only while logErrors_ is set.
constexpr char kMsgOpen[] = "ERROR: File doesn't exist or otherwise can't load file\n";
constexpr char kMsgShortRead[] = "ERROR: Couldn't read entire file\n";
constexpr char kMsgTooLarge[] = "ERROR: file is too large to load\n";
constexpr char kMsgFileType[] = "Audio File Type: Error";
constexpr char kMsgSizeLess[] = "ERROR: give input size less then header.size\n";
constexpr char kMsgInvalidWav[] = "ERROR: this doesn't seem to be a valid .WAV file";
constexpr char kMsgWavFormat[] =
    "ERROR: this .WAV file is encoded in a format that this library does not support at present";
constexpr char kMsgWavChannels[] = "ERROR: this WAV file seems to be an invalid number of channels (or corrupted?)";
constexpr char kMsgWavInconsistent[] = "ERROR: the header data in this WAV file seems to be inconsistent";
constexpr char kMsgBitDepth[] = "ERROR: this file has a bit depth that is not 8, 16, 24 or 32 bits";
constexpr char kMsgShortData[] =
    "ERROR: read file error as the metadata indicates more samples than there are in the file data";
constexpr char kMsgTooManySamples[] = "ERROR: this file holds more samples than can be loaded";
constexpr char kMsgNoFrames[] = "ERROR: this file holds no samples";
constexpr char kMsgInvalidAiff[] = "ERROR: this doesn't seem to be a valid AIFF file";
constexpr char kMsgAiffRate[] = "ERROR: this AIFF file has an unsupported sample rate";
constexpr char kMsgAiffChannels[] =
    "ERROR: this AIFF file seems to be neither mono nor stereo (perhaps multi-track, or corrupted?)";
constexpr char kMsgAiffMetadata[] = "ERROR: the metadatafor this file doesn't seem right";
constexpr char kMsgAifcCompression[] =
    "ERROR: this AIFC file is compressed in a format that this library does not support at present";

// WAVE format tags: integer PCM, IEEE float, and the extensible header whose SubFormat word names
// one of the first two.
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

// ---- AIFF sample rates -------------------------------------------------------------

// The rates an AIFF "COMM" chunk may carry; its 80-bit extended field is compared byte for
// byte with the exact extended form of each.
constexpr uint32_t kAiffRates[] = {
    8000,  11025, 16000, 22050,  32000,  37800,  44056,  44100,   47250,  48000,
    50000, 50400, 88200, 96000, 176400, 192000, 352800, 2822400, 5644800,
};

// The ten bytes of a big-endian 80-bit extended float: sign and exponent in the first two, then a
// 64-bit mantissa with an explicit leading one.
struct Extended80 {
  uint8_t bytes[10];
};

// The exponent is 16383 plus the index of the rate's top set bit, and the mantissa is the rate
// shifted so that bit lands on bit 63. For 44100 the top bit is 15, so the exponent is 16398
// (0x400E) and the mantissa starts 0xAC 0x44, as the assertion below checks. The rate must be
// non-zero, which every entry of kAiffRates is.
constexpr Extended80 ToExtended(uint32_t rate) {
  Extended80 e{};
  int top = 31;
  while (((rate >> top) & 1u) == 0) --top;
  const uint16_t exponent = static_cast<uint16_t>(16383 + top);
  const uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - top);
  e.bytes[0] = static_cast<uint8_t>(exponent >> 8);
  e.bytes[1] = static_cast<uint8_t>(exponent);
  for (int i = 0; i < 8; ++i) e.bytes[2 + i] = static_cast<uint8_t>(mantissa >> (56 - 8 * i));
  return e;
}

static_assert(ToExtended(44100).bytes[0] == 0x40 && ToExtended(44100).bytes[1] == 0x0E &&
              ToExtended(44100).bytes[2] == 0xAC && ToExtended(44100).bytes[3] == 0x44);

// 0 when the field is not one of the rates.
uint32_t AiffRate(const uint8_t* field) {
  // Each candidate is built and compared whole, so a field with any extra mantissa bits matches no
  // rate and the file is refused.
  for (uint32_t rate : kAiffRates) {
    const Extended80 e = ToExtended(rate);
    if (std::memcmp(e.bytes, field, 10) == 0) return rate;
  }
  return 0;
}

// ---- Sample conversions ------------------------------------------------------------

struct WavU8 {
  static constexpr int kBytes = 1;
  // WAVE stores 8-bit samples unsigned around 128, so 0 reads as -1.0 and 255 as 127/128.
  static float Read(const uint8_t* p) { return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f; }
};
struct AiffS8 {
  static constexpr int kBytes = 1;
  // AIFF stores 8-bit samples signed, so the same scale without the offset gives -1.0 at -128.
  static float Read(const uint8_t* p) { return static_cast<float>(static_cast<int8_t>(p[0])) / 128.0f; }
};
struct S16LE {
  static constexpr int kBytes = 2;
  // Dividing by 32767 makes 32767 read as exactly 1.0 and -32768 as slightly below -1.0; the 24-
  // and 32-bit readers divide by a power of two instead.
  static float Read(const uint8_t* p) { return static_cast<float>(static_cast<int16_t>(byteio::U16LE(p))) / 32767.0f; }
};
struct S16BE {
  static constexpr int kBytes = 2;
  static float Read(const uint8_t* p) { return static_cast<float>(static_cast<int16_t>(byteio::U16BE(p))) / 32767.0f; }
};
// Flips the sign bit and subtracts it to extend bit 23: 0xFFFFFF becomes 0x7FFFFF minus 0x800000,
// which is -1, while 0x000001 stays 1.
inline int32_t SignExtend24(uint32_t v) { return static_cast<int32_t>(v ^ 0x800000u) - 0x800000; }
struct S24LE {
  static constexpr int kBytes = 3;
  static float Read(const uint8_t* p) {
    return static_cast<float>(SignExtend24(p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16))) / 8388608.0f;
  }
};
struct S24BE {
  static constexpr int kBytes = 3;
  static float Read(const uint8_t* p) {
    // The same three bytes in the opposite order, the first byte being the most significant.
    return static_cast<float>(SignExtend24(p[2] | (p[1] << 8) | (static_cast<uint32_t>(p[0]) << 16))) / 8388608.0f;
  }
};
struct S32LE {
  static constexpr int kBytes = 4;
  static float Read(const uint8_t* p) { return static_cast<float>(static_cast<int32_t>(byteio::U32LE(p))) / 2147483648.0f; }
};
struct S32BE {
  static constexpr int kBytes = 4;
  static float Read(const uint8_t* p) { return static_cast<float>(static_cast<int32_t>(byteio::U32BE(p))) / 2147483648.0f; }
};
// A NaN or infinity in a sample would pass the output clamp and poison every filter it
// reaches, so non-finite values read as silence.
inline float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
struct F32LE {
  static constexpr int kBytes = 4;
  static float Read(const uint8_t* p) { return Finite(byteio::F32LE(p)); }
};
struct F32BE {
  static constexpr int kBytes = 4;
  static float Read(const uint8_t* p) { return Finite(byteio::F32BE(p)); }
};

using DecodeFn = void (*)(const uint8_t* src, std::size_t frames, std::vector<std::vector<float>>& out);

// Splits interleaved frames into channel arrays the caller has already sized to channels by
// frames: channel c starts c sample widths into the data and each frame advances by channels
// sample widths. For stereo 16-bit the stride is 4 and channel 1 starts at byte 2.
template <class Conv>
void DecodeFrames(const uint8_t* src, std::size_t frames, std::vector<std::vector<float>>& out) {
  const std::size_t channels = out.size();
  const std::size_t stride = channels * Conv::kBytes;
  for (std::size_t c = 0; c < channels; ++c) {
    float* dst = out[c].data();
    const uint8_t* p = src + c * Conv::kBytes;
    for (std::size_t f = 0; f < frames; ++f, p += stride) dst[f] = Conv::Read(p);
  }
}

enum class Container { kWave, kAiff };

// The decoding table: one row per stored sample kind.
struct DecoderRow {
  Container container;
  int32_t bits;
  bool isFloat;
  DecodeFn decode;
};

constexpr DecoderRow kDecoders[] = {
    {Container::kWave, 8, false, &DecodeFrames<WavU8>},
    {Container::kWave, 16, false, &DecodeFrames<S16LE>},
    {Container::kWave, 24, false, &DecodeFrames<S24LE>},
    {Container::kWave, 32, false, &DecodeFrames<S32LE>},
    {Container::kWave, 32, true, &DecodeFrames<F32LE>},
    {Container::kAiff, 8, false, &DecodeFrames<AiffS8>},
    {Container::kAiff, 16, false, &DecodeFrames<S16BE>},
    {Container::kAiff, 24, false, &DecodeFrames<S24BE>},
    {Container::kAiff, 32, false, &DecodeFrames<S32BE>},
    {Container::kAiff, 32, true, &DecodeFrames<F32BE>},
};

// The decoders pass only depths SupportedDepth accepted and set the float flag only at 32 bits, so
// every call they make finds a row.
DecodeFn FindDecoder(Container container, int32_t bits, bool isFloat) {
  for (const DecoderRow& row : kDecoders)
    if (row.container == container && row.bits == bits && row.isFloat == isFloat) return row.decode;
  return nullptr;
}

bool SupportedDepth(int32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// ---- Encoding ----------------------------------------------------------------------

// 8-bit: the exact inverse of the decoder's (x - 128) / 128, so a sample survives any number
// of store/load cycles.
struct Enc8 {
  static constexpr int kBytes = 1;
  static void Write(uint8_t* p, float x) {
    // Rounds to the nearest step and clamps to -128..127 before the offset: 0.5 becomes 64, stored
    // as 192, which reads back as 0.5; 1.0 is stored as 255 and reads back as 127/128.
    const float scaled = std::nearbyint(std::clamp(x * 128.0f, -128.0f, 127.0f));
    p[0] = static_cast<uint8_t>(arm::ToInt32(scaled) + 128);
  }
};
struct Enc16 {
  static constexpr int kBytes = 2;
  static void Write(uint8_t* p, float x) {
    int32_t v;
    // Inputs beyond ±1 are held to ±32767; inside that range the value is scaled by the same 32767
    // the reader divides by.
    if (x > 1.0f)
      v = 32767;
    else if (x < -1.0f)
      v = -32767;
    else
      v = arm::ToInt32(x * 32767.0f);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
};
// Clamped: 1.0 x 8388608 would otherwise wrap to the most negative code, a full-scale click.
struct Enc24 {
  static constexpr int kBytes = 3;
  static void Write(uint8_t* p, float x) {
    const int32_t v = std::clamp(arm::ToInt32(x * 8388608.0f), -8388608, 8388607);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
};
struct EncF32 {
  static constexpr int kBytes = 4;
  static void Write(uint8_t* p, float x) {
    // The float's bits are copied unchanged; since 32 bits always maps here, a 32-bit integer
    // source is written back as float.
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    byteio::SetU32LE(p, bits);
  }
};

using EncodeFn = void (*)(uint8_t* dst, std::size_t frames, const std::vector<std::vector<float>>& in);

// Each channel's samples go into that channel's slot of every frame, in a buffer already sized for
// frames times channels samples.
template <class Conv>
void EncodeFrames(uint8_t* dst, std::size_t frames, const std::vector<std::vector<float>>& in) {
  const std::size_t channels = in.size();
  const std::size_t stride = channels * Conv::kBytes;
  for (std::size_t c = 0; c < channels; ++c) {
    const float* src = in[c].data();
    uint8_t* p = dst + c * Conv::kBytes;
    for (std::size_t f = 0; f < frames; ++f, p += stride) Conv::Write(p, src[f]);
  }
}

struct EncoderRow {
  int32_t bits;
  EncodeFn encode;
};

// Only depths with a row here pass EncodedSize, and 32 bits always takes the float encoder.
constexpr EncoderRow kEncoders[] = {
    {8, &EncodeFrames<Enc8>},
    {16, &EncodeFrames<Enc16>},
    {24, &EncodeFrames<Enc24>},
    {32, &EncodeFrames<EncF32>},
};

// Logs "[name] start" and, when it goes out of scope, "[name] Elapsed: %dus".
class StepTimer {
 public:
  explicit StepTimer(const char* name) : name_(name), start_(std::chrono::steady_clock::now()) {
    platform::LogPrintf("[%s] start\n", name_);
  }
  ~StepTimer() {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    platform::LogPrintf("[%s] Elapsed: %dus\n", name_, static_cast<int>(us.count()));
  }
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  const char* name_;
  std::chrono::steady_clock::time_point start_;
};

// The "smpl" words the decoder reads: eight header words from offset 0 of the payload and,
// after the sampler-data word, the six words of the first loop from offset 36.
constexpr uint32_t SampleLoopInfo::*kSmplHeaderWords[8] = {
    &SampleLoopInfo::manufacturer, &SampleLoopInfo::product,           &SampleLoopInfo::samplePeriod,
    &SampleLoopInfo::midiUnityNote, &SampleLoopInfo::midiPitchFraction, &SampleLoopInfo::smpteFormat,
    &SampleLoopInfo::smpteOffset,  &SampleLoopInfo::numLoops,
};
// The members are listed in file order, so word i of the loop record lands in member i; EncodeWave
// writes them back in the same order.
constexpr uint32_t SampleLoopInfo::*kSmplLoopWords[6] = {
    &SampleLoopInfo::cuePointId, &SampleLoopInfo::loopType, &SampleLoopInfo::loopStart,
    &SampleLoopInfo::loopEnd,    &SampleLoopInfo::fraction, &SampleLoopInfo::playCount,
};

// Printable ASCII, space through tilde; FindChunk uses it to judge whether four bytes after a
// possible pad look like a chunk identifier.
bool Printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace sample_file
}  // namespace

// The object starts with one empty channel rather than none.
SampleFile::SampleFile() : samples_(1) {}

// Negative counts become zero, and every channel is refilled with silence, so no old samples
// survive a resize.
void SampleFile::Resize(int32_t channels, int32_t frames) {
  samples_.resize(static_cast<std::size_t>(std::max(channels, 0)));
  for (auto& channel : samples_) channel.assign(static_cast<std::size_t>(std::max(frames, 0)), 0.0f);
}

// Counts bytes at the stored depth, not as floats: stereo 24-bit with 1000 frames gives 2 × 3 ×
// 1000 = 6000.
uint64_t SampleFile::DecodedBytes() const {
  return static_cast<uint64_t>(samples_.size()) * static_cast<uint64_t>(std::max(bitDepth_ / 8, 0)) *
         static_cast<uint64_t>(Frames());
}

// Returns false so a decoder can return its result directly; the probe in WaveSampleCount turns
// the logging off.
bool SampleFile::Fail(const char* message) const {
  if (logErrors_) platform::LogPrintf("%s\n", message);
  return false;
}

// One loop over the whole sample; a "smpl" chunk read later may replace these values.
void SampleFile::SetLoopDefaults() {
  loop_.numLoops = 1;
  loop_.loopStart = 0;
  loop_.loopEnd = static_cast<uint32_t>(Frames());
}

// path_ is recorded before anything can fail, so it names the last file tried. The size is checked
// against kMaxFileBytes before the buffer is allocated, and the descriptor is closed on every path
// out.
bool SampleFile::Load(const std::string& path) {
  path_ = path;
  auto failPath = [&](const char* message) {
    if (logErrors_) platform::LogPrintf("%s%s\n", message, path.c_str());
    return false;
  };
  uint64_t size = 0;
  const int fd = regular_file::Open(path.c_str(), size);
  if (fd < 0) return failPath(sample_file::kMsgOpen);
  if (size > sample_file::kMaxFileBytes) {
    ::close(fd);
    return failPath(sample_file::kMsgTooLarge);
  }
  std::vector<uint8_t> bytes;
  bool read = false;
  try {
    bytes.resize(static_cast<std::size_t>(size));
    read = regular_file::ReadExactly(fd, bytes.data(), bytes.size());
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return failPath(sample_file::kMsgTooLarge);
  }
  ::close(fd);
  if (!read) return failPath(sample_file::kMsgShortRead);
  return Decode(bytes.data(), bytes.size());
}

// The format is chosen from the first four bytes alone; fileFormat_ keeps that choice even when
// the decoder then refuses the data.
bool SampleFile::Decode(const uint8_t* bytes, std::size_t size) {
  if (size >= 4 && sample_file::IdIs(bytes, "RIFF")) {
    fileFormat_ = kFormatWave;
    return DecodeWave(bytes, size);
  }
  if (size >= 4 && sample_file::IdIs(bytes, "FORM")) {
    fileFormat_ = kFormatAiff;
    return DecodeAiff(bytes, size);
  }
  fileFormat_ = kFormatError;
  return Fail(sample_file::kMsgFileType);
}

// Takes WAVE images only; emptyIsItem_ is cleared again before returning, so later loads still
// refuse a file with no frames.
bool SampleFile::LoadFromMemory(const uint8_t* bytes, std::size_t size) {
  // An item of a multi-sample set may be empty: a set's store writes one where an item was
  // damaged, so the items after it keep their places.
  emptyIsItem_ = true;
  const bool decoded = DecodeWave(bytes, size);
  emptyIsItem_ = false;
  return decoded;
}

// Runs the WAVE checks on a throwaway object that stops before allocating, and returns frames
// times channels from the headers, or 0 when the image is refused.
uint64_t SampleFile::WaveSampleCount(const uint8_t* bytes, std::size_t size) {
  SampleFile probe;
  probe.logErrors_ = false;
  probe.measureOnly_ = true;
  return probe.DecodeWave(bytes, size) ? probe.measured_ : 0;
}

// Returns the offset of the chunk's header, or -1. The walk starts at 12, past the outer
// identifier, size and form type, and stops once an eight-byte header no longer fits before limit;
// payloads are not checked against limit here, so callers check them.
int64_t SampleFile::FindChunk(const uint8_t* bytes, std::size_t limit, const char* id, bool bigEndian) {
  if (std::strlen(id) != 4) {
    platform::LogPrintf("Invalid chunk header ID string\n");
    return -1;
  }
  uint64_t offset = 12;
  while (offset + 8 <= limit) {
    const uint8_t* chunk = bytes + offset;
    if (sample_file::IdIs(chunk, id)) return static_cast<int64_t>(offset);
    const uint32_t size = bigEndian ? byteio::U32BE(chunk + 4) : byteio::U32LE(chunk + 4);
    // A size of 2 GiB or more ends the whole search with -1, even when the wanted chunk lies
    // beyond it.
    if (size & 0x80000000u) {
      platform::LogPrintf("Invalid chunksize %d\n", static_cast<int32_t>(size));
      return -1;
    }
    uint64_t next = offset + 8 + size;
    // Both formats pad odd-sized chunks to an even length, but this system's own encoder
    // writes them unpadded: skip a pad byte only where a zero is followed by a plausible
    // chunk identifier.
    if ((size & 1u) && next + 5 <= limit && bytes[next] == 0 && sample_file::Printable(bytes[next + 1]) &&
        sample_file::Printable(bytes[next + 2]) && sample_file::Printable(bytes[next + 3]) && sample_file::Printable(bytes[next + 4]))
      ++next;
    offset = next;
  }
  return -1;
}

// The new channel arrays are allocated and decoded in full before samples_ is replaced, so a
// refusal leaves the previous samples in place. iXml_ and loop_ are reset here, so callers must
// read those chunks afterwards.
bool SampleFile::TakeSamples(const uint8_t* src, uint64_t frames, uint32_t channels, bool aiff, bool isFloat) {
  // A whole file with no frames is no sound: taken, it would stand as one that plays nothing.
  if (frames == 0 && !emptyIsItem_) return Fail(sample_file::kMsgNoFrames);
  // frames is at most 2^32 and channels at most 128 from either decoder, so the product fits in 64
  // bits.
  if (frames * channels > sample_file::kMaxDecodedSamples) return Fail(sample_file::kMsgTooManySamples);
  std::vector<std::vector<float>> decoded;
  try {
    decoded.assign(channels, std::vector<float>(static_cast<std::size_t>(frames)));
  } catch (const std::bad_alloc&) {
    // Below the limit but more than this process has left: refused, the program goes on.
    return Fail(sample_file::kMsgTooManySamples);
  }
  sample_file::FindDecoder(aiff ? sample_file::Container::kAiff : sample_file::Container::kWave, bitDepth_, isFloat)(src, static_cast<std::size_t>(frames),
                                                                               decoded);
  samples_ = std::move(decoded);
  iXml_.clear();
  loop_ = SampleLoopInfo{};
  SetLoopDefaults();
  return true;
}

// A chunk whose payload runs past limit is skipped, and iXml_ stays empty as TakeSamples left it.
void SampleFile::ReadIXml(const uint8_t* bytes, int64_t ixml, uint64_t limit, bool bigEndian) {
  if (ixml < 0) return;
  const uint8_t* header = bytes + ixml;
  const uint64_t ixmlSize = bigEndian ? byteio::U32BE(header + 4) : byteio::U32LE(header + 4);
  if (static_cast<uint64_t>(ixml) + 8 + ixmlSize <= limit)
    iXml_.assign(reinterpret_cast<const char*>(header + 8), static_cast<std::size_t>(ixmlSize));
}

bool SampleFile::DecodeWave(const uint8_t* bytes, std::size_t size) {
  // Twelve bytes hold the RIFF identifier, its size and the form type.
  if (size < 12) return Fail(sample_file::kMsgInvalidWav);
  // limit is the end that the RIFF size declares; a buffer shorter than that is refused, and bytes
  // past it are never searched.
  const uint64_t limit = uint64_t{byteio::U32LE(bytes + 4)} + 8;
  if (size < limit) return Fail(sample_file::kMsgSizeLess);

  const int64_t data = FindChunk(bytes, limit, "data", false);
  const int64_t fmt = FindChunk(bytes, limit, "fmt ", false);
  const int64_t smpl = FindChunk(bytes, limit, "smpl", false);
  const int64_t ixml = FindChunk(bytes, limit, "iXML", false);
  if (data < 0 || fmt < 0 || !sample_file::IdIs(bytes, "RIFF") || !sample_file::IdIs(bytes + 8, "WAVE")) return Fail(sample_file::kMsgInvalidWav);

  const uint32_t fmtSize = byteio::U32LE(bytes + fmt + 4);
  const uint8_t* f = bytes + fmt + 8;
  // The 16 bytes read below must lie inside limit even when the chunk claims more.
  if (fmtSize < 16 || static_cast<uint64_t>(fmt) + 8 + 16 > limit) return Fail(sample_file::kMsgInvalidWav);
  const uint16_t tag = byteio::U16LE(f);
  const uint16_t channels = byteio::U16LE(f + 2);
  sampleRate_ = byteio::U32LE(f + 4);
  const uint32_t byteRate = byteio::U32LE(f + 8);
  const uint16_t blockAlign = byteio::U16LE(f + 12);
  bitDepth_ = byteio::U16LE(f + 14);

  if (tag != sample_file::kTagPcm && tag != sample_file::kTagFloat && tag != sample_file::kTagExtensible) return Fail(sample_file::kMsgWavFormat);
  // Starts false for PCM and for an extensible header too short to carry a SubFormat, which is
  // then read as integer PCM.
  bool isFloat = tag == sample_file::kTagFloat;
  // An extensible header names the real encoding in the first word of its SubFormat.
  if (tag == sample_file::kTagExtensible && fmtSize >= 40 && static_cast<uint64_t>(fmt) + 8 + 40 <= limit) {
    const uint16_t sub = byteio::U16LE(f + 24);
    if (sub != sample_file::kTagPcm && sub != sample_file::kTagFloat) return Fail(sample_file::kMsgWavFormat);
    isFloat = sub == sample_file::kTagFloat;
  }
  if (channels < 1 || channels > 128) return Fail(sample_file::kMsgWavChannels);
  const uint64_t bits = static_cast<uint32_t>(bitDepth_);
  const uint64_t frameBytes = channels * bits / 8;
  // The byte rate and block align must match what the channels and depth give: 44100 Hz stereo
  // 16-bit needs 176400 and 4.
  if (uint64_t{byteRate} != uint64_t{sampleRate_} * channels * bits / 8 || uint64_t{blockAlign} != frameBytes)
    return Fail(sample_file::kMsgWavInconsistent);
  // This check must come before frameBytes is used as a divisor below, since a depth under 8 bits
  // would make it zero.
  if (!sample_file::SupportedDepth(bitDepth_)) return Fail(sample_file::kMsgBitDepth);
  // Float is kept only at 32 bits; a float tag at another supported depth decodes as integer.
  isFloat = isFloat && bitDepth_ == 32;

  const uint64_t dataSize = byteio::U32LE(bytes + data + 4);
  // A trailing partial frame is dropped: 1001 data bytes of stereo 16-bit give 250 frames.
  const uint64_t frames = dataSize / frameBytes;
  const uint64_t dataStart = static_cast<uint64_t>(data) + 8;
  // Checked before the channel arrays are sized: a damaged size must not turn into a
  // multi-gigabyte allocation.
  if (dataStart + frames * frameBytes > size) return Fail(sample_file::kMsgShortData);
  // The probe stops here with the count, before any allocation or loop parsing.
  if (measureOnly_) {
    measured_ = frames * channels;
    return true;
  }
  // Decoded before the smpl and iXML chunks are read, because TakeSamples resets both.
  if (!TakeSamples(bytes + dataStart, frames, channels, /*aiff=*/false, isFloat)) return false;

  // A "smpl" chunk too short for what it claims is ignored: the defaults stay.
  if (smpl >= 0) {
    const uint32_t smplSize = byteio::U32LE(bytes + smpl + 4);
    const uint8_t* s = bytes + smpl + 8;
    // available is the smaller of the declared payload and what lies before limit; 32 bytes cover
    // the eight header words, and 60 reach the end of the first loop, at offset 36 plus 24.
    const uint64_t available = std::min<uint64_t>(smplSize, limit - static_cast<uint64_t>(smpl) - 8);
    if (available >= 32) {
      loop_.chunkId = byteio::U32LE(bytes + smpl);
      loop_.chunkSize = smplSize;
      for (int i = 0; i < 8; ++i) loop_.*sample_file::kSmplHeaderWords[i] = byteio::U32LE(s + 4 * i);
      // With numLoops 1 but fewer than 60 bytes, the whole-sample loop stays; any other numLoops
      // read from the chunk means EncodeWave writes no smpl chunk.
      if (loop_.numLoops == 1 && available >= 60)
        for (int i = 0; i < 6; ++i) loop_.*sample_file::kSmplLoopWords[i] = byteio::U32LE(s + 36 + 4 * i);
    }
  }
  ReadIXml(bytes, ixml, limit, /*bigEndian=*/false);
  return true;
}

bool SampleFile::DecodeAiff(const uint8_t* bytes, std::size_t size) {
  if (size < 12) return Fail(sample_file::kMsgInvalidAiff);
  // Unlike DecodeWave, a buffer shorter than the declared FORM size is not refused; limit is cut
  // to the buffer instead.
  const uint64_t limit = std::min<uint64_t>(uint64_t{byteio::U32BE(bytes + 4)} + 8, size);
  const bool aifc = sample_file::IdIs(bytes + 8, "AIFC");
  if (!sample_file::IdIs(bytes, "FORM") || !(sample_file::IdIs(bytes + 8, "AIFF") || aifc)) return Fail(sample_file::kMsgInvalidAiff);
  const int64_t comm = FindChunk(bytes, limit, "COMM", true);
  const int64_t ssnd = FindChunk(bytes, limit, "SSND", true);
  const int64_t ixml = FindChunk(bytes, limit, "iXML", true);
  if (comm < 0 || ssnd < 0) return Fail(sample_file::kMsgInvalidAiff);

  const uint32_t commSize = byteio::U32BE(bytes + comm + 4);
  // 18 bytes hold channels, frame count, depth and the 10-byte rate; AIFC adds a four-byte
  // compression type at offset 18.
  const uint32_t commNeeded = aifc ? 22 : 18;
  if (commSize < commNeeded || static_cast<uint64_t>(comm) + 8 + commNeeded > limit) return Fail(sample_file::kMsgInvalidAiff);
  const uint8_t* c = bytes + comm + 8;
  const uint16_t channels = byteio::U16BE(c);
  // The frame count comes from the header, not the data size, so it must agree with the SSND size
  // checked below.
  const uint64_t frames = byteio::U32BE(c + 2);
  bitDepth_ = static_cast<int16_t>(byteio::U16BE(c + 6));
  const uint32_t rate = sample_file::AiffRate(c + 8);
  if (rate == 0) return Fail(sample_file::kMsgAiffRate);
  sampleRate_ = rate;
  if (channels != 1 && channels != 2) return Fail(sample_file::kMsgAiffChannels);
  if (!sample_file::SupportedDepth(bitDepth_)) return Fail(sample_file::kMsgBitDepth);
  bool isFloat = false;
  if (aifc) {
    // Only uncompressed data is read; a-law, mu-law and the rest would decode as noise.
    const uint8_t* type = c + 18;
    isFloat = (sample_file::IdIs(type, "fl32") || sample_file::IdIs(type, "FL32")) && bitDepth_ == 32;
    if (!sample_file::IdIs(type, "NONE") && !isFloat) return Fail(sample_file::kMsgAifcCompression);
  }

  const uint64_t frameBytes = uint64_t{channels} * static_cast<uint32_t>(bitDepth_) / 8;
  const uint64_t dataBytes = frames * frameBytes;
  // The SSND size counts its offset and block-size words plus the data: stereo 16-bit with 1000
  // frames needs 4008.
  if (uint64_t{byteio::U32BE(bytes + ssnd + 4)} != dataBytes + 8) return Fail(sample_file::kMsgAiffMetadata);
  if (static_cast<uint64_t>(ssnd) + 16 > limit) return Fail(sample_file::kMsgShortData);
  // Data begins 16 bytes into the chunk, past its header and its offset and block-size words, plus
  // the number of bytes the offset word gives.
  const uint64_t dataStart = static_cast<uint64_t>(ssnd) + 16 + byteio::U32BE(bytes + ssnd + 8);
  // Checked against the whole buffer, not against limit.
  if (dataStart + dataBytes > size) return Fail(sample_file::kMsgShortData);
  if (!TakeSamples(bytes + dataStart, frames, channels, /*aiff=*/true, isFloat)) return false;
  ReadIXml(bytes, ixml, limit, /*bigEndian=*/true);
  return true;
}

uint64_t SampleFile::EncodedSize() const {
  bool known = false;
  for (const sample_file::EncoderRow& row : sample_file::kEncoders) known = known || row.bits == bitDepth_;
  // Refused with 0: a depth without an encoder, no channels, or more channels than the 16-bit
  // channel field holds.
  if (!known || samples_.empty() || samples_.size() > 0xFFFF) return 0;
  const std::size_t frames = samples_[0].size();
  for (const auto& channel : samples_)
    if (channel.size() != frames) return 0;  // the shorter channel would be read past its end
  // 36 covers "WAVE", the fmt header with its 16 bytes, and the data header; float adds a 2-byte
  // extension word, iXML its header and pad, and a single loop a 68-byte smpl chunk. Mono 16-bit
  // with 1000 frames and one loop gives 2000 + 36 + 68 = 2104, an image of 2112 bytes.
  const uint64_t dataSize = uint64_t{frames} * samples_.size() * (static_cast<uint64_t>(bitDepth_) / 8);
  // Odd-sized chunks carry the pad byte RIFF asks for, so other readers find the chunks
  // after them.
  const uint64_t riffSize = dataSize + (dataSize & 1) + 36 + (bitDepth_ == 32 ? 2 : 0) +
                            (iXml_.empty() ? 0 : iXml_.size() + (iXml_.size() & 1) + 8) +
                            (loop_.numLoops == 1 ? 68 : 0);
  // An image whose length would not fit the 32-bit RIFF size is refused with 0.
  return riffSize + 8 > 0xFFFFFFFFu ? 0 : riffSize + 8;
}

// Appends after whatever out already holds, so a container can gather its items in one buffer. On
// failure out is cut back to its starting length and 0 is returned; otherwise the image's length
// is returned.
uint32_t SampleFile::EncodeWave(std::vector<uint8_t>& out) const {
  const uint64_t imageSize = EncodedSize();
  if (imageSize == 0) return 0;
  const std::size_t startLength = out.size();
  sample_file::EncodeFn encode = nullptr;
  // EncodedSize has already refused depths without a row, so encode is always set here.
  for (const sample_file::EncoderRow& row : sample_file::kEncoders)
    if (row.bits == bitDepth_) encode = row.encode;
  const std::size_t frames = samples_[0].size();
  const bool isFloat = bitDepth_ == 32;
  const uint64_t channels = samples_.size();
  const uint64_t bytesPerSample = static_cast<uint64_t>(bitDepth_) / 8;
  const uint64_t dataSize = frames * channels * bytesPerSample;
  const bool writeLoop = loop_.numLoops == 1;
  const uint64_t riffSize = imageSize - 8;
  // The array is sized once, exactly, for the whole image: trimming and growing it step by
  // step would copy everything written before (a whole container) each time.
  const std::size_t imageEnd = startLength + static_cast<std::size_t>(imageSize);
  out.reserve(imageEnd);

  byteio::PutId(out, "RIFF");
  byteio::PutU32LE(out, static_cast<uint32_t>(riffSize));
  byteio::PutId(out, "WAVE");
  byteio::PutId(out, "fmt ");
  // Float gets an 18-byte fmt chunk whose last word, written below as zero, is the extension size.
  byteio::PutU32LE(out, isFloat ? 18 : 16);
  byteio::PutU16LE(out, isFloat ? sample_file::kTagFloat : sample_file::kTagPcm);
  byteio::PutU16LE(out, static_cast<uint16_t>(channels));
  byteio::PutU32LE(out, sampleRate_);
  byteio::PutU32LE(out, static_cast<uint32_t>(uint64_t{sampleRate_} * channels * bytesPerSample));
  byteio::PutU16LE(out, static_cast<uint16_t>(channels * bytesPerSample));
  byteio::PutU16LE(out, static_cast<uint16_t>(bitDepth_));
  if (isFloat) byteio::PutU16LE(out, 0);
  byteio::PutId(out, "data");
  byteio::PutU32LE(out, static_cast<uint32_t>(dataSize));
  {
    sample_file::StepTimer timer("shrink1");
    if (out.capacity() > imageEnd) out.shrink_to_fit();
  }
  const std::size_t samplesAt = out.size();
  // The data area is grown once and filled in place by the encoder.
  out.resize(samplesAt + static_cast<std::size_t>(dataSize));
  encode(out.data() + samplesAt, frames, samples_);
  if (dataSize & 1) out.push_back(0);
  {
    sample_file::StepTimer timer("shrink2");
    if (out.capacity() > imageEnd) out.shrink_to_fit();
  }
  if (writeLoop) {
    {
      sample_file::StepTimer timer("reserve");
      out.reserve(out.size() + 68);
    }
    // The tenth word, the sampler-data size, is written as 0; the loop words follow in the order
    // kSmplLoopWords reads them.
    byteio::PutId(out, "smpl");
    // The payload written is always 60 bytes without sampler data, whatever the source
    // chunk declared, so the image stays self-consistent.
    const uint32_t words[16] = {60,
                                loop_.manufacturer,
                                loop_.product,
                                loop_.samplePeriod,
                                loop_.midiUnityNote,
                                loop_.midiPitchFraction,
                                loop_.smpteFormat,
                                loop_.smpteOffset,
                                loop_.numLoops,
                                0,
                                loop_.cuePointId,
                                loop_.loopType,
                                loop_.loopStart,
                                loop_.loopEnd,
                                loop_.fraction,
                                loop_.playCount};
    for (uint32_t w : words) byteio::PutU32LE(out, w);
  }
  if (!iXml_.empty()) {
    byteio::PutId(out, "iXML");
    byteio::PutU32LE(out, static_cast<uint32_t>(iXml_.size()));
    out.insert(out.end(), iXml_.begin(), iXml_.end());
    if (iXml_.size() & 1) out.push_back(0);
  }

  const uint64_t appended = out.size() - startLength;
  // Compares the bytes appended with the size EncodedSize gave, so a kept image always matches the
  // RIFF size in its header.
  if (appended != riffSize + 8 || frames * channels * bytesPerSample != dataSize) {
    platform::LogPrintf("FileSizInBytese: %d != FileDataSize: %d current_size: %d\n", static_cast<int>(riffSize + 8),
                        static_cast<int>(appended), static_cast<int>(startLength));
    if (logErrors_) platform::LogPrintf("ERROR: writting stream <WAVE>\n");
    out.resize(startLength);
    return 0;
  }
  return static_cast<uint32_t>(riffSize + 8);
}
