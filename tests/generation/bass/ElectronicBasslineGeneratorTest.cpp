/*
 * Runs the bassline generator over ordinary, extreme and invalid settings and checks the riffs
 * that come back. The generator first normalises the settings and returns them with the riff, so
 * the shared well-formedness check measures events against the normalised values and not against
 * the request. Rules that hold for any input live in that check, while single tests pin the
 * template rhythm, energy thresholds, ratchets, ghosts and melody avoidance. Because a riff
 * depends on nothing but its inputs and seed, many tests loop over seeds and compare riffs
 * exactly, even when they were made on different threads.
 */
#include "KSScratchArena.h"
#include "generation/bass/ElectronicBasslineGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

using namespace RiffGeneratorCore;
using S = ElectronicBasslineStyle;

namespace
{
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr float floatNaN = std::numeric_limits<float>::quiet_NaN();

    PortableRiff generate (const GenerationSettings& s, const ElectronicBasslineOptions& o = {})
    {
        // A new generator serves each call, so no test can lean on state left by an earlier one.
        return ElectronicBasslineGenerator().generate (s, o);
    }

    /** A riff whose shape follows the template directly: no thinning or filling (density
        factor just above 1), no pickups, ghosts, ratchets, slides, bends or shifts. */
    GenerationSettings plainSettings (std::uint32_t seed)
    {
        GenerationSettings s;
        s.rootNote = 40;
        s.scaleType = 4;
        s.lowNote = 28;
        s.highNote = 60;
        s.energy = 0.0f;
        s.density = 0.764f;
        s.mutation = 0.0f;
        s.allowSlides = false;
        s.allowBends = false;
        s.seed = seed;
        return s;
    }

    KSScratchVector<double> startsOf (const PortableRiff& riff)
    {
        // The starts are multiples of 1/16 beat, which doubles hold exactly, so the lists can be
        // compared without a tolerance and used as set keys.
        KSScratchVector<double> starts;

        for (const auto& e : riff.events)
            starts.push_back (e.startBeat);

        return starts;
    }

    bool isSixteenthMultiple (double beats)
    {
        // The unit is a sixteenth of a beat, 0.0625, and not a sixteenth note. 0.125 x 16 = 2
        // passes, while 0.1 x 16 = 1.6 is 0.4 away from a whole number and fails.
        return std::abs (beats * 16.0 - std::round (beats * 16.0)) < 1.0e-9;
    }

    /** Everything that must hold for any riff, whatever the input. */
    void expectWellFormed (const PortableRiff& riff)
    {
        // These are the settings after normalisation. A request with lowNote 70 and highNote 40 is
        // therefore checked against the range 40 to 70.
        const auto& s = riff.settings;
        // An assertion ends only this helper, not the calling test. It has to come first because
        // the last check reads the front event.
        ASSERT_FALSE (riff.events.empty());
        EXPECT_EQ (riff.lengthBeats, s.lengthBeats);
        EXPECT_EQ (riff.seed, s.seed);
        EXPECT_EQ (riff.reserved, 0);

        for (std::size_t i = 0; i < riff.events.size(); ++i)
        {
            const auto& e = riff.events[i];
            SCOPED_TRACE (testing::Message() << "event " << i << " at " << e.startBeat);

            EXPECT_GE (e.startBeat, 0.0);
            EXPECT_GE (e.lengthBeats, 0.0625);
            EXPECT_TRUE (isSixteenthMultiple (e.startBeat));
            EXPECT_TRUE (isSixteenthMultiple (e.lengthBeats));
            EXPECT_LE (e.startBeat + e.lengthBeats, riff.lengthBeats);

            // Events are strictly ordered and may touch but not overlap, whether or not the
            // settings ask for a monophonic riff. A note at 0.5 followed by one at 1.5 may last
            // 1.0 beat at most.
            if (i + 1 < riff.events.size())
            {
                const auto& next = riff.events[i + 1];
                EXPECT_LT (e.startBeat, next.startBeat);
                EXPECT_LE (e.startBeat + e.lengthBeats, next.startBeat);
            }

            EXPECT_GE (e.pitch, s.lowNote);
            EXPECT_LE (e.pitch, s.highNote);
            EXPECT_GE (e.velocity, 1);
            EXPECT_LE (e.velocity, 127);
            EXPECT_EQ (e.midiChannel, s.midiChannel);

            const std::set<int> articulations { 0, 1, 2, 3, 8 };
            EXPECT_TRUE (articulations.count (e.articulation) == 1) << e.articulation;
            // Tests both directions: a ghost must be inactive, and an inactive event must be a
            // ghost.
            EXPECT_EQ (e.active, e.articulation != RiffEvent::articulationGhost);
            EXPECT_TRUE (e.ratchetRepeat == 0 || e.ratchetRepeat == 1);

            const std::set<int> bends { 0, 50, -50, 100, -100 };
            EXPECT_TRUE (bends.count (e.bendAmount) == 1) << e.bendAmount;

            if (! s.allowBends)
            {
                EXPECT_EQ (e.bendAmount, 0);
            }

            if (! s.allowRatchets)
            {
                EXPECT_NE (e.articulation, RiffEvent::articulationRatchet);
            }

            if (! s.allowGhostNotes)
            {
                EXPECT_TRUE (e.active);
            }

            // A ratchet keeps the slide of the note it was made from.
            if (e.articulation == RiffEvent::articulationSlide)
            {
                EXPECT_TRUE (e.slide);
            }

            if (e.slide)
            {
                EXPECT_TRUE (e.articulation == RiffEvent::articulationSlide || e.articulation == RiffEvent::articulationRatchet);
            }

            // A slide has to cover at least two semitones. Events without one keep 60 in
            // slideFromPitch, so that value says nothing about the previous note.
            if (e.slide)
            {
                EXPECT_TRUE (s.allowSlides);
                EXPECT_GE (std::abs (e.pitch - e.slideFromPitch), 2);
            }
            else
            {
                EXPECT_EQ (e.slideFromPitch, 60);
            }
        }

        // The first event has no earlier note to slide from.
        EXPECT_FALSE (riff.events.front().slide);
    }

    void expectSameRiff (const PortableRiff& a, const PortableRiff& b)
    {
        // Equal sizes are needed before the loop, which indexes both lists with the same i.
        ASSERT_EQ (a.events.size(), b.events.size());
        EXPECT_EQ (a.lengthBeats, b.lengthBeats);
        EXPECT_EQ (a.seed, b.seed);

        for (std::size_t i = 0; i < a.events.size(); ++i)
        {
            const auto& x = a.events[i];
            const auto& y = b.events[i];
            SCOPED_TRACE (i);
            EXPECT_EQ (x.startBeat, y.startBeat);
            EXPECT_EQ (x.lengthBeats, y.lengthBeats);
            EXPECT_EQ (x.pitch, y.pitch);
            EXPECT_EQ (x.velocity, y.velocity);
            EXPECT_EQ (x.midiChannel, y.midiChannel);
            EXPECT_EQ (x.articulation, y.articulation);
            EXPECT_EQ (x.active, y.active);
            EXPECT_EQ (x.accent, y.accent);
            EXPECT_EQ (x.ratchetRepeat, y.ratchetRepeat);
            EXPECT_EQ (x.sixteenth, y.sixteenth);
            EXPECT_EQ (x.bendAmount, y.bendAmount);
            EXPECT_EQ (x.slide, y.slide);
            EXPECT_EQ (x.slideFromPitch, y.slideFromPitch);
        }
    }

    bool sameEvents (const PortableRiff& a, const PortableRiff& b)
    {
        // Returns a result instead of recording failures, so callers can count riffs that differ.
        // It looks at start, pitch, velocity and length only; expectSameRiff also covers
        // articulation, slides and the other fields.
        if (a.events.size() != b.events.size())
            return false;

        for (std::size_t i = 0; i < a.events.size(); ++i)
            if (a.events[i].startBeat != b.events[i].startBeat || a.events[i].pitch != b.events[i].pitch
                || a.events[i].velocity != b.events[i].velocity || a.events[i].lengthBeats != b.events[i].lengthBeats)
                return false;

        return true;
    }
}

//==============================================================================
TEST (ElectronicBasslineGenerator, lengthsAreRoundedToSixteenthsWithEightForInvalidValues)
{
    // Values that are not finite or not above zero fall back to 8 beats; the others round to the
    // nearest 1/16. 5.03 x 16 = 80.48 gives 80 sixteenths, or 5.0, and 7.97 x 16 = 127.52 gives
    // 128, or 8.0. 0.01 would round to nothing and is raised to one sixteenth, and huge values
    // stop at the maximum.
    const std::pair<double, double> cases[] = {
        { notANumber, 8.0 }, { -1.0, 8.0 }, { 0.0, 8.0 }, { infinity, 8.0 }, { -infinity, 8.0 },
        { 5.03, 5.0 }, { 7.97, 8.0 }, { 0.01, 0.0625 }, { 1.0 / 32.0, 0.0625 }, { 16.0, 16.0 },
        { 1.0e12, ElectronicBasslineGenerator::maxLengthBeats }, { std::numeric_limits<double>::max(), ElectronicBasslineGenerator::maxLengthBeats },
    };

    for (const auto& [in, expected] : cases)
    {
        GenerationSettings s;
        s.lengthBeats = in;
        const auto riff = generate (s);
        EXPECT_EQ (riff.settings.lengthBeats, expected) << in;
        EXPECT_EQ (riff.lengthBeats, expected) << in;
        expectWellFormed (riff);
    }
}

TEST (ElectronicBasslineGenerator, theGridSnapsToTheNearestOfFourWithTiesGoingUp)
{
    // The grids are 0.125, 0.25, 0.5 and 1.0. 0.75 lies midway between 0.5 and 1.0 and goes up, as
    // do 0.1875 and 0.375. Zero, negative and non-finite steps become 0.25, but a tiny positive
    // one such as 0.01 takes the nearest grid, 0.125.
    const std::pair<double, double> cases[] = {
        { 0.3, 0.25 }, { 0.75, 1.0 }, { 0.1875, 0.25 }, { 0.375, 0.5 }, { 0.0, 0.25 }, { -1.0, 0.25 },
        { notANumber, 0.25 }, { infinity, 0.25 }, { 0.01, 0.125 }, { 0.125, 0.125 }, { 0.5, 0.5 }, { 100.0, 1.0 },
    };

    for (const auto& [in, expected] : cases)
    {
        GenerationSettings s;
        s.stepBeats = in;
        const auto riff = generate (s);
        EXPECT_EQ (riff.settings.stepBeats, expected) << in;
        expectWellFormed (riff);
    }
}

TEST (ElectronicBasslineGenerator, numbersAreClampedAndTheRangeOrdered)
{
    GenerationSettings s;
    s.rootNote = -5;
    s.lowNote = 70;
    s.highNote = 40;
    s.energy = -1.0f;
    s.density = 2.0f;
    // NaN becomes 0, while the infinities are clamped like ordinary numbers: plus infinity to 1
    // and minus infinity to 0.
    s.mutation = std::numeric_limits<float>::quiet_NaN();
    s.syncopation = std::numeric_limits<float>::infinity();
    s.accentAmount = -std::numeric_limits<float>::infinity();
    s.gate = 1.5f;
    s.velocity = 0;
    s.velocityJitter = -3;
    s.midiChannel = 17;
    s.spareFlagB = true;
    s.scaleType = 99;
    s.seed = 0xFFFFFFFFu;

    auto n = generate (s).settings;
    EXPECT_EQ (n.rootNote, 0);
    EXPECT_EQ (n.lowNote, 40);
    EXPECT_EQ (n.highNote, 70);
    EXPECT_EQ (n.energy, 0.0f);
    EXPECT_EQ (n.density, 1.0f);
    EXPECT_EQ (n.mutation, 0.0f);
    EXPECT_EQ (n.syncopation, 1.0f);
    EXPECT_EQ (n.accentAmount, 0.0f);
    EXPECT_EQ (n.gate, 1.0f);
    EXPECT_EQ (n.velocity, 1);
    EXPECT_EQ (n.velocityJitter, 0);
    EXPECT_EQ (n.midiChannel, 16);
    EXPECT_TRUE (n.spareFlagB);
    // An unknown scale number is passed back unchanged, so code reading the returned settings must
    // cope with values outside the table.
    EXPECT_EQ (n.scaleType, 99);
    EXPECT_EQ (n.seed, 0xFFFFFFFFu);

    // Both limits are out of bounds and also reversed: 200 is clamped to 127 and -20 to 0, and the
    // ordered range is 0 to 127.
    s.rootNote = 300;
    s.lowNote = 200;
    s.highNote = -20;
    s.velocity = 300;
    s.velocityJitter = 500;
    s.midiChannel = 0;
    n = generate (s).settings;
    EXPECT_EQ (n.rootNote, 127);
    EXPECT_EQ (n.lowNote, 0);
    EXPECT_EQ (n.highNote, 127);
    EXPECT_EQ (n.velocity, 127);
    // 126 is the distance between the lowest velocity, 1, and the highest, 127.
    EXPECT_EQ (n.velocityJitter, 126);
    EXPECT_EQ (n.midiChannel, 1);
}

TEST (ElectronicBasslineGenerator, theSameInputsGiveTheSameRiffAndSeedsVaryIt)
{
    GenerationSettings s;
    s.allowGhostNotes = true;
    s.allowRatchets = true;
    s.energy = 0.9f;
    ElectronicBasslineOptions o;
    o.melodyAvoidance = 0.5f;
    o.melodyGuide = { { 1.0, 2.0, 50 }, { 5.0, 1.5, 47 } };

    // Keeps one entry per different list of starts, so its size counts the rhythms found.
    std::set<KSScratchVector<double>> distinctRhythms;

    for (std::uint32_t seed = 0; seed < 30; ++seed)
    {
        s.seed = seed;
        const auto a = generate (s, o);
        const auto b = generate (s, o);
        expectSameRiff (a, b);
        distinctRhythms.insert (startsOf (a));
    }

    // Different seeds may share a rhythm, so the test asks for more than 10 among 30 seeds and not
    // for 30.
    EXPECT_GT (distinctRhythms.size(), 10u);
}

TEST (ElectronicBasslineGenerator, riffsAreWellFormedForAnySettings)
{
    struct Variant
    {
        double length, step;
        float energy, density, mutation, syncopation, gate;
        int root, low, high;
        ScaleType scale;
        bool flags;
        S style;
    };

    // Several rows force a corner: a riff shorter than one grid step (0.0625 against 0.125), a
    // length that is no whole number of bars (33 beats), a range of one pitch, limits far outside
    // MIDI, style numbers without a template, and NaN in the float amounts. Each must still yield
    // at least one event.
    const Variant variants[] = {
        { 8.0, 0.25, 0.68f, 0.74f, 0.28f, 0.78f, 0.76f, 36, 28, 60, 4, true, S::Auto },
        { 8.0, 0.125, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 36, 24, 55, 3, true, S::Auto },
        { 8.0, 0.125, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 36, 24, 55, 3, true, S::Auto },
        { 16.0, 0.5, 0.5f, 0.5f, 1.0f, 0.6f, 0.5f, 45, 31, 62, 13, false, S::Auto },
        { 5.03, 1.0, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 60, 40, 70, 42, true, S::Acid },
        { 0.0625, 0.125, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 60, 40, 70, 1, true, S::Psy },
        { 0.4, 0.25, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 60, 40, 70, 2, true, S::Tuned808 },
        { 33.0, 0.25, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0, 0, 127, 7, true, S::Modular },
        { 8.0, 0.25, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 60, 61, 61, 3, true, S::Dubstep },
        { 8.0, 0.25, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 127, 0, 0, 3, true, S::Melodic },
        { 1.0e9, 0.125, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 36, 28, 60, 4, true, static_cast<S> (99) },
        { notANumber, notANumber, 2.0f, -2.0f, 5.0f, -5.0f, 9.0f, -50, 500, -500, -7, true, static_cast<S> (-4) },
        { 8.0, 0.25, floatNaN, floatNaN, floatNaN, floatNaN, floatNaN, 36, 28, 60, 4, true, S::Auto },
    };

    for (std::size_t v = 0; v < std::size (variants); ++v)
    {
        const auto& var = variants[v];

        // The longest riffs (256 bars) take a few seeds only.
        const std::uint32_t seeds = var.length > 100.0 ? 4 : 60;

        // A NaN length compares false with 100, so that row also runs 60 seeds, at the fallback
        // length of 8 beats.
        for (std::uint32_t seed = 0; seed < seeds; ++seed)
        {
            SCOPED_TRACE (testing::Message() << "variant " << v << " seed " << seed);
            GenerationSettings s;
            s.lengthBeats = var.length;
            s.stepBeats = var.step;
            s.energy = var.energy;
            s.density = var.density;
            s.mutation = var.mutation;
            s.syncopation = var.syncopation;
            s.gate = var.gate;
            s.rootNote = var.root;
            s.lowNote = var.low;
            s.highNote = var.high;
            s.scaleType = var.scale;
            // The options below depend on the seed through different moduli (2, 40, 3, 4 and 5),
            // so their combinations vary without nested loops.
            s.monophonic = (seed % 2) == 0;
            s.allowSlides = s.allowBends = s.allowGhostNotes = s.allowRatchets = var.flags;
            s.velocityJitter = static_cast<int> (seed % 40);
            // Unsigned multiplication wraps modulo 2^32 and spreads the small loop values: 1 gives
            // 2654435761 and 2 gives 1013904226. The factor is odd, so different loop values keep
            // different seeds.
            s.seed = seed * 2654435761u;

            ElectronicBasslineOptions o;
            o.style = var.style;
            // Two of three seeds pass their own number, up to 59, which goes far beyond a style's
            // templates and exercises the wrap-around.
            o.templateIndex = seed % 3 == 0 ? -1 : static_cast<int> (seed);
            // Steps through 0, 1/3, 2/3 and 1.
            o.melodyAvoidance = (seed % 4) / 3.0f;

            // The guide mixes two usable events with three that are not finite, to show that the
            // bad ones do not disturb the rest. Each fifth seed leaves the guide empty.
            if (seed % 5 != 0)
                o.melodyGuide = { { 0.5, 1.0, 50 }, { 3.0, 4.0, static_cast<int> (seed) }, { notANumber, 1.0, 40 }, { 2.0, infinity, 40 }, { -infinity, 1.0, 40 } };

            expectWellFormed (generate (s, o));

            // Stops at the first bad riff, as the same fault would otherwise be reported for many
            // seeds.
            if (HasFatalFailure() || HasNonfatalFailure())
                return;
        }
    }
}

//==============================================================================
TEST (ElectronicBasslineGenerator, theFirstBarIsTheCallAndTheSecondItsBlendWithTheResponse)
{
    for (std::uint32_t seed = 0; seed < 20; ++seed)
    {
        auto s = plainSettings (seed);
        ElectronicBasslineOptions o;
        o.style = S::House;
        o.templateIndex = 0;    // call "--O---x---O---x-", response "--O---x-x-O-x-x-"
        o.callResponseBlend = 1.0f;

        auto riff = generate (s, o);
        // Each template character is a quarter beat, so the call's hits at positions 2, 6, 10 and
        // 14 start at 0.5, 1.5, 2.5 and 3.5. At full blend the second bar follows the response,
        // whose extra hits at positions 8 and 12 land on 4 + 2.0 = 6.0 and 4 + 3.0 = 7.0.
        EXPECT_EQ (startsOf (riff), (KSScratchVector<double> { 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.0, 6.5, 7.0, 7.5 }));

        const KSScratchVector<int> expectedArticulations { 1, 0, 1, 0, 1, 0, 0, 1, 0, 0 };

        // The check on the starts does not end the test when it fails, so the loop guards both
        // sizes. In the expected list an O is 1 and an x is 0.
        for (std::size_t i = 0; i < riff.events.size() && i < expectedArticulations.size(); ++i)
            EXPECT_EQ (riff.events[i].articulation, expectedArticulations[i]) << i;

        o.callResponseBlend = 0.0f;
        riff = generate (s, o);
        // With no blend the second bar repeats the call, and the hits at 6.0 and 7.0 disappear.
        EXPECT_EQ (startsOf (riff), (KSScratchVector<double> { 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5 }));
    }
}

TEST (ElectronicBasslineGenerator, aShortenedRiffKeepsOnlyTheNotesBeforeItsEnd)
{
    auto s = plainSettings (4);
    // Normalised to 5.0, which cuts the second bar after its first beat. The hit at 4.5 stays, and
    // the next one, at 5.5, is dropped.
    s.lengthBeats = 5.03;
    ElectronicBasslineOptions o;
    o.style = S::House;
    o.templateIndex = 0;
    o.callResponseBlend = 1.0f;

    const auto riff = generate (s, o);
    EXPECT_EQ (startsOf (riff), (KSScratchVector<double> { 0.5, 1.5, 2.5, 3.5, 4.5 }));
    EXPECT_LE (riff.events.back().startBeat + riff.events.back().lengthBeats, 5.0);
}

TEST (ElectronicBasslineGenerator, theLastHitOfTheLastBarLandsOnTheAnchor)
{
    // Root E in 28-60: the E nearest 28 + 0.3 x 32 = 37.6 is 40.
    for (std::uint32_t seed = 0; seed < 100; ++seed)
    {
        auto s = plainSettings (seed);
        // Gives riffs of one to four bars, since the last bar is found from the length.
        s.lengthBeats = 4.0 * (1 + seed % 4);
        ElectronicBasslineOptions o;
        // Full octave motion gives the closing note the strongest reason to leave the anchor, and
        // it must still stay at 40.
        o.octaveMotion = 1.0f;
        const auto riff = generate (s, o);
        EXPECT_EQ (riff.events.back().pitch, 40) << seed;
    }
}

TEST (ElectronicBasslineGenerator, lowEnergyKeepsOffsetsOnRootFifthAndOctave)
{
    // With no octave motion the offsets leaving the low-energy step (0, 7, 12) stay
    // such; over E minor from anchor 40 they are 40, 47 and 52.
    const auto pitchesFor = [] (float energy)
    {
        std::set<int> pitches;

        for (std::uint32_t seed = 0; seed < 150; ++seed)
        {
            auto s = plainSettings (seed);
            s.energy = energy;
            // Full mutation pushes the offsets away from the template as hard as the settings
            // allow, so the energy rule is tested under load.
            s.mutation = 1.0f;
            s.lengthBeats = 16.0;
            ElectronicBasslineOptions o;
            o.style = S::House;
            o.octaveMotion = 0.0f;

            for (const auto& e : generate (s, o).events)
                pitches.insert (e.pitch);
        }

        return pitches;
    };

    // 0.29 lies just under the limit and 0.3 on it, so the pair shows that the limit itself no
    // longer restricts the offsets.
    const auto low = pitchesFor (0.29f);
    EXPECT_TRUE (std::includes (std::set<int> { 40, 47, 52 }.begin(), std::set<int> { 40, 47, 52 }.end(), low.begin(), low.end()));
    // The fifth has to appear, so riffs made of bare roots would not pass.
    EXPECT_TRUE (low.count (47) == 1);

    const auto higher = pitchesFor (0.3f);
    EXPECT_TRUE (std::any_of (higher.begin(), higher.end(), [] (int p) { return p != 40 && p != 47 && p != 52; }));
}

TEST (ElectronicBasslineGenerator, aRangeOfOnePitchOutsideTheScaleGivesOnlyThatPitch)
{
    for (std::uint32_t seed = 0; seed < 50; ++seed)
    {
        GenerationSettings s;
        // Scale 3 on root 60 has the offsets 0, 2, 4, 5, 7, 9 and 11. The one allowed pitch, 61,
        // is offset 1 and no scale note, so the range has to win over the scale, for ghosts and
        // ratchets too.
        s.rootNote = 60;
        s.scaleType = 3;
        s.lowNote = 61;
        s.highNote = 61;
        s.allowGhostNotes = s.allowRatchets = true;
        s.energy = 1.0f;
        s.seed = seed;

        for (const auto& e : generate (s).events)
            EXPECT_EQ (e.pitch, 61);
    }
}

TEST (ElectronicBasslineGenerator, velocityVariesOnlyByTheJitterWhenAccentsAndOffbeatCutsAreOff)
{
    std::set<int> velocities;

    for (std::uint32_t seed = 0; seed < 40; ++seed)
    {
        GenerationSettings s;
        s.velocity = 90;
        // Accents and offbeat cuts would also change velocities. With both at zero, what remains
        // is the base of 90 plus the jitter.
        s.accentAmount = 0.0f;
        s.syncopation = 0.0f;
        s.seed = seed;

        s.velocityJitter = 0;
        for (const auto& e : generate (s).events)
            EXPECT_EQ (e.velocity, 90);

        s.velocityJitter = 10;
        for (const auto& e : generate (s).events)
        {
            EXPECT_GE (e.velocity, 80);
            EXPECT_LE (e.velocity, 100);
            velocities.insert (e.velocity);
        }
    }

    // A jitter of 10 allows 21 values, 80 to 100. Seeing more than 15 of them shows a real spread
    // and not a few fixed steps.
    EXPECT_GT (velocities.size(), 15u);
}

TEST (ElectronicBasslineGenerator, unknownStylesUseTheFirstTechnoTemplateAndProfile)
{
    for (std::uint32_t seed = 0; seed < 20; ++seed)
    {
        GenerationSettings s;
        s.seed = seed;
        ElectronicBasslineOptions unknown, techno;
        // The unknown style leaves its template index at the default, while Techno asks for
        // template 0 by number; both must give the same riff from the same seed.
        unknown.style = static_cast<S> (99);
        techno.style = S::Techno;
        techno.templateIndex = 0;
        expectSameRiff (generate (s, unknown), generate (s, techno));

        // A template index counts modulo the style's four templates.
        ElectronicBasslineOptions five = techno, one = techno;
        // 5 modulo 4 is 1, the index given to the other riff.
        five.templateIndex = 5;
        one.templateIndex = 1;
        expectSameRiff (generate (s, five), generate (s, one));
    }
}

TEST (ElectronicBasslineGenerator, pickupsAddOffGridNotesOnlyWhenAllowed)
{
    const auto offGridCount = [] (bool allowPickups)
    {
        int count = 0;

        for (std::uint32_t seed = 0; seed < 60; ++seed)
        {
            GenerationSettings s;
            s.energy = 1.0f;
            s.density = 0.6f;
            s.seed = seed;
            ElectronicBasslineOptions o;
            o.allowPickups = allowPickups;

            // Off the grid means not on a quarter beat: 1.125 x 4 = 4.5 is half a step away from a
            // whole number and counts, while 1.25 x 4 = 5 does not.
            for (const auto& e : generate (s, o).events)
                if (std::abs (e.startBeat * 4.0 - std::round (e.startBeat * 4.0)) > 1.0e-9)
                    ++count;
        }

        return count;
    };

    // Finding some with pickups allowed gives the zero below its meaning, as otherwise these
    // settings might simply never produce any.
    EXPECT_GT (offGridCount (true), 0);
    EXPECT_EQ (offGridCount (false), 0);
}

TEST (ElectronicBasslineGenerator, ratchetsComeInPairsAnEighthApartAndSevenSofter)
{
    int pairs = 0;

    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        GenerationSettings s;
        s.energy = 1.0f;
        s.density = 0.2f;
        s.allowRatchets = true;
        s.seed = seed;
        ElectronicBasslineOptions o;
        o.style = S::Acid;
        const auto riff = generate (s, o);
        expectWellFormed (riff);

        for (std::size_t i = 0; i < riff.events.size(); ++i)
        {
            const auto& e = riff.events[i];

            // Only the second note of a pair carries repeat 1. The loop finds that note and looks
            // back at the one before it.
            if (e.ratchetRepeat != 1)
                continue;

            ++pairs;
            // The index is unsigned, so i - 1 at zero would wrap to a huge value.
            ASSERT_GT (i, 0u);
            const auto& first = riff.events[i - 1];
            EXPECT_EQ (first.articulation, RiffEvent::articulationRatchet);
            EXPECT_EQ (e.articulation, RiffEvent::articulationRatchet);
            EXPECT_EQ (first.ratchetRepeat, 0);
            EXPECT_DOUBLE_EQ (e.startBeat - first.startBeat, 0.125);
            EXPECT_EQ (e.pitch, first.pitch);
            EXPECT_EQ (e.sixteenth, first.sixteenth);
            // The repeat is 7 softer but not below 1: 100 is followed by 93, and both 8 and 5 are
            // followed by 1.
            EXPECT_EQ (e.velocity, first.velocity < 8 ? 1 : first.velocity - 7);
            // Each half is at most as long as the gap of 0.125 beat, so the first ends by the time
            // the second starts.
            EXPECT_LE (first.lengthBeats, 0.125);
            EXPECT_LE (e.lengthBeats, 0.125);
        }

        // The same settings without the energy ratchets need never ratchet.
        s.energy = 0.67f;
        for (const auto& e : generate (s, o).events)
            EXPECT_NE (e.articulation, RiffEvent::articulationRatchet);
    }

    // The pair checks sit inside a loop that may find nothing, so a minimum count keeps the test
    // from passing without having checked a pair.
    EXPECT_GT (pairs, 10);
}

TEST (ElectronicBasslineGenerator, ghostRootsAreSilentShortAnchorNotesOnFreeQuarterBeats)
{
    int ghosts = 0;

    for (std::uint32_t seed = 0; seed < 100; ++seed)
    {
        auto s = plainSettings (seed);
        s.energy = 1.0f;
        s.density = 0.3f;
        // An odd velocity shows how halving rounds: 91 / 2 = 45.5 has to come out as 45.
        s.velocity = 91;
        s.allowGhostNotes = true;
        const auto riff = generate (s);
        expectWellFormed (riff);

        for (const auto& e : riff.events)
        {
            if (e.active)
                continue;

            ++ghosts;
            EXPECT_EQ (e.articulation, RiffEvent::articulationGhost);
            EXPECT_EQ (e.pitch, 40);
            EXPECT_EQ (e.velocity, 45);
            EXPECT_FALSE (e.accent);
            EXPECT_DOUBLE_EQ (e.startBeat * 4.0, std::round (e.startBeat * 4.0));
            // The remainder by 4 is zero at the start of a bar, so ghosts at 4.0 or 8.0 are ruled
            // out while 4.25 is allowed.
            EXPECT_NE (std::fmod (e.startBeat, 4.0), 0.0);
        }

        // Ghosts are still switched on here, but at 0.54 the energy is too low for them.
        s.energy = 0.54f;
        for (const auto& e : generate (s).events)
            EXPECT_TRUE (e.active);
    }

    EXPECT_GT (ghosts, 10);
}

TEST (ElectronicBasslineGenerator, aMelodyGuideKeepsTheBassFiveSemitonesBelowIt)
{
    // Returns the highest pitch over 60 seeds, with full octave motion pulling the line upwards
    // against the guide.
    const auto highest = [] (const KSScratchVector<MelodyGuideEvent>& guide)
    {
        auto top = 0;

        for (std::uint32_t seed = 0; seed < 60; ++seed)
        {
            GenerationSettings s;
            s.rootNote = 40;
            s.lowNote = 28;
            s.highNote = 60;
            s.seed = seed;
            ElectronicBasslineOptions o;
            o.melodyAvoidance = 1.0f;
            o.octaveMotion = 1.0f;
            o.melodyGuide = guide;

            for (const auto& e : generate (s, o).events)
                top = std::max (top, e.pitch);
        }

        return top;
    };

    // Without a guide the line must go above 45, or the limits below would hold by chance.
    EXPECT_GT (highest ({}), 45);
    // A guide event is start, length and pitch, so this one lies over beats 0 to 8 at pitch 50 and
    // gives 50 - 5 = 45. In the next guide the first four beats take 50 and not 127, and the rest
    // take 48, which gives 43, so 45 bounds both halves.
    EXPECT_LE (highest ({ { 0.0, 8.0, 50 } }), 45);
    // Under overlapping events the lowest pitch counts (200 counts as 127).
    EXPECT_LE (highest ({ { 0.0, 4.0, 200 }, { 0.0, 4.0, 50 }, { 4.0, 4.0, 48 } }), 45);
}

TEST (ElectronicBasslineGenerator, guideEventsThatAreNotFiniteOrHaveNoLengthAreIgnored)
{
    for (std::uint32_t seed = 0; seed < 20; ++seed)
    {
        GenerationSettings s;
        s.seed = seed;
        ElectronicBasslineOptions plain, invalid;
        plain.melodyAvoidance = invalid.melodyAvoidance = 1.0f;
        // Each event has pitch 40, which would push the bass down to 35 if it were used, so a kept
        // event would show as a different riff. Zero and negative lengths count as no length.
        invalid.melodyGuide = { { notANumber, 4.0, 40 }, { 0.0, 0.0, 40 }, { 0.0, -1.0, 40 }, { 0.0, infinity, 40 }, { 0.0, notANumber, 40 } };
        expectSameRiff (generate (s, plain), generate (s, invalid));
    }
}

TEST (ElectronicBasslineGenerator, changingOnlyTheSeedChangesTheRiff)
{
    GenerationSettings s;
    s.seed = 1;
    const auto first = generate (s);
    int differing = 0;

    for (std::uint32_t seed = 2; seed < 12; ++seed)
    {
        s.seed = seed;
        differing += sameEvents (first, generate (s)) ? 0 : 1;
    }

    // Ten seeds are compared with the first riff, and one chance match is tolerated.
    EXPECT_GE (differing, 9);
}

TEST (ElectronicBasslineGenerator, generationsOnSeveralThreadsAtOnceMatchSequentialOnes)
{
    const auto settingsFor = [] (std::uint32_t seed)
    {
        GenerationSettings s;
        // Runs through 0.0 to 1.0 in tenths, so the automatic style choice visits the low, medium
        // and high energy groups.
        s.energy = static_cast<float> (seed % 11) / 10.0f;
        s.allowGhostNotes = s.allowRatchets = true;
        s.seed = seed;
        return s;
    };

    constexpr std::uint32_t count = 200;
    KSScratchVector<PortableRiff> expected;

    for (std::uint32_t seed = 0; seed < count; ++seed)
        expected.push_back (generate (settingsFor (seed)));

    // All four slots exist before any thread starts. Each thread then appends only to its own
    // slot, so no lock is needed and the outer vector must not grow while they run.
    KSScratchVector<KSScratchVector<PortableRiff>> results (4);
    KSScratchVector<std::thread> threads;

    // The index is captured by value because the loop goes on changing t while the thread runs.
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back ([&, t]
        {
            const ElectronicBasslineGenerator generator;

            for (std::uint32_t seed = 0; seed < count; ++seed)
                results[t].push_back (generator.generate (settingsFor (seed), {}));
        });

    // Joining has to come before the results are read, and a std::thread that is destroyed while
    // still joinable ends the program.
    for (auto& thread : threads)
        thread.join();

    for (const auto& r : results)
        for (std::uint32_t seed = 0; seed < count; ++seed)
            EXPECT_TRUE (sameEvents (r[seed], expected[seed])) << seed;
}
