#include "KSLazyMt19937.h"
#include "KSScratchArena.h"
#include "model/sequencer/KSSequencer.h"

#include "generation/KSGenerationMessages.h"
#include "generation/Ostrel4GlobalVolumeWrites.h"
#include "generation/Ostrel4GuitarStyle.h"
#include "generation/Ostrel4HookStyle.h"
#include "generation/Ostrel4LaneRendering.h"
#include "generation/Ostrel4LeadArpsStyle.h"
#include "generation/Ostrel4PortableGenerationSettings.h"
#include "generation/Ostrel4ScalePitches.h"
#include "generation/Ostrel4Style.h"
#include "generation/Ostrel4StyleCases.h"
#include "model/sequencer/KSGategridLockUtils.h"
#include "model/sequencer/Ostrel4RenderedNotes.h"

#include <algorithm>
#include <optional>
#include <random>

// Pattern generation: the lane's entry into the generators. Everything here runs on the
// generating thread (message thread for the editor, audio thread for MIDI-mapped commands
// and riff infinity) inside the lane lock, which generatePattern() holds from the first
// check to the end, so a block always renders a whole pattern.

namespace
{
    using ScopedLock = KSRecursiveLock::ScopedLockType;
    using BlockLocks = std::array<bool, KSGategridLockUtils::maxBlocks>;

    /** What a generation keeps of the lane before it changes anything: restored whole on
        failure, and block by block for the locked gategrid blocks.
    */
    struct SavedLane
    {
        explicit SavedLane (KSSequencer& lane)
            : steps (lane.getSteps())
            , notes (lane.getNotes())
            , bends (lane.getBends().begin(), lane.getBends().end())
            , velocities (lane.getGeneratedVolumes())
            , overrides (lane.getManualVolumeOverrides())
            , details (lane.getOstrel4DebugRenderedNotes().begin(), lane.getOstrel4DebugRenderedNotes().end())
        {
        }

        /** Puts everything back; the lane's own lists keep their reserved storage. */
        void restoreInto (KSSequencer& lane) const
        {
            lane.getSteps() = steps;
            lane.getNotes() = notes;
            lane.getBends().assign (bends.begin(), bends.end());
            lane.getGeneratedVolumes() = velocities;
            lane.getManualVolumeOverrides() = overrides;
            lane.getOstrel4DebugRenderedNotes().assign (details.begin(), details.end());
        }

        const KSStepArray steps;
        const KSNoteList notes;
        const KSScratchVector<KSBend> bends;   // in the generation's scratch memory
        const std::array<std::uint8_t, numLaneSteps> velocities;
        const std::array<bool, numLaneSteps> overrides;
        const KSScratchVector<Ostrel4DebugRenderedNote> details;
    };

    /** How a generation ended. */
    struct Outcome
    {
        enum class Kind
        {
            finished,   ///< the lane holds the new pattern
            refused,    ///< nothing was changed and nothing is reported
            failed      ///< the lane was restored; text goes to the user
        };

        Kind kind = Kind::finished;
        juce::String text;

        static Outcome finished()                          { return {}; }
        static Outcome refused()                           { return { Kind::refused, {} }; }
        static Outcome failed (const juce::String& why)    { return { Kind::failed, why }; }
        bool isFinished() const noexcept                   { return kind == Kind::finished; }
    };

    /** The failure texts as strings made once, when the program starts (not at the first
        failure, which may come on the audio thread), so that reporting one copies no text.
    */
    const juce::String remixFailure (KSGenerationMessages::remixWithEmptySequence);
    const juce::String smartFailure (KSGenerationMessages::emptySmartList);
    const juce::String genreFailure (KSGenerationMessages::noGenrePreset);
    const juce::String memoryFailure (KSGenerationMessages::outOfScratchMemory);

    const juce::String& failureText (const char* message)
    {
        if (message == KSGenerationMessages::remixWithEmptySequence)  return remixFailure;
        if (message == KSGenerationMessages::emptySmartList)          return smartFailure;
        if (message == KSGenerationMessages::noGenrePreset)           return genreFailure;
        return memoryFailure;
    }

    bool isPitchOrAll (KSMode mode) noexcept
    {
        return mode == KSMode::pitch || mode == KSMode::all;
    }

    /** Whether one of the first min (16, blockCount) gategrid blocks is locked. */
    bool anyBlockLocked (const BlockLocks& locks, std::uint8_t blockCount) noexcept
    {
        const auto n = std::min<int> (KSGategridLockUtils::maxBlocks, blockCount);
        return std::any_of (locks.begin(), locks.begin() + n, [] (bool locked) { return locked; });
    }

    /** Calls function (first, end) with the step range of every locked block below
        min (16, blockCount), the end limited to 128.
    */
    template <typename Function>
    void forEachLockedBlockRange (const BlockLocks& locks, std::uint8_t stepCount, std::uint8_t blockCount, Function&& function)
    {
        const auto n = std::min<int> (KSGategridLockUtils::maxBlocks, blockCount);

        for (int block = 0; block < n; ++block)
        {
            if (! locks[static_cast<std::size_t> (block)])
                continue;

            const auto range = KSGategridLockUtils::getLockRange (block, stepCount, blockCount);
            const auto end = std::min (range.getEnd(), static_cast<int> (numLaneSteps));
            function (static_cast<std::size_t> (range.getStart()), static_cast<std::size_t> (std::max (end, range.getStart())));
        }
    }

    /** The steps of the locked blocks back from the saved lane. */
    void restoreLockedBlockSteps (KSSequencer& lane, const SavedLane& saved, const BlockLocks& locks,
                                  std::uint8_t stepCount, std::uint8_t blockCount)
    {
        forEachLockedBlockRange (locks, stepCount, blockCount, [&] (std::size_t first, std::size_t end)
        {
            std::copy (saved.steps.begin() + static_cast<std::ptrdiff_t> (first),
                       saved.steps.begin() + static_cast<std::ptrdiff_t> (end),
                       lane.getSteps().begin() + static_cast<std::ptrdiff_t> (first));
        });
    }

    /** The velocity-lane entries and manual volume overrides of the locked blocks back. */
    void restoreLockedBlockVolumes (KSSequencer& lane, const SavedLane& saved, const BlockLocks& locks,
                                    std::uint8_t stepCount, std::uint8_t blockCount)
    {
        forEachLockedBlockRange (locks, stepCount, blockCount, [&] (std::size_t first, std::size_t end)
        {
            for (auto s = first; s < end; ++s)
            {
                lane.getGeneratedVolumes()[s] = saved.velocities[s];
                lane.getManualVolumeOverrides()[s] = saved.overrides[s];
            }
        });
    }

    //==============================================================================
    /** The style path of mode all with the Random dice mode and the preset-based engine. */
    Outcome runStylePath (KSSequencer& lane, KSSequencerHost& host, Ostrel4GlobalVolumeWrites& writes)
    {
        auto& random = lane.getRandom();
        auto& dice = lane.getDice();

        const auto seed = static_cast<std::uint32_t> (random.nextInt());

        // Every engine below starts fresh from the generation seed. Only the styles that
        // draw a riff from it build a std::mt19937 (a 624-word table, twisted whole at the
        // first draw); a Hybrid pick draws from a lazy one with the same outputs.
        auto style = toOstrel4Style (host.getStyleName());

        // Pulse's step engine draws from a twister of the generation seed, and so does a
        // Hybrid pick: one twister serves both (the pick draws from a copy). The root ghost
        // fill's two twisters are seeded beside it: each seeding is a chain of dependent
        // multiplications, and the chains of different twisters run side by side.
        // (Made with only their first word set, which costs nothing: a std::optional would
        // clear their 7.5 kB.)
        KSLazyMt19937 seedTwister (seed, KSLazyMt19937::seedLater);
        Ostrel4RootFillRandoms fillRandoms (seed);
        Ostrel4RootFillRandoms* seededFillRandoms = nullptr;

        if (style == Ostrel4Style::pulse || style == Ostrel4Style::hybrid)
        {
            if (dice.getRootGhostFillPercent() > 0)
            {
                ksSeedTogether (KSShortLazyMt19937::wordsOfFirstOutput, seedTwister, fillRandoms.fill, fillRandoms.octave);
                seededFillRandoms = &fillRandoms;
            }
            else
            {
                seedTwister.seedAhead (KSShortLazyMt19937::wordsOfFirstOutput);
            }
        }

        if (style == Ostrel4Style::hybrid)
        {
            KSShortLazyMt19937 pick (seedTwister);
            style = pickHybridSubstyle (pick);
        }

        const bool motifStyle = style == Ostrel4Style::neonDrive || style == Ostrel4Style::rubyconLoop;
        std::optional<juce::Range<int>> motifRange;

        if (! dice.isPitchRangeLocked())
        {
            const auto automatic = randomAutoPitchRange (style, random);

            // The motif styles only take the range once their engine has succeeded.
            if (motifStyle)
                motifRange = automatic;
            else
                dice.setAutoGeneratedPitchRange (automatic);
        }

        auto settings = buildOstrel4PortableGenerationSettings (lane, style);
        settings.seed = static_cast<std::int32_t> (seed);

        if (motifRange.has_value())
        {
            settings.lowNote = motifRange->getStart();
            settings.highNote = motifRange->getEnd();
            settings.rootNote = centredRootMidiNoteForRange (lane.getScale().getKey(), settings.lowNote, settings.highNote);
        }

        // The settings name the style by its canonical name, which names it again
        // (toOstrel4Style (ostrel4StyleName (style)) == style): no second lookup or pick.
        const auto caseStyle = style;

        Ostrel4MotifEngineResult motif;

        if (caseStyle == Ostrel4Style::neonDrive || caseStyle == Ostrel4Style::rubyconLoop)
        {
            motif = runOstrel4MotifEngine (caseStyle, lane, settings);

            if (motif.status != 0)
                return Outcome::failed (ostrel4MotifEngineFailureText (caseStyle, motif.status));

            dice.setAutoGeneratedPitchRange ({ settings.lowNote, std::max (settings.lowNote, settings.highNote) });
        }

        const auto scalePitches = prepareLaneForOstrel4Engine (lane, settings);

        bool filled = false;

        switch (caseStyle)
        {
            case Ostrel4Style::pulse:
            {
                // The riff goes to the root ghost fill before it is written: with the fill
                // on, the lane is written once.
                Ostrel4RiffWriter writer (lane);
                seedTwister.seedAhead (KSLazyMt19937::wordCount);
                writeOstrel4PulseNotes (writer, settings, seedTwister);
                applyRootGhostFillToOstrel4Riff (writer, settings, scalePitches, seededFillRandoms);
                filled = true;
                break;
            }

            case Ostrel4Style::bassHooks:
            {
                // As Pulse: the fill takes the riff from the writer.
                Ostrel4RiffWriter writer (lane);
                writeOstrel4BassHooksNotes (writer, settings, scalePitches);
                applyRootGhostFillToOstrel4Riff (writer, settings, scalePitches, seededFillRandoms);
                filled = true;
                break;
            }

            case Ostrel4Style::neonDrive:
            case Ostrel4Style::rubyconLoop:
                writeOstrel4MotifEngineNotes (lane, motif);
                break;

            case Ostrel4Style::leadArps:
            {
                std::mt19937 engine (seed);   // handed over before anything is drawn from it
                generateLeadArpsNotes (lane, settings, engine, scalePitches);
                break;
            }

            case Ostrel4Style::hook:
            {
                std::mt19937 engine (seed);   // fresh: the hook's first draw is the engine's first output
                const auto range = lane.getRange();
                const auto stepCount = static_cast<std::uint8_t> (range.end + 1 - range.start);
                generateHookNotes (lane, settings, engine, scalePitches, range.start, stepCount);
                break;
            }

            case Ostrel4Style::guitar:
                generateGuitarLikeNotes (lane, settings);   // its own generator, from settings.seed
                break;

            case Ostrel4Style::hybrid:
            default:
                break;
        }

        if (! filled)
            applyRootGhostFillToOstrel4Notes (lane, settings, scalePitches, seededFillRandoms);

        snapOstrel4NotesToSelectedScale (lane, settings);
        syncOstrel4RenderedVelocitiesToGlobalLane (lane, writes);

        return Outcome::finished();
    }

    /** Mode all: by the model's dice mode and the randomisation engine. Sets stylePath when
        a style generator wrote the notes.
    */
    Outcome runModeAll (KSSequencer& lane, KSSequencerHost& host, Ostrel4GlobalVolumeWrites& writes, bool& stylePath)
    {
        auto& overrides = lane.getManualVolumeOverrides();
        const bool isSelectedLane = lane.getIndex() == host.getSelectedRiff();

        switch (host.getDiceMode())
        {
            case KSDiceMode::remix:
                overrides.fill (false);

                if (isSelectedLane && lane.getNotes().empty())
                    return Outcome::failed (failureText (KSGenerationMessages::remixWithEmptySequence));

                lane.getDice().remixPattern (lane.getSteps(), lane.getNotes());
                return Outcome::finished();

            case KSDiceMode::smart:
            {
                overrides.fill (false);
                const auto smartList = host.getSmartListContent();

                if (isSelectedLane && (smartList == nullptr || smartList->empty()))
                    return Outcome::failed (failureText (KSGenerationMessages::emptySmartList));

                // A smart preset that cannot be read fails the generation with its text.
                if (const auto result = lane.getDice().smartPattern(); result.failed())
                    return Outcome::failed (result.getErrorMessage());

                lane.applyGeneratedLengthControls();
                return Outcome::finished();
            }

            case KSDiceMode::random:
                break;

            default:
                return Outcome::finished();   // an unknown dice mode generates nothing
        }

        if (! host.isLegacyRandomizationEngine())
        {
            stylePath = true;
            return runStylePath (lane, host, writes);
        }

        overrides.fill (false);
        const auto genre = host.getGenreRandomization();

        if (! genre.enabled || genre.tags.none())
        {
            lane.getDice().randomizePattern (KSMode::all);
            return Outcome::finished();
        }

        if (! lane.generateGenreRandomPattern())
            return Outcome::failed (failureText (KSGenerationMessages::noGenrePreset));

        lane.applyGeneratedLengthControls();
        return Outcome::finished();
    }

    /** The whole generation under the lane lock, up to the notifications. */
    /** The generation itself, with the lane saved before anything changes. */
    Outcome generateWithSavedLane (KSSequencer& lane, KSSequencerHost& host, KSMode mode, Ostrel4GlobalVolumeWrites& writes, const SavedLane& saved)
    {
        auto& dice = lane.getDice();
        const auto stepCount = lane.getStepsCount();
        const auto blockCount = host.getNumGategridBlocks();

        // Generation starts from the lengths the notes had before the note-duration shaping.
        if (isPitchOrAll (mode))
            lane.getNotes() = lane.getNotesBeforeDuration();

        bool stylePath = false;
        Outcome outcome;

        if (mode != KSMode::all)
        {
            if (mode == KSMode::pitch || mode == KSMode::volume)
                lane.getManualVolumeOverrides().fill (false);

            dice.randomizePattern (mode);
        }
        else
        {
            outcome = runModeAll (lane, host, writes, stylePath);
        }

        if (! outcome.isFinished())
        {
            saved.restoreInto (lane);
            return outcome;
        }

        // Locked gategrid blocks and locked notes keep what they held.
        const auto locks = lane.getGategridBlockLocks();
        const auto anyNoteLocked = [] (const KSNoteList& notes)
        {
            return std::any_of (notes.begin(), notes.end(), [] (const KSNote& note) { return note.locked; });
        };

        const bool blocksLocked = anyBlockLocked (locks, blockCount);

        if (! KSGategridLockUtils::anyBlockLocked (locks, blockCount) && ! anyNoteLocked (saved.notes) && ! anyNoteLocked (lane.getNotes()))
        {
            // Nothing locked: the generated notes stay as they are and take the details the
            // generation gave them.
            rebuildOstrel4DebugNotesFromOwnNotes (lane);
        }
        else
        {
            const auto eventsAfter = collectOstrel4EventsFromCurrentNotes (lane);

            if (blocksLocked)
                restoreLockedBlockSteps (lane, saved, locks, stepCount, blockCount);

            KSGategridLockUtils::preserveLockedNotes (lane.getNotes(), saved.notes, locks, stepCount, blockCount);
            KSGategridLockUtils::preserveLockedBends (lane.getBends(), saved.bends, locks, stepCount, blockCount);

            if (blockCount != 0 && blocksLocked)
                restoreLockedBlockVolumes (lane, saved, locks, stepCount, blockCount);

            // The notes kept from before take their details from the lane as it was.
            const auto eventsBefore = collectOstrel4Events (saved.notes, saved.details, saved.velocities);
            rebuildOstrel4DebugNotes (lane, eventsBefore, eventsAfter, locks, stepCount, blockCount);
        }

        if (stylePath && blockCount != 0 && blocksLocked)
            syncOstrel4RenderedVelocitiesToGlobalLane (lane, writes);

        if (isPitchOrAll (mode))
            lane.applyNoteDuration (true);

        lane.resetNoteLengthScale();
        return Outcome::finished();
    }


    Outcome generateLocked (KSSequencer& lane, KSSequencerHost& host, KSMode mode, Ostrel4GlobalVolumeWrites& writes)
    {
        auto& dice = lane.getDice();

        // A locked one-note range whose note is outside the scale cannot be generated.
        if (isPitchOrAll (mode) && dice.isPitchRangeLocked())
        {
            const auto range = dice.getPitchRange();

            if (range.getStart() == range.getEnd())
            {
                const auto pitch = dice.pitchAtTableIndex (range.getStart());
                auto fitted = pitch;
                lane.getScale().fitStepPitchToScale (fitted, nullptr, true);

                if (fitted != pitch)
                    return Outcome::refused();
            }
        }

        // A generation that needs more scratch memory than the lane reserved stops where it
        // ran out; the lane gets back everything it held. (No std::optional for the saved
        // lane: it would clear its 1.9 kB before the copy.)
        try
        {
            const SavedLane saved (lane);

            try
            {
                return generateWithSavedLane (lane, host, mode, writes, saved);
            }
            catch (const std::bad_alloc&)
            {
                saved.restoreInto (lane);
                throw;
            }
        }
        catch (const std::bad_alloc&)
        {
            // Saving it ran out before anything changed, or the lane is restored.
            return Outcome::failed (failureText (KSGenerationMessages::outOfScratchMemory));
        }
    }

    /** The root ghost fill's seed for the kept notes of lane laneIndex: equal notes always
        give an equal fill.
    */
    std::int32_t rootFillSeedFor (std::uint8_t laneIndex, const KSScratchVector<Ostrel4RenderedEvent>& kept) noexcept
    {
        auto h = static_cast<std::uint32_t> (laneIndex + 1) ^ 0x811C9DC5u;

        const auto combine = [&h] (std::uint32_t value)
        {
            h ^= value + 0x9E3779B9u + (h << 6) + (h >> 2);
        };

        for (const auto& e : kept)
        {
            combine (e.note.step);
            combine (e.note.length);
            combine (e.note.pitch);
            combine (static_cast<std::uint32_t> (std::clamp<std::int32_t> (e.velocity, 0, 127)));
            combine (static_cast<std::uint32_t> (std::max<std::int32_t> (e.detailB, 0)));
        }

        return static_cast<std::int32_t> (h == 0 ? 1u : h);
    }

    /** Single-precision "approximately equal": a relative tolerance of one epsilon with the
        smallest normal float as absolute floor.
    */
    bool approximatelyEqual (float a, float b) noexcept
    {
        const auto difference = std::abs (a - b);
        return difference <= std::numeric_limits<float>::min()
               || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

    int roundedLength (float value) noexcept
    {
        return static_cast<int> (Ostrel4LaneRendering::roundHalfEven (static_cast<double> (value)));
    }
}

//==============================================================================
bool KSSequencer::generatePattern (KSMode generationMode)
{
    Ostrel4GlobalVolumeWrites globalVolumeWrites;
    Outcome outcome;

    {
        const ScopedLock sl (lock);

        if (locked)
            return true;

        // Everything the generation needs beyond the lane comes from the lane's scratch
        // memory, reserved with the lane, so that the audio thread may generate.
        const KSScratchArena::Scope scratch (generationArena);

        // The edits of a generation tell the listeners once each, when it has finished.
        PatternNotificationBatch batch (*this);
        outcome = generateLocked (*this, host, generationMode, globalVolumeWrites);

        if (outcome.kind == Outcome::Kind::failed)
            host.reportPatternGenerationError (outcome.text);

        if (outcome.isFinished())
        {
            notifyPatternUpdated (stepsPart);
            notifyPatternUpdated (notesPart);
            notifyPatternUpdated (bendsPart);
        }
        else
        {
            batch.discard();   // the lane is as it was
        }
    }

    // The other lanes' step volumes are written only now, without this lane's lock, so that
    // two generations of different lanes on different threads never wait for each other.
    globalVolumeWrites.applyTo (host, index);

    return outcome.isFinished();
}

bool KSSequencer::generateGenreRandomPattern()
{
    const ScopedLock sl (lock);

    std::uint8_t key = scale.getKey();
    std::uint16_t scaleId = scale.getType();

    if (! host.getLockKeyAndScale())
    {
        key = static_cast<std::uint8_t> (random.nextInt (12));
        scaleId = static_cast<std::uint16_t> (random.nextInt (67) + 1);
    }

    const auto genre = host.getGenreRandomization();
    std::array<std::uint8_t, 256> tags {};
    std::size_t numTags = 0;

    for (std::size_t tag = 0; tag < genre.tags.size(); ++tag)
        if (genre.tags[tag])
            tags[numTags++] = static_cast<std::uint8_t> (tag);

    if (numTags == 0)
        return false;

    const auto high = static_cast<std::uint64_t> (static_cast<std::uint32_t> (random.nextInt()));
    const auto low = static_cast<std::uint64_t> (static_cast<std::uint32_t> (random.nextInt()));
    const auto tag = tags[static_cast<std::size_t> (((high << 32) | low) % numTags)];

    if (! host.loadRandomGenrePreset (index, tag))
        return false;

    dice.randomizeGenrePattern (key, scaleId);
    return true;
}

void KSSequencer::applyGeneratedLengthControls()
{
    const ScopedLock sl (lock);

    if (notes.empty())
        return;

    constexpr int riffEnd = Ostrel4LaneRendering::riffEnd;

    const auto staccato = static_cast<float> (std::min<int> (dice.getStaccatoStepsPercent(), 100));
    const auto lo = staccato <= 50.0f ? 0.25f : 0.25f + (staccato - 50.0f) / 50.0f;
    const auto hi = staccato <= 50.0f ? 0.25f + staccato / 50.0f : 1.25f;
    const auto factorIsFixed = approximatelyEqual (lo, hi);

    const auto lengthPercent = static_cast<float> (dice.getNoteLengthPercent());
    const auto bypass = dice.isBypassArticulation();

    // For each note: the start of the next later note and of the next note of its pitch.
    const auto count = notes.size();
    std::array<int, maxLaneNotes> nextStart {};
    std::array<int, maxLaneNotes> nextSamePitch {};
    std::array<std::size_t, maxLaneNotes> order {};

    // The starts sorted once: each note's next later start is one binary search.
    std::array<int, maxLaneNotes> sortedStarts {};

    for (std::size_t i = 0; i < count; ++i)
        sortedStarts[i] = notes[i].step;

    const auto startsEnd = sortedStarts.begin() + static_cast<std::ptrdiff_t> (count);
    std::sort (sortedStarts.begin(), startsEnd);

    for (std::size_t i = 0; i < count; ++i)
    {
        const auto later = std::upper_bound (sortedStarts.begin(), startsEnd, static_cast<int> (notes[i].step));
        nextStart[i] = later != startsEnd ? std::min (*later, riffEnd) : riffEnd;
        order[i] = i;
    }

    ksStableSort (order.begin(), order.begin() + static_cast<std::ptrdiff_t> (count), [this] (std::size_t a, std::size_t b)
    {
        const auto& x = notes[a];
        const auto& y = notes[b];

        if (x.pitch != y.pitch)   return x.pitch < y.pitch;
        if (x.step != y.step)     return x.step < y.step;
        return x.length < y.length;
    });

    for (std::size_t k = 0; k < count; ++k)
    {
        const auto i = order[k];
        const bool hasNext = k + 1 < count && notes[order[k + 1]].pitch == notes[i].pitch;
        nextSamePitch[i] = hasNext ? notes[order[k + 1]].step : riffEnd;
    }

    for (std::size_t i = 0; i < count; ++i)
    {
        auto& note = notes[i];
        const int start = note.step;

        if (note.empty || start >= riffEnd)
            continue;

        const int length0 = note.length == 0 ? 1 : std::min<int> (note.length, riffEnd - start);
        const int room = std::max (1, std::min (nextStart[i], riffEnd) - start);
        const int full = std::max (length0, room);

        float stretched = static_cast<float> (length0);

        if (lengthPercent < 50.0f)
            stretched = static_cast<float> (length0 - 1) * (lengthPercent / 50.0f) + 1.0f;
        else if (lengthPercent > 50.0f)
            stretched = static_cast<float> (full - length0) * ((lengthPercent - 50.0f) / 50.0f) + static_cast<float> (length0);

        const int rounded = roundedLength (stretched);
        int length = rounded == 0 ? 1 : std::min (rounded, full);

        if (! bypass)
        {
            // A note may run 25 engine steps into the next one, never into the next note of
            // its own pitch.
            int limit = nextStart[i] == riffEnd ? riffEnd : std::min (nextStart[i], riffEnd - 25) + 25;
            limit = std::min (limit, nextSamePitch[i]);
            const int room2 = std::max (1, limit - start);

            const auto factor = factorIsFixed ? lo : lo + random.nextFloat() * (hi - lo);
            const int scaled = roundedLength (static_cast<float> (length) * factor);
            length = std::min (scaled == 0 ? 1 : scaled, room2);
        }

        note.length = static_cast<std::uint16_t> (length);
    }
}

void KSSequencer::refreshOstrel4RootGhostFill()
{
    Ostrel4GlobalVolumeWrites globalVolumeWrites;

    {
        const ScopedLock sl (lock);

        if (locked)
            return;

        const KSScratchArena::Scope scratch (generationArena);
        PatternNotificationBatch batch (*this);
        std::optional<SavedLane> savedLane;

        try
        {
            savedLane.emplace (*this);
            const auto& saved = *savedLane;
            const auto eventsBefore = collectOstrel4EventsFromCurrentNotes (*this);
            const auto stepCount = stepsCount;
            const auto blockCount = host.getNumGategridBlocks();

            notes = getNotesBeforeDuration();

            auto kept = collectOstrel4EventsFromCurrentNotes (*this);
            kept.erase (std::remove_if (kept.begin(), kept.end(), [] (const Ostrel4RenderedEvent& e)
                                        {
                                            return e.hasArticulation (Ostrel4LaneRendering::rootFillArticulation);
                                        }),
                        kept.end());

            // Nothing to remove and nothing to add.
            if (kept.empty() || (kept.size() == notes.size() && dice.getRootGhostFillPercent() == 0))
            {
                notes = saved.notes;
                return;
            }

            auto settings = buildOstrel4PortableGenerationSettings (*this, host.getStyleName());
            settings.seed = rootFillSeedFor (index, kept);

            const auto scalePitches = buildScalePitchesInRange (scale, settings.lowNote, settings.highNote);

            renderOstrel4EventsToSequencer (*this, kept);
            applyRootGhostFillToOstrel4Notes (*this, settings, scalePitches);
            snapOstrel4NotesToSelectedScale (*this, settings);

            const auto locks = gategridBlockLocked;

            if (anyBlockLocked (locks, blockCount))
                restoreLockedBlockSteps (*this, saved, locks, stepCount, blockCount);

            KSGategridLockUtils::preserveLockedNotes (notes, saved.notes, locks, stepCount, blockCount);

            if (blockCount != 0)
                restoreLockedBlockVolumes (*this, saved, locks, stepCount, blockCount);

            const auto eventsAfter = collectOstrel4EventsFromCurrentNotes (*this);
            rebuildOstrel4DebugNotes (*this, eventsBefore, eventsAfter, locks, stepCount, blockCount);
            syncOstrel4RenderedVelocitiesToGlobalLane (*this, globalVolumeWrites);
            applyNoteDuration (false);
        }
        catch (const std::bad_alloc&)
        {
            // Out of scratch memory: the lane gets back what it held.
            if (savedLane.has_value())
                savedLane->restoreInto (*this);

            batch.discard();
            host.reportPatternGenerationError (failureText (KSGenerationMessages::outOfScratchMemory));
            return;
        }

        notifyPatternUpdated (notesPart);
    }

    globalVolumeWrites.applyTo (host, index);
}
