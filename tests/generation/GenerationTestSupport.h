#pragma once

#include "KSScratchArena.h"
#include "model/sequencer/KSSequencerTestSupport.h"

#include "generation/Ostrel4PortableGenerationSettings.h"
#include "model/sequencer/KSSequencer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

/** The generation frame's test rig: a model stand-in that records what generation asks of
    it, and lanes built on it.
*/
namespace GenerationTest
{
    /** One genre preset as the tests write it: its tag and the riff it loads. */
    struct GenrePreset
    {
        std::uint8_t tag = 0;
        std::vector<KSNote> notes;
    };

    /** One velocity the generation handed on for the global volume lane. */
    struct GlobalWrite
    {
        std::uint8_t step = 0;
        std::uint8_t value = 0;
        std::uint8_t generatingLane = 0;
        /** Whether another thread could take the generating lane's lock at that moment. */
        bool generatingLaneLockFree = false;

        bool operator== (const GlobalWrite&) const = default;
    };

    class Host : public KSSequencerTest::Host
    {
    public:
        KSDiceMode getDiceMode() const noexcept override              { return diceMode; }
        bool isLegacyRandomizationEngine() const noexcept override    { return legacy; }
        juce::String getStyleName() const override                    { return styleName; }
        std::uint8_t getSelectedRiff() const noexcept override        { return selectedRiff; }
        bool getLockKeyAndScale() const noexcept override             { return lockKeyAndScale; }
        std::shared_ptr<const KSPresetContentList> getSmartListContent() const override  { return smartList; }
        GenreRandomization getGenreRandomization() const override     { return genre; }

        void reportPatternGenerationError (const juce::String& text) override
        {
            errors.push_back (text.toStdString());
        }

        void setGlobalVolumeFromGeneration (std::uint8_t step, std::uint8_t value, std::uint8_t generatingLane) override
        {
            bool lockFree = false;

            if (auto* lane = getSequencer (generatingLane))
                lockFree = lockIsFreeForOtherThreads (*lane);

            globalWrites.push_back ({ step, value, generatingLane, lockFree });
        }

        void notifyGlobalVolumeChanged() override  { ++globalVolumeNotifications; }

        /** Loads the first test preset with the tag (the riff's notes replace the lane's). */
        bool loadRandomGenrePreset (std::uint8_t laneIndex, std::uint8_t genreTag) override
        {
            presetRequests.push_back ({ laneIndex, genreTag });

            auto* lane = getSequencer (laneIndex);

            for (const auto& preset : genrePresets)
            {
                if (preset.tag != genreTag || lane == nullptr)
                    continue;

                const KSRecursiveLock::ScopedLockType sl (lane->getLock());
                lane->getNotes().assign (preset.notes.begin(), preset.notes.end());
                return true;
            }

            return false;
        }

        /** Asks from a second thread whether the lane's lock can be taken. */
        static bool lockIsFreeForOtherThreads (const KSSequencer& lane)
        {
            bool taken = false;

            std::thread ([&]
            {
                taken = lane.getLock().tryEnter();

                if (taken)
                    lane.getLock().exit();
            }).join();

            return taken;
        }

        KSDiceMode diceMode = KSDiceMode::random;
        bool legacy = false;
        juce::String styleName { "Pulse" };
        std::uint8_t selectedRiff = 0;
        bool lockKeyAndScale = true;
        std::shared_ptr<const KSPresetContentList> smartList;
        GenreRandomization genre;
        std::vector<GenrePreset> genrePresets;

        std::vector<std::string> errors;
        std::vector<GlobalWrite> globalWrites;
        int globalVolumeNotifications = 0;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> presetRequests;
    };

    /** Lanes on one host with a stopped playhead, as one model holds them. */
    class Rig
    {
    public:
        explicit Rig (int numLanes = 1)
            : playhead (owner, false)
        {
            for (int i = 0; i < numLanes; ++i)
            {
                lanes.push_back (std::make_unique<KSSequencer> (host, playhead, static_cast<std::uint8_t> (i)));
                host.sequencers[static_cast<std::size_t> (i)] = lanes.back().get();
                lanes.back()->getRandom().setSeed (1234 + i);
            }
        }

        KSSequencer& lane (int i = 0)  { return *lanes[static_cast<std::size_t> (i)]; }

        KSSequencerTest::PlayheadOwner owner;
        KSPlayhead playhead;
        Host host;
        std::vector<std::unique_ptr<KSSequencer>> lanes;
    };

    /** Everything a generation may change in a lane, for before/after comparisons. */
    struct LaneContent
    {
        KSStepArray steps {};
        std::vector<KSNote> notes;
        KSBendList bends;
        std::array<std::uint8_t, numLaneSteps> velocities {};
        std::array<bool, numLaneSteps> overrides {};
        std::vector<Ostrel4DebugRenderedNote> details;

        static LaneContent of (KSSequencer& lane)
        {
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());
            LaneContent c;
            c.steps = lane.getSteps();
            c.notes.assign (lane.getNotes().begin(), lane.getNotes().end());
            c.bends.assign (lane.getBends().begin(), lane.getBends().end());
            c.velocities = lane.getGeneratedVolumes();
            c.overrides = lane.getManualVolumeOverrides();
            c.details.assign (lane.getOstrel4DebugRenderedNotes().begin(), lane.getOstrel4DebugRenderedNotes().end());
            return c;
        }

        bool sameDetailsAs (const LaneContent& other) const
        {
            if (details.size() != other.details.size())
                return false;

            for (std::size_t i = 0; i < details.size(); ++i)
            {
                const auto& a = details[i];
                const auto& b = other.details[i];

                if (a.velocity != b.velocity || a.tag != b.tag || a.generated != b.generated || a.detailA != b.detailA
                    || a.detailB != b.detailB || std::string (a.articulation) != std::string (b.articulation))
                    return false;
            }

            return true;
        }

        bool operator== (const LaneContent& other) const
        {
            return steps == other.steps && notes == other.notes && bends == other.bends
                   && velocities == other.velocities && overrides == other.overrides && sameDetailsAs (other);
        }
    };

    inline KSNote note (int start, int length, int pitch, bool locked = false)
    {
        KSNote n;
        n.step = static_cast<std::uint16_t> (start);
        n.length = static_cast<std::uint16_t> (length);
        n.pitch = static_cast<std::uint8_t> (pitch);
        n.locked = locked;
        return n;
    }

    /** Replaces the lane's notes (no notifications). */
    inline void setNotes (KSSequencer& lane, const std::vector<KSNote>& notes)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getNotes().assign (notes.begin(), notes.end());
    }

    inline std::vector<KSNote> notesOf (KSSequencer& lane)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        return { lane.getNotes().begin(), lane.getNotes().end() };
    }

    /** What a style generation of this lane will draw from the lane's generator, in order:
        the generation seed, then the automatic pitch range; and the portable settings it
        builds from them. Draws from a copy, so the lane's generator is left as it is.
    */
    struct PredictedGeneration
    {
        std::uint32_t seed = 0;
        juce::Range<int> range;
        Ostrel4PortableGenerationSettings settings;
    };

    inline PredictedGeneration predictStyleGeneration (KSSequencer& lane, Ostrel4Style style, const juce::String& styleName)
    {
        auto random = lane.getRandom();
        PredictedGeneration p;
        p.seed = static_cast<std::uint32_t> (random.nextInt());
        p.range = randomAutoPitchRange (style, random);
        p.settings = buildOstrel4PortableGenerationSettings (styleName, p.range.getStart(), p.range.getEnd(),
                                                             lane.getScale().getKey(), lane.getScale().getType(), lane.getRange());
        p.settings.seed = static_cast<std::int32_t> (p.seed);
        return p;
    }
}

inline void PrintTo (const KSNote& n, std::ostream* os)
{
    *os << "{" << n.step << ", " << n.length << ", " << int (n.pitch)
        << (n.locked ? ", locked" : "") << (n.empty ? ", empty" : "") << "}";
}
