/*
 * Checks that CDeviceConfig stores its five MIDI ports as an XML document in the working directory
 * and reads them back. Each test builds a config, stores or loads a named document, then compares
 * the file text, the returned count, the captured log line and the ports flattened to strings. The
 * fixture's temporary root and working directory must exist before any document is read or
 * written. MakeDir gives the real directory under the root, while Path() reports the program's own
 * /var/lib/ruv path.
 */
#include "data/CDeviceConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Paths.h"
#include "tests/data/DocumentFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"

namespace {

using document_files::Read;

// Every stored document starts with this declaration, and hand-written test documents are prefixed
// with it so they parse like real ones.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

// The printed order is Nr, Enabled, Filter, Type, Device, while the brace initialisers below list
// Device before Type: {1, 1, 2, "DIN", 3} prints as "1 1 2 3 DIN".
std::string Describe(const MidiPortConfig& p) {
  return std::to_string(p.Nr) + " " + std::to_string(p.Enabled) + " " + std::to_string(p.Filter) + " " +
         std::to_string(p.Type) + " " + p.Device;
}

std::vector<std::string> Ports(const CDeviceConfig& c) {
  std::vector<std::string> v;
  // Port(i) is dereferenced unchecked, so this relies on every index below kPorts giving a port.
  for (int i = 0; i < CDeviceConfig::kPorts; ++i) v.push_back(Describe(*c.Port(i)));
  return v;
}

// A fresh config and one after a failed load hold this: Nr -1, zeros and Device "-" for each of
// the five ports.
const std::vector<std::string> kUnconfigured(5, "-1 0 0 0 -");

class DeviceConfigFile : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return working_ + "/" + name + ".xml"; }

  testing_support::TempDataRoot root_;
  // Members are built in declaration order, so root_ exists before MakeDir is called on it here.
  std::string working_ = root_.MakeDir("/var/lib/ruv/working");
};

TEST_F(DeviceConfigFile, StoreWritesFivePortsAndLoadRestoresThem) {
  CDeviceConfig a;
  EXPECT_EQ(Ports(a), kUnconfigured);
  *a.Port(0) = {1, 1, 2, "USB MIDI \"Keys\" & Pads", 3};
  *a.Port(3) = {4, 0, 1, "DIN", 1};
  // Only indexes 0 to 4 give a port; both neighbours give null.
  EXPECT_EQ(a.Port(5), nullptr);
  EXPECT_EQ(a.Port(-1), nullptr);
  ASSERT_EQ(a.XMLStoreDeviceConfig("DeviceConfig"), 1);
  // Unconfigured ports are written with Nr set to their position plus one, and quotes and
  // ampersands in Device are escaped as XML entities.
  EXPECT_EQ(Read(File("DeviceConfig")),
            kDecl +
                "\n<DEVICE_CONFIG SynthType=\"PX415\" Version=\"1\">"
                "\n\t<MIDI_DEVICES>"
                "\n\t\t<PORT Nr=\"1\" Enabled=\"1\" Filter=\"2\" Type=\"3\" Device=\"USB MIDI &quot;Keys&quot; &amp; Pads\">"
                "\n\t\t</PORT>"
                "\n\t\t<PORT Nr=\"2\" Enabled=\"0\" Filter=\"0\" Type=\"0\" Device=\"-\">\n\t\t</PORT>"
                "\n\t\t<PORT Nr=\"3\" Enabled=\"0\" Filter=\"0\" Type=\"0\" Device=\"-\">\n\t\t</PORT>"
                "\n\t\t<PORT Nr=\"4\" Enabled=\"0\" Filter=\"1\" Type=\"1\" Device=\"DIN\">\n\t\t</PORT>"
                "\n\t\t<PORT Nr=\"5\" Enabled=\"0\" Filter=\"0\" Type=\"0\" Device=\"-\">\n\t\t</PORT>"
                "\n\t</MIDI_DEVICES>"
                "\n</DEVICE_CONFIG>");
  CDeviceConfig b;
  testing_support::LogCapture log;
  // The count is the number of PORT records read, here all five.
  EXPECT_EQ(b.XMLLoadDeviceConfig("DeviceConfig"), 5);
  EXPECT_EQ(log.Text(), "XMLLoad DeviceConfig: OK params:5 (parsed:5)\r\n");
  // A port never configured comes back numbered by its position.
  EXPECT_EQ(Ports(b), (std::vector<std::string>{"1 1 2 3 USB MIDI \"Keys\" & Pads", "2 0 0 0 -", "3 0 0 0 -",
                                                "4 0 1 1 DIN", "5 0 0 0 -"}));
}

TEST_F(DeviceConfigFile, PortsAreTakenInTheirGroupAndOnlyForNumbers1To5) {
  struct Case {
    const char* what;
    const char* body;
    int parsed;
    std::vector<std::string> ports;
  };
  // The second case shows that a PORT without some attributes takes them from the PORT before it,
  // and that any non-zero Enabled reads as 1. In the last case the stray port under the root makes
  // the whole document unreadable, so even the valid Nr 4 port is dropped.
  const std::vector<Case> cases = {
      {"enabled 2 is enabled, under the reader's grouping name",
       "<MIDI_PORTS><PORT Nr=\"2\" Enabled=\"2\" Filter=\"1\" Type=\"4\" Device=\"A\"/></MIDI_PORTS>", 1,
       {"-1 0 0 0 -", "2 1 1 4 A", "-1 0 0 0 -", "-1 0 0 0 -", "-1 0 0 0 -"}},
      {"attributes carried over",
       "<MIDI_DEVICES><PORT Nr=\"1\" Enabled=\"-7\" Filter=\"9\" Type=\"2\" Device=\"A\"/><PORT Nr=\"5\"/></MIDI_DEVICES>", 2,
       {"1 1 9 2 A", "-1 0 0 0 -", "-1 0 0 0 -", "-1 0 0 0 -", "5 1 9 2 A"}},
      {"numbers outside 1-5 ignored and not counted",
       "<MIDI_DEVICES><PORT Nr=\"6\" Device=\"X\"/><PORT Nr=\"0\"/><PORT Nr=\"-1\"/><PORT Nr=\"-2147483648\"/>"
       "<PORT/></MIDI_DEVICES>",
       0, kUnconfigured},
      {"a later port of the same number wins",
       "<MIDI_DEVICES><PORT Nr=\"3\" Device=\"A\"/><PORT Nr=\"3\" Device=\"B\"/></MIDI_DEVICES>", 2,
       {"-1 0 0 0 -", "-1 0 0 0 -", "3 0 0 0 B", "-1 0 0 0 -", "-1 0 0 0 -"}},
      // Not where the program writes a port: not a document of this program, nothing taken.
      {"a port directly under the root", "<PORT Nr=\"2\" Device=\"A\"/><MIDI_DEVICES><PORT Nr=\"4\"/></MIDI_DEVICES>", 0,
       kUnconfigured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case rewrites the same file "t" and loads it into a fresh config, so no case sees
    // another's ports.
    document_files::Write(File("t"), kDecl + "<DEVICE_CONFIG SynthType=\"PX415\" Version=\"1\">" + c.body +
                                         "</DEVICE_CONFIG>");
    CDeviceConfig config;
    EXPECT_EQ(config.XMLLoadDeviceConfig("t"), c.parsed);
    EXPECT_EQ(Ports(config), c.ports);
  }
}

TEST_F(DeviceConfigFile, FailedLoadLeavesEveryPortUnconfigured) {
  document_files::Write(File("good"),
                        kDecl + "<DEVICE_CONFIG><MIDI_DEVICES><PORT Nr=\"1\" Enabled=\"1\" Device=\"A\"/></MIDI_DEVICES></DEVICE_CONFIG>");
  CDeviceConfig config;
  ASSERT_EQ(config.XMLLoadDeviceConfig("good"), 1);
  testing_support::LogCapture log;
  // A failed load returns 0 and clears even the port loaded a moment ago, yet still records the
  // path it tried.
  EXPECT_EQ(config.XMLLoadDeviceConfig("missing"), 0);
  EXPECT_EQ(log.Text(), "XMLLoad DeviceConfig: ERROR: 1\r\n");
  EXPECT_EQ(Ports(config), kUnconfigured);
  EXPECT_EQ(config.Path(), "/var/lib/ruv/working/missing.xml");
}

TEST_F(DeviceConfigFile, StoreWithoutNameUsesTheLastPath) {
  CDeviceConfig config;
  // With no path known yet, a null, empty or escaping name stores nothing and returns 0.
  EXPECT_EQ(config.XMLStoreDeviceConfig(nullptr), 0);
  EXPECT_EQ(config.XMLStoreDeviceConfig(""), 0);
  EXPECT_EQ(config.XMLStoreDeviceConfig("../DeviceConfig"), 0);
  EXPECT_TRUE(document_files::FilesBelow(root_.Root()).empty());
  // The load of the missing "Other" fails, but the path it records is enough for a later nameless
  // store to write there.
  config.XMLLoadDeviceConfig("Other");
  EXPECT_EQ(config.XMLStoreDeviceConfig(nullptr), 1);
  EXPECT_EQ(document_files::FilesBelow(root_.Root()), std::vector<std::string>{File("Other")});
}

}  // namespace
