#pragma once

#include "KSScratchArena.h"
#include <vector>

class KSScale;

/** The pitches of a scale inside a generation range, as the style cases and the root ghost
    fill use them. A pitch is "of the scale" when KSScale::fitStepPitchToScale (no range,
    upward first) leaves it unchanged, so a scale that holds no pitch class counts every pitch
    0-127 as its own. Both take no lock: the scale is read under the lane lock.
*/

/** Every pitch from low to high (both included) that is of the scale, rising. When none is
    (also when low is above high), the single pitch nearestScaledPitchInRange (scale, low,
    low, high).
*/
KSScratchVector<int> buildScalePitchesInRange (const KSScale& scale, int low, int high);

/** The pitch of the scale nearest target inside low..high: the limited target fitted to the
    scale, else the first of target + 1, target - 1, ... target +- 24 (each limited and
    fitted) that lands inside the range, else the limited target. "Limited" is low below low,
    otherwise at most high.
*/
int nearestScaledPitchInRange (const KSScale& scale, int target, int low, int high);
