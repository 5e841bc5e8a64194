#pragma once
// Which messages reach a page that is not on the screen. One rule for every holder of pages
// (the tab strip, its tabs, a module opener, a page holding pages outside its tabs): a page
// told of a change only while it is shown would show, and edit from, what it held before
// once it is shown.
#include <cstdint>

namespace ux_notice {

// The notices of a change: a load, a value set from outside, a clip edited, the files
// rescanned. Every page hears them, shown or not.
bool IsNotice(uint32_t type);
// What every page hears, shown or not: the notices and the GUI tick.
bool ReachesHidden(uint32_t type);

}  // namespace ux_notice
