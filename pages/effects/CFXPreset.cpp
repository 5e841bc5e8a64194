/*
 * Stores each parameter the parser reports as an entry, up to the fixed limit, and loads a preset
 * by parsing its file.
 */
#include "pages/effects/CFXPreset.h"

void CFXPreset::OnParameter(int nr, const char* name, float value) {
  if (count_ >= kMaxEntries) return;
  Taking();
  Entry& e = entries_[count_++];
  e.nr = nr;
  e.value = value;
  e.name = name != nullptr ? name : "";
}

int CFXPreset::Load(const std::string& path) { return ParseFile(path.c_str());
}
