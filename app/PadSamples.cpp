#include "app/PadSamples.h"

#include <utility>

#include "audio/CAudioProcess.h"
#include "data/ParamUid.h"
#include "data/SampleFile.h"

namespace {
namespace pad_samples {
constexpr int kDrumTarget = 4;
}  // namespace pad_samples
}

void PadSamples::Give(int id, uint32_t uid, std::shared_ptr<SampleFile> sample) {
  // Any other target leaves the player as it is, so the sample it holds must stay held.
  if (param_uid::Kind(uid) != pad_samples::kDrumTarget) return;
  if (CAudioProcess* audio = links_.audio; audio != nullptr) audio->SetPadSample(id, uid, sample.get());
  std::shared_ptr<SampleFile> previous = std::exchange(held_[param_uid::Instance(uid)], std::move(sample));
  // `previous` goes here, on this thread: the player no longer reads it.
}
