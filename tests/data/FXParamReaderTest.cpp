/*
 * Checks that a CXMLParserFXParam subclass receives one OnParameter call per Parameter element, in
 * document order, and only when the whole document is accepted. Recorder turns those calls into
 * one string. Each case writes its text to a .reverbfx file under a temporary data root and parses
 * it with a fresh Recorder and log capture. It then compares the return code, the recorded calls
 * and whether the parsing-done line was logged. The expected codes are 0 for a taken file, 1 for
 * no file, 2 for a document cut off part-way, and 4 for a wrong root or a bad number.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "data/CXMLParserFXParam.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"

namespace {

// Writes each delivered parameter as "nr name value;".
class Recorder : public CXMLParserFXParam {
 public:
  void OnFXPreset() override {}
  // std::to_string prints six decimals, so Value="2.5" is recorded as 2.500000.
  void OnParameter(int nr, const char* name, float value) override {
    calls += std::to_string(nr) + " " + name + " " + std::to_string(value) + ";";
  }
  std::string calls;
};

TEST(FXParamReader, EachParameterElementIsOneCallInDocumentOrder) {
  struct Case {
    const char* what;
    std::string text;  // empty: no file
    int result;
    const char* calls;
    bool done;  // the parsing-done line
  };
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
  const Case cases[] = {
      {"one parameter", decl + "<FXPreset Version=\"1\"><Parameter Nr=\"3\" Name=\"Decay\" Value=\"2.5\"/></FXPreset>", 0,
       "3 Decay 2.500000;", true},
      // Another root is another kind's document (or a changed byte's): nothing handed on.
      {"other root", decl + "<Reverb><Parameter Nr=\"1\" Name=\"Pre\" Value=\"-4\"></Parameter></Reverb>", 4, "",
       false},
      {"no number skipped, not given the number before it",
       "<FXPreset><Parameter Nr=\"5\" Name=\"A\" Value=\"1\"/><Parameter Name=\"B\" Value=\"2\"/>"
       "<Parameter Nr=\"6\" Name=\"D\" Value=\"4\"/></FXPreset>",
       0, "5 A 1.000000;6 D 4.000000;", true},
      {"too large for a float refuses", "<FXPreset><Parameter Nr=\"2\" Name=\"B\" Value=\"1e39\"/>"
       "<Parameter Nr=\"3\" Name=\"C\" Value=\"0.5\"/></FXPreset>",
       4, "", false},
      // A value that is no number is a damaged byte: the whole preset is refused, not played
      // without it.
      {"empty number refuses", "<FXPreset><Parameter Nr=\"5\" Name=\"A\" Value=\"1\"/>"
       "<Parameter Nr=\"\" Name=\"C\" Value=\"3\"/></FXPreset>", 4, "", false},
      {"not a number refuses", "<FXPreset><Parameter Nr=\"1\" Name=\"A\" Value=\"nan\"/>"
       "<Parameter Nr=\"3\" Name=\"C\" Value=\"0.5\"/></FXPreset>", 4, "", false},
      {"cut short: nothing handed on", "<FXPreset><Parameter Nr=\"1\" Name=\"A\" Value=\"7\"/><Parameter Nr=\"2\"", 2, "",
       false},
      {"missing file", "", 1, "", false},
  };
  testing_support::TempDataRoot root;
  const std::string dir = root.MakeDir("/var/lib/ruv/working/effects/");
  for (const Case& c : cases) {
    // Only cases with text write a file. The empty case reads none.reverbfx, which the loop never
    // writes, so its parse finds no file.
    const std::string path = dir + (c.text.empty() ? "none" : "hall") + ".reverbfx";
    if (!c.text.empty()) std::ofstream(path, std::ios::binary) << c.text;
    // A fresh capture for each case, so the parsing-done check sees only this parse.
    testing_support::LogCapture log;
    Recorder r;
    EXPECT_EQ(r.ParseFile(path.c_str()), c.result) << c.what;
    EXPECT_EQ(r.calls, c.calls) << c.what;
    EXPECT_EQ(log.Text().find("<FXPreset> Parsing done -> OK\n") != std::string::npos, c.done) << c.what;
  }
}

}  // namespace
