/*
 * Writes a lane as a binary object and loads it back from that form, from version-1 XML or from a
 * genre source that carries only steps, notes and bends. A binary load runs in two phases:
 * stageState_V2 copies the lane's present steps, volumes and dice settings, overlays what the
 * reader holds and corrects bad values, then applyStagedState moves the result into the lane
 * through its setters. The order of those setters matters, because key, scale and fold changes
 * rewrite notes and the dice's pitch range. The XML load skips staging and writes straight into
 * the lane. Each path ends with a note-length depth that agrees with its history.
 */
#include "model/sequencer/KSSequencer.h"

#include "model/sequencer/KSBendPattern.h"
#include "model/sequencer/KSGlobal.h"
#include "model/sequencer/KSNotePattern.h"
#include "model/sequencer/KSStateV1Values.h"
#include "model/sequencer/KSStepPattern.h"

#include <algorithm>

// The lane object of the binary state and the lane element of version-1 XML. A binary load
// reads the whole object into a staged copy first (stageState_V2, which touches nothing)
// and applies it only when every element has been read, so a damaged object changes
// nothing. Values that index tables or arrays are checked while they are staged.

namespace
{
    // Elements are stored and found by these ids, which are derived from the strings. The
    // constants can be renamed freely, but a changed string no longer matches the elements of
    // existing states.
    constexpr auto modeId = tarn::idOf ("mode");
    constexpr auto stepsCountId = tarn::idOf ("stepsCount");
    constexpr auto quantizationId = tarn::idOf ("quantization");
    constexpr auto shuffleId = tarn::idOf ("shuffle");
    constexpr auto motionId = tarn::idOf ("motion");
    constexpr auto infinityModeId = tarn::idOf ("infinityMode");
    constexpr auto infinityStepsId = tarn::idOf ("infinitySteps");
    constexpr auto infinityActiveId = tarn::idOf ("infinityActive");
    constexpr auto octaveStateId = tarn::idOf ("octaveState");
    constexpr auto tuneOffsetId = tarn::idOf ("tuneOffset");
    constexpr auto lockedId = tarn::idOf ("locked");
    constexpr auto activeId = tarn::idOf ("active");
    constexpr auto staccatoAllId = tarn::idOf ("staccatoAll");
    constexpr auto legatoAllId = tarn::idOf ("legatoAll");
    constexpr auto bypassVolumeId = tarn::idOf ("bypassVolume");
    constexpr auto bypassDensityId = tarn::idOf ("bypassDensity");
    constexpr auto bypassBendId = tarn::idOf ("bypassBend");
    constexpr auto showScaleActiveId = tarn::idOf ("showScaleActive");
    constexpr auto foldActiveId = tarn::idOf ("foldActive");
    constexpr auto muteId = tarn::idOf ("mute");
    constexpr auto soloId = tarn::idOf ("solo");
    constexpr auto rangeId = tarn::idOf ("range");
    constexpr auto keyId = tarn::idOf ("key");
    constexpr auto scaleTypeId = tarn::idOf ("scaleType");
    constexpr auto stepsId = tarn::idOf ("steps");
    constexpr auto generatedVolumesId = tarn::idOf ("generatedVolumes");
    constexpr auto manualVolumeOverridesId = tarn::idOf ("manualVolumeOverrides");
    constexpr auto notesId = tarn::idOf ("notes");
    constexpr auto bendsId = tarn::idOf ("bends");
    constexpr auto diceId = tarn::idOf ("dice");
    constexpr auto gategridBlocksId = tarn::idOf ("gategridBlocks");
    constexpr auto gategridLocksId = tarn::idOf ("gategridLocks");
    constexpr auto gategridPlaybackSpeedId = tarn::idOf ("gategridPlaybackSpeed");
    constexpr auto noteLengthScaleDepthId = tarn::idOf ("noteLengthScaleDepth");
    constexpr auto noteLengthScaleHistorySizeId = tarn::idOf ("noteLengthScaleHistorySize");

    // Indexed by position in the history, so the array needs at least maxHistoryEntries ids; the
    // loops that write and read the history both stop at that limit.
    constexpr std::array<std::uint32_t, 3> noteLengthScaleHistoryIds {
        tarn::idOf ("noteLengthScaleHistory-0"),
        tarn::idOf ("noteLengthScaleHistory-1"),
        tarn::idOf ("noteLengthScaleHistory-2")
    };

    // Pins three ids to literal values, so that a change to tarn::idOf or to one of these strings
    // breaks the build instead of silently losing stored elements.
    static_assert (modeId == 0xec6ee012 && diceId == 0x5b37c0d6 && noteLengthScaleHistoryIds[2] == 0xa29b5ad0);

    /** A lane's quantisation is a plain 8-bit value in the lane, but stored with the
        enumeration tag.
    */
    enum class StoredNoteLength : std::uint8_t {};

    // Used for binary states only. A version-1 mode that is out of range becomes KSMode::pitch
    // instead.
    constexpr KSMode defaultMode = KSMode::bend;
    constexpr KSNoteLength defaultQuantization = KSNoteLengths::sixteenth;
    constexpr std::uint8_t defaultV1Quantization = 11;
    constexpr std::size_t maxHistoryEntries = 3;
    constexpr std::uint8_t generatedVolumeOfSilentStep = 80;
    constexpr std::uint8_t defaultOctaveState = 2;
    constexpr std::uint8_t highestOctaveState = 4;

    // These three checks take the named enumerator as the highest value. The unsigned cast makes
    // one upper bound enough, but an enumerator added after it would be rejected until the bound
    // is moved.
    constexpr bool isValidMode (KSMode mode) noexcept            { return static_cast<std::uint8_t> (mode) <= static_cast<std::uint8_t> (KSMode::all); }
    constexpr bool isValidMotion (KSMotion motion) noexcept      { return static_cast<std::uint8_t> (motion) <= static_cast<std::uint8_t> (KSMotion::pingPong); }
    constexpr bool isValidInfinityMode (KSInfinityMode m) noexcept { return static_cast<std::uint8_t> (m) <= static_cast<std::uint8_t> (KSInfinityMode::grow); }

    /** Each step's volume, or 80 where it is 0: the generated volumes a lane gets when none
        are stored.
    */
    std::array<std::uint8_t, numLaneSteps> generatedVolumesFromSteps (const KSStepArray& steps) noexcept
    {
        std::array<std::uint8_t, numLaneSteps> volumes {};

        for (std::size_t i = 0; i < numLaneSteps; ++i)
            volumes[i] = steps[i].volume == 0 ? generatedVolumeOfSilentStep : steps[i].volume;

        return volumes;
    }

    /** A per-step array property: from a fixed array, the bytes it holds over fallback (a
        shorter payload leaves fallback's tail); from any other form of property, current;
        when no property has the id, fallback.
    */
    template <typename Array>
    Array readStepArray (const tarn::Reader& reader, const tarn::Reader::ItemDescriptor& item, const Array& current, const Array& fallback)
    {
        // The fallback is for an absent property. It differs from current, which is what a
        // property of an unexpected type leaves in place.
        if (! item.isProperty())
            return fallback;

        if (item.header.type != tarn::SerializationV2Detail::ElementType::property
            || item.getTag() != static_cast<int> (tarn::SerializationV2Detail::TypeTag::fixedArray))
            return current;

        // Starting from fallback matters for short payloads: with 10 stored entries, entries 0 to
        // 9 come from the payload and those from 10 on from fallback.
        auto value = fallback;
        reader.setFromItem (item, value);
        return value;
    }

    /** The "1" / "0" string of the first count flags. */
    template <typename Flags>
    juce::String flagString (const Flags& flags, int count)
    {
        // count must not exceed maxGategridBlocks, the size of this buffer; serialize_V2 limits it
        // before calling.
        std::array<char, KSSequencerBase::maxGategridBlocks> text {};

        for (int i = 0; i < count; ++i)
            text[static_cast<std::size_t> (i)] = flags[static_cast<std::size_t> (i)] ? '1' : '0';

        // The length is passed explicitly because a full buffer has no room for a terminating
        // zero. Flags on, off, on, on with a count of 4 give "1011".
        return juce::String (text.data(), static_cast<std::size_t> (count));
    }

    /** Flags 0 to count - 1 from a stored string, counted in Unicode characters: a character
        "1" sets a flag, any other clears it, and a flag past the string's end gets
        pastTheEnd. Flags from count on are left alone.
    */
    void readFlagString (const juce::String& text, int count, bool pastTheEnd,
                         std::array<bool, KSSequencerBase::maxGategridBlocks>& flags)
    {
        // With the text "10", a count of 4 and pastTheEnd true, the flags become true, false,
        // true, true.
        auto p = text.getCharPointer();
        bool ended = false;

        for (int i = 0; i < count; ++i)
        {
            // Once the terminator has been read the pointer is not touched again, since advancing
            // it further would read beyond the string. That is why ended stays set for the
            // remaining flags.
            const auto c = ended ? juce::juce_wchar { 0 } : p.getAndAdvance();
            ended = ended || c == 0;
            flags[static_cast<std::size_t> (i)] = ended ? pastTheEnd : c == '1';
        }
    }

    /** The elements of a lane object in the order serialize_V2 writes them, for a lane
        without note-length history (the history's objects, when there are any, follow). */
    constexpr std::array<std::uint32_t, 35> writtenIds {
        modeId, stepsCountId, quantizationId, shuffleId, motionId, infinityModeId, infinityStepsId,
        infinityActiveId, octaveStateId, tuneOffsetId, lockedId, activeId, staccatoAllId, legatoAllId,
        bypassVolumeId, bypassDensityId, bypassBendId, showScaleActiveId, foldActiveId, muteId, soloId,
        rangeId, keyId, scaleTypeId, stepsId, generatedVolumesId, manualVolumeOverridesId, notesId,
        bendsId, diceId, gategridBlocksId, gategridLocksId, gategridPlaybackSpeedId,
        noteLengthScaleDepthId, noteLengthScaleHistorySizeId
    };

    using LaneElements = tarn::ElementsInOrder<writtenIds>;
}

//==============================================================================
struct KSSequencer::StagedState
{
    // The scalar initialisers from here to the scale type repeat the fallbacks that stageState_V2
    // uses for missing elements, so a changed default has to be changed in both places.
    KSMode mode = defaultMode;
    KSNoteLength quantization = defaultQuantization;
    std::uint8_t shuffle = 0;
    KSMotion motion = KSMotion::forward;
    KSInfinityMode infinityMode = KSInfinityMode::infinity;
    std::uint8_t infinitySteps = 1;
    bool infinityActive = false;
    std::uint8_t octaveState = 2;
    std::int32_t tuneOffset = 0;
    bool locked = false;
    bool active = true;
    bool staccatoAll = false;
    bool legatoAll = false;
    bool bypassVolume = true;
    bool bypassDensity = false;
    bool bypassBend = false;
    bool showScaleActive = false;
    bool foldActive = false;
    bool mute = false;
    bool solo = false;
    std::uint8_t key = KSGlobal::defaultScaleKey;
    std::uint16_t scaleType = KSGlobal::defaultScaleType;

    // The steps, both volume arrays and the dice settings are filled from the lane before parsing,
    // because stored data may cover them only in part. Notes and bends start empty instead, so
    // nothing of the lane's old ones survives a load.
    KSStepArray steps {};
    std::array<std::uint8_t, numLaneSteps> generatedVolumes {};
    std::array<bool, numLaneSteps> manualVolumeOverrides {};
    KSNoteList notes;
    KSBendList bends;
    KSDice::StoredSettings dice;

    std::array<bool, maxGategridBlocks> gategridBlockActive {};
    std::array<bool, maxGategridBlocks> gategridBlockLocked {};
    double playbackSpeed = 1.0;

    // After staging this lies between -3 and 3, and its absolute value equals the number of
    // history entries.
    std::int8_t noteLengthScaleDepth = 0;
    NoteLengthScaleHistory noteLengthScaleHistory;
};

//==============================================================================
void KSSequencer::serialize_V2 (StateWriter& writer) const
{
    // Held until the last element is written, so the object is one consistent snapshot of the lane
    // and no edit falls between, say, the steps and their generated volumes.
    const ScopedLock sl (lock);

    // The order of the elements from here on is the order of writtenIds. A new element has to be
    // added there at the same position.
    writer.addProperty (modeId, getMode());
    // Written for the stored form only: staging has no field for the step count or for the range
    // below, and applyStagedState sets 32 steps and the range 0 to 31.
    writer.addProperty (stepsCountId, stepsCount);
    writer.addProperty (quantizationId, static_cast<StoredNoteLength> (quantization.get()));
    writer.addProperty (shuffleId, shuffle.get());
    writer.addProperty (motionId, motion.get());
    writer.addProperty (infinityModeId, getInfinityMode());
    writer.addProperty (infinityStepsId, getInfinitySteps());
    writer.addProperty (infinityActiveId, isInfinityActive());
    writer.addProperty (octaveStateId, octaveState.get());
    writer.addProperty (tuneOffsetId, tuneOffset.get());
    writer.addProperty (lockedId, locked.load());
    writer.addProperty (activeId, isActive());
    writer.addProperty (staccatoAllId, staccatoAll.get());
    writer.addProperty (legatoAllId, legatoAll.get());
    writer.addProperty (bypassVolumeId, bypassVolume.get());
    writer.addProperty (bypassDensityId, bypassDensity.get());
    writer.addProperty (bypassBendId, bypassBend.get());
    writer.addProperty (showScaleActiveId, showScaleActive.get());
    writer.addProperty (foldActiveId, foldActive.get());
    writer.addProperty (muteId, isMuted());
    writer.addProperty (soloId, isSoloed());
    writer.addProperty (rangeId, std::pair<std::uint8_t, std::uint8_t> { range.get().start, range.get().end });
    writer.addProperty (keyId, scale.getKey());
    writer.addProperty (scaleTypeId, scale.getType());

    {
        // Each child writer has a block of its own, so it is destroyed before the parent writer
        // adds its next element.
        auto child = writer.addObject (stepsId);
        KSStepPattern::serializePattern_V2 (steps, child);
    }

    writer.addProperty (generatedVolumesId, generatedVolumes);
    writer.addProperty (manualVolumeOverridesId, manualVolumeOverrides);

    {
        auto child = writer.addObject (notesId);
        KSNotePattern::serializePattern_V2 (notes, child);
    }

    {
        auto child = writer.addObject (bendsId);
        KSBendPattern::serializeBendPattern_V2 (bends, child);
    }

    {
        auto child = writer.addObject (diceId);
        dice.serialize_V2 (child);
    }

    // The flag arrays hold maxGategridBlocks entries, so a model with more blocks than that stores
    // only the first ones, and the strings are as long as this limited count.
    const int blocks = std::min<int> (getNumGategridBlocks(), maxGategridBlocks);
    writer.addProperty (gategridBlocksId, flagString (gategridBlockActive, blocks));
    writer.addProperty (gategridLocksId, flagString (gategridBlockLocked, blocks));
    writer.addProperty (gategridPlaybackSpeedId, getPlaybackSpeedMultiplier());

    writer.addProperty (noteLengthScaleDepthId, noteLengthScaleDepth);

    // The count is stored ahead of the entries, and loading uses it to decide how many history ids
    // to look for.
    const auto historySize = std::min (noteLengthScaleHistory.size(), maxHistoryEntries);
    writer.addProperty (noteLengthScaleHistorySizeId, static_cast<std::uint8_t> (historySize));

    for (std::size_t i = 0; i < historySize; ++i)
    {
        auto child = writer.addObject (noteLengthScaleHistoryIds[i]);
        KSNotePattern::serializePattern_V2 (noteLengthScaleHistory[i], child);
    }
}

//==============================================================================
void KSSequencer::StagedStateDeleter::operator() (StagedState* staged) const noexcept
{
    // The delete needs the complete type, which is defined above. Owners of a StagedStatePtr can
    // therefore do with a forward declaration.
    delete staged;
}

// Builds a checked copy of the stored lane without changing the lane itself. The caller owns the
// result and passes it to applyStagedState; if reading raises, the pointer frees the half-filled
// copy.
KSSequencer::StagedStatePtr KSSequencer::stageState_V2 (const tarn::Reader& reader, std::uint8_t numGategridBlocks) const
{
    // Staged on the heap: it holds several note lists, and the caller may run on a thread
    // with a small stack.
    StagedStatePtr staged (new StagedState());
    // Has to come before the parse, which overwrites only those steps, volumes and envelope slots
    // that the stored object names.
    keepCurrentValues (*staged);
    stageState_V2 (*staged, reader, numGategridBlocks);
    return staged;
}

void KSSequencer::keepCurrentValues (StagedState& staged) const
{
    // The lane lock only for the copies: the parse that follows runs without it, so the
    // audio thread never waits for it.
    {
        const ScopedLock sl (lock);
        staged.steps = steps;
        staged.generatedVolumes = generatedVolumes;
        staged.manualVolumeOverrides = manualVolumeOverrides;
    }

    // Copied after the lane lock's block has ended, so steps and dice settings may come from
    // different moments unless the caller holds the lane lock throughout, as deserialize_V2 does.
    staged.dice = dice.getStoredSettings();
}

void KSSequencer::stageState_V2 (StagedState& staged, const tarn::Reader& reader, int numGategridBlocks) const
{
    const LaneElements elements (reader);

    // Enumerations that name nothing, and a quantisation that is no note length, count as
    // missing: the lane would index its tables with them.
    staged.mode = elements.property (modeId, defaultMode);

    // The check follows the read because a stored byte can be any value, even one that no
    // enumerator has. The motion and infinity mode below are treated alike.
    if (! isValidMode (staged.mode))
        staged.mode = defaultMode;

    // Read as StoredNoteLength because serialize_V2 writes it with that type's tag, then cast back
    // to the lane's plain value.
    staged.quantization = static_cast<KSNoteLength> (elements.property (quantizationId, static_cast<StoredNoteLength> (defaultQuantization)));

    if (staged.quantization > KSNoteLengths::highest)
        staged.quantization = defaultQuantization;

    staged.shuffle = elements.property (shuffleId, std::uint8_t { 0 });
    staged.motion = elements.property (motionId, KSMotion::forward);

    if (! isValidMotion (staged.motion))
        staged.motion = KSMotion::forward;

    staged.infinityMode = elements.property (infinityModeId, KSInfinityMode::infinity);

    if (! isValidInfinityMode (staged.infinityMode))
        staged.infinityMode = KSInfinityMode::infinity;

    staged.infinitySteps = elements.property (infinityStepsId, std::uint8_t { 1 });
    staged.infinityActive = elements.property (infinityActiveId, false);
    // The octave state is a transposition in octaves around 2; one beyond the five octaves
    // the model offers (0-4, as the global octave) counts as missing.
    staged.octaveState = elements.property (octaveStateId, defaultOctaveState);

    if (staged.octaveState > highestOctaveState)
        staged.octaveState = defaultOctaveState;
    // Out-of-range offsets are pulled to the nearest limit rather than replaced by the default: 30
    // becomes 24 and -40 becomes -24.
    staged.tuneOffset = std::clamp (elements.property (tuneOffsetId, std::int32_t { 0 }), -24, 24);
    staged.locked = elements.property (lockedId, false);
    staged.active = elements.property (activeId, true);
    staged.staccatoAll = elements.property (staccatoAllId, false);
    staged.legatoAll = elements.property (legatoAllId, false);
    staged.bypassVolume = elements.property (bypassVolumeId, true);
    staged.bypassDensity = elements.property (bypassDensityId, false);
    staged.bypassBend = elements.property (bypassBendId, false);
    staged.showScaleActive = elements.property (showScaleActiveId, false);
    staged.foldActive = elements.property (foldActiveId, false);
    staged.mute = elements.property (muteId, false);
    staged.solo = elements.property (soloId, false);
    // Not limited here, as setKey reduces it to a pitch class when the state is applied: 14
    // becomes 2.
    staged.key = elements.property (keyId, KSGlobal::defaultScaleKey);
    staged.scaleType = elements.property (scaleTypeId, KSGlobal::defaultScaleType);

    // Step records without an entry keep their values (staged holds the lane's, see
    // keepCurrentValues()).
    KSStepPattern::deserializePattern_V2 (staged.steps, elements.object (stepsId));

    // Depends on the steps having been read just above, since the fallback is derived from their
    // volumes. Moved before them, it would use the volumes of the lane's old steps.
    staged.generatedVolumes = readStepArray (reader, elements (generatedVolumesId), staged.generatedVolumes, generatedVolumesFromSteps (staged.steps));
    staged.manualVolumeOverrides = readStepArray (reader, elements (manualVolumeOverridesId), staged.manualVolumeOverrides, std::array<bool, numLaneSteps> {});

    KSNotePattern::deserializePattern_V2 (staged.notes, elements.object (notesId));

    staged.bends.clear();
    KSBendPattern::deserializeBendPattern_V2 (staged.bends, elements.object (bendsId));

    // Rendering finds bends by halving; a lane's own bends are always sorted by start. Bends
    // as the program writes them are in order already, and stable_sort would still take a
    // buffer from the heap for them.
    const auto byStart = [] (const KSBend& a, const KSBend& b) { return a.step < b.step; };

    // The sort is stable so that bends starting at the same step keep their stored order.
    if (! std::is_sorted (staged.bends.begin(), staged.bends.end(), byStart))
        std::stable_sort (staged.bends.begin(), staged.bends.end(), byStart);

    // Envelope slots that the dice object does not name keep their content.
    KSDice::readStoredSettings_V2 (staged.dice, elements.object (diceId));

    // Blocks past the model's block count (or past the 16 a lane keeps) are active and
    // unlocked whatever the strings hold.
    const int blocks = std::clamp<int> (numGategridBlocks, 0, maxGategridBlocks);
    // The arrays are filled first because readFlagString touches only the first blocks entries.
    // With a model of 4 blocks, entries from 4 on keep these values.
    staged.gategridBlockActive.fill (true);
    staged.gategridBlockLocked.fill (false);
    readFlagString (elements.property (gategridBlocksId, juce::String()), blocks, true, staged.gategridBlockActive);
    readFlagString (elements.property (gategridLocksId, juce::String()), blocks, false, staged.gategridBlockLocked);

    staged.playbackSpeed = elements.property (gategridPlaybackSpeedId, 1.0);

    const auto depth = elements.property (noteLengthScaleDepthId, std::int32_t { 0 });
    // Clamped while still 32 bits wide, because narrowing first could turn a large value into a
    // plausible one: 256 becomes 3 here, but would be 0 after the cast.
    staged.noteLengthScaleDepth = static_cast<std::int8_t> (std::clamp (depth, -3, 3));
    staged.noteLengthScaleHistory.clear();

    const auto historySize = elements.property (noteLengthScaleHistorySizeId, std::uint8_t { 0 });

    // The stored count can be as high as 255, so it is limited to the ids that exist.
    for (std::size_t i = 0; i < std::min<std::size_t> (historySize, maxHistoryEntries); ++i)
    {
        // A missing object adds no entry, and entries after it move up one place. The depth check
        // below therefore compares against the entries actually read, not the stored count.
        if (! reader.hasObject (noteLengthScaleHistoryIds[i]))
            continue;

        auto& entry = staged.noteLengthScaleHistory.emplace_back();
        KSNotePattern::deserializePattern_V2 (entry, reader.getObject (noteLengthScaleHistoryIds[i]));
    }

    // The history holds the notes of each step away from depth 0: a depth that the entries
    // read cannot take back is dropped with them.
    const auto d = static_cast<std::size_t> (std::abs (staged.noteLengthScaleDepth));

    // A depth of 3 with two entries read resets both depth and history. The notes themselves stay
    // as loaded and simply count as depth 0.
    if (d == 0 || d > staged.noteLengthScaleHistory.size())
    {
        staged.noteLengthScaleDepth = 0;
        staged.noteLengthScaleHistory.clear();
    }
    else
    {
        // Surplus entries are cut from the end: a depth of -2 with three entries keeps the first
        // two.
        staged.noteLengthScaleHistory.resize (d);
    }
}

std::span<const std::uint32_t> KSSequencer::storedStateElementIds() noexcept
{
    // The span views a constant with static lifetime, so callers may keep it. The ids of the
    // history objects are not included.
    return writtenIds;
}

// Expects values that stageState_V2 has already checked, as it assigns several of them directly.
// The lane lock is held across the whole change so that no other holder sees a half-loaded lane;
// the setters that take it again rely on it being recursive.
void KSSequencer::applyStagedState (const StagedState& staged)
{
    const ScopedLock sl (lock);

    noteDuration = NoteDurationState();

    setMode (staged.mode);
    setStepsCount (32);

    setQuantization (staged.quantization, true);
    setShuffle (staged.shuffle, true);
    setMotion (staged.motion, true);
    setInfinityMode (staged.infinityMode);
    setInfinitySteps (staged.infinitySteps);
    setInfinityActive (staged.infinityActive);
    setOctaveState (staged.octaveState, false, true);

    tuneOffset = staged.tuneOffset;
    locked = staged.locked;

    setActive (staged.active);
    setStaccatoAll (staged.staccatoAll);
    setLegatoAll (staged.legatoAll);
    setBypassVolume (staged.bypassVolume);
    setBypassDensity (staged.bypassDensity);
    setBypassBend (staged.bypassBend);
    setShowScaleActive (staged.showScaleActive);
    // Set ahead of key and scale. setKey rebuilds the dice's pitch table only while fold is
    // active, but setScaleType always rebuilds it, so the table ends up matching the loaded scale.
    setFoldActive (staged.foldActive);
    setMute (staged.mute, true);
    setSolo (staged.solo, true);

    setRange ({ 0, 31 });

    // setKey transposes the notes the lane holds at this moment, so the stored notes must be
    // assigned after it. Going from key 0 to key 2 would otherwise shift a stored note 60 by 2,
    // although it was saved in its final position.
    setKey (staged.key);
    setScaleType (staged.scaleType, true);

    steps = staged.steps;
    generatedVolumes = staged.generatedVolumes;
    manualVolumeOverrides = staged.manualVolumeOverrides;

    notes = staged.notes;

    // assign() keeps the capacity reserved for the evolving modes.
    bends.assign (staged.bends.begin(), staged.bends.end());

    // Comes after the fold and scale setters because their table rebuild also sets the dice's
    // pitch range, which would otherwise overwrite loaded settings.
    dice.applyStoredSettings (staged.dice);

    copyFlags (gategridBlockActive, staged.gategridBlockActive);
    gategridBlockLocked = staged.gategridBlockLocked;
    // Has to follow the assignment of the locks, so that it works from the loaded values.
    publishGategridBlockLocks();

    setPlaybackSpeedMultiplier (staged.playbackSpeed);

    // Depth and history are replaced together, as the depth is only meaningful with one entry for
    // each step away from 0.
    noteLengthScaleDepth = staged.noteLengthScaleDepth;
    noteLengthScaleHistory = staged.noteLengthScaleHistory;
}

void KSSequencer::deserialize_V2 (const tarn::Reader& reader)
{
    // Held from the first copy to the last assignment, so an edit made during the parse cannot be
    // lost. Calling the two phases separately keeps the lock shorter but allows such edits in
    // between.
    const ScopedLock sl (lock);
    const auto staged = stageState_V2 (reader, getNumGategridBlocks());
    applyStagedState (*staged);
}

//==============================================================================
void KSSequencer::deserializeGenreSource_V2 (const tarn::Reader& reader)
{
    // Takes only the pattern from the reader. Key, scale, dice and the lane's other settings stay
    // as they are, and the parse runs under the lane lock.
    const ScopedLock sl (lock);

    // Starts as a copy because step records without an entry keep their values; the notes and
    // bends below start empty and are replaced outright.
    auto stagedSteps = steps;
    KSStepPattern::deserializePattern_V2 (stagedSteps, reader.getObject (stepsId));

    KSNoteList stagedNotes;
    KSNotePattern::deserializePattern_V2 (stagedNotes, reader.getObject (notesId));

    KSBendList stagedBends;
    KSBendPattern::deserializeBendPattern_V2 (stagedBends, reader.getObject (bendsId));
    // Bends must be ordered by start step for the search during rendering, and the source's order
    // is not relied on.
    std::stable_sort (stagedBends.begin(), stagedBends.end(), [] (const KSBend& a, const KSBend& b) { return a.step < b.step; });

    // Everything is read; from here on nothing can fail.
    steps = stagedSteps;
    // Overrides made by hand belonged to the old steps. The generated volumes are then derived
    // from the new ones, so the steps have to be assigned first.
    manualVolumeOverrides.fill (false);
    generatedVolumes = generatedVolumesFromSteps (steps);

    // Locks stored in the source are cleared here, and those of the notes below, so the new
    // pattern starts out fully unlocked.
    for (auto& step : steps)
    {
        step.lockVolume = false;
        step.lockDensity = false;
    }

    notes = stagedNotes;

    for (auto& note : notes)
        note.locked = false;

    bends.assign (stagedBends.begin(), stagedBends.end());

    // The history holds notes of the replaced pattern; keeping it would let a later change of note
    // length bring them back.
    noteLengthScaleDepth = 0;
    noteLengthScaleHistory.clear();
}

//==============================================================================
void KSSequencer::deserialize_V1 (const juce::XmlElement* element)
{
    // Without an element the lane stays exactly as it was, and no listener is called.
    if (element == nullptr)
        return;

    using KSStateV1Values::integer8Attribute;

    const ScopedLock sl (lock);
    const auto& xml = *element;

    noteDuration = NoteDurationState();

    auto v1Mode = static_cast<KSMode> (integer8Attribute (xml, "mode", 0));
    // An absent attribute reads as 0 and goes through the same check as a stored value.
    setMode (isValidMode (v1Mode) ? v1Mode : KSMode::pitch);
    setStepsCount (32);

    // Version 1 counted note lengths from "1/1"; the stored value is two below ours.
    auto v1Quantization = xml.hasAttribute ("quantization")
                              ? static_cast<KSNoteLength> (integer8Attribute (xml, "quantization", 0) + 2)
                              : defaultV1Quantization;

    // Applied after the offset of two: a stored 9 becomes 11, the same value that a missing or too
    // high one gets.
    if (v1Quantization > KSNoteLengths::highest)
        v1Quantization = defaultV1Quantization;

    setQuantization (v1Quantization, true);

    setShuffle (xml.hasAttribute ("shuffle") ? KSStateV1Values::truncatedTo8Bits (xml.getDoubleAttribute ("shuffle")) : std::uint8_t { 0 }, true);

    const auto v1Motion = static_cast<KSMotion> (integer8Attribute (xml, "motion", 0));
    setMotion (isValidMotion (v1Motion) ? v1Motion : KSMotion::forward, true);
    // Set to a fixed value rather than left alone, so that the mode of the previously loaded state
    // does not carry over. The lock and the bypass flags below are reset for the same reason.
    setInfinityMode (KSInfinityMode::infinity);

    setInfinitySteps (integer8Attribute (xml, "infinity-times", 1));
    setInfinityActive (xml.getBoolAttribute ("infinity", false));
    setOctaveState (integer8Attribute (xml, "octave-state", 2), false, true);

    locked = false;
    setActive (xml.getBoolAttribute ("sequencer-Active", true));

    setBypassDensity (false);
    setBypassVolume (true);
    setBypassBend (false);
    setShowScaleActive (false);

    setFoldActive (xml.getBoolAttribute ("fold-active", false));
    setMute (xml.getBoolAttribute ("mute", false), true);
    setSolo (xml.getBoolAttribute ("solo", false), true);

    noteLengthScaleDepth = 0;
    noteLengthScaleHistory.clear();
    // Set before the key, because setKey moves only notes that play within the current range.
    setRange ({ 0, 31 });

    // Without a Scale element both key and scale type keep the lane's present values.
    if (const auto* scaleElement = KSStateV1Values::findChild (xml, "Scale"))
    {
        setKey (integer8Attribute (*scaleElement, "key", 0));

        // Version 1 numbered the scale types one lower, so a stored "3" becomes 4. The default is
        // already in the present numbering and gets no offset.
        const auto type = scaleElement->hasAttribute ("type")
                              ? static_cast<std::uint16_t> (KSStateV1Values::parseInteger (scaleElement->getStringAttribute ("type")) + 1)
                              : KSGlobal::defaultScaleType;
        setScaleType (type, true);
    }

    KSStepPattern::deserializePattern_V1 (steps, KSStateV1Values::findChild (xml, "Steps"), static_cast<std::uint8_t> (numLaneSteps));

    manualVolumeOverrides.fill (false);
    // Needs the steps just read: a step with volume 0 gets 80, any other its own volume.
    generatedVolumes = generatedVolumesFromSteps (steps);

    // Read after the fold and scale calls, which adjust the dice's pitch range as a side effect.
    dice.deserialize_V1 (KSStateV1Values::findChild (xml, "Dice"));

    // The listeners run while the lane lock is held, so one that waits for another thread needing
    // this lane would block both.
    listeners.call (&Listener::stepPatternUpdated);
    listeners.call (&Listener::notePatternUpdated);
    listeners.call (&Listener::bendPatternUpdated);
}
