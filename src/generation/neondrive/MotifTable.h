#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace NeonDrive
{
/** The largest degree pool of any curated motif, and so the size of the working copy
    that the generator mutates on its stack. */
inline constexpr std::size_t maxDegreePool = 8;

/** One curated motif. The lists are views into constant data that lives for the whole
    program; a record is never changed after static initialisation.

    A degree counts seven per octave: degree d is scale step d mod 7 in octave
    floor (d / 7) above the tonic (0 = tonic, 4 = fifth, 7 = tonic an octave up).
*/
struct Motif
{
    std::uint32_t id;                      // unique, never 0
    std::uint32_t profile;                 // NeonDrive::Profile 1-5
    const char* name;                      // display name
    std::int32_t bpm;                      // tempo the motif was made for; informational
    std::int32_t code;                     // catalogue number (profile x 100 + n); listing only
    std::span<const std::int32_t> degrees; // the degree pool
    std::span<const std::int32_t> contour; // indexes into degrees, walked note by note
    std::span<const std::int32_t> onsets;  // sixteenths of the bar (0-15, ascending) that start a note
    std::span<const std::int32_t> lengths; // note lengths in sixteenths, one per onset
    std::span<const double> gates;         // sounding fraction of a length, cycled per note
    std::int32_t baseVelocity;
    std::span<const std::int32_t> accents;        // velocity offsets, cycled per note; > 0 marks an accent
    std::int32_t humanize;                        // velocity jitter range: 0 none, h = -h .. +h
    std::array<std::int32_t, 32> degreeOverrides; // fixed degree per sixteenth of two bars, -1 = none
};

/** The 14 curated motifs in their fixed order (automatic choice picks by position among
    the motifs of one profile). Constant data: safe to read from any thread. */
std::span<const Motif> curatedMotifs() noexcept;

/** The motif with this id, or nullptr when no motif has it. Any thread. */
const Motif* findMotif (std::uint32_t id) noexcept;
} // namespace NeonDrive
