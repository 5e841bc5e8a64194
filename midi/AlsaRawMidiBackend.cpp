// The real sound system: ALSA's control and raw-MIDI interfaces.
#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstring>

#include "midi/RawMidiBackend.h"

namespace {
namespace alsa_raw_midi_backend {

// Turns the opaque handle types back into ALSA's; every handle this backend gives out was made by
// the opposite cast in OpenControl or Open.
snd_ctl_t* Ctl(RawMidiControl* c) { return reinterpret_cast<snd_ctl_t*>(c); }
snd_rawmidi_t* Raw(RawMidiHandle* h) { return reinterpret_cast<snd_rawmidi_t*>(h); }

class AlsaRawMidiBackend final : public RawMidiBackend {
 public:
  int NextCard(int& card) override { return snd_card_next(&card); }

  int OpenControl(int card, RawMidiControl*& ctl) override {
    char name[32];
    // The card number becomes ALSA's hardware name, for example card 2 gives "hw:2".
    std::snprintf(name, sizeof name, "hw:%d", card);
    snd_ctl_t* c = nullptr;
    const int r = snd_ctl_open(&c, name, 0);
    ctl = reinterpret_cast<RawMidiControl*>(c);
    return r;
  }

  void CloseControl(RawMidiControl* ctl) override { snd_ctl_close(Ctl(ctl)); }

  int NextDevice(RawMidiControl* ctl, int& device) override {
    return snd_ctl_rawmidi_next_device(Ctl(ctl), &device);
  }

  int Info(RawMidiControl* ctl, int device, int subdevice, RawMidiStream stream,
           RawMidiInfo& info) override {
    snd_rawmidi_info_t* i = nullptr;
    // The info record lives on this call's stack, so nothing here needs freeing and it cannot
    // outlive the return.
    snd_rawmidi_info_alloca(&i);
    snd_rawmidi_info_set_device(i, device);
    snd_rawmidi_info_set_subdevice(i, subdevice);
    snd_rawmidi_info_set_stream(
        i, stream == RawMidiStream::Input ? SND_RAWMIDI_STREAM_INPUT : SND_RAWMIDI_STREAM_OUTPUT);
    const int r = snd_ctl_rawmidi_info(Ctl(ctl), i);
    // On failure the negative ALSA error goes back unchanged and `info` is left untouched; callers
    // tell a missing stream from a real error by this code.
    if (r < 0) return r;
    info.subdevicesCount = static_cast<int>(snd_rawmidi_info_get_subdevices_count(i));
    // Copied through "%s" so a long name is cut to the field's size and stays terminated.
    std::snprintf(info.name, sizeof info.name, "%s", snd_rawmidi_info_get_name(i));
    std::snprintf(info.subdeviceName, sizeof info.subdeviceName, "%s",
                  snd_rawmidi_info_get_subdevice_name(i));
    return 0;
  }

  int Open(RawMidiHandle** input, RawMidiHandle** output, const char* hwName,
           bool nonblock) override {
    snd_rawmidi_t* in = nullptr;
    snd_rawmidi_t* out = nullptr;
    // A null pointer for a direction opens only the other one; each out-parameter is written only
    // when the caller passed it.
    const int r = snd_rawmidi_open(input ? &in : nullptr, output ? &out : nullptr, hwName,
                                   nonblock ? SND_RAWMIDI_NONBLOCK : 0);
    if (input) *input = reinterpret_cast<RawMidiHandle*>(in);
    if (output) *output = reinterpret_cast<RawMidiHandle*>(out);
    return r;
  }

  int Close(RawMidiHandle* handle) override { return snd_rawmidi_close(Raw(handle)); }

  int SetNonblock(RawMidiHandle* handle, bool nonblock) override {
    return snd_rawmidi_nonblock(Raw(handle), nonblock ? 1 : 0);
  }

  ssize_t Read(RawMidiHandle* handle, void* buffer, size_t size) override {
    return snd_rawmidi_read(Raw(handle), buffer, size);
  }

  ssize_t Write(RawMidiHandle* handle, const void* buffer, size_t size) override {
    return snd_rawmidi_write(Raw(handle), buffer, size);
  }

  const char* StrError(int error) override { return snd_strerror(error); }
};

}  // namespace alsa_raw_midi_backend
}  // namespace

// One function-local static, built on the first call, serves every caller for the rest of the
// program.
RawMidiBackend& AlsaRawMidi() {
  static alsa_raw_midi_backend::AlsaRawMidiBackend backend;
  return backend;
}
