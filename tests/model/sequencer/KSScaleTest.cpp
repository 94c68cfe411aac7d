/*
 * Checks a scale made of a key, a type id and the type's semitones. Setting the type copies the
 * semitones from a factory scale or from an installed user-scale lookup, and the key shifts them
 * when a pitch is tested or fitted. Listeners get the lane number with the new value, and the
 * tests compare these reports in order. A key set on another thread is stored at once, but its
 * report waits for the message loop.
 */
#include "model/sequencer/KSScale.h"

#include "model/sequencer/KSGlobal.h"
#include "model/sequencer/KSUserScaleLookup.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace
{
    // Records each report as a pair of lane and value, widened to int so that they compare with
    // plain numbers.
    struct ScaleEvents : KSScale::Listener
    {
        void scaleKeyChanged (std::uint8_t lane, std::uint8_t key) override      { keys.push_back ({ lane, key }); }
        void scaleTypeChanged (std::uint8_t lane, std::uint8_t type) override    { types.push_back ({ lane, type }); }

        std::vector<std::pair<int, int>> keys, types;
    };

    // Acts as the user-scale list while it lives: the constructor installs it as the shared
    // instance and the destructor removes it. Two must not overlap, since the first to go would
    // leave none installed.
    struct FakeUserScales : KSUserScaleLookup
    {
        FakeUserScales()    { setInstance (this); }
        ~FakeUserScales() override { setInstance (nullptr); }

        // For an unknown id, notes keeps its content and the return value alone tells the caller.
        bool findUserScaleNotes (std::uint16_t id, std::set<std::uint8_t>& notes) const override
        {
            const auto it = scales.find (id);

            if (it == scales.end())
                return false;

            notes = it->second;
            return true;
        }

        std::map<std::uint16_t, std::set<std::uint8_t>> scales;
    };

    // The id must belong to a factory scale, as the found entry is dereferenced directly.
    const std::set<std::uint8_t>& semitonesOf (std::uint16_t id)
    {
        return KSGlobal::findFactoryScale (id)->notes;
    }
}

TEST (KSScale, aNewScaleIsCMinor)
{
    KSScale scale (3);
    EXPECT_EQ (scale.getLane(), 3);
    EXPECT_EQ (scale.getKey(), 0);
    EXPECT_EQ (scale.getType(), 4);
    EXPECT_EQ (scale.getNotes(), (std::set<std::uint8_t> { 0, 2, 3, 5, 7, 8, 10 }));
}

TEST (KSScale, setKeyNotifiesOnlyAChangeAndReducesKeysIntoOneOctave)
{
    KSScale scale (2);
    ScaleEvents events;
    scale.addListener (&events);

    scale.setKey (0);     // unchanged
    scale.setKey (7);
    scale.setKey (7);     // unchanged
    scale.setKey (12);    // C again
    scale.setKey (13);    // C#
    scale.setKey (255);   // 255 mod 12 = 3

    // Six calls give four reports, and these carry the reduced keys: 12 arrives as 0, 13 as 1.
    EXPECT_EQ (scale.getKey(), 3);
    EXPECT_EQ (events.keys, (std::vector<std::pair<int, int>> { { 2, 7 }, { 2, 0 }, { 2, 1 }, { 2, 3 } }));

    // The reduced key keeps the pitch arithmetic in range: E flat major after key 255.
    scale.setType (3);
    // 64 is one semitone from both E flat (63) and F (65), so the preference for up decides.
    int pitch = 64;
    scale.fitStepPitchToScale (pitch, nullptr, true);
    EXPECT_EQ (pitch, 65);
    scale.removeListener (&events);
}

TEST (KSScale, setTypeCopiesFactorySemitonesAndNotifiesEvenWhenUnchanged)
{
    KSScale scale (1);
    ScaleEvents events;
    scale.addListener (&events);

    scale.setType (50, false);
    EXPECT_EQ (scale.getType(), 50);
    EXPECT_EQ (scale.getNotes(), semitonesOf (50));

    // Both calls are reported, whatever the second argument, so a report does not prove that the
    // type is a new one.
    scale.setType (50, true);
    EXPECT_EQ (events.types, (std::vector<std::pair<int, int>> { { 1, 50 }, { 1, 50 } }));
    scale.removeListener (&events);
}

TEST (KSScale, unknownTypeIdsChangeAndNotifyNothing)
{
    KSScale scale;
    ScaleEvents events;
    scale.addListener (&events);
    scale.setType (3);
    events.types.clear();

    scale.setType (0);
    scale.setType (68);        // no user-scale list at all

    {
        // Lives for this block only, so the earlier call with the same id found no list at all.
        FakeUserScales userScales;
        userScales.scales[69] = { 0, 1 };
        scale.setType (68);    // a list without that id
    }

    EXPECT_EQ (scale.getType(), 3);
    EXPECT_EQ (scale.getNotes(), semitonesOf (3));
    EXPECT_TRUE (events.types.empty());
    scale.removeListener (&events);
}

TEST (KSScale, userTypesAreLookedUpByIdAndPassedToListenersInEightBits)
{
    FakeUserScales userScales;
    userScales.scales[68] = { 0, 6 };
    userScales.scales[300] = { 0, 5, 7 };

    KSScale scale;
    ScaleEvents events;
    scale.addListener (&events);

    scale.setType (68);
    EXPECT_EQ (scale.getType(), 68);
    EXPECT_EQ (scale.getNotes(), (std::set<std::uint8_t> { 0, 6 }));

    // The scale keeps the full id, but the report carries 300 - 256 = 44. A listener that needs
    // the real id has to ask getType.
    scale.setType (300);
    EXPECT_EQ (scale.getType(), 300);
    EXPECT_EQ (events.types, (std::vector<std::pair<int, int>> { { 0, 68 }, { 0, 300 & 0xff } }));
    scale.removeListener (&events);
}

TEST (KSScale, previewedSemitonesReplaceTheTypesUntilTheTypeIsSetAgain)
{
    KSScale scale;
    scale.setType (3);
    // With 0 as the sole semitone, C (48) stays in the scale and D (50) does not, although the
    // type id is unchanged.
    scale.setNotes ({ 0 });

    EXPECT_EQ (scale.getType(), 3);
    EXPECT_TRUE (scale.isInScale (48));
    EXPECT_FALSE (scale.isInScale (50));

    // Setting the same type again is not a no-op: it reloads the semitones and so ends the
    // preview.
    scale.setType (scale.getType());
    EXPECT_EQ (scale.getNotes(), semitonesOf (3));
    EXPECT_TRUE (scale.isInScale (50));
}

TEST (KSScale, fittingMovesAPitchToTheNearestScalePitchWithinItsBounds)
{
    struct Case
    {
        std::uint8_t key;
        std::optional<std::set<std::uint8_t>> notes;   // when set, replaces the type's semitones
        std::uint16_t type;
        std::optional<juce::Range<int>> range;
        int pitch;
        bool preferUp;
        int expected;
    };

    // The pitch is clamped first, and the nearest scale pitch within the bounds is sought from
    // there; preferUp decides only between two at equal distance. The end of the range counts as
    // inside, although juce::Range normally excludes it: 90 in 60 to 70 gives 70. With key 1, 200
    // becomes 127; 128 would be in the scale but is out of bounds, so the result is 126 even with
    // preferUp.
    const Case cases[] = {
        { 0, {}, 3, {}, 61, true, 62 },                                // C major: C# goes up to D ...
        { 0, {}, 3, {}, 61, false, 60 },                               // ... or down to C
        { 0, {}, 4, {}, 64, false, 63 },                               // C minor: E goes to E flat ...
        { 0, {}, 4, {}, 64, true, 65 },                                // ... or to F
        { 0, {}, 4, {}, 63, true, 63 },                                // already in the scale
        { 0, std::set<std::uint8_t> { 0 }, 3, juce::Range<int> (60, 62), 61, true, 60 },   // 62 is out of the scale
        { 1, {}, 3, {}, 200, true, 126 },                              // clamped to 127, then down within 0-127
        { 1, {}, 3, {}, 200, false, 126 },
        { 0, {}, 1, {}, -5, true, 0 },                                 // clamped up to 0
        { 0, {}, 3, juce::Range<int> (64, 66), 70, true, 65 },         // clamped to 66, nearest in range is 65
        { 0, {}, 3, juce::Range<int> (61, 61), 50, true, 61 },         // no scale pitch in 61..61: the clamp stays
        { 0, {}, 3, juce::Range<int> (-20, 300), 130, true, 127 },     // bounds are clamped into 0-127
        { 0, {}, 42, {}, 66, true, 67 },                               // major triad: F# is one from G, two from E
        { 5, {}, 43, {}, 60, false, 60 },                              // F minor triad holds C
        { 0, std::set<std::uint8_t> { 12 }, 3, juce::Range<int> (60, 70), 90, true, 70 },  // semitones that match nothing
    };

    for (const auto& c : cases)
    {
        KSScale scale;
        scale.setKey (c.key);
        scale.setType (c.type);

        // This has to follow setType, which would overwrite the semitones.
        if (c.notes)
            scale.setNotes (*c.notes);

        int pitch = c.pitch;
        scale.fitStepPitchToScale (pitch, c.range ? &*c.range : nullptr, c.preferUp);
        EXPECT_EQ (pitch, c.expected) << "key " << (int) c.key << " type " << c.type << " pitch " << c.pitch
                                      << (c.preferUp ? " up" : " down");
    }
}

TEST (KSScale, anEmptySemitoneSetLeavesThePitchUntouched)
{
    KSScale scale;
    scale.setNotes ({});

    int pitch = 200;
    const juce::Range<int> range (60, 62);
    // Not even the clamp to 60 to 62 happens here, unlike in the last case above, where the set
    // has a semitone that matches nothing.
    scale.fitStepPitchToScale (pitch, &range, true);
    EXPECT_EQ (pitch, 200);
}

TEST (KSScale, aKeyChangedOnAnotherThreadIsDeliveredOnTheMessageThread)
{
    KSScale scale (4);
    ScaleEvents events;
    scale.addListener (&events);

    std::thread audio ([&] { scale.setKey (9); });
    // After the join the key is stored, but its report is only posted. Nothing delivers it until
    // this thread runs the message loop for 50 milliseconds below.
    audio.join();
    EXPECT_TRUE (events.keys.empty());
    EXPECT_EQ (scale.getKey(), 9);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (events.keys, (std::vector<std::pair<int, int>> { { 4, 9 } }));
    scale.removeListener (&events);
}
