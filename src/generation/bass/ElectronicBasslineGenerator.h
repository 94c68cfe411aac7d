#pragma once

#include "generation/bass/ElectronicBasslineOptions.h"
#include "generation/bass/GenerationSettings.h"
#include "generation/bass/PortableRiff.h"

namespace RiffGeneratorCore
{

/**
    Generates electronic basslines (the Bass Hooks style): riffs in one of 13 bass styles,
    built bar by bar from a call-and-response rhythm template, a style profile and the
    pitches of a scale within a range. Time is in beats with four-beat bars.

    generate() is a pure function of its two inputs (the settings carry the seed): the
    same inputs always give the same riff. The class has no state and its tables are
    immutable, so it may be used from any thread, also from several at once. It never
    rejects input: every field is clamped or replaced by a default first. It allocates
    its working lists; running out of memory is the only way it can throw.

    The result is always monophonic (a note ends no later than the next one starts),
    every pitch lies within the normalised pitch range and every note within the riff.
*/
class ElectronicBasslineGenerator
{
public:
    /** Riff lengths above this many beats are shortened to it, bounding the work of one
        generation. */
    static constexpr double maxLengthBeats = 1024.0;

    PortableRiff generate (const GenerationSettings& settings,
                           const ElectronicBasslineOptions& options) const;

    /** The settings exactly as generate() works with them (and returns in the riff). */
    static GenerationSettings normaliseSettings (const GenerationSettings& settings);

    /** The options exactly as generate() works with them. */
    static ElectronicBasslineOptions normaliseOptions (const ElectronicBasslineOptions& options);
};

} // namespace RiffGeneratorCore
