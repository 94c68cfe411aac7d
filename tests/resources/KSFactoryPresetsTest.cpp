/*
 * Follows the embedded factory presets from the generated table through installation to loading.
 * The first test compares the table, and the files found in the factory folder of a fresh Rig,
 * with the embedded bytes. The second loads 300 presets one after another into a single Rig,
 * checks the lanes of each, and gathers sets per group that are judged only after the loop. The
 * last opens each entry directly with a reader and looks for its header properties. Presets lie in
 * blocks of fifty per group, so index / 50 gives the group.
 */
#include "KSBinaryDataFactoryPresets.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

// The factory presets the program embeds (made at build time by ks_factory_preset_maker)
// as the preset library installs and loads them.

using presettest::Rig;

namespace
{
    const char* const groups[] = { "Bass Hooks", "Guitar Hybrid", "Hook Riff", "Hybrid", "Lead Arps", "Pulse" };

    juce::MemoryBlock embeddedBytes (int index)
    {
        int size = 0;
        const auto* data = KSBinaryDataFactoryPresets::getNamedResource (KSBinaryDataFactoryPresets::namedResourceList[index], size);
        // MemoryBlock copies the bytes, so the result can be compared with a file's contents by
        // value.
        return { data, (size_t) size };
    }
}

TEST (KSFactoryPresets, theEmbeddedTableIsTheOneTheModelInstalls)
{
    const auto& table = KSFactoryPresetTable::getEmbedded();
    ASSERT_EQ (table.getNumEntries(), 301);
    EXPECT_EQ (table.getResourceName (0), "Ostrel_Bass_Hooks_01_ksp");
    EXPECT_EQ (table.getOriginalFilename (0), "Ostrel Bass Hooks 01.ksp");
    EXPECT_EQ (table.getOriginalFilename (300), "Zero State.ksp");
    // An index just past the end or below zero answers with an empty string, so callers need no
    // range check of their own.
    EXPECT_EQ (table.getResourceName (301), juce::String());
    EXPECT_EQ (table.getOriginalFilename (-1), juce::String());

    int size = 7;
    // Differs from the real name only in the case of its ending, which is enough to miss and must
    // set the size to 0.
    EXPECT_EQ (table.getNamedResource ("Zero_State_KSP", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_NE (table.getNamedResource ("Zero_State_ksp", size), nullptr);
    EXPECT_EQ (size, KSBinaryDataFactoryPresets::Zero_State_kspSize);

    // Setting up the Rig is all that is done before the files are looked for, so the installation
    // must already have happened by then.
    Rig rig;
    const auto factory = rig.library().getFactoryFolder();

    for (int i = 0; i < 300; ++i)   // "Zero State" is rewritten from the new model's lanes
    {
        const auto file = factory.getChildFile (KSBinaryDataFactoryPresets::originalFilenames[i]);
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        EXPECT_EQ (presettest::fileBytes (file), embeddedBytes (i)) << file.getFileName();
    }

    // All 301 count here, the last one included although its bytes are not compared above.
    EXPECT_EQ (rig.library().getFactoryPresets().size(), 301u);
    EXPECT_TRUE (rig.takePopups().empty());
}

TEST (KSFactoryPresets, everyFactoryPresetLoadsWithPlausibleLanes)
{
    Rig rig;
    auto& library = rig.library();
    rig.model().setLockKeyAndScale (false);   // each preset's own key and scale
    // Keyed by group number. Sets drop duplicates, so their sizes after the loop tell how many
    // different values came up.
    std::map<int, std::set<int>> keysByGroup, scalesByGroup, classesByGroup;
    std::set<int> laneCounts;
    std::map<int, std::set<std::vector<int>>> riffsByGroup;    // lane 1's starts and pitches
    std::map<int, std::pair<long, long>> pitchSumByGroup;      // sum, count

    for (int i = 0; i < 300; ++i)
    {
        const auto name = juce::String (KSBinaryDataFactoryPresets::originalFilenames[i]).upToLastOccurrenceOf (".ksp", false, false);
        SCOPED_TRACE (name);
        const auto group = i / 50;

        // The library is asked for a factory preset by "F" and the file name without its ending,
        // such as "FOstrel Bass Hooks 01", and reports the loaded one in the same form.
        library.loadPreset ("F" + name, KSPresetManager::LoadingMode::Normal);
        // Ends the whole test at the first preset that raises a popup. Taking the popups also
        // empties the list for the next round.
        ASSERT_TRUE (rig.takePopups().empty());
        EXPECT_EQ (library.getLoadedPreset(), "F" + name);

        const auto tags = library.getPreloadedGenreTags();
        EXPECT_NE (tags[0], 0) << "every preset carries a genre tag";
        // Unused places hold 0 and pass this check too; only the first place must be filled.
        for (auto tag : tags)
            EXPECT_LT (tag, 68);

        // One flag per lane as stored with the preset. Further down each flag is compared with the
        // notes counted in that lane, so the header and the lanes cannot disagree unnoticed.
        const auto empty = library.getPreloadedRiffIsEmpty();
        EXPECT_FALSE (empty[0]) << "the first lane always plays";
        int filled = 0;

        for (int l = 0; l < 6; ++l)
        {
            auto& lane = rig.lane (l);
            int notes = 0;

            for (const auto& note : lane.getNotes())
            {
                // Entries marked empty hold no sounding note and must not count towards the number
                // of notes, the pitch range or the mean.
                if (note.empty)
                    continue;

                ++notes;
                pitchSumByGroup[group].first += note.pitch;
                pitchSumByGroup[group].second += 1;
                EXPECT_TRUE (lane.getScale().isInScale (note.pitch)) << "lane " << l << " pitch " << (int) note.pitch;
                EXPECT_GE (note.pitch, 12);
                EXPECT_LE (note.pitch, 108);
            }

            EXPECT_EQ (empty[(size_t) l], notes == 0) << "lane " << l;

            // Lanes without notes are left out of these checks, so their key and gategrid are
            // free.
            if (notes > 0)
            {
                ++filled;
                EXPECT_GE (notes, 3);
                // Lane 0 is the reference, as it is the one lane that must have notes in each
                // preset.
                EXPECT_EQ (lane.getScale().getKey(), rig.lane (0).getScale().getKey()) << "one key per preset";
                EXPECT_TRUE (std::any_of (lane.getGategridBlockActiveFlags().begin(), lane.getGategridBlockActiveFlags().end(),
                                          [] (bool active) { return active; }))
                    << "a filled lane sounds in some gategrid block";
            }
        }

        laneCounts.insert (filled);

        std::vector<int> riff;
        // Flattens the lane into step, pitch, step, pitch, with entries marked empty included. Two
        // riffs are equal only if the whole sequence agrees.
        for (const auto& note : rig.lane (0).getNotes())
            riff.insert (riff.end(), { (int) note.step, (int) note.pitch });
        riffsByGroup[group].insert (riff);

        keysByGroup[group].insert (rig.lane (0).getScale().getKey());
        scalesByGroup[group].insert (rig.lane (0).getScale().getType());
        classesByGroup[group].insert (library.getPreloadedComplexity());
    }

    for (int g = 0; g < 6; ++g)
    {
        SCOPED_TRACE (groups[g]);
        EXPECT_EQ (keysByGroup[g].size(), 12u) << "every key comes up in a group";
        EXPECT_GE (scalesByGroup[g].size(), 3u);
        // Fifty presets go in, so a single repeated riff would leave 49.
        EXPECT_EQ (riffsByGroup[g].size(), 50u) << "no two presets of a group share their first riff";
    }

    // Each style keeps its register: the bass lines sit an octave and more below the arpeggios.
    const auto meanPitch = [&] (int g) { return (double) pitchSumByGroup[g].first / (double) pitchSumByGroup[g].second; };
    // Group 0 is "Bass Hooks" and group 4 is "Lead Arps", the positions in the groups list. The
    // difference of 12 is one octave in semitones.
    EXPECT_LT (meanPitch (0), 55.0);
    EXPECT_GT (meanPitch (4), 70.0);
    EXPECT_GT (meanPitch (4) - meanPitch (0), 12.0);

    std::set<int> classes;
    // Joins the groups' sets, as the spread is asked of all presets together; a single group may
    // keep to one class.
    for (auto& [g, c] : classesByGroup)
        classes.insert (c.begin(), c.end());

    EXPECT_GE (classes.size(), 2u) << "the presets spread over the complexity classes";
    EXPECT_GE (laneCounts.size(), 3u);
}

TEST (KSFactoryPresets, theFilesAreTheLibrarysOwnFormatWithTheirHeader)
{
    for (int i = 0; i < 301; ++i)
    {
        const auto bytes = embeddedBytes (i);
        // The stream reads from the block without copying it, so bytes must be declared first and
        // outlive both the stream and the reader.
        juce::MemoryInputStream stream (bytes, false);
        const tarn::Reader reader (stream);
        EXPECT_TRUE (reader.hasProperty (KSPresetFileIds::genreTags)) << KSBinaryDataFactoryPresets::originalFilenames[i];
        EXPECT_TRUE (reader.hasProperty (KSPresetFileIds::riffIsEmpty));
        EXPECT_TRUE (reader.hasProperty (KSPresetFileIds::presetComplexity));
    }
}
