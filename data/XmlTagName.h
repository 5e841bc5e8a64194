#pragma once
// Element-name tables of the document readers: a name's index is the tag number a reader
// pushes on its element stack. Entry 0 is the XML declaration, the last entry stands for
// every element the reader does not know.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

// `within`: the elements that hold this one, a bit per tag number (the root is held by none:
// it stands at the top). A document with an element anywhere else is refused whole.
struct XmlTagName {
  char name[36];
  uint32_t within = 0;
};

namespace xml_tags {

template <typename... Tags>
constexpr uint32_t Within(Tags... tags) {
  return ((uint32_t{1} << tags) | ...);
}

constexpr XmlTagName kArranger[] = {
    {"?xml"}, {"ARRANGMENT"}, {"PRESET", Within(1)}, {"PGM-MAP", Within(1)}, {"PROGRAM", Within(3)},
    {"SAMPLER", Within(1)}, {"SETTINGS", Within(1)}, {"???"},
};

constexpr XmlTagName kClipLauncher[] = {
    {"?xml"},
    {"LAUNCHER"},
    {"MASTER", Within(1)},
    {"INSTRUMENT", Within(2)},
    {"CLIP", Within(3)},
    {"TRG-SEQUENCE", Within(4)},
    {"TRIGGER", Within(7)},
    {"TSTEP", Within(5)},
    {"ARP", Within(4)},
    {"ASTEP", Within(8)},
    {"SEQ", Within(4)},
    {"NOTE", Within(10)},
    {"CC", Within(10)},
    {"???"},
};

// The ports stand in "MIDI_DEVICES", as the program writes them, or in "MIDI_PORTS".
constexpr XmlTagName kDevConfig[] = {
    {"?xml"}, {"DEVICE_CONFIG"}, {"MIDI_PORTS", Within(1)}, {"PORT", Within(2, 4)}, {"MIDI_DEVICES", Within(1)}, {"???"},
};

constexpr XmlTagName kDS[] = {
    {"?xml"},                                                // 0
    {"Program"},                                             // 1
    {"SynthVoice", Within(1)},                               // 2
    {"Parameter", Within(5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 23, 24)},  // 3
    {"ByteArray", Within(10)},                               // 4
    {"ENV", Within(2)},                                      // 5
    {"OSC", Within(2)},                                      // 6
    {"WTOSC", Within(2)},                                    // 7
    {"ALGOSC", Within(2)},                                   // 8
    {"RESONATOR", Within(2)},                                // 9
    {"LFO", Within(2)},                                      // 10
    {"FILTER", Within(2)},                                   // 11
    {"SHAPER", Within(2)},                                   // 12
    {"Master", Within(1)},                                   // 13
    {"ModMatrix", Within(2)},                                // 14
    {"Item", Within(14)},                                    // 15
    {"SynthEffect", Within(1)},                              // 16
    {"EffectParam", Within(16)},                             // 17
    {"WAVETABLE", Within(7)},                                // 18
    {"WAVE", Within(2)},                                     // 19
    {"Metadata", Within(1)},                                 // 20
    {"Attribute", Within(20)},                               // 21
    {"Tag", Within(20)},                                     // 22
    {"MIXER", Within(2)},                                    // 23
    {"NOISE", Within(2)},                                    // 24
    {"???"},                                                 // 25
};

constexpr XmlTagName kFXParam[] = {
    {"?xml"}, {"FXPreset"}, {"Parameter", Within(1)}, {"???"},
};

constexpr XmlTagName kMidiCCSets[] = {
    {"?xml"}, {"CCMAP"}, {"MAP", Within(1)}, {"???"},
};

constexpr XmlTagName kSampler[] = {
    {"?xml"}, {"SAMPLER"}, {"KIT", Within(1)}, {"INSTRUMENT", Within(2)}, {"???"},
};

constexpr XmlTagName kSettings[] = {
    {"?xml"}, {"SETTINGS"}, {"MIDI", Within(1)}, {"MIDI_CLOCK", Within(1)}, {"MASTER", Within(1)}, {"CONFIG", Within(1)},
    {"TAG", Within(2, 3, 4, 5)}, {"???"},
};

// `within` has a bit per tag.
static_assert(std::size(kArranger) <= 32 && std::size(kClipLauncher) <= 32 && std::size(kDevConfig) <= 32 &&
              std::size(kDS) <= 32 && std::size(kFXParam) <= 32 && std::size(kMidiCCSets) <= 32 &&
              std::size(kSampler) <= 32 && std::size(kSettings) <= 32);

// Index of the first entry equal to `name` (exact, case-sensitive), or of the last entry.
inline size_t Lookup(std::span<const XmlTagName> table, const char* name) {
  for (size_t i = 0; i + 1 < table.size(); ++i)
    if (std::strcmp(table[i].name, name) == 0) return i;
  return table.size() - 1;
}

}  // namespace xml_tags
