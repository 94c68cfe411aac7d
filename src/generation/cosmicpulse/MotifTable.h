#pragma once

#include <cstdint>
#include <span>

namespace CosmicPulse
{
/** One step of a motif's cycle. A degree counts seven per octave above the tonic (0-14);
    -1 is a rest. The length is in sixteenths, at least 1. */
struct Event
{
    std::int32_t degree;
    std::int32_t length;
};

inline constexpr std::int32_t restDegree = -1;

/** One curated motif. The lists are views into constant data that lives for the whole
    program; a record is never changed after static initialisation. */
struct Motif
{
    std::uint32_t id;              // 1-10
    std::uint32_t code;            // catalogue number; listing only
    std::uint32_t profile;         // CosmicPulse::Profile 1-4
    const char* name;              // display name
    std::int32_t bpm;              // tempo the motif was made for; informational
    std::int32_t period;           // a step count for listing only
    std::int32_t cycleSteps;       // sum of the event lengths
    std::int32_t accentCycleSteps; // number of accents
    bool staccato;                 // the motif's own articulation is staccato
    std::span<const Event> events; // the cycle
    std::int32_t baseVelocity;
    std::span<const std::int32_t> accents; // velocity offsets by sixteenth position; > 0 marks an accent
    double gate;                           // sounding fraction of each event's length
    std::int32_t alternateGateFromCycle;   // first cycle that uses alternateGate; 0 = never
    double alternateGate;
};

/** The 10 curated motifs in their fixed order (automatic choice picks by position).
    Constant data: safe to read from any thread. */
std::span<const Motif> curatedMotifs() noexcept;

/** The motif with this id, or nullptr when no motif has it. Any thread. */
const Motif* findMotif (std::uint32_t id) noexcept;
} // namespace CosmicPulse
