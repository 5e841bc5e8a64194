/*
 * Builds the seed inputs for the fuzz drivers: wave and AIFF images written by the program's own
 * encoder, hand-built images from the audio_images helpers, multi-wave containers made of encoded
 * samples, XML documents and Base64 texts. WaveSeeds also takes in Python's audio test files when
 * they can be opened, from the directory PythonAudioDir names. Each function builds its seeds
 * afresh on every call; nothing is cached or shared between them.
 */
#include "tests/fuzz/FuzzSeeds.h"

#include <cstdio>
#include <string>
#include <utility>

#include "data/SampleFile.h"

#ifndef SYNTH_PYTHON_AUDIODATA
// A build can set this path beforehand; otherwise this default is used.
#define SYNTH_PYTHON_AUDIODATA "/usr/lib/python3/test/audiodata"
#endif

namespace fuzz_seeds {
namespace {

using audio_images::Bytes;
namespace img = audio_images;

// Deterministic filler whose byte i is (i * 31 + seed * 7) mod 256. For seed 1 it starts 7, 38,
// 69, and i = 9 wraps 286 to 30. Different seeds shift the whole run, so no two images carry the
// same data.
Bytes Pattern(std::size_t n, int seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed * 7);
  return b;
}

// Encodes a sample with the program's own writer, so the seed is an image the encoder really
// produces. Each value is ((f * 17 + c * 5) % 200 - 100) / 101; for f = 0, c = 0 that is -100/101.
// Every value stays below 1 in magnitude. The loop end is set to the frame count.
Bytes Encoded(int channels, int frames, int bits, const std::string& ixml) {
  SampleFile s;
  s.SetBitDepth(bits);
  s.Resize(channels, frames);
  for (int c = 0; c < channels; ++c)
    for (int f = 0; f < frames; ++f) s.Channel(c)[f] = static_cast<float>((f * 17 + c * 5) % 200 - 100) / 101.0f;
  s.SetIXml(ixml);
  s.Loop().loopEnd = static_cast<uint32_t>(frames);
  Bytes out;
  s.EncodeWave(out);
  return out;
}

}  // namespace

// The first four seeds cover the encoder at 8, 16, 24 and 32 bits with one to three channels, with
// and without iXML text. The rest are hand-built RIFF, AIFF and AIFC images, some with extra or
// reordered chunks.
std::vector<Bytes> WaveSeeds() {
  std::vector<Bytes> seeds = {
      Encoded(1, 9, 8, "x"),
      Encoded(2, 7, 16, ""),
      Encoded(1, 5, 24, "<iXML/>"),
      Encoded(3, 4, 32, ""),
      img::Wav(1, 2, 44100, 32, Pattern(32, 1)),
      img::Riff({{"LIST", Pattern(5, 2)}, {"fmt ", img::FmtExtensible(2, 48000, 24, 1)}, {"data", Pattern(30, 3)}}, true),
      img::Wav(1, 1, 48000, 16, Pattern(40, 4), {{"smpl", img::Smpl({{2, 10}})}}),
      img::Aiff(2, 4, 16, 44100, Pattern(16, 5)),
      img::Aiff(1, 6, 24, 48000, Pattern(18, 6)),
      img::Form("AIFC", {{"FVER", Pattern(4, 7)}, {"COMM", img::Comm(1, 3, 32, 96000, "fl32")}, {"SSND", img::Ssnd(Pattern(12, 8), 3)}}),
      img::Form("AIFF", {{"NAME", Pattern(5, 9)}, {"COMM", img::Comm(1, 5, 8, 8000)}, {"SSND", img::Ssnd(Pattern(5, 10))}}),
  };
  // Adds only the files that could be read; when the directory is absent the list holds just the
  // built seeds.
  for (Bytes& b : PythonAudioSeeds()) seeds.push_back(std::move(b));
  return seeds;
}

const char* PythonAudioDir() { return SYNTH_PYTHON_AUDIODATA; }

// A file that does not open is skipped without a report. The FuzzDriver test checks for all three
// when the directory exists.
std::vector<Bytes> PythonAudioSeeds() {
  std::vector<Bytes> seeds;
  for (const char* name : {"pluck-pcm8.wav", "pluck-pcm8.aiff", "pluck-alaw.aifc"}) {
    const std::string path = std::string(PythonAudioDir()) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      // Reads at most 8192 bytes, so a longer file contributes only its head. The resize drops
      // whatever part of the buffer fread did not fill.
      Bytes b(8192);
      b.resize(std::fread(b.data(), 1, b.size(), f));
      std::fclose(f);
      seeds.push_back(b);
    }
  }
  return seeds;
}

// Two encoded samples, a and b, make containers of two, one, three and zero items. The last seed
// is a lone wave image rather than a container.
std::vector<Bytes> MswfSeeds() {
  const Bytes a = Encoded(1, 6, 16, "");
  const Bytes b = Encoded(2, 3, 24, "ab");
  return {img::Mswf({a, b}, 3), img::Mswf({a}, 1), img::Mswf({b, a, b}, 3), img::Mswf({}, 2), a};
}

// Each document is an XML text that exercises the reader's attribute slots, including "base64, "
// values, entities, a byte-order mark, CDATA, a comment and a processing instruction.
std::vector<Bytes> XmlSeeds() {
  const char* const documents[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Program Name=\"Init\"><SynthVoice>\n\t<ENV Nr=\"1\">\n\t\t"
      "<Parameter Name=\"ENV1 Decay\" Value=\"644.000\">\n\t\t</Parameter>\n\t</ENV>\n\t<WAVE Nr=\"1\" "
      "Data=\"base64, UklGRgQAAABXQVZF\">\n\t</WAVE>\n</SynthVoice></Program>",
      // Two Base64 values in one element, then a text that looks like Base64 and one that
      // is not valid Base64.
      "<Program><SynthVoice><WTOSC><WAVETABLE Data=\"base64, QUJD\" Wave=\"base64, REVGRw==\"/></WTOSC><ModMatrix>"
      "<Item Name=\"base64, QQ==\" Wave=\"base64, SA..\"/><Item Name=\"base64, #!\"/></ModMatrix></SynthVoice></Program>",
      // The reader's root: another kind's document is not this reader's to take from.
      "\xEF\xBB\xBF<Program SynthType=\"PX415\" Version=\"1\"><!--Category MIDI--><MIDI><TAG Ctrl=\"200\" "
      "Part=\"0\" Name=\"In A\" Value=\"16.000\"></TAG></MIDI></Program>",
      "<!DOCTYPE Program><Program Name='a &amp; b &#65;&#x42; &apos;'><![CDATA[x<y]]><?pi x='1'?><Metadata><Tag Nr=\"2\"/></Metadata>text"
      "</Program>",
      "<Program><MAP CC=\"74\" PARAM_ID=\"768\" LEARNED=\"TRUE\"/></Program>",
      // A preset's embedded sample as the writer puts it: most of a real document is such values.
      "<Program Name=\"Pad\"><SynthVoice><WAVE Nr=\"1\" Name=\"saw.wav\" Encoding=\"RIFF\" Data=\"base64, "
      "UklGRhQBAABXQVZFZm10IBAAAAABAAEAgLsAAAB3AQACABAAZGF0YfAAAAAg0XjT0NUo2IDa2Nww34jh4OM45pDo6OpA7Zjv8PFI9KD2+PhQ+6j9"
      "AABYArAECAdgCbgLEA5oEMASGBVwF8gZIBx4HtAgKCOAJdgnMCqILCDReNPQ1SjYgNrY3DDfiOHg4zjmkOjo6kDtmO/w8Uj0oPb4+FD7qP0AAFgC"
      "sAQIB2AJuAsQDmgQwBIYFXAXyBkgHHge0CAoI4Al2CcwKogsINF409DVKNiA2tjcMN+I4eDjOOaQ6OjqQO2Y7/DxSPSg9vj4UPuo/QAAWAKwBAgH"
      "YAm4CxAOaBDAEhgVcBfIGSAceB7QICgjgCXYJzAqiCw=\"></WAVE></SynthVoice></Program>",
      "<Program><SynthVoice><WTOSC><WAVETABLE Nr=\"2\" Name=\"sine\" Encoding=\"PCM16\" Data=\"base64, "
      "AADqAdUDvwWoB5AJdgtbDT0PHhH7EtYUrRaBGFEaHRzlHagfZyEgI9MkgSYqKMspZyv8LIkuEDCPMQczdzTeNT43lDjjOSg7ZDyWPcA+3z/1QAFC"
      "AkP5Q+ZEyEWfRmxHLUjjSI5JLkrCSktLyEs6TJ9M+UxHTYlNv03pTQdOGU4gThlOB07pTb9NiU1HTflMn0w6TMhLS0vCSi5KjknjSC1IbEefRshF"
      "5kT5QwJDAUL1QN8/wD6WPWQ8KDvjOZQ4PjfeNXc0BzOPMRAwiS78LGcryykqKIEm0yQgI2chqB/lHR0cURqBGK0W1hT7Eh4RPQ9bDXYLkAmoB78F"
      "1QPqAQAAFv4r/EH6WPhw9or0pfLD8OLuBe0q61Ppf+ev5ePjG+JY4Jne4Nwt23/Z1tc11pnUBNN30fDPcc75zInLIsrCyGzHHcbYxJzDasJAwSHA"
      "C7//vf68B7wauzi6YbmUuNO3HbdyttK1PrW1tDi0xrNhswezubJ3skGyF7L5seex4LHnsfmxF7JBsneyubIHs2GzxrM4tLW0PrXStXK2HbfTt5S4"
      "Ybk4uhq7B7z+vP+9C78hwEDBasKcw9jEHcZsx8LIIsqJy/nMcc7wz3fRBNOZ1DXW1td/2S3b4NyZ3ljgG+Lj46/lf+dT6SrrBe3i7sPwpfKK9HD2"
      "WPhB+iv8Fv4="
      "\"/></WTOSC></SynthVoice></Program>",
      "<Program Name=\"Both\"><SynthVoice><WTOSC><WAVETABLE Nr=\"2\" Name=\"sine\" Encoding=\"PCM16\" Data=\"base64, "
      "AADqAdUDvwWoB5AJdgtbDT0PHhH7EtYUrRaBGFEaHRzlHagfZyEgI9MkgSYqKMspZyv8LIkuEDCPMQczdzTeNT43lDjjOSg7ZDyWPcA+3z/1QAFC"
      "AkP5Q+ZEyEWfRmxHLUjjSI5JLkrCSktLyEs6TJ9M+UxHTYlNv03pTQdOGU4gThlOB07pTb9NiU1HTflMn0w6TMhLS0vCSi5KjknjSC1IbEefRshF"
      "5kT5QwJDAUL1QN8/wD6WPWQ8KDvjOZQ4PjfeNXc0BzOPMRAwiS78LGcryykqKIEm0yQgI2chqB/lHR0cURqBGK0W1hT7Eh4RPQ9bDXYLkAmoB78F"
      "1QPqAQAAFv4r/EH6WPhw9or0pfLD8OLuBe0q61Ppf+ev5ePjG+JY4Jne4Nwt23/Z1tc11pnUBNN30fDPcc75zInLIsrCyGzHHcbYxJzDasJAwSHA"
      "C7//vf68B7wauzi6YbmUuNO3HbdyttK1PrW1tDi0xrNhswezubJ3skGyF7L5seex4LHnsfmxF7JBsneyubIHs2GzxrM4tLW0PrXStXK2HbfTt5S4"
      "Ybk4uhq7B7z+vP+9C78hwEDBasKcw9jEHcZsx8LIIsqJy/nMcc7wz3fRBNOZ1DXW1td/2S3b4NyZ3ljgG+Lj46/lf+dT6SrrBe3i7sPwpfKK9HD2"
      "WPhB+iv8Fv4="
      "\"/></WTOSC>"
      "<WAVE Nr=\"1\" Name=\"saw.wav\" Encoding=\"RIFF\" Data=\"base64, "
      "UklGRhQBAABXQVZFZm10IBAAAAABAAEAgLsAAAB3AQACABAAZGF0YfAAAAAg0XjT0NUo2IDa2Nww34jh4OM45pDo6OpA7Zjv8PFI9KD2+PhQ+6j9"
      "AABYArAECAdgCbgLEA5oEMASGBVwF8gZIBx4HtAgKCOAJdgnMCqILCDReNPQ1SjYgNrY3DDfiOHg4zjmkOjo6kDtmO/w8Uj0oPb4+FD7qP0AAFgC"
      "sAQIB2AJuAsQDmgQwBIYFXAXyBkgHHge0CAoI4Al2CcwKogsINF409DVKNiA2tjcMN+I4eDjOOaQ6OjqQO2Y7/DxSPSg9vj4UPuo/QAAWAKwBAgH"
      "YAm4CxAOaBDAEhgVcBfIGSAceB7QICgjgCXYJzAqiCw=\"></WAVE>"
      "</SynthVoice></Program>",
  };
  std::vector<Bytes> seeds;
  // The length stops at the first NUL, so each seed holds the text without its terminator.
  for (const char* d : documents) seeds.emplace_back(d, d + std::char_traits<char>::length(d));
  return seeds;
}

// Every text ends in '"', the stop character that Base64::Decode is given in the targets. The lone
// "\"" is an empty value. The others mix padding, '.' in place of padding, the URL-safe alphabet
// and a length that is not a multiple of four.
std::vector<Bytes> Base64Seeds() {
  const char* const texts[] = {"QUJD\"", "QUI=\"", "QQ==\"", "QUI.\"", "QQ..\"", "-_-_+/+/\"", "QUJDRA\"", "\"",
                               "UklGRgQAAABXQVZFZm10IBAAAAABAAEAgLsAAAB3AQACABAA\""};
  std::vector<Bytes> seeds;
  for (const char* t : texts) seeds.emplace_back(t, t + std::char_traits<char>::length(t));
  return seeds;
}

}  // namespace fuzz_seeds
