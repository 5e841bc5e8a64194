/*
 * ParamRouter routes a parameter value by its uid to where it belongs: the part's data set
 * (through the arranger), the settings, the drum kit, the audio process, the host UI and the front
 * panel. The audio process's SetParam gets 1 as its first argument for the immediate engine flag
 * and 0 for the plain engine flag. ValueChanged picks the destinations from its flags, while
 * SetParamById always stores and updates the engine at once. The rest read and write a part's data
 * set: its matrix routes, LFO step records, and embedded sample records with their names.
 */
#include "app/ParamRouter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/PanelTables.h"
#include "app/ParamRouting.h"
#include "app/host/HostUIManager.h"
#include "audio/CAudioProcess.h"
#include "audio/CSamplePlayer.h"
#include "data/CArranger.h"
#include "data/CDataSetSampler.h"
#include "data/CDataSets.h"
#include "data/CSettings.h"
#include "data/ParamTable.h"
#include "platform/ArmConvert.h"
#include "toolkit/CCANDev.h"
#include "toolkit/uxDefs.h"

using routing::Target;

namespace {
namespace param_router {

// ClearWaveData and GetSampleName map instances 0 and 1 to records 1 and 2 and any higher instance
// to record 0.
constexpr int kOscillatorSlots = 2;  // embedded records 1 and 2
constexpr int kPartSample = 3;       // embedded record 3
constexpr int kSampleNameCtrl = 1;   // GetSampleName: ctrl 1 names an oscillator slot
constexpr int kLfoCount = CDataSets::kLfos;
constexpr uint32_t kTypeValue = 0xF0;     // an effect slot's type
constexpr uint32_t kLastSlotValue = 0xF;  // an effect slot's values 0x0-0xE and its bypass

}  // namespace param_router
}  // namespace

ParamRouter::ParamRouter(const AppLinks& links, CArranger& arranger, CSettings& settings)
    : links_(links), arranger_(arranger), settings_(settings) {}

CDataSets* ParamRouter::DataSet(int part) { return arranger_.DataSet(part); }

// Returns true when there is no data set or no entry, so the value still goes on unchanged. It
// returns false only when setParam refuses the value, which stops the caller from passing it on.
bool ParamRouter::Store(uint32_t uid, float& value) {
  CDataSets* ds = DataSet(routing::Part(uid));
  if (!ds) return true;
  const int row = routing::DataSetRow(uid);
  const int e = routing::Instance(uid);
  const ParamEntry* entry = ds->Entry(row, e);
  if (!entry) return true;
  // The engine, the panel and the host hear what the set keeps, never what it was offered:
  // otherwise what plays differs from what a store writes until the next load.
  if (!ds->setParam(row, e, 0, value, 255)) return false;
  // If the set keeps a different number than was offered, the caller goes on with the kept number.
  value = entry->value;
  return true;
}

// After an effect slot's type is stored, every value of the slot is sent again from the data set.
// For a type uid ending in 0x0F0, these are the uids with the same upper bits and low twelve bits
// 0x000 through 0x00F. Rows without an entry are skipped.
void ParamRouter::SendSlot(uint32_t typeUid, int rt) {
  CDataSets* ds = DataSet(routing::Part(typeUid));
  if (!ds || !links_.audio) return;
  const int e = routing::Instance(typeUid);
  const uint32_t slotBase = typeUid & ~0xFFFu;
  for (uint32_t ctrl = 0; ctrl <= param_router::kLastSlotValue; ++ctrl) {
    const uint32_t uid = slotBase | ctrl;
    if (const ParamEntry* entry = ds->Entry(routing::DataSetRow(uid), e)) links_.audio->SetParam(rt, uid, entry->value);
  }
}

namespace {
namespace param_router {

// The drum player takes a pad's trigger as a position along the keys (the KEY list's choice
// inside the list); the kit keeps the key itself, so a stored kit names the key that plays
// the pad.
float KitValue(uint32_t ctrl, float value) {
  if (ctrl != CDataSetSampler::kCtrlTrigger) return value;
  return static_cast<float>(CSamplePlayer::TriggerKey(value));
}

}  // namespace param_router
}  // namespace

// A refused store ends the routing, so nothing further hears the value. Part values reach the host
// only with the immediate engine flag and the panel only with FLAG_SEND_CAN. Settings, effects and
// drums go to the host on kMirrorToHost.
void ParamRouter::ValueChanged(uint32_t uid, unsigned flags, float value) {
  const uint32_t ctrl = routing::Ctrl(uid);
  const int e = routing::Instance(uid);
  const int p = routing::Part(uid);
  HostUIManager* host = links_.host;

  if (routing::IsSetting(uid)) {
    // Storing a setting also arms the delayed settings save.
    if (flags & FLAG_UPDATE_DS) StoreSetting(ctrl, e, value);
    if (links_.audio && (flags & FLAG_UPDATE_ENGINE_IM)) links_.audio->SetParam(1, uid, value);
    if (links_.audio && (flags & FLAG_UPDATE_ENGINE)) links_.audio->SetParam(0, uid, value);
    if (host && (flags & routing::kMirrorToHost))
      host->SendValue(routing::kHostSetting + e, e, static_cast<int>(ctrl), value);
    return;
  }

  switch (routing::TargetOf(uid)) {
    case Target::kPart: {
      const int kind = GetParamType(static_cast<int>(ctrl));
      const int canId = GetParamCanId(e, static_cast<int>(ctrl));
      // Transient controls skip the store but still go to the engine, the host and the panel.
      if ((flags & FLAG_UPDATE_DS) && !routing::IsTransient(ctrl) && !Store(uid, value)) break;
      if (flags & FLAG_UPDATE_ENGINE_IM) {
        if (links_.audio) links_.audio->SetParam(1, uid, value);
        if (host) host->SendValue(routing::kHostPart + p, e, static_cast<int>(ctrl), value);
      }
      if (flags & FLAG_SEND_CAN) SendValueFrame(canId, p, kind, value);
      break;
    }
    case Target::kEffects:
      if ((flags & FLAG_UPDATE_DS) && !Store(uid, value)) break;
      if (links_.audio && (flags & FLAG_UPDATE_ENGINE_IM)) links_.audio->SetParam(1, uid, value);
      if (links_.audio && (flags & FLAG_UPDATE_ENGINE)) links_.audio->SetParam(0, uid, value);
      // Only a stored type change re-sends the slot, and at the same engine rates the type itself
      // was sent.
      if ((flags & FLAG_UPDATE_DS) && ctrl == param_router::kTypeValue) {
        if (flags & FLAG_UPDATE_ENGINE_IM) SendSlot(uid, 1);
        if (flags & FLAG_UPDATE_ENGINE) SendSlot(uid, 0);
      }
      if (host && (flags & routing::kMirrorToHost))
        host->SendValue(routing::kHostEffects + p, e, static_cast<int>(ctrl), value);
      break;
    case Target::kDrums:
      // The kit stores the key, while the engine gets the value as given. A drum store has no
      // refusal, so it never stops the sends.
      if (flags & FLAG_UPDATE_DS) arranger_.Sampler().SetPadParam(e, ctrl, param_router::KitValue(ctrl, value));
      if (links_.audio && (flags & FLAG_UPDATE_ENGINE_IM)) links_.audio->SetParam(1, uid, value);
      if (host && (flags & routing::kMirrorToHost))
        host->SendValue(routing::kHostDrums, e, static_cast<int>(ctrl), value);
      break;
    case Target::kNone:
      break;
  }
}

// Works like ValueChanged with store and immediate engine update always on. No panel frame is
// sent, and only part values are mirrored to the host.
void ParamRouter::SetParamById(int uid, float value) {
  const uint32_t u = static_cast<uint32_t>(uid);
  const uint32_t ctrl = routing::Ctrl(u);
  const int e = routing::Instance(u);
  const int p = routing::Part(u);

  if (routing::IsSetting(u)) {
    StoreSetting(ctrl, e, value);
    if (links_.audio) links_.audio->SetParam(1, u, value);
    return;
  }
  switch (routing::TargetOf(u)) {
    case Target::kPart:
      if (!routing::IsTransient(ctrl) && !Store(u, value)) break;
      if (links_.audio) links_.audio->SetParam(1, u, value);
      if (HostUIManager* host = links_.host) host->SendValue(routing::kHostPart + p, e, static_cast<int>(ctrl), value);
      break;
    case Target::kEffects:
      if (!Store(u, value)) break;
      if (links_.audio) links_.audio->SetParam(1, u, value);
      if (ctrl == param_router::kTypeValue) SendSlot(u, 1);
      break;
    case Target::kDrums:
      arranger_.Sampler().SetPadParam(e, ctrl, param_router::KitValue(ctrl, value));
      if (links_.audio) links_.audio->SetParam(1, u, value);
      break;
    case Target::kNone:
      break;
  }
}

void ParamRouter::SetEngineParam(int uid, float value) {
  const uint32_t u = static_cast<uint32_t>(uid);
  if (!links_.audio) return;
  // Part and mixer values reach the engine only through a preset's bulk load.
  if (routing::IsSetting(u) || routing::TargetOf(u) == Target::kEffects) links_.audio->SetParam(0, u, value);
}

// Gives the value the data set holds and true. It gives false where no data-set row backs the uid:
// settings, drums, no target, transient part controls, or a missing set or entry.
bool ParamRouter::HeldValue(uint32_t uid, float& value) {
  if (routing::IsSetting(uid)) return false;
  const Target target = routing::TargetOf(uid);
  if (target == Target::kNone || target == Target::kDrums) return false;
  if (target == Target::kPart && routing::IsTransient(routing::Ctrl(uid))) return false;
  CDataSets* ds = DataSet(routing::Part(uid));
  const ParamEntry* entry = ds ? ds->Entry(routing::DataSetRow(uid), routing::Instance(uid)) : nullptr;
  if (!entry) return false;
  value = entry->value;
  return true;
}

float ParamRouter::GetParamById(int uid) {
  const uint32_t u = static_cast<uint32_t>(uid);
  CDataSets* ds = DataSet(routing::Part(u));
  // A part without a data set reads as 0.
  if (!ds) return 0.0f;
  return ds->getParam(routing::DataSetRow(u), routing::Instance(u));
}

// The ctrl field indexes the part's route list; an index past its end gives null. The pointer
// lasts only until the vector reallocates.
void* ParamRouter::GetParamEntry(int uid) {
  const uint32_t u = static_cast<uint32_t>(uid);
  CDataSets* ds = DataSet(routing::Part(u));
  if (!ds) return nullptr;
  std::vector<ModRoute>& routes = ds->Routes();
  const uint32_t index = routing::Ctrl(u);
  return index < routes.size() ? &routes[index] : nullptr;
}

float ParamRouter::GetSetting(unsigned uid) {
  return settings_.GetValue(settings_.Find(static_cast<int32_t>(routing::Ctrl(uid)), routing::Instance(uid)));
}

uint8_t* ParamRouter::GetLfoStepData(int uid) {
  const uint32_t u = static_cast<uint32_t>(uid);
  CDataSets* ds = DataSet(routing::Part(u));
  LfoStepData* steps = ds ? ds->StepData(routing::Instance(u)) : nullptr;
  // The count byte's address, so the caller reads the length byte and then the steps.
  return steps ? &steps->count : nullptr;
}

void ParamRouter::SetLfoStepData(int id, int uid, const uint8_t* bytes, int length) {
  const uint32_t u = static_cast<uint32_t>(uid);
  // The step record holds 32 steps; a longer wave would run over the next LFO's record.
  const int count = std::clamp(length, 0, LfoStepData::kSteps);
  const int e = routing::Instance(u);
  // With an instance past the LFO count the data set is left alone, but the engine still gets the
  // clamped wave when bytes are given.
  if (e < param_router::kLfoCount && bytes) {
    CDataSets* ds = DataSet(routing::Part(u));
    if (LfoStepData* steps = ds ? ds->StepData(e) : nullptr) {
      steps->count = static_cast<uint8_t>(count);
      std::memcpy(steps->steps, bytes, static_cast<std::size_t>(count));
    }
  }
  if (links_.audio && bytes) links_.audio->SetLfoWave(id, u, reinterpret_cast<const char*>(bytes), count);
}

void ParamRouter::ClearWaveData(int uid, int flag) {
  const uint32_t u = static_cast<uint32_t>(uid);
  CDataSets* ds = DataSet(routing::Part(u));
  if (!ds) return;
  const int e = routing::Instance(u);
  // A non-zero flag clears an oscillator slot's record (instance 0 to 1, 1 to 2, other to 0); zero
  // clears the part sample, record 3. Only the sample bytes are cleared and the name stays.
  const int record = flag ? (e < param_router::kOscillatorSlots ? e + 1 : 0) : param_router::kPartSample;
  if (EmbeddedData* data = ds->Embedded(record)) data->data.clear();
}

void ParamRouter::SetWavetableData(int uid, int n, WaveTable* wavetable) {
  if (links_.audio) links_.audio->SetWavetable(n, static_cast<uint32_t>(uid), wavetable);
}

// The name argument is not used; only the engine gets the wave.
void ParamRouter::SetSampleData(int uid, int n, const char*, MultiWaveReader* wave) {
  if (links_.audio) links_.audio->SetSample(n, static_cast<uint32_t>(uid), wave);
}

void ParamRouter::GetSampleName(int uid, char* name) {
  if (!name) return;
  name[0] = 0;
  const uint32_t u = static_cast<uint32_t>(uid);
  CDataSets* ds = DataSet(routing::Part(u));
  if (!ds) return;
  const int e = routing::Instance(u);
  // Ctrl 1 reads an oscillator slot's record and any other ctrl reads the part sample. The name
  // was emptied first, so a missing set or record gives an empty string, and a long name is cut to
  // kSampleNameSize-1 characters and terminated.
  const int record = routing::Ctrl(u) == param_router::kSampleNameCtrl ? (e < param_router::kOscillatorSlots ? e + 1 : 0) : param_router::kPartSample;
  if (const EmbeddedData* data = ds->Embedded(record)) {
    const std::size_t n = std::min(data->name.size(), static_cast<std::size_t>(kSampleNameSize - 1));
    std::memcpy(name, data->name.data(), n);
    name[n] = 0;
  }
}

// Always writes the part sample record, whatever the instance. The samples are dropped, a null
// name becomes empty, and the flag picks the encoding tag.
void ParamRouter::SetSampleName(int uid, const char* name, int flag) {
  CDataSets* ds = DataSet(routing::Part(static_cast<uint32_t>(uid)));
  EmbeddedData* data = ds ? ds->Embedded(param_router::kPartSample) : nullptr;
  if (!data) return;
  data->data.clear();
  data->name = name ? name : "";
  data->encoding = flag ? "MSWF" : "RIFF";
}

void ParamRouter::StoreSetting(uint32_t ctrl, int instance, float value) {
  const int row = settings_.Find(static_cast<int32_t>(ctrl), instance);
  // A ctrl and instance the settings do not know are ignored, and no save is armed.
  if (row < 0) return;
  settings_.SetValue(row, value);
  // The settings file follows a few seconds after the last change.
  settings_.ArmSave();
}

void ParamRouter::SendValueFrame(int canId, int part, int kind, float value) {
  // Rows without a panel control carry id 0 (or none at all): nothing to mirror.
  if (!links_.can || canId <= 0) return;
  uint8_t frame[panel::kFloatFrame] = {panel::kValue, static_cast<uint8_t>(part), static_cast<uint8_t>(kind)};
  // Same layout ReadPanelFrame reads. A byte kind sends the value converted to an integer in the
  // short frame, a float kind sends its four bytes in the long frame, and any other kind sends
  // nothing.
  if (kind == panel::kByteKind) {
    frame[3] = static_cast<uint8_t>(arm::ToInt32(value));
    links_.can->SendRAW(static_cast<uint16_t>(canId), frame, panel::kByteFrame);
  } else if (panel::IsFloatKind(kind)) {
    std::memcpy(frame + 3, &value, sizeof value);
    links_.can->SendRAW(static_cast<uint16_t>(canId), frame, panel::kFloatFrame);
  }
}
