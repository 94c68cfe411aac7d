#pragma once

// KSDiceMode lives with the lane types, since pattern generation (below the central model)
// reads it through the lane's host.
#include "model/sequencer/KSSequencerTypes.h"
