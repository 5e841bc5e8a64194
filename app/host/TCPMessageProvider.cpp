/*
 * Decodes each received packet into one call on the handlers table. The first 32-bit word of the
 * payload picks the record type. kLayouts gives each known type the fewest payload bytes its case
 * reads. A payload that is too short or of an unknown type is dropped without a call, as is a
 * known type whose handler is unset. Types 9, 10, 11 and 17 pass the whole payload on, while types
 * 4, 5, 6 and 15 read fixed words and floats by index.
 */
#include "app/host/TCPMessageProvider.h"

#include <cstring>

#include "data/Utf8Text.h"

namespace {
namespace tcp_message_provider {

// One record type and the payload size its case needs; OnPacket drops a shorter payload before any
// handler runs.
struct Layout {
  uint32_t type;
  uint32_t minSize;  // bytes of the payload the handler reads at least
};

// Records 9, 10 and 11 hold track, clip and count at 36-47 before their items.
constexpr Layout kLayouts[] = {
    {4, 20},
    {5, 20},
    {6, 24},
    {9, 48},
    {10, 48},
    {11, 48},
    {15, 20},
    {17, 4},
};

// The index-th 32-bit word, at byte 4*index, is copied with memcpy, so a payload at any alignment
// reads the same way.
int32_t Word(const uint8_t* p, int index) {
  int32_t v;
  std::memcpy(&v, p + 4 * index, 4);
  return v;
}

float Real(const uint8_t* p, int index) {
  float v;
  std::memcpy(&v, p + 4 * index, 4);
  return v;
}

}  // namespace tcp_message_provider
}  // namespace

TCPMessageProvider::~TCPMessageProvider() { Stop(); }

// Size is checked twice: 4 bytes for the type word, then the table minimum. For example, a 20-byte
// type-6 packet fails, because Real(p, 5) needs bytes 20 to 23.
void TCPMessageProvider::OnPacket(const uint8_t* p, uint32_t size) {
  if (size < 4) return;
  const uint32_t type = static_cast<uint32_t>(tcp_message_provider::Word(p, 0));
  const tcp_message_provider::Layout* layout = nullptr;
  // A type missing from kLayouts leaves layout null, so the packet is ignored.
  for (const tcp_message_provider::Layout& l : tcp_message_provider::kLayouts)
    if (l.type == type) layout = &l;
  if (!layout || size < layout->minSize) return;
  switch (type) {
    case 4:
      if (handlers.transportCmd) handlers.transportCmd(tcp_message_provider::Word(p, 1), tcp_message_provider::Word(p, 2), tcp_message_provider::Word(p, 3), tcp_message_provider::Word(p, 4));
      break;
    case 5:
      if (handlers.value) handlers.value(tcp_message_provider::Word(p, 1), tcp_message_provider::Word(p, 2), tcp_message_provider::Word(p, 3), tcp_message_provider::Real(p, 4));
      break;
    case 6:
      if (handlers.clipProperty) handlers.clipProperty(tcp_message_provider::Word(p, 1), tcp_message_provider::Word(p, 2), tcp_message_provider::Word(p, 3), tcp_message_provider::Word(p, 4), tcp_message_provider::Real(p, 5));
      break;
    case 9:
      if (handlers.midiClip) handlers.midiClip(p, size);
      break;
    case 10:
      if (handlers.arpClip) handlers.arpClip(p, size);
      break;
    case 11:
      if (handlers.trigClip) handlers.trigClip(p, size);
      break;
    case 15:
      if (handlers.clipCommand) {
        // The text need not be terminated within the payload.
        char text[kMaxText + 1] = {};
        // The minimum of 20 bytes for type 15 means size - 20 never wraps. The cap of kMaxText
        // keeps the final zero of text; for example, a 30-byte payload leaves at most 10 text
        // bytes.
        const uint32_t room = size - 20 < kMaxText ? size - 20 : kMaxText;
        // Counts up to the first zero byte, the end of the payload, or one past kMaxText,
        // whichever comes first.
        uint32_t length = 0;
        while (length < size - 20 && length <= kMaxText && p[20 + length]) ++length;
        // Cut where no UTF-8 character is split.
        length = static_cast<uint32_t>(utf8::CutLength(reinterpret_cast<const char*>(p + 20), length, room));
        std::memcpy(text, p + 20, length);
        handlers.clipCommand(tcp_message_provider::Word(p, 1), tcp_message_provider::Word(p, 2), tcp_message_provider::Word(p, 3), tcp_message_provider::Word(p, 4), text);
      }
      break;
    case 17:
      if (handlers.command) handlers.command(p, size);
      break;
    default:
      break;
  }
}
