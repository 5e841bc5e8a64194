#pragma once
// The folders of the data tree the instrument writes documents into. A tree made by hand, by
// a test or by a board image may lack some; a store into a missing folder fails, so they are
// all made at start.
#include <cstddef>
#include <string>
#include <vector>

namespace data_tree {

// Under the data root; parents come before their children.
inline constexpr const char* kFolders[] = {
    "/var/lib/ruv/working",
    "/var/lib/ruv/working/presets",
    "/var/lib/ruv/working/arrangments",
    "/var/lib/ruv/working/sampler",
    "/var/lib/ruv/working/clips",
    "/var/lib/ruv/working/effects",
    "/var/lib/ruv/working/midifiles",
};

// Makes every folder of kFolders that is missing; existing ones are left as they are. The
// number of folders that are missing still (each logged with its reason).
int Create();

// After Create, before anything is stored: a song store that a kill interrupted is completed
// or undone (XmlFileSet::Recover) in the folders above, every folder below them and the
// presets' category folders, each only where its real path lies in the tree's top folder:
// a folder or category that is a link out of the tree is left alone (and logged).
// The first document of each store that could not be completed (a read-only disk), whose song
// may be a mix of old and new documents until a start completes it.
std::vector<std::string> FinishInterruptedStores();

}  // namespace data_tree
