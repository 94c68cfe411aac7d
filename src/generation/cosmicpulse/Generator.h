#pragma once

#include "KSScratchArena.h"
#include "generation/cosmicpulse/MotifTable.h"
#include "generation/neondrive/Generator.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

/** The Rubycon Loop style engine: a monophonic riff that loops one curated motif (a short
    cycle of degree and length events) until the pattern is full, with at most two of its
    degrees moved by an octave for the whole pattern.

    Every function here is a pure function of its arguments: nothing is kept between calls,
    nothing but the result is written, and the only memory allocated is the note list of the
    result. Any thread may call them; in the program they run on the generating thread inside
    the lane lock.

    It shares the time base (960 ticks per quarter note), the tagged draw, the candidate pitches
    and the mapping of a degree onto a pitch with the Neon Drive engine and calls them from
    there.
*/
namespace CosmicPulse
{
/** Values of the `profile` fields. */
enum class Profile : std::uint32_t
{
    automatic = 0,
    deepPulse = 1,
    shiftingCycles = 2,
    interwovenMotion = 3,
    slowTransformation = 4
};

/** Values of the `status` fields. */
enum class Status : std::uint32_t
{
    ok = 0,
    invalidSettings = 1,
    unknownMotif = 2,
    profileMismatch = 3,
    scaleWithoutTonic = 4,
    noScalePitchesInRange = 5,
    rangeWithoutTonic = 6
};

using Articulation = NeonDrive::Articulation;

//==============================================================================
// The engine described to a caller outside the program (the Linux CLAP exports these by
// name; nothing in the program depends on them but the texts). Pure functions over constant
// data: any thread.

/** "Auto", "DeepPulse", "ShiftingCycles", "InterwovenMotion", "SlowTransformation";
    "Invalid" for any other value. */
const char* profileName (Profile profile) noexcept;

/** The text shown for a status code; "Unknown status" for a code outside the table. */
const char* statusMessage (Status status) noexcept;

/** The leading fields of a curated motif, as the motif list reports them. */
struct MotifInfo
{
    std::uint32_t id;             // 1-10
    std::uint32_t number;         // catalogue number (numbers of withdrawn motifs are missing)
    std::uint32_t profile;        // the Profile it belongs to
    const char* name;             // display name, static text
    std::uint32_t tempo;          // beats per minute, reported with the engine's result
    std::uint32_t span;           // a further step count of the record, for listing only
    std::uint32_t cycleA;         // the cycle length the result's cycleAligned is checked against
    std::uint32_t cycleB;         // the cycle length the result's accentAligned is checked against
    std::uint8_t altArticulation; // 0 or 1: the motif's own articulation is this + 1
};

/** The 10 curated motifs in table order. Built on the first call (thread-safe); every call
    returns the same vector, which lives until the program exits. */
const std::vector<MotifInfo>& motifs();

/** Input of generate(): the fields of NeonDrive::Settings with the same ranges, except that
    `profile` is a CosmicPulse::Profile (0-4). A value outside its range gives status 1.
    `scale` is a view: the caller keeps the pitch classes alive for the call. */
struct Settings
{
    std::uint32_t seed = 0;              // drives every random choice
    std::uint32_t tonic = 60;            // 0-127: MIDI note of the tonic
    std::span<const std::int32_t> scale; // 1-128 entries, each 0-11, relative to the tonic
    std::int32_t lowNote = 0;            // 0 .. highNote
    std::int32_t highNote = 127;         // lowNote .. 127
    std::int32_t bars = 2;               // 1-16 bars of 4/4
    std::int32_t channel = 1;            // 1-16, copied into every note
    std::uint32_t profile = 0;           // Profile (0 = automatic)
    std::uint32_t motifId = 0;           // 0 = automatic, else 1-10
    std::uint32_t articulation = 0;      // Articulation (0 = the motif's own)
    double mutationAmount = 0.0;         // finite, 0-1
    std::int32_t velocityOffset = 0;     // -126 .. 126, added to every velocity
};

struct Note
{
    std::int32_t startTick = 0;
    std::int32_t durationTicks = 1;
    std::int32_t pitch = 0;
    std::int32_t velocity = 1;
    std::int32_t channel = 1;
    bool accent = false;
    std::int32_t eventIndex = 0; // position of the motif event that made the note
    std::int32_t cycleIndex = 0; // the pass through the motif's events, from 0
};

/** Result of generate(). A failed call changes only `status`. */
struct Pattern
{
    std::uint32_t status = (std::uint32_t) Status::invalidSettings;
    std::uint32_t profile = 0;
    std::uint32_t articulation = 0;
    std::uint32_t motifId = 0;
    std::uint32_t bpm = 100;       // the motif's tempo; informational only
    std::uint32_t lengthTicks = 0; // bars x 3840
    std::uint32_t tonic = 45;      // the candidate nearest the settings' tonic with its pitch class
    std::int32_t cycleSteps = 0;
    std::int32_t accentCycleSteps = 0;
    bool cycleAligned = false;      // bars x 16 is a whole multiple of cycleSteps
    bool accentAligned = false;     // bars x 16 is a whole multiple of accentCycleSteps
    bool alternateGateUsed = false; // some cycle sounded with the motif's alternate gate
    KSScratchVector<Note> notes;        // in start order, never overlapping, ending before lengthTicks
};

/** Generates one pattern. Never throws for bad input (that is status 1); only running out
    of memory can throw. Any thread. */
Pattern generate (const Settings& settings);

//==============================================================================
// The building blocks of generate().

/** The automatic motif for a seed: among all motifs for profile 0, else among the
    profile's motifs in table order; nullptr for a profile that has none. */
const Motif* chooseMotif (std::uint32_t seed, std::uint32_t profile) noexcept;

/** The articulation used (1 normal, 2 staccato): the motif's own for a request of 0. */
std::uint32_t chooseArticulation (const Motif& motif, std::uint32_t requested) noexcept;

inline constexpr std::size_t voicingMapSize = 15;

/** Where each degree 0-14 sounds for the whole pattern. */
struct VoicingMap
{
    std::array<std::int32_t, voicingMapSize> degreeFor {};
    std::int32_t movedDegrees = 0; // at most 2
};

/** Moves at most two of the degrees the motif uses by an octave, from draws keyed by the
    seed and the degree; 0, 7 and 14 never move. */
VoicingMap makeVoicingMap (const Motif& motif, std::uint32_t seed, double mutationAmount) noexcept;

struct CycleGate
{
    double gate = 0.0;
    bool alternate = false; // the motif's alternate gate was taken
};

/** The gate of one pass through the motif (cycle counted from 0) for the articulation used. */
CycleGate gateForCycle (const Motif& motif, std::uint32_t articulation, std::int32_t cycle) noexcept;

//==============================================================================
/** The lane's side of the engine: a request in the lane's terms for two bars, answered in
    engine steps (100 per sequencer step; no note ends after step 3199). Any thread. */
namespace Ostrel4
{
    /** `scalePitchClasses` is a view: the caller keeps it alive for the call. */
    struct Request
    {
        std::uint32_t seed = 0;
        std::uint32_t rootPitchClass = 0;                // the key, 0-11
        std::span<const std::int32_t> scalePitchClasses; // 1-128 entries, each 0-11, absolute
        std::int32_t lowNote = 0;                        // 0 .. highNote
        std::int32_t highNote = 127;                     // lowNote .. 127
        std::int32_t channel = 1;
        double mutationAmount = 0.0;
        std::uint32_t profile = 0;      // Profile, 0 = automatic
        std::uint32_t motifId = 0;      // 0 = automatic
        std::uint32_t articulation = 0; // Articulation, 0 = the motif's own
    };

    using EngineNote = NeonDrive::Ostrel4::EngineNote;

    struct Response
    {
        std::uint32_t status = (std::uint32_t) Status::invalidSettings;
        std::uint32_t profile = 0;
        std::uint32_t articulation = 0;
        std::uint32_t motifId = 0;
        bool cycleAligned = false;
        bool accentAligned = false;
        KSScratchVector<EngineNote> notes;
    };

    /** Two bars for the request. An out-of-range request returns status 1 without running
        the engine; a failure keeps every other field at its initial value. Only running out
        of memory can throw. */
    Response generate (const Request& request);
} // namespace Ostrel4
} // namespace CosmicPulse
