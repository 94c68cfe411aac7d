#pragma once

// The step-sequencer riff engine in one include: scales, settings, style profiles, the
// random source, the result types and the generator. The engine depends on nothing but
// the standard library, so it can be used and tested on its own.

#include "generation/pulse/ScaleType.h"
#include "generation/pulse/GenerationSettings.h"
#include "generation/pulse/StyleProfile.h"
#include "generation/pulse/Random.h"
#include "generation/pulse/MidiNoteEvent.h"
#include "generation/pulse/Riff.h"
#include "generation/pulse/StepSequencerAlgorithm.h"
