/*
 * Records which pixel buffers a script may use: allocated_ maps each allocImage buffer to its size
 * and record, owned_ maps a record back to its buffer, and contexts_ holds live contexts whose
 * loaded pictures also count. TakeAllocated and ReleaseRecord each remove a buffer from both maps
 * together.
 */
#include "ScriptImages.h"

#include "toolkit/uxDC.h"

namespace tovgui {

ScriptImages& ScriptImages::Instance() {
  // Never destroyed: a record may be released while the interpreter finalises the module.
  static auto* instance = new ScriptImages;
  return *instance;
}

void ScriptImages::AddAllocated(const uint32_t* data, std::size_t pixels, const tImage* owner) {
  if (!data) return;
  allocated_[data] = Allocation{pixels, owner};
  // A buffer with no owner is kept only in allocated_, so ReleaseRecord never frees it.
  if (owner) owned_[owner] = data;
}

bool ScriptImages::TakeAllocated(const uint32_t* data) {
  const auto it = allocated_.find(data);
  if (it == allocated_.end()) return false;
  if (it->second.owner) owned_.erase(it->second.owner);
  allocated_.erase(it);
  return true;
}

void ScriptImages::ReleaseRecord(const tImage* record) {
  const auto it = owned_.find(record);
  if (it == owned_.end()) return;
  const uint32_t* data = it->second;
  owned_.erase(it);
  allocated_.erase(data);
  delete[] data;
}

bool ScriptImages::Fits(const tImage& image) const {
  // Widened before the multiply so the product is taken in size_t.
  const std::size_t wanted = std::size_t{image.width} * image.height;
  if (!image.data) return wanted == 0;
  if (const auto it = allocated_.find(image.data); it != allocated_.end()) return wanted <= it->second.pixels;
  for (const uxDC* dc : contexts_) {
    for (const tImage& loaded : dc->Images()) {
      if (loaded.data == image.data) return wanted <= std::size_t{loaded.width} * loaded.height;
    }
  }
  return false;
}

}  // namespace tovgui
