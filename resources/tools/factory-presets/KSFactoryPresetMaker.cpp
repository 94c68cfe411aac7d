// Writes the 301 factory presets at build time with the program's own model: for each preset
// a fresh central model, its style engines run on fixed seeds, and the preset library's own
// writer (KSPresetManager::savePreset). Six groups of 50, each generated with one style,
// then "Zero State.ksp" as a model with empty lanes writes it.
//
//   ks_factory_preset_maker <outputFolder> <listFile>
//
// The output is the same bytes on every run: every random source the generation reads is
// seeded from the preset's number, and nothing reads the clock. A file is rewritten only
// when its bytes change, and the list file (path, tab, file name per line, in table order;
// the paths start with the output folder as the command line gives it) only when its text
// changes, so an unchanged run rebuilds nothing downstream.
//
// Each lane that a preset fills is checked before it is kept: at least four notes (three in
// a sparse preset), at least two pitches, every pitch in the lane's scale and inside its
// pitch range. A lane that fails
// is generated again from the next seed; a lane that never passes stops the build.

#include "audio/KSPlayhead.h"
#include "midi/KSMidiDevices.h"
#include "model/KSManager.h"
#include "presets/KSPresetManager.h"
#include "serialization/tarn/Tarn.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <set>

namespace
{
    /** A small deterministic generator for the preset's choices (not the engines' seeds). */
    class Choices
    {
    public:
        explicit Choices (std::uint32_t seed) noexcept : state (seed * 2654435761u + 0x9e3779b9u) {}

        std::uint32_t next() noexcept
        {
            // xorshift32: the same sequence on every platform and standard library.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        }

        template <typename T, size_t N>
        const T& pick (const std::array<T, N>& items) noexcept   { return items[next() % N]; }

        int between (int low, int high) noexcept                  { return low + (int) (next() % (std::uint32_t) (high - low + 1)); }

    private:
        std::uint32_t state;
    };

    /** One group of 50 presets. Scale ids are the factory scales ("Minor" is 4); tags index
        the library's genre-tag names ("Bass" is 5, "Techno" 60).
    */
    struct Group
    {
        const char* name;                   // "Ostrel " + name + " kk.ksp"
        const char* style;                  // the generation style
        std::array<std::uint16_t, 6> scales;
        std::array<std::uint8_t, 8> tags;
        std::array<std::uint8_t, 3> quantisations;   // 9 "1/16", 7 "1/8", 10 "1/16T"
        std::array<double, 4> speeds;                // the global playback speed
        int minLanes, maxLanes;
        bool hasSparsePresets;   // every fifth preset: riffs reduced to their half-bar notes
    };

    const std::array<Group, 6> groups {{
        // Minor, Dorian, Phrygian, Pentatonic Minor, Harmonic Minor, Blues.
        // Bass, Techno, House, Electro, Dubstep, Drum & Bass, Funk, Minimal.
        { "Bass Hooks", "Bass Hooks", { 4, 5, 7, 13, 10, 2 }, { 5, 60, 38, 25, 18, 22, 30, 47 }, { 9, 9, 7 }, { 1.0, 1.0, 0.75, 1.25 }, 1, 3, true },
        // Pentatonic Minor, Blues, Minor, Mixolydian, Dorian, Major.
        // Rock, Indie, Funk, Blues, Pop, Country, Metal, Americana.
        { "Guitar Hybrid", "Guitar", { 13, 2, 4, 6, 5, 3 }, { 56, 40, 30, 8, 50, 16, 46, 3 }, { 9, 7, 7 }, { 1.0, 1.0, 0.75, 1.5 }, 1, 3, false },
        // Minor, Major, Dorian, Pentatonic Minor, Pentatonic Major, Harmonic Minor.
        // Pop, EDM, Dance, House, Hip Hop, Trap, Future, R&B.
        { "Hook Riff", "Hook", { 4, 3, 5, 13, 14, 10 }, { 50, 24, 17, 38, 37, 62, 31, 54 }, { 9, 9, 7 }, { 1.0, 1.0, 0.75, 1.25 }, 1, 4, false },
        // Minor, Major, Dorian, Mixolydian, Lydian, Melodic Minor.
        // Electronica, IDM, Experimental, Downtempo, Trip Hop, Glitch, Breakbeat, Lo-Fi.
        { "Hybrid", "Hybrid", { 4, 3, 5, 6, 8, 11 }, { 26, 39, 27, 20, 64, 33, 10, 45 }, { 9, 9, 10 }, { 1.0, 1.0, 0.75, 1.25 }, 2, 4, true },
        // Minor, Major, Harmonic Minor, Dorian, Minor 7th, Major 7th.
        // Trance, Progressive, Psytrance, EDM, Soundtrack, Electronica, Ambient, House.
        { "Lead Arps", "Lead Arps", { 4, 3, 10, 5, 45, 44 }, { 61, 51, 52, 24, 59, 26, 2, 38 }, { 9, 9, 10 }, { 1.0, 1.0, 0.75, 1.5 }, 1, 3, false },
        // Minor, Dorian, Phrygian, Pentatonic Minor, Major, Minor triad.
        // Techno, Minimal, Industrial, Trance, Electro, House, Ambient, Drone.
        { "Pulse", "Pulse", { 4, 5, 7, 13, 3, 43 }, { 60, 47, 41, 61, 25, 38, 2, 21 }, { 9, 9, 7 }, { 1.0, 1.0, 0.5, 1.25 }, 1, 4, true },
    }};

    /** Gategrid patterns of eight blocks (bit b set: block b plays); the first lane plays all. */
    constexpr std::array<std::uint8_t, 8> blockPatterns { 0xff, 0xf0, 0x0f, 0xcc, 0x33, 0xfc, 0x3f, 0xee };

    class PlayheadOwner final : public KSPlayhead::Owner
    {
    public:
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return lock; }
        std::uint8_t getSequencerMode() const noexcept override                 { return 0; }

        juce::CriticalSection lock;
    };

    class ModelOwner final : public KSManager::Owner
    {
    public:
        explicit ModelOwner (const juce::CriticalSection& l) : lock (l) {}

        const juce::CriticalSection& getCallbackLock() const noexcept override  { return lock; }
        void markHostStateChanged() override {}

    private:
        const juce::CriticalSection& lock;
    };

    /** A model of its own, as a processor would hold it. */
    struct Rig
    {
        Rig() : playhead (playheadOwner, true), owner (playheadOwner.lock),
                model (std::make_unique<KSManager> (&owner, playhead, createEmptyMidiDevices())) {}

        PlayheadOwner playheadOwner;
        KSPlayhead playhead;
        ModelOwner owner;
        std::unique_ptr<KSManager> model;
    };

    bool isPlausible (const KSSequencer& lane, int minimumNotes)
    {
        const auto range = lane.getDice().getPitchRange();
        std::set<int> pitches;
        int count = 0;

        for (const auto& note : lane.getNotes())
        {
            if (note.empty)
                continue;

            if (! lane.getScale().isInScale (note.pitch) || note.pitch < range.getStart() || note.pitch > range.getEnd())
                return false;

            pitches.insert (note.pitch);
            ++count;
        }

        return count >= minimumNotes && pitches.size() >= 2;
    }

    /** Fills one lane with the group's style from the seed; false when no seed of the few
        tried gives a plausible riff.
    */
    bool generateLane (KSManager& model, KSSequencer& lane, std::uint32_t seed, std::uint8_t key,
                       std::uint16_t scale, std::uint8_t quantisation, std::uint8_t lastStep, std::uint8_t complexity,
                       bool sparse)
    {
        lane.setQuantization (quantisation, false);
        lane.setRange ({ 0, lastStep });
        lane.setKey (key);
        lane.setScaleType (scale, true);
        lane.getDice().setRiffComplexity (complexity);

        for (std::uint32_t attempt = 0; attempt < 16; ++attempt)
        {
            lane.getRandom().setSeed ((juce::int64) seed * 64 + attempt);
            lane.getDice().getRandom().setSeed ((juce::int64) seed * 64 + attempt + 0x10000);

            if (lane.generatePattern (KSMode::all))
            {
                model.runDeferredLaneWork();

                // A sparse riff keeps the generated notes that start on a half bar (every
                // eighth step): the same line reduced to its anchors.
                if (sparse)
                    lane.removeNotesIf ([] (const KSNote& note) { return note.step % 800 != 0; });

                if (isPlausible (lane, sparse ? 3 : 4))
                    return true;
            }
        }

        return false;
    }

    bool writeIfChanged (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        juce::MemoryBlock existing;

        if (file.existsAsFile() && file.loadFileAsData (existing) && existing == bytes)
            return true;

        return file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    /** Makes preset number (1-50) of a group; returns its file's bytes, empty on failure. */
    juce::MemoryBlock makePreset (const Group& group, int groupIndex, int number, const juce::String& name,
                                  const juce::MemoryBlock& zeroState)
    {
        Rig rig;
        auto& model = *rig.model;

        // A new model generates every lane and draws its gategrid at random: the empty state
        // is loaded over it first, so only what is made below is in the preset.
        {
            juce::MemoryInputStream stream (zeroState, false);
            const tarn::Reader reader (stream);
            model.loadState (reader, true);
        }

        model.runDeferredLaneWork();
        model.setGategridPlayMode (KSManager::GategridMode::poly);
        model.setStyleName (group.style);

        const auto presetSeed = (std::uint32_t) (0x05170000 + groupIndex * 1000 + number);
        Choices choices (presetSeed);

        // Keys walk the circle of fifths through each group, so all twelve come up.
        const auto key = (std::uint8_t) ((number * 7 + groupIndex * 5) % 12);
        const auto scale = choices.pick (group.scales);
        const auto lanes = group.minLanes + (number - 1) % (group.maxLanes - group.minLanes + 1);
        const auto quantisation = choices.pick (group.quantisations);
        const auto speed = choices.pick (group.speeds);
        const auto blockCount = model.getNumGategridBlocks();
        const bool sparse = group.hasSparsePresets && number % 5 == 0;

        model.setGlobalPlaybackSpeedMultiplier (speed);

        for (int l = 0; l < lanes; ++l)
        {
            auto& lane = *model.getSequencer ((std::uint8_t) l);
            const auto lastStep = (std::uint8_t) (l == 0 || sparse || choices.next() % 3 != 0 ? 31 : 15);
            const auto complexity = (std::uint8_t) (sparse ? choices.between (5, 30) : choices.between (35, 95));

            if (! generateLane (model, lane, presetSeed * 8 + (std::uint32_t) l, key, scale, quantisation, lastStep, complexity, sparse))
            {
                std::cerr << "ks_factory_preset_maker: no plausible riff for lane " << l + 1 << " of " << name << "\n";
                return {};
            }

            const auto pattern = l == 0 && ! sparse ? blockPatterns[0] : choices.pick (blockPatterns);

            for (std::uint8_t b = 0; b < blockCount && b < 8; ++b)
                lane.setGategridBlockActive (b, (pattern >> b) & 1, true, false, false);
        }

        // One to three distinct genre tags; the rest 0 (none).
        KSPresetManager::GenreTags tags { 0, 0, 0 };
        const auto tagCount = choices.between (1, 3);

        for (int t = 0; t < tagCount; ++t)
        {
            auto tag = choices.pick (group.tags);

            while (std::find (tags.begin(), tags.end(), tag) != tags.end())
                tag = choices.pick (group.tags);

            tags[(size_t) t] = tag;
        }

        auto& library = model.getPresetManager();

        if (! library.savePreset ("F" + name, tags))
            return {};

        // Taken out of the folder at once, so the next model does not scan and read it.
        const auto file = library.getPresetFile ("F" + name);
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        file.deleteFile();
        return bytes;
    }

    /** How the list names the output folder: as the command line gave it when that is an
        absolute path, so the list holds the paths of the build that runs the maker (under wine
        a Windows build passes host paths, which the host's assembler includes; the folder's
        full Windows path would be Z:\...), otherwise the folder's full path.
    */
    juce::String listedFolder (const juce::String& argument, const juce::File& outputFolder)
    {
        // A host path starts with "/", which JUCE on Windows does not count as absolute.
        if (! juce::File::isAbsolutePath (argument) && ! argument.startsWithChar ('/'))
            return outputFolder.getFullPathName();

        auto folder = argument;

        while (folder.length() > 1 && (folder.endsWithChar ('/') || folder.endsWithChar ('\\')))
            folder = folder.dropLastCharacters (1);

        return folder;
    }

    int run (const juce::File& outputFolder, const juce::String& listedFolderPath, const juce::File& listFile)
    {
        if (! outputFolder.createDirectory().wasOk())
        {
            std::cerr << "ks_factory_preset_maker: cannot create " << outputFolder.getFullPathName() << "\n";
            return 1;
        }

        juce::String list;

        auto keep = [&] (const juce::String& fileName, const juce::MemoryBlock& bytes)
        {
            const auto target = outputFolder.getChildFile (fileName);

            if (bytes.getSize() < 4 || ! writeIfChanged (target, bytes))
            {
                std::cerr << "ks_factory_preset_maker: cannot write " << target.getFullPathName() << "\n";
                return false;
            }

            list << listedFolderPath << "/" << fileName << "\t" << fileName << "\n";
            return true;
        };

        // A model writes "Zero State.ksp" from its still empty lanes when it is built.
        juce::MemoryBlock zeroState;
        {
            Rig rig;
            rig.model->getPresetManager().getPresetFile ("FZero State").loadFileAsData (zeroState);
        }

        for (int g = 0; g < (int) groups.size(); ++g)
        {
            for (int k = 1; k <= 50; ++k)
            {
                const auto name = juce::String ("Ostrel ") + groups[(size_t) g].name + " " + juce::String (k).paddedLeft ('0', 2);

                if (! keep (name + ".ksp", makePreset (groups[(size_t) g], g, k, name, zeroState)))
                    return 1;
            }
        }

        if (! keep ("Zero State.ksp", zeroState))
            return 1;

        if (listFile.loadFileAsString() != list && ! listFile.replaceWithText (list, false, false, "\n"))
        {
            std::cerr << "ks_factory_preset_maker: cannot write " << listFile.getFullPathName() << "\n";
            return 1;
        }

        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " <outputFolder> <listFile>\n";
        return 2;
    }

    const juce::File outputFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File listFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    // The models keep their folders in a storage folder of the maker's own, emptied first, so
    // nothing left from an earlier run (or the user's home) reaches the presets.
    const auto storage = outputFolder.getSiblingFile (outputFolder.getFileName() + "-storage");
    storage.deleteRecursively();

#if JUCE_WINDOWS
    const bool storageSet = ::_putenv_s ("OSTREL_STORAGE_ROOT", storage.getFullPathName().toRawUTF8()) == 0;
#else
    const bool storageSet = ::setenv ("OSTREL_STORAGE_ROOT", storage.getFullPathName().toRawUTF8(), 1) == 0;
#endif
    if (! storage.createDirectory().wasOk() || ! storageSet)
    {
        std::cerr << "ks_factory_preset_maker: cannot prepare " << storage.getFullPathName() << "\n";
        return 1;
    }

    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run (outputFolder, listedFolder (argv[1], outputFolder), listFile);
    }

    storage.deleteRecursively();
    return result;
}
