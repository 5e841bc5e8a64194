// engine-render as a user runs it: a script in, a WAV out, measured with sox and by counting
// zero crossings.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data/SampleFile.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/Emulation.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestPaths.h"

namespace {

#ifdef SYNTH_HAS_ENGINE_RENDER
using testing_support::RunCommand;

// Parameter and routing commands, all at time 0, that each note script below is prefixed with;
// each line is a time, a command and its numeric arguments.
const char kSinePatch[] =
    "0 param 1 16 0 1\n"
    "0 param 1 536 0 1\n"
    "0 param 1 17 0 100\n"
    "0 param 1 16 1 3\n"
    "0 param 1 773 0 0\n"
    "0 param 1 771 0 100\n"
    "0 param 1 1026 0 0.005\n"
    "0 param 1 1028 0 100\n"
    "0 param 1 1029 0 0.05\n"
    "0 route 1 0 1 21 1.0 1\n";

// Every call writes to the same script.txt under the temporary root, so each case in a loop
// replaces the one before.
std::string WriteScript(const testing_support::TempDataRoot& dir, const std::string& text) {
  const std::string path = dir.Root() + "/script.txt";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the renderer reads it.
  std::ofstream(path) << text;
  return path;
}

TEST(EngineRenderTool, WritesTheNotesAsAFloatWave) {
  testing_support::TempDataRoot dir;
  const std::string script = WriteScript(dir, std::string(kSinePatch) +
                                                   "0.4 on 1 69 0.9  # a note\n"
                                                   "1.4 off 1 69\n"
                                                   "2.0 end\n");
  const std::string wav = dir.Root() + "/out.wav";
  // The renderer must exit with 0 for the output file to be measured at all; ASSERT stops the test
  // otherwise.
  ASSERT_EQ(RunCommand(testing_support::TargetCommand(build_paths::EngineRenderProgram()) + " " + testing_support::Quote(script) + " " + testing_support::Quote(wav)).status, 0);
  // The 2>&1 folds sox's error text into the captured output, so a failed header read shows up in
  // the failure messages below.
  const std::string info = RunCommand("sox --i " + testing_support::Quote(wav) + " 2>&1").text;
  EXPECT_NE(info.find("Channels       : 2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate    : 48000\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Encoding: 32-bit Floating Point PCM\n"), std::string::npos) << info;

  SampleFile f;
  ASSERT_TRUE(f.Load(wav));
  // The end at 2.0 s gives 2.0 × 48000 = 96000 frames, which is exactly 750 blocks of 128.
  ASSERT_EQ(f.Frames(), 750 * 128);  // 2.0 s in whole periods
  const float* left = f.Channel(0);
  // Counts negative-to-non-negative transitions, one per cycle of a tone, and divides by the
  // window length: 0.7 s at 219.5 Hz gives about 154 crossings. Starting one sample in keeps i - 1
  // inside the window.
  auto crossings = [&](double from, double to) {
    int n = 0;
    for (int i = static_cast<int>(from * 48000) + 1; i < static_cast<int>(to * 48000); ++i)
      n += left[i - 1] < 0.0f && left[i] >= 0.0f ? 1 : 0;
    return n / (to - from);
  };
  auto peak = [&](double from, double to) {
    float p = 0.0f;
    for (int i = static_cast<int>(from * 48000); i < static_cast<int>(to * 48000); ++i) p = std::max(p, std::abs(left[i]));
    return p;
  };
  // The voice's tuning puts note 69 at 219.5 Hz.
  EXPECT_NEAR(crossings(0.6, 1.3), 219.5, 2.0);
  EXPECT_GT(peak(0.6, 1.3), 0.3f);
  // Before the note-on at 0.4 s the output must be exactly zero, not merely quiet.
  EXPECT_EQ(peak(0.0, 0.39), 0.0f);
  // By 0.3 s after the note-off the release has decayed below 1e-4.
  EXPECT_LT(peak(1.7, 2.0), 1e-4f);
}

TEST(EngineRenderTool, RefusesBadScriptsWithTheLine) {
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"0 on 4 60 1\n1 end\n", "line 1: part must be 0..3"},
      {"0 on 0 128 1\n1 end\n", "line 1: note must be 0..127"},
      {"0 on 0 60 1.5\n1 end\n", "line 1: velocity must be 0..1"},
      {"# c\n0 hum 0\n1 end\n", "line 2: unknown command \"hum\""},
      {"0 off 0\n1 end\n", "line 1: off takes 2 arguments"},
      {"1 on 0 60 1\n0.5 off 0 60\n2 end\n", "line 2: times must not go backwards"},
      {"0 on 0 60 1\n", "line 1: the script has no end"},
      {"0 param 0 5000 0 1\n1 end\n", "line 1: parameter number must be 0..4095 and instance 0..15"},
      {"0 route 0 0 1e20 21 1 1\n1 end\n",
       "line 1: route slot, source, destination and mode must be -1..255, 0..255, 0..255, 0..255"},
      {"0 on 0 60 1\n1e9 end\n", "line 2: times must be 0..3600 seconds"},
  };
  testing_support::TempDataRoot dir;
  for (const Case& c : cases) {
    const std::string script = WriteScript(dir, c.script);
    const auto r = RunCommand(testing_support::TargetCommand(build_paths::EngineRenderProgram()) + " " + testing_support::Quote(script) + " " + testing_support::Quote(dir.Root() + "/x.wav") + " 2>&1");
    // Each bad script must exit with status 1 and print exactly one line naming the offending line
    // number.
    EXPECT_EQ(r.status, 1) << c.script;
    EXPECT_EQ(r.text, std::string("engine-render: ") + c.message + "\n") << c.script;
  }
}
#else
// Without SYNTH_HAS_ENGINE_RENDER the suite reports a skip instead of silently having no test.
TEST(EngineRenderTool, NotBuiltHere) { GTEST_SKIP() << "the offline renderer is not part of this build"; }
#endif

}  // namespace
