/*
 * Maps generation styles to their names and back, picks a concrete style for Hybrid and draws
 * pitch ranges from fixed tables. The name strings sit in one static array that is filled at
 * start-up, so later lookups only hand out references. Unknown names and numbers end at Hybrid,
 * whose pitch range comes from the Pulse table. The random functions draw from the caller's
 * generator, so the number and order of their draws also decide what that generator gives next.
 */
#include "generation/Ostrel4Style.h"

#include <algorithm>

namespace
{
    struct PitchRange
    {
        int start;
        int end;
    };

    // The size of each table has to match the count passed to draw() where it is read: 4 for
    // these, 3 for neonRanges.
    constexpr std::array<PitchRange, 4> pulseRanges  { { { 36, 60 }, { 50, 68 }, { 48, 84 }, { 43, 91 } } };
    constexpr std::array<PitchRange, 4> hookRanges   { { { 60, 84 }, { 55, 83 }, { 57, 88 }, { 64, 91 } } };
    constexpr std::array<PitchRange, 4> guitarRanges { { { 40, 76 }, { 43, 79 }, { 45, 81 }, { 52, 88 } } };
    constexpr std::array<PitchRange, 4> leadRanges   { { { 55, 88 }, { 60, 96 }, { 52, 84 }, { 57, 91 } } };
    constexpr std::array<PitchRange, 4> bassRanges   { { { 28, 60 }, { 31, 62 }, { 24, 55 }, { 36, 64 } } };
    constexpr std::array<PitchRange, 3> neonRanges   { { { 36, 72 }, { 45, 81 }, { 48, 84 } } };
    constexpr PitchRange rubyconRange { 45, 81 };

    /** A draw of n: the next integer taken as unsigned, times n, over 2^32. */
    int draw (juce::Random& random, int n)
    {
        return random.nextInt (n);
    }

    // Limits both ends to 0-127 and raises an end that lies below the start: 50 and 40 give 50 to
    // 50, 130 and 140 give 127 to 127.
    juce::Range<int> finish (int start, int end) noexcept
    {
        const auto first = std::clamp (start, 0, 127);
        const auto last = std::min (std::max (end, std::max (start, 0)), 127);
        return { std::min (first, last), std::max (first, last) };
    }
}

const char* ostrel4StyleName (Ostrel4Style style) noexcept
{
    switch (style)
    {
        case Ostrel4Style::pulse:       return "Pulse";
        case Ostrel4Style::hook:        return "Hook";
        case Ostrel4Style::guitar:      return "Guitar";
        case Ostrel4Style::leadArps:    return "Lead Arps";
        case Ostrel4Style::bassHooks:   return "Bass Hooks";
        case Ostrel4Style::neonDrive:   return "Neon Drive";
        case Ostrel4Style::rubyconLoop: return "Rubycon Loop";
        case Ostrel4Style::hybrid:
        default:                        return "Hybrid";
    }
}

const juce::String& ostrel4StyleNameString (Ostrel4Style style)
{
    // The style's number is the index, so the order must follow the enum: hybrid stands at 5,
    // before neonDrive and rubyconLoop, unlike in the switch above.
    static const std::array<juce::String, 8> names { ostrel4StyleName (Ostrel4Style::pulse),
                                                     ostrel4StyleName (Ostrel4Style::hook),
                                                     ostrel4StyleName (Ostrel4Style::guitar),
                                                     ostrel4StyleName (Ostrel4Style::leadArps),
                                                     ostrel4StyleName (Ostrel4Style::bassHooks),
                                                     ostrel4StyleName (Ostrel4Style::hybrid),
                                                     ostrel4StyleName (Ostrel4Style::neonDrive),
                                                     ostrel4StyleName (Ostrel4Style::rubyconLoop) };

    const auto index = static_cast<std::size_t> (style);
    return names[index < names.size() ? index : static_cast<std::size_t> (Ostrel4Style::hybrid)];
}

namespace
{
    // Generation asks for these names on the audio thread, which must never allocate: the
    // table is made when the program starts (here) rather than at the first generation. It
    // stays a function's static so that objects made at start-up elsewhere may use it too.
    [[maybe_unused]] const juce::String& styleNamesMadeAtStart = ostrel4StyleNameString (Ostrel4Style::pulse);
}

Ostrel4Style toOstrel4Style (const juce::String& name) noexcept
{
    struct Entry
    {
        const char* name;
        Ostrel4Style style;
    };

    // The order of the comparisons is part of the mapping.
    static constexpr Entry entries[] {
        { "Pulse", Ostrel4Style::pulse },
        { "Hook", Ostrel4Style::hook },
        { "Guitar", Ostrel4Style::guitar },
        { "Lead Arps", Ostrel4Style::leadArps },
        { "Neon Drive", Ostrel4Style::neonDrive },
        { "Rubycon Loop", Ostrel4Style::rubyconLoop },
        { "Bass Hooks", Ostrel4Style::bassHooks },
        { "BassHooks", Ostrel4Style::bassHooks },
        { "Bass", Ostrel4Style::bassHooks }
    };

    // "Hybrid" names no entry: answered before the whole table is compared (a Hybrid lane
    // asks at every generation). The table's names differ from it at their first or second
    // letter, so their own lookups pay little for it.
    if (name.equalsIgnoreCase ("Hybrid"))
        return Ostrel4Style::hybrid;

    for (const auto& entry : entries)
        if (name.equalsIgnoreCase (entry.name))
            return entry.style;

    return Ostrel4Style::hybrid;
}

namespace
{
    // One body serves both engine types, so equal engine outputs lead to equal picks.
    template <typename Engine>
    Ostrel4Style pickFromHybridPool (Engine& engine)
    {
        // The distribution includes both ends, hence the - 1: seven entries give 0 to 6. It is
        // made anew for each pick and so carries nothing over from an earlier one.
        std::uniform_int_distribution<int> pick (0, static_cast<int> (hybridPool.size()) - 1);
        return hybridPool[static_cast<std::size_t> (pick (engine))];
    }
}

Ostrel4Style pickHybridSubstyle (std::mt19937& engine)      { return pickFromHybridPool (engine); }
Ostrel4Style pickHybridSubstyle (KSShortLazyMt19937& engine)    { return pickFromHybridPool (engine); }

juce::Range<int> randomAutoPitchRange (Ostrel4Style style, juce::Random& random)
{
    const auto shifted = [&random] (const std::array<PitchRange, 4>& table)
    {
        // The entry is drawn before the shift; swapping the two would change the range a given
        // seed leads to. Both ends move by the same amount, which keeps the width: entry 1 of
        // leadRanges with a second draw of 4 is shifted by +2, from 60-96 to 62-98.
        const auto entry = table[static_cast<std::size_t> (draw (random, 4))];
        const auto shift = draw (random, 5) - 2;
        return finish (entry.start + shift, entry.end + shift);
    };

    switch (style)
    {
        case Ostrel4Style::hook:      return shifted (hookRanges);
        case Ostrel4Style::guitar:    return shifted (guitarRanges);
        case Ostrel4Style::leadArps:  return shifted (leadRanges);
        case Ostrel4Style::bassHooks: return shifted (bassRanges);

        case Ostrel4Style::neonDrive:
        {
            const auto entry = neonRanges[static_cast<std::size_t> (draw (random, 3))];
            return finish (entry.start, entry.end);
        }

        case Ostrel4Style::rubyconLoop:
            return finish (rubyconRange.start, rubyconRange.end);

        // Hybrid is not resolved to a substyle here. It takes an unshifted Pulse entry, so a draw
        // of 2 gives 48 to 84.
        case Ostrel4Style::pulse:
        case Ostrel4Style::hybrid:
        default:
        {
            const auto entry = pulseRanges[static_cast<std::size_t> (draw (random, 4))];
            return finish (entry.start, entry.end);
        }
    }
}
