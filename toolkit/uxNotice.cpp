/*
 * Classifies message types: value changes and set-value messages are always notices, while file
 * rescans and clip edits count only outside the script flavour.
 */
#include "toolkit/uxNotice.h"

#include "toolkit/Flavour.h"
#include "toolkit/uxDefs.h"

namespace ux_notice {

bool IsNotice(uint32_t type) {
  return type == UX_MSG_VALUES_CHANGED || type == EN_MSG_SET_VALUE ||
         (!ux::kScriptFlavour && (type == APP_MSG_RESCAN_FILES || type == APP_MSG_CLIP_CHANGED));
}

bool ReachesHidden(uint32_t type) { return type == UX_MSG_TICK_EVENT || IsNotice(type); }

}  // namespace ux_notice
