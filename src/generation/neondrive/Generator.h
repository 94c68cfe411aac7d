#pragma once

#include "KSScratchArena.h"
#include "generation/neondrive/MotifTable.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

/** The Neon Drive style engine: a monophonic riff made from one of the curated motifs, its
    degree pool bent a little from the seed, its rhythm walked bar after bar.

    Every function here is a pure function of its arguments: nothing is kept between calls,
    nothing but the result is written, and the only memory allocated is the note list of the
    result (the walk itself runs in fixed-size buffers on the stack). Any thread may call them;
    in the program they run on the generating thread (message or audio) inside the lane lock.

    The interface uses plain records only, so the engine can be exported on its own.

    Time inside the engine is counted in ticks, 960 per quarter note (240 per sixteenth, 3840 per
    4/4 bar). The tagged draw, the candidate pitches and the mapping of a degree onto a pitch are
    shared with the Rubycon Loop engine (CosmicPulse), which calls them from here.
*/
namespace NeonDrive
{
inline constexpr std::int32_t ticksPerQuarter = 960;
inline constexpr std::int32_t ticksPerSixteenth = 240;
inline constexpr std::int32_t ticksPerBar = 3840;
inline constexpr std::int32_t sixteenthsPerBar = 16;
inline constexpr std::int32_t maxBars = 16;

/** The most notes a pattern can hold: one per sixteenth of the longest pattern. */
inline constexpr std::size_t maxPatternNotes = (std::size_t) (maxBars * sixteenthsPerBar);

/** The largest scale list a request or a settings record may carry. */
inline constexpr std::size_t maxScaleEntries = 128;

/** Values of the `profile` fields. */
enum class Profile : std::uint32_t
{
    automatic = 0,
    outrun = 1,
    dreamwave = 2,
    darksynth = 3,
    chillsynth = 4,
    italo = 5
};

/** Values of the `status` fields. */
enum class Status : std::uint32_t
{
    ok = 0,
    invalidSettings = 1,
    unknownMotif = 2,
    profileMismatch = 3,
    noScaleNotesInRange = 4
};

/** Values of the `articulation` fields (0 only in settings: choose automatically). */
enum class Articulation : std::uint32_t
{
    automatic = 0,
    normal = 1,
    staccato = 2
};

//==============================================================================
// The engine described to a caller outside the program (the Linux CLAP exports these by
// name; nothing in the program depends on them but the texts). Pure functions over constant
// data: any thread.

/** "Auto", "Outrun", "Dreamwave", "Darksynth", "Chillsynth", "Italo"; "Invalid" for any
    other value. */
const char* profileName (Profile profile) noexcept;

/** The text shown for a status code; "Unknown status" for a code outside the table. */
const char* statusMessage (Status status) noexcept;

/** The leading fields of a curated motif, as the motif list reports them. */
struct MotifInfo
{
    std::uint32_t id;      // the motif's id (ids of withdrawn motifs are missing)
    std::uint32_t profile; // the Profile it belongs to
    const char* name;      // display name, static text
    std::uint32_t tempo;   // beats per minute, reported with the engine's result
    std::uint32_t number;  // catalogue number: profile x 100 + number within the profile
};

/** The 14 curated motifs in table order. Built on the first call (thread-safe); every call
    returns the same vector, which lives until the program exits. */
const std::vector<MotifInfo>& motifs();

/** Input of generate(). A value outside its range gives status 1.
    `scale` is a view: the caller keeps the pitch classes alive for the call. */
struct Settings
{
    std::uint32_t seed = 0;              // drives every random choice
    std::uint32_t tonic = 60;            // 0-127: MIDI note that degree 0 of octave 0 aims at
    std::span<const std::int32_t> scale; // 1-128 entries, each 0-11, relative to the tonic
    std::int32_t lowNote = 0;            // 0 .. highNote
    std::int32_t highNote = 127;         // lowNote .. 127
    std::int32_t bars = 2;               // 1-16 bars of 4/4
    std::int32_t channel = 1;            // 1-16, copied into every note
    std::uint32_t profile = 0;           // Profile (0 = automatic); the Rubycon Loop engine allows 0-4
    std::uint32_t motifId = 0;           // 0 = automatic, else the id of one motif
    std::uint32_t articulation = 0;      // Articulation
    double mutationAmount = 0.0;         // finite, 0-1
    std::int32_t velocityOffset = 0;     // -126 .. 126, added to every velocity
};

struct Note
{
    std::int32_t startTick = 0;
    std::int32_t durationTicks = 1; // at least 1
    std::int32_t pitch = 0;         // inside lowNote .. highNote, in the scale
    std::int32_t velocity = 1;      // 1-127
    std::int32_t channel = 1;
    bool accent = false; // the note's accent offset is above 0
};

/** Result of generate(). A failed call changes only `status`. */
struct Pattern
{
    std::uint32_t status = (std::uint32_t) Status::invalidSettings;
    std::uint32_t profile = 0;
    std::uint32_t articulation = (std::uint32_t) Articulation::normal;
    std::uint32_t motifId = 0;
    std::uint32_t bpm = 120;       // the motif's tempo; informational only
    std::uint32_t lengthTicks = 0; // bars x 3840
    std::uint32_t tonic = 45;
    KSScratchVector<Note> notes; // in start order, never overlapping
};

/** Generates one pattern. Never throws for bad input (that is status 1); only running out
    of memory can throw. Any thread. */
Pattern generate (const Settings& settings);

//==============================================================================
// The building blocks of generate(), in the order it uses them.

/** Tags of the stateless draws: ASCII letters read high byte to low. */
namespace Tags
{
    inline constexpr std::uint32_t style = 0x5354594C;       // STYL: profile choice
    inline constexpr std::uint32_t motif = 0x4D4F5446;       // MOTF: motif choice
    inline constexpr std::uint32_t gate = 0x47415445;        // GATE: articulation choice
    inline constexpr std::uint32_t voicing = 0x564F4943;     // VOIC: degree mutation
    inline constexpr std::uint32_t phase = 0x50484153;       // PHAS: whether to rotate
    inline constexpr std::uint32_t phaseAmount = 0x50484154; // PHAT: how far to rotate
} // namespace Tags

/** The lowbias32 integer hash. */
std::uint32_t lowbias32 (std::uint32_t x) noexcept;

/** The stateless draw of the engines: lowbias32 (x XOR tag) x 2^-32, in [0, 1). */
double tagUnit (std::uint32_t x, std::uint32_t tag) noexcept;

/** The 32-bit xorshift generator of the velocity jitter (13, 17, 5). */
struct XorShift32
{
    std::uint32_t state = 0;

    /** Advances the state once and returns it. */
    std::uint32_t next() noexcept;
};

/** Advances the generator once and returns a jitter from -humanize to +humanize;
    returns 0 without advancing when humanize is 0. */
std::int32_t velocityJitter (XorShift32& generator, std::int32_t humanize) noexcept;

/** The automatic profile (1-5, never automatic) for a seed, from the draw u keyed "STYL":
    6u below 1 Outrun, 2 Dreamwave, 4 Darksynth, 5 Chillsynth, else Italo, so Darksynth is
    twice as likely as each other. */
Profile chooseProfile (std::uint32_t seed) noexcept;

/** The automatic articulation for a seed with the draw u keyed "GATE" that decided it:
    2 (staccato) when u < 0.2, one time in five, else 1. */
std::pair<int, double> chooseArticulation (std::uint32_t seed) noexcept;

/** The automatic motif of a profile (1-5) for a seed: one of the profile's motifs in table
    order; nullptr for a profile that has none. */
const Motif* chooseMotif (std::uint32_t seed, std::uint32_t profile) noexcept;

/** Bends a copy of a motif's degree pool in place: each non-tonic degree may move one
    degree and then an octave, from draws keyed by the seed and its position. */
void mutateDegrees (std::span<std::int32_t> degrees, std::uint32_t seed, double mutationAmount) noexcept;

/** How far the contour walk is rotated: 0 unless the motif's own pool holds no 0 and the
    seed's draw falls below the mutation amount. */
std::int32_t phraseRotation (const Motif& motif, std::uint32_t seed, double mutationAmount) noexcept;

/** The sorted, duplicate-free scale (pitch classes 0-11 relative to the tonic). */
struct WorkingScale
{
    std::array<std::int32_t, 12> pitchClasses {};
    std::int32_t size = 0;

    bool contains (std::int32_t pitchClass) const noexcept;
};

/** Sorts and de-duplicates a scale whose entries are all 0-11 (others are ignored). */
WorkingScale makeWorkingScale (std::span<const std::int32_t> scale) noexcept;

/** The notes of the range that belong to the scale, ascending. */
struct Candidates
{
    std::array<std::int32_t, 128> pitches {};
    std::int32_t size = 0;
};

/** Every note lowNote .. highNote (clamped to 0-127) whose pitch class relative to the
    tonic is in the scale, ascending. */
Candidates findCandidates (std::int32_t lowNote, std::int32_t highNote, std::int32_t tonic, const WorkingScale& scale) noexcept;

/** The candidate nearest to target, first by pitch class (circular distance), then by
    distance in semitones; the lowest wins a tie. Returns target when there is none. */
std::int32_t nearestCandidate (const Candidates& candidates, std::int32_t target) noexcept;

/** The pitch class a scale step (0-6) stands for: the scale's own step when it has seven
    entries, its only entry when it has one, otherwise the entry nearest to the natural
    minor's step (the lower entry winning a tie). */
std::int32_t pitchClassForStep (const WorkingScale& scale, std::int32_t step) noexcept;

/** Maps a degree (seven per octave; negative degrees fall into lower octaves) onto the
    nearest candidate pitch: always in range and in the scale when there are candidates. */
std::int32_t degreeToPitch (std::int32_t degree, std::int32_t tonic, const WorkingScale& scale, const Candidates& candidates) noexcept;

/** Cuts each note to the start of the next one, the last to lengthTicks. */
void legatoClamp (std::span<Note> notes, std::int32_t lengthTicks) noexcept;

/** Checks every field of the Settings table, profile against highestProfile. */
bool settingsAreValid (const Settings& settings, std::uint32_t highestProfile) noexcept;

//==============================================================================
/** The lane's side of the engine: a request in the lane's terms (key, absolute scale pitch
    classes, pitch range) for two bars, answered in engine steps of 400 per quarter note
    (100 per sequencer step; two bars are 3200). Any thread. */
namespace Ostrel4
{
    inline constexpr std::int32_t bars = 2;
    inline constexpr std::int32_t stepsPerQuarter = 400;
    inline constexpr std::int32_t stepsPerSequencerStep = 100;
    inline constexpr std::int32_t patternSteps = 3200;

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
    };

    struct EngineNote
    {
        std::int32_t start = 0;  // engine steps, 0 .. 3199
        std::int32_t length = 1; // engine steps, at least 1
        std::int32_t pitch = 0;
        std::int32_t velocity = 1;
        std::uint8_t accent = 0; // 0 or 1
        std::int32_t step = 0;   // start / 100: the sequencer step of the start
    };

    struct Response
    {
        std::uint32_t status = (std::uint32_t) Status::invalidSettings;
        std::uint32_t profile = 0;
        std::uint32_t articulation = (std::uint32_t) Articulation::normal;
        std::uint32_t motifId = 0;
        KSScratchVector<EngineNote> notes;
    };

    /** Two automatic bars for the request. An out-of-range request returns status 1 without
        running the engine. Only running out of memory can throw. */
    Response generate (const Request& request);

    // Shared with the Rubycon Loop adapter.

    /** Whether the request's key, range and scale list are inside their ranges. */
    bool requestIsValid (std::uint32_t rootPitchClass,
                         std::span<const std::int32_t> scalePitchClasses,
                         std::int32_t lowNote,
                         std::int32_t highNote) noexcept;

    /** The lowest note at or above lowNote with the key's pitch class, an octave lower when
        that is above 127. */
    std::uint32_t tonicForRange (std::int32_t lowNote, std::uint32_t rootPitchClass) noexcept;

    /** The absolute pitch classes made relative to the key, in request order. */
    struct RelativeScale
    {
        std::array<std::int32_t, maxScaleEntries> pitchClasses {};
        std::size_t size = 0;

        std::span<const std::int32_t> view() const noexcept { return { pitchClasses.data(), size }; }
    };

    RelativeScale relativeScale (std::span<const std::int32_t> scalePitchClasses, std::uint32_t rootPitchClass) noexcept;
} // namespace Ostrel4
} // namespace NeonDrive
