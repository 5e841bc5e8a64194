/*
 * Checks that DemoSong::Write leaves a clip set and a MIDI file that the program's own readers
 * take back unchanged. The first test loads the clip set into a CClipCore built on silent track
 * services and a fake MIDI backend. It then checks the first-scene clip of the step, chord and
 * drum tracks: kind and name, the step pattern, the chord keys shifted by 36, and the count of
 * fired triggers. The second test reads the MIDI file with smf::MidiFile and compares its notes
 * with DemoSong::ChordEvents.
 */
#include "tools/factory/DemoSong.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "midi/CClipCore.h"
#include "midi/CInstrumentSeq.h"
#include "midi/FakeRawMidiBackend.h"
#include "midi/TrackServices.h"
#include "platform/Paths.h"
#include "platform/midifile/MidiFile.h"
#include "tests/support/TestPaths.h"

namespace {

using Silent = SilentTrackServices;

// The stored clip set as the instrument loads it at start, the first scene of each track.
TEST(DemoSong, TheDefaultClipSetReadsBackWithAStepPatternChordsAndABeatInTheFirstScene) {
  testing_support::TempDataRoot root;
  ASSERT_TRUE(DemoSong::Write());
  Silent tracks;
  FakeRawMidiBackend backend;
  CClipCore core(tracks, backend);
  // A result above 0 counts as loaded; the track checks below are meaningless if this fails, hence
  // ASSERT.
  ASSERT_GT(core.XMLLoadClipLauncher(DemoSong::kClipSet), 0);
  // The lock lives to the end of the test, so it covers every track and clip read that follows.
  auto lock = core.Master().Lock();
  // The dynamic_cast yields null for a track that is not a CInstrumentSeq, which the loop asserts
  // against before dereferencing.
  const auto seq = [&](int t) { return dynamic_cast<CInstrumentSeq*>(core.Master().Track(t)); };
  struct Case {
    int track;
    int kind;
    const char* name;
  };
  for (const Case& c : {Case{DemoSong::kStepTrack, kClipArpeggiator, "Steps"}, Case{DemoSong::kChordTrack, kClipMidiSeq, "Chords"},
                        Case{DemoSong::kDrumTrack, kClipTrigger, "Beat"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(seq(c.track), nullptr);
    EXPECT_EQ(seq(c.track)->Scene(DemoSong::kScene).hasClip, 1);
    EXPECT_EQ(seq(c.track)->Scene(DemoSong::kScene).kind, c.kind);
    EXPECT_EQ(seq(c.track)->Clip(DemoSong::kScene).name, c.name);
  }
  const ClipData& steps = seq(DemoSong::kStepTrack)->Clip(DemoSong::kScene);
  EXPECT_EQ(steps.StepCount, 16);
  // Of the 16 steps, 14 must have Mode 1 and a Key other than 6.
  EXPECT_EQ(std::count_if(steps.steps, steps.steps + 16, [](const ArpStep& s) { return s.Mode == 1 && s.Key != 6; }), 14);

  const ClipData& chords = seq(DemoSong::kChordTrack)->Clip(DemoSong::kScene);
  EXPECT_EQ(chords.Imported, DemoSong::kMidiFile);
  ASSERT_EQ(chords.events.size(), DemoSong::ChordEvents().size());
  for (std::size_t i = 0; i < chords.events.size(); ++i) {
    // Three octaves up, as part B's default octave setting moves a key played live (and as
    // importing the file moves its keys): the pad sounds around 220 Hz, not at 30 Hz.
    EXPECT_EQ(chords.events[i].key, DemoSong::ChordEvents()[i].key + 36);
    EXPECT_EQ(chords.events[i].time, DemoSong::ChordEvents()[i].time);
  }
  // The loop spans the whole clip.
  EXPECT_EQ(chords.Loop_PP, chords.Length_PP);

  const ClipData& beat = seq(DemoSong::kDrumTrack)->Clip(DemoSong::kScene);
  int hits = 0;
  for (int s = 0; s < beat.StepCount; ++s)
    for (const Trigger& t : beat.rows[s].triggers) hits += t.Fire;
  // Fire is summed as a number over every row of every step, so 15 fired triggers are expected in
  // all.
  EXPECT_EQ(hits, 4 + 2 + 1 + 8);
  EXPECT_TRUE(std::filesystem::is_directory(platform::DataPath("/var/lib/ruv/working/clips")));
}

TEST(DemoSong, TheMidiFileReadsBackAsTheClipsChords) {
  testing_support::TempDataRoot root;
  ASSERT_TRUE(DemoSong::Write());
  smf::MidiFile file;
  ASSERT_TRUE(file.read(platform::DataPath("/var/lib/ruv/working/midifiles/") + DemoSong::kMidiFile));
  ASSERT_EQ(file.getTrackCount(), 1);
  EXPECT_EQ(file.getTPQ(), kSeqPulsesPerQuarter);
  // Pairs each note-on with its note-off, so getTickDuration measures the held length used for end
  // below.
  file.linkNotePairs();
  std::vector<SeqEvent> read;
  for (int i = 0; i < file[0].size(); ++i) {
    const smf::MidiEvent& e = file[0][i];
    if (e.isNoteOn()) read.push_back({kSeqNote, e.tick, e.tick + e.getTickDuration(), 0, uint8_t(e.getKeyNumber()), uint8_t(e.getVelocity())});
  }
  std::vector<SeqEvent> written = DemoSong::ChordEvents();
  ASSERT_EQ(read.size(), written.size());
  // Notes sharing a tick, as in a chord, may come in any order, so both lists are sorted by time
  // and then by key before comparing.
  const auto order = [](const SeqEvent& a, const SeqEvent& b) { return a.time != b.time ? a.time < b.time : a.key < b.key; };
  std::sort(read.begin(), read.end(), order);
  std::sort(written.begin(), written.end(), order);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].key, written[i].key);
    EXPECT_EQ(read[i].time, written[i].time);
    EXPECT_EQ(read[i].end, written[i].end);
  }
}

}  // namespace
