#pragma once
// Encoder turns of a label whose positions stand for the entries of an ascending table (a
// cutoff, a rate, a time). The value that sounds may lie between the entries or beyond either
// end (a file, the panel or a controller put it there), and the label's own step from the
// position it was given would skip an entry or jump to the far end. So the page aims the
// label before it sees the turn: a detent from a value on an entry moves the label's detent,
// stopping at the ends; from a value between entries it moves to the next entry in its
// direction; a value beyond the end it is turned past stays as it is.
#include "toolkit/uxDefs.h"

class uxValueLabel;

namespace table_turn {

// The position one detent from `value` reaches, or -1 when the value stays.
int NextPosition(const float* entries, int count, float value, bool up, int detent);

// Called with an encoder message before the label sees it. Returns false when the message
// turns this label and the value stays: the label must not see it. Otherwise the label, if
// turned, now stands one of its own steps short of the position to reach.
bool Aim(uxValueLabel& label, const tagUX_Message& msg, const float* entries, int count, float value);

}  // namespace table_turn
