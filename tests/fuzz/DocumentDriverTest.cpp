// The document readers over the documents the program writes and deterministic mutations
// of them (bytes flipped, cut, repeated, numbers and characters put in, and elements and
// attributes dropped, repeated, renamed or emptied, which keep a document well-formed); every
// input must keep the properties DocumentOne checks, under ASan/UBSan in CI.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "data/XmlWellFormedness.h"
#include "platform/LogSink.h"
#include "tests/fuzz/DocumentTargets.h"
#include "tests/fuzz/FuzzTargets.h"

namespace {

using audio_images::Bytes;
using fuzz_targets::Document;

// A fixed sample that every configuration replays (the emulator's too); the search for new
// inputs is the fuzz stage's, which runs the same readers for longer.
constexpr int kIterations = 300;

// Start tags of a document: where each '<' of one stands (not an end tag, a comment, a
// declaration or an instruction).
std::vector<std::size_t> StartTags(const Bytes& b) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == '<' && b[i + 1] != '/' && b[i + 1] != '!' && b[i + 1] != '?') at.push_back(i);
  return at;
}

// One past the '>' that ends the tag starting at `from` (values hold no '>' in the seeds).
std::size_t TagEnd(const Bytes& b, std::size_t from) {
  while (from < b.size() && b[from] != '>') ++from;
  return std::min(from + 1, b.size());
}

std::size_t NameEnd(const Bytes& b, std::size_t from) {
  while (from < b.size() && b[from] != ' ' && b[from] != '>' && b[from] != '/' && b[from] != '\n' && b[from] != '\t')
    ++from;
  return from;
}

// The element whose start tag stands at `start`: one past its end, and where its content
// begins and ends (equal for an empty element).
struct Element {
  std::size_t contentBegin, contentEnd, end;
};

Element ElementAt(const Bytes& b, std::size_t start) {
  const std::size_t tagEnd = TagEnd(b, start);
  if (tagEnd >= 2 && b[tagEnd - 2] == '/') return {tagEnd, tagEnd, tagEnd};
  int depth = 1;
  for (std::size_t i = tagEnd; i + 1 < b.size(); ++i) {
    if (b[i] != '<') continue;
    if (b[i + 1] == '!' || b[i + 1] == '?') continue;
    const std::size_t end = TagEnd(b, i);
    if (b[i + 1] == '/') {
      if (--depth == 0) return {tagEnd, i, end};
    } else if (b[end - 2] != '/') {
      ++depth;
    }
  }
  return {tagEnd, b.size(), b.size()};
}

// An element dropped, repeated, renamed (start and end alike) or emptied of its content;
// the document stays well-formed (the root is left alone but for its content).
void MutateElement(Bytes& b, std::size_t pick, std::size_t op) {
  const std::vector<std::size_t> tags = StartTags(b);
  if (tags.size() < 2) return;
  const std::size_t start = tags[1 + pick % (tags.size() - 1)];
  const Element e = ElementAt(b, start);
  switch (op % 4) {
    case 0:
      b.erase(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(e.end));
      break;
    case 1: {
      const Bytes copy(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(e.end));
      b.insert(b.begin() + static_cast<long>(e.end), copy.begin(), copy.end());
      break;
    }
    case 2: {
      // A byte of the name changed in the end tag first, then in the start tag.
      const std::size_t nameLength = NameEnd(b, start + 1) - (start + 1);
      if (nameLength == 0) break;
      const std::size_t k = pick % nameLength;
      const uint8_t to = b[start + 1 + k] == 'Q' ? 'Z' : 'Q';
      // The end tag found may be shorter than the start tag's name (an earlier step cut or
      // renamed it): only a byte inside it is changed.
      if (e.contentEnd != e.end && e.contentEnd + 2 + k < e.end) b[e.contentEnd + 2 + k] = to;
      b[start + 1 + k] = to;
      break;
    }
    default:
      b.erase(b.begin() + static_cast<long>(e.contentBegin), b.begin() + static_cast<long>(e.contentEnd));
      break;
  }
}

// An attribute of a start tag dropped, repeated, renamed or given an empty value.
void MutateAttribute(Bytes& b, std::size_t pick, std::size_t op) {
  const std::vector<std::size_t> tags = StartTags(b);
  if (tags.empty()) return;
  const std::size_t start = tags[pick % tags.size()];
  const std::size_t tagEnd = TagEnd(b, start);
  std::vector<std::size_t> spaces;  // ` name="value"`: where each attribute's space stands
  for (std::size_t i = NameEnd(b, start + 1); i < tagEnd; ++i) {
    if (b[i] != ' ') continue;
    const std::size_t eq = NameEnd(b, i + 1);
    if (eq < tagEnd && b[eq] == '=' && eq > i + 1) spaces.push_back(i);
  }
  if (spaces.empty()) return;
  const std::size_t at = spaces[(pick / 7) % spaces.size()];
  const std::size_t eq = NameEnd(b, at + 1);
  std::size_t valueEnd = eq + 2;
  while (valueEnd < tagEnd && b[valueEnd] != '"') ++valueEnd;
  if (valueEnd >= tagEnd) return;
  switch (op % 4) {
    case 0:
      b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(valueEnd + 1));
      break;
    case 1: {
      const Bytes copy(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(valueEnd + 1));
      b.insert(b.begin() + static_cast<long>(valueEnd + 1), copy.begin(), copy.end());
      break;
    }
    case 2:
      b[at + 1 + pick % (eq - at - 1)] = b[at + 1] == 'Q' ? 'Z' : 'Q';
      break;
    default:
      b.erase(b.begin() + static_cast<long>(eq + 2), b.begin() + static_cast<long>(valueEnd));
      break;
  }
}

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {}

  Bytes Next(const Bytes& seed) {
    Bytes b = seed;
    const int steps = 1 + Pick(4);
    for (int s = 0; s < steps && !b.empty(); ++s) {
      const std::size_t at = Pick(b.size());
      switch (Pick(8)) {
        case 0:
          b[at] = static_cast<uint8_t>(b[at] ^ (1u << Pick(8)));
          break;
        case 1:
          b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min(b.size(), at + 1 + Pick(64))));
          break;
        case 2: {  // a stretch repeated: elements and attributes given twice
          const std::size_t n = std::min(b.size() - at, 1 + Pick(200));
          const Bytes piece(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
          b.insert(b.begin() + static_cast<long>(Pick(b.size())), piece.begin(), piece.end());
          break;
        }
        case 3: {  // a number or a character where digits stood
          static const char* const kTexts[] = {"-1", "0", "2147483647", "-2147483648", "89478486", "1e39", "nan",
                                               "\xE9", "&#9;", "&#1;", "\xC3", "99999999999"};
          const std::string t = kTexts[Pick(std::size(kTexts))];
          std::size_t digit = at;
          while (digit < b.size() && (b[digit] < '0' || b[digit] > '9')) ++digit;
          if (digit < b.size()) b.erase(b.begin() + static_cast<long>(digit));
          b.insert(b.begin() + static_cast<long>(std::min(digit, b.size())), t.begin(), t.end());
          break;
        }
        case 5:
        case 6:
          MutateElement(b, Pick(1u << 20), Pick(4));
          break;
        case 7:
          MutateAttribute(b, Pick(1u << 20), Pick(4));
          break;
        default:
          b.resize(at);
          break;
      }
    }
    return b;
  }

 private:
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::mt19937 rng_;
};

// A rename of an element whose end tag is shorter than its name (left so by an earlier step)
// changes bytes inside the document only (it wrote past the buffer's end; ASan shows that).
TEST(DocumentFuzzDriver, RenamingAnElementWithAShortEndTagStaysInsideTheDocument) {
  const std::string text = "<R><Abcdef></A>";
  for (std::size_t pick = 0; pick < 6; ++pick) {
    Bytes b(text.begin(), text.end());
    b.shrink_to_fit();
    MutateElement(b, pick, 2);
    ASSERT_EQ(b.size(), text.size());
    EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "<R>");
  }
}

TEST(DocumentFuzzDriver, EveryReaderSurvivesMutatedDocumentsAndRoundTrips) {
  fuzz_targets::SilenceLog();
  uint32_t seed = 0xD0C001;
  for (Document d : fuzz_targets::kDocuments) {
    SCOPED_TRACE(fuzz_targets::DocumentName(d));
    const std::vector<Bytes> seeds = fuzz_targets::DocumentSeeds(d);
    ASSERT_FALSE(seeds.empty());
    for (const Bytes& s : seeds) ASSERT_TRUE(fuzz_targets::DocumentOne(d, s.data(), s.size()));
    Mutator mutator(seed++);
    for (int i = 0; i < kIterations; ++i) {
      const Bytes input = mutator.Next(seeds[static_cast<std::size_t>(i) % seeds.size()]);
      ASSERT_TRUE(fuzz_targets::DocumentOne(d, input.data(), input.size()))
          << "input " << i << ":\n" << std::string(input.begin(), input.end()).substr(0, 4000);
    }
  }
  platform::SetLogSink(nullptr, nullptr);
}

// The readers' well-formedness check and an independent parser agree on what XML allows and
// refuses in characters, references, names, attributes and the declaration.
TEST(DocumentWellFormedness, TheReadersCheckAgreesWithExpat) {
  const std::string open = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<R A=\"";
  const std::string close = "\">t</R>";
  const std::string bodies[] = {
      "plain", "caf\xC3\xA9", "\xF0\x9F\x8E\xB9", "a &amp; b", "&#9;&#x1F600;&lt;&gt;&quot;&apos;",
      "\x01", "\x1F", "\xC3", "\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xEF\xBF\xBE", "\xF4\x90\x80\x80",
      "&#x0000000000041;&#00000000065;", "&#x0000000110000;", "&", "& b", "&bogus;", "&#0;", "&#xD800;", "&#x110000;", "&#99999999999;", "<", "\" A=\"again",
  };
  std::vector<std::string> docs;
  for (const std::string& b : bodies) docs.push_back(open + b + close);
  for (const std::string& b : bodies) docs.push_back("<R>" + b + "</R>");
  for (const char* d : {"<R\xC3\x97/>", "<R\xC3\xA9/>", "<R \xEF\xBB\xBF" "B=\"1\"/>", "<R\xE2\x82\xAC/>", "<R\xE2\xB0\x80/>", "<_\xC2\xB7/>", "<\xC2\xB7/>", "<R\x0B/>", "<R/>\x0C",
                        " <?xml version=\"1.0\"?><R/>", "<?xml encoding=\"UTF-8\"?><R/>", "<?xml version=\"1.0\" version=\"1.0\"?><R/>",
                        "<?xml version=\"1.0\" standalone=\"maybe\"?><R/>", "<?xml version=\"1.0\"?><R/>",
                        "<R><!-- \x01 --></R>", "<R><![CDATA[\x01]]></R>", "<R>]]></R>", "<!DOCTYPE R><R/>", "<!FOO><R/>",
                        "<!DOCTYPE R SYSTEM \"r.dtd\"><R/>", "<!DOCTYPE R PUBLIC '-//A//B//EN' 'r.dtd' ><R/>",
                        "<!DOCTYPE R SYSTEM><R/>", "<!DOCTYPE R PUBLIC \"a\"><R/>", "<!DOCTYPE R SYSTEM \"\x01\"><R/>"})
    docs.emplace_back(d);
  for (const std::string& d : docs) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(d.data());
    EXPECT_EQ(XmlWellFormedness::Check(d.data(), d.size()), fuzz_targets::WellFormedToExpat(bytes, d.size())) << d;
  }
}

// The one rule over every kind of document: a whole, well-formed document that gives the
// object nothing to take (its root alone, with or without attributes, or only elements it
// does not know) is reported not taken, leaves what the object held as it was, and is
// refused as a damaged one is: kept aside, and not replaced by a store of the unchanged object.
TEST(DocumentWholeOrNothing, AWellFormedDocumentGivingNothingLeavesEveryObjectAsItWas) {
  fuzz_targets::SilenceLog();
  struct Kind {
    Document d;
    const char* root;
  };
  const Kind kinds[] = {
      {Document::kPreset, "Program"},   {Document::kSettings, "SETTINGS"},      {Document::kDeviceConfig, "DEVICE_CONFIG"},
      {Document::kControllerMap, "CCMAP"}, {Document::kKit, "Sampler"},       {Document::kArrangement, "ARRANGMENT"},
      {Document::kClipSet, "LAUNCHER"},
  };
  const char* const forms[] = {
      "<R></R>",
      "<R/>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<R Version=\"1\" SynthType=\"PX415\">\n</R>\n",
      "<R><!-- nothing --><Unknown Name=\"x\" Value=\"1\" Nr=\"1\"/><Other>text</Other></R>",
      "<Other><Unknown Nr=\"2\"/></Other>",
  };
  for (const Kind& k : kinds) {
    for (const char* form : forms) {
      std::string text = form;
      for (std::size_t at; (at = text.find("<R")) != std::string::npos || (at = text.find("</R>")) != std::string::npos;)
        text.replace(text.find('R', at), 1, k.root);
      SCOPED_TRACE(std::string(fuzz_targets::DocumentName(k.d)) + ": " + text);
      const fuzz_targets::LoadOutcome o =
          fuzz_targets::LoadOverOwnState(k.d, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      ASSERT_TRUE(o.ok);
      EXPECT_FALSE(o.taken);
      EXPECT_TRUE(o.unchanged);
      EXPECT_TRUE(o.keptAside);
      EXPECT_TRUE(o.fileStays);
    }
  }
  platform::SetLogSink(nullptr, nullptr);
}

// A preset cut off part-way keeps the values it read, but only a complete load gives a shaper
// without an insert its pre-gain; the stored copy, read whole, gets it once.
TEST(DocumentFuzzDriver, APresetStoppedPartWayRoundTripsOnceItsCopyIsReadWhole) {
  fuzz_targets::SilenceLog();
  const std::vector<Bytes> seeds = fuzz_targets::DocumentSeeds(Document::kPreset);
  ASSERT_FALSE(seeds.empty());
  std::string text(seeds[0].begin(), seeds[0].end());
  for (const char* name : {"\"SHAPER Density\"", "\"SHAPER Insert\""}) {
    const std::size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    const std::size_t value = text.find("Value=\"", at) + 7;
    text.replace(value, text.find('"', value) - value, "0.000");
  }
  text.resize(text.find('\n', text.find("\"SHAPER Insert\"")) + 1);
  EXPECT_TRUE(fuzz_targets::DocumentOne(Document::kPreset, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  platform::SetLogSink(nullptr, nullptr);
}

}  // namespace
