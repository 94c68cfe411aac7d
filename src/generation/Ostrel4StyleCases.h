#pragma once

#include "KSLazyMt19937.h"
#include "KSScratchArena.h"
#include "generation/Ostrel4PortableGenerationSettings.h"
#include "generation/neondrive/Generator.h"
#include "generation/pulse/MidiRiffEngine.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

class KSSequencer;
class Ostrel4RiffWriter;

/** The style cases of pattern generation: how each style engine's input is built from the
    portable settings and how its output becomes lane notes, step volumes, velocity-lane
    entries and per-note details. Each runs inside the lane lock that the generation holds,
    on a lane the generation has prepared (see prepareLaneForOstrel4Engine()), on the
    generating thread.
*/

//==============================================================================
// Pulse

/** The step-sequencer engine's settings for the Pulse style: the portable fields of the same
    names, the engine scale for the lane's scale id (factory ids of the ten engine scales,
    chromatic for every other id), the range class from the range's width, the response as
    pattern stability, no timing jitter, engine style 5.
*/
MidiRiffEngine::GenerationSettings ostrel4PulseEngineSettings (const Ostrel4PortableGenerationSettings& settings);

/** Runs the step-sequencer engine and writes its notes: starts and lengths at 400 engine
    steps per beat (halves to even), notes outside the riff dropped without a detail entry.
*/
void writeOstrel4PulseNotes (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings);

/** The same notes appended to a writer, which writes them (a generation hands them to the
    root ghost fill first, see applyRootGhostFillToOstrel4Riff()).
*/
void writeOstrel4PulseNotes (Ostrel4RiffWriter& writer, const Ostrel4PortableGenerationSettings& settings);

/** The same notes, the engine drawing from a copy of a twister of the settings' seed that
    has given no output yet (seeded with others, see ksSeedTogether()).
*/
void writeOstrel4PulseNotes (Ostrel4RiffWriter& writer, const Ostrel4PortableGenerationSettings& settings,
                             const KSLazyMt19937& freshTwisterOfSeed);

//==============================================================================
// Bass Hooks

/** Runs the bassline generator for the lane's step range and writes its active notes, moved
    onto the scale pitches. Events at the riff end or later are dropped with their details.
*/
void writeOstrel4BassHooksNotes (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings,
                                 const KSScratchVector<int>& scalePitches);

/** The same notes appended to a writer, which writes them (a generation hands them to the
    root ghost fill first, see applyRootGhostFillToOstrel4Riff()).
*/
void writeOstrel4BassHooksNotes (Ostrel4RiffWriter& writer, const Ostrel4PortableGenerationSettings& settings,
                                 const KSScratchVector<int>& scalePitches);

//==============================================================================
// Neon Drive and Rubycon Loop. Their engines run before the lane is touched, since a
// failing status fails the generation with the lane unchanged.

/** What a motif engine answered for a lane. */
struct Ostrel4MotifEngineResult
{
    std::uint32_t status = 1;           ///< 0 on success
    std::uint32_t articulation = 1;     ///< 2: staccato
    KSScratchVector<NeonDrive::Ostrel4::EngineNote> notes;
};

/** The lane's absolute scale pitch classes: pc 0-11, rising, whose pitch 60 + pc the scale
    keeps as it is. Empty when the scale holds no pitch class. Under the lane lock.
*/
KSScratchVector<std::int32_t> ostrel4ScalePitchClasses (const KSSequencer& lane);

/** Runs the Neon Drive (style 6) or Rubycon Loop (7) engine for the lane's key and scale and
    the settings' range, seed, channel and expression; status 1 without running it when the
    lane's scale holds no pitch class. Under the lane lock.
*/
Ostrel4MotifEngineResult runOstrel4MotifEngine (Ostrel4Style style, const KSSequencer& lane,
                                                const Ostrel4PortableGenerationSettings& settings);

/** The failure text of a motif engine's status: "Neon Drive: " or "Rubycon Loop: " and the
    engine's status text ("Unknown status" for a code it does not know). The texts are made
    when the program starts, so a failure on the audio thread copies no text.
*/
const juce::String& ostrel4MotifEngineFailureText (Ostrel4Style style, std::uint32_t status);

/** Writes a successful motif engine's notes (articulation "Staccato" or "Normal"). */
void writeOstrel4MotifEngineNotes (KSSequencer& lane, const Ostrel4MotifEngineResult& result);
