#include "model/sequencer/KSSequencerSnapshot.h"

#include "model/sequencer/KSBendPattern.h"
#include "model/sequencer/KSNotePattern.h"
#include "model/sequencer/KSStepPattern.h"

#include <algorithm>

namespace
{
    using ScopedLock = KSRecursiveLock::ScopedLockType;
    using Writer = tarn::Writer<tarn::SerializationV2Detail::ImmediateWriterBackend>;
    using GategridFlags = std::array<bool, KSSequencerBase::maxGategridBlocks>;

    constexpr auto quantizationId = tarn::idOf ("quantization");
    constexpr auto stepsCountId = tarn::idOf ("stepsCount");
    constexpr auto rangeId = tarn::idOf ("range");
    constexpr auto shuffleId = tarn::idOf ("shuffle");
    constexpr auto motionId = tarn::idOf ("motion");
    constexpr auto infinityModeId = tarn::idOf ("infinityMode");
    constexpr auto infinityStepsId = tarn::idOf ("infinitySteps");
    constexpr auto infinityActiveId = tarn::idOf ("infinityActive");
    constexpr auto scaleTypeId = tarn::idOf ("scaleType");
    constexpr auto scaleKeyId = tarn::idOf ("scaleKey");
    constexpr auto octaveId = tarn::idOf ("octave");
    constexpr auto isActiveId = tarn::idOf ("isActive");
    constexpr auto bypassVolumeId = tarn::idOf ("bypassVolume");
    constexpr auto bypassDensityId = tarn::idOf ("bypassDensity");
    constexpr auto bypassBendId = tarn::idOf ("bypassBend");
    constexpr auto foldActiveId = tarn::idOf ("foldActive");
    constexpr auto stepsId = tarn::idOf ("steps");
    constexpr auto generatedVolumesId = tarn::idOf ("generatedVolumes");
    constexpr auto manualVolumeOverridesId = tarn::idOf ("manualVolumeOverrides");
    constexpr auto notesId = tarn::idOf ("notes");
    constexpr auto bendsId = tarn::idOf ("bends");
    constexpr auto gategridBlocksId = tarn::idOf ("gategridBlocks");
    constexpr auto gategridLocksId = tarn::idOf ("gategridLocks");
    constexpr auto gategridPlaybackSpeedId = tarn::idOf ("gategridPlaybackSpeed");
    constexpr auto diceLockPitchId = tarn::idOf ("diceLockPitch");
    constexpr auto diceLockVolumeId = tarn::idOf ("diceLockVolume");
    constexpr auto diceLockDensityId = tarn::idOf ("diceLockDensity");
    constexpr auto diceLockBendId = tarn::idOf ("diceLockBend");
    constexpr auto dicePitchRangeLockedId = tarn::idOf ("dicePitchRangeLocked");
    constexpr auto dicePitchRangeId = tarn::idOf ("dicePitchRange");
    constexpr auto diceVolumeRangeId = tarn::idOf ("diceVolumeRange");
    constexpr auto diceDensityRangeId = tarn::idOf ("diceDensityRange");
    constexpr auto diceBendRangeId = tarn::idOf ("diceBendRange");
    constexpr auto diceVolumeRangeUseFullId = tarn::idOf ("diceVolumeRangeUseFull");
    constexpr auto diceRootNotesPercentId = tarn::idOf ("diceRootNotesPercent");
    constexpr auto diceRootGhostFillPercentId = tarn::idOf ("diceRootGhostFillPercent");
    constexpr auto diceComplexityId = tarn::idOf ("diceComplexity");
    constexpr auto diceRepeatNotesId = tarn::idOf ("diceRepeatNotes");
    constexpr auto diceStaccatoStepsPercentId = tarn::idOf ("diceStaccatoStepsPercent");
    constexpr auto diceLegatoStepsPercentId = tarn::idOf ("diceLegatoStepsPercent");
    constexpr auto diceDensityStepsPercentId = tarn::idOf ("diceDensityStepsPercent");
    constexpr auto diceBendStepsPercentId = tarn::idOf ("diceBendStepsPercent");
    constexpr auto diceSelectedBendShapesId = tarn::idOf ("diceSelectedBendShapes");

    static_assert (scaleKeyId == 0x37c73ad8 && diceComplexityId == 0x8ad2bc86 && diceSelectedBendShapesId == 0x20438dde);

    /** The elements of a lane object in the order serializeSequencerSnapshot_V2 writes them. */
    constexpr std::array<std::uint32_t, 43> storedIds {
        quantizationId, stepsCountId, rangeId, shuffleId, motionId, infinityModeId,
        infinityStepsId, infinityActiveId, scaleTypeId, scaleKeyId, octaveId, isActiveId,
        bypassVolumeId, bypassDensityId, bypassBendId, foldActiveId, stepsId,
        generatedVolumesId, manualVolumeOverridesId, notesId, bendsId, gategridBlocksId,
        gategridLocksId, gategridPlaybackSpeedId, diceLockPitchId, diceLockVolumeId,
        diceLockDensityId, diceLockBendId, dicePitchRangeLockedId, dicePitchRangeId,
        diceVolumeRangeId, diceDensityRangeId, diceBendRangeId, diceVolumeRangeUseFullId,
        diceRootNotesPercentId, diceRootGhostFillPercentId, diceComplexityId, diceRepeatNotesId,
        diceStaccatoStepsPercentId, diceLegatoStepsPercentId, diceDensityStepsPercentId,
        diceBendStepsPercentId, diceSelectedBendShapesId
    };

    /** Distinct ids: an object that holds each once answers every lookup with that element,
        which is what lets a read in stored order stand in for the lookups. */
    consteval bool distinct (const std::array<std::uint32_t, storedIds.size()>& ids)
    {
        for (std::size_t i = 0; i < ids.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (ids[i] == ids[j])
                    return false;

        return true;
    }

    static_assert (distinct (storedIds));

    /** An element's place in storedIds. */
    using Field = std::size_t;

    consteval Field field (std::uint32_t id)
    {
        for (std::size_t i = 0; i < storedIds.size(); ++i)
            if (storedIds[i] == id)
                return i;

        throw "not an element of a lane object";
    }

    using ItemDescriptor = tarn::Reader::ItemDescriptor;
    using StoredItems = std::array<ItemDescriptor, storedIds.size()>;

    /** The quantisation is a plain 8-bit value in the snapshot but stored with the
        enumeration tag.
    */
    enum class StoredNoteLength : std::uint8_t {};

    constexpr std::uint8_t generatedVolumeOfSilentStep = 80;

    //==============================================================================
    /** Apply steps 1 to 3: the step records through setSteps() (one step-pattern
        notification when any changed, or always when notifyPatternAt is a step), then the
        two per-step arrays written directly. The caller holds the lane lock.
    */
    void applyStepPasses (KSSequencer& lane, const KSSequencerSnapshot& snapshot, int notifyPatternAt)
    {
        lane.setSteps (snapshot.steps, notifyPatternAt >= 0);

        // A generated velocity of 0 would silence the step while the volume bypass is on.
        auto& volumes = lane.getGeneratedVolumes();

        for (std::size_t i = 0; i < numLaneSteps; ++i)
            volumes[i] = std::clamp<std::uint8_t> (snapshot.generatedVolumes[i], 1, 127);

        auto& overrides = lane.getManualVolumeOverrides();

        if (overrides != snapshot.manualVolumeOverrides)
            overrides = snapshot.manualVolumeOverrides;
    }

    void applyPatterns (KSSequencer& lane, const KSSequencerSnapshot& snapshot, int notifyPatternAt)
    {
        applyStepPasses (lane, snapshot, notifyPatternAt);

        lane.replaceNotesEngineSteps (snapshot.notes);

        // Clearing and appending notes rewrote step volumes: the steps go in again.
        applyStepPasses (lane, snapshot, notifyPatternAt);
    }

    /** "0" or "1" for each of the 16 blocks, block 0 first. */
    juce::String flagString (const GategridFlags& flags)
    {
        std::array<char, KSSequencerBase::maxGategridBlocks> text {};

        for (std::size_t i = 0; i < flags.size(); ++i)
            text[i] = flags[i] ? '1' : '0';

        return juce::String (text.data(), text.size());
    }

    /** Block i is on when the string has an i-th character and it is "1". */
    GategridFlags readFlagString (const juce::String& text)
    {
        GategridFlags flags {};
        auto p = text.getCharPointer();

        for (auto& flag : flags)
        {
            const auto c = p.getAndAdvance();

            if (c == 0)
                break;

            flag = c == '1';
        }

        return flags;
    }

    /** The gategrid flags of a string property (all off when the element is missing or of
        another kind). The text as written, of ASCII characters, is read from its bytes; any
        other goes through the string decoder, whose replacement characters and stop at a
        zero byte decide which character is the i-th. */
    GategridFlags readFlagsProperty (const tarn::Reader& reader, const ItemDescriptor& item)
    {
        using namespace tarn::SerializationV2Detail;

        if (! item.found || item.header.type != ValueKind<juce::String>::elementType
            || item.getTag() != static_cast<int> (ValueKind<juce::String>::tag))
            return {};

        const auto payload = reader.payloadBytes (item);
        ByteCursor in { payload.data(), payload.size() };
        const auto length = TypeAdapters::IntegralCompressor<std::uint64_t>::readFittingSizedLength (in, propertyReadContext (payload.size()));
        const auto n = std::min<std::uint64_t> (length, KSSequencerBase::maxGategridBlocks);
        GategridFlags flags {};

        // The text as this program writes it, a "0" or "1" for every block, is read in one
        // sweep: what the character loop below gives for it.
        if (n == flags.size())
        {
            bool plain = true;

            for (std::size_t i = 0; i < flags.size(); ++i)
                plain &= (in.data[i] | 1) == '1';

            if (plain)
            {
                for (std::size_t i = 0; i < flags.size(); ++i)
                    flags[i] = in.data[i] == '1';

                return flags;
            }
        }

        for (std::size_t i = 0; i < n; ++i)
        {
            const auto c = in.data[i];

            if (c == 0)
                return flags;

            if (c >= 0x80)
            {
                juce::String text;
                reader.setFromItem (item, text);
                return readFlagString (text);
            }

            flags[i] = c == '1';
        }

        return flags;
    }

    /** Volume, density and bend ranges feed the dice's draws and 8-bit step fields; a stored
        range is kept within 0-127 so that no stream can make a draw overflow.
    */
    juce::Range<int> limitedRange (juce::Range<int> range) noexcept
    {
        const auto start = std::clamp (range.getStart(), 0, 127);
        const auto end = std::clamp (range.getEnd(), 0, 127);
        return { start, std::max (start, end) };
    }

    /** A dice range stored as a pair of two signed 32-bit values: (start, max (start, end)).
        Another form, or none, leaves the range as it is.
    */
    bool readRangePair (const tarn::Reader& reader, const ItemDescriptor& item, juce::Range<int>& range)
    {
        std::pair<std::int32_t, std::int32_t> pair { range.getStart(), range.getEnd() };

        if (! reader.setFromItem (item, pair))
            return false;

        range = juce::Range<int> (pair.first, std::max (pair.first, pair.second));
        return true;
    }

    void writeRangePair (Writer& writer, std::uint32_t id, juce::Range<int> range)
    {
        writer.addProperty (id, std::pair<std::int32_t, std::int32_t> { range.getStart(), range.getEnd() });
    }

    /** The bend-shape bits: only an unsigned small property counts. A payload of 1, 2, 4 or
        8 bytes is read as a little-endian value, other widths below 9 leave the set as it
        is, 9 or more bytes are "wrong property size".
    */
    void readBendShapes (const tarn::Reader& reader, const ItemDescriptor& item, KSBendShapeSet& shapes)
    {
        using namespace tarn::SerializationV2Detail;

        if (! item.found || item.header.type != ElementType::smallProperty
            || item.getTag() != static_cast<int> (TypeTag::unsignedInteger))
            return;

        const auto size = item.getPayloadSize();

        if (size >= 9)
            throw tarn::SerializationElementTypeError (TypeAdapters::wrongPropertySize);

        if (size != 1 && size != 2 && size != 4 && size != 8)
            return;

        const auto bits = loadLE (reader.payloadBytes (item).data(), static_cast<int> (size));
        shapes = KSBendShapeSet (static_cast<unsigned long long> (bits));
    }
}

//==============================================================================
void captureSequencerSnapshotInto (KSSequencer& lane, KSSequencerSnapshot& s)
{
    auto& dice = lane.getDice();

    // The lane lock first, as everywhere else.
    const ScopedLock laneLock (lane.getLock());
    const ScopedLock diceLock (dice.getLock());

    s.steps = lane.getSteps();
    s.notes = lane.getNotes();
    s.noteDurationState = lane.getNoteDurationState();
    s.bends.assign (lane.getBends().begin(), lane.getBends().end());
    s.generatedVolumes = lane.getGeneratedVolumes();
    s.manualVolumeOverrides = lane.getManualVolumeOverrides();

    s.quantization = lane.getQuantization();
    s.stepsCount = lane.getStepsCount();
    s.range = lane.getRange();
    s.shuffle = lane.getShuffle();
    s.motion = lane.getMotion();
    s.infinityMode = lane.getInfinityMode();
    s.infinitySteps = lane.getInfinitySteps();
    s.infinityActive = lane.isInfinityActive();
    s.scaleType = lane.getScale().getType();
    s.scaleKey = lane.getScale().getKey();
    s.octave = lane.getOctaveState();
    s.isActive = lane.isActive();
    s.bypassVolume = lane.isBypassVolume();
    s.bypassDensity = lane.isBypassDensity();
    s.bypassBend = lane.isBypassBend();
    s.foldActive = lane.isFoldActive();

    const auto blocks = std::min<std::size_t> (lane.getNumGategridBlocks(), KSSequencerBase::maxGategridBlocks);
    const auto& activeFlags = lane.getGategridBlockActiveFlags();
    const auto& lockFlags = lane.getGategridBlockLocks();

    s.gategridBlocks.fill (false);
    s.gategridLocks.fill (false);

    for (std::size_t b = 0; b < blocks; ++b)
    {
        s.gategridBlocks[b] = activeFlags[b];
        s.gategridLocks[b] = lockFlags[b];
    }

    s.gategridPlaybackSpeed = lane.getPlaybackSpeedMultiplier();

    s.diceLockPitch = dice.isLockPitch();
    s.diceLockVolume = dice.isLockVolume();
    s.diceLockDensity = dice.isLockDensity();
    s.diceLockBend = dice.isLockBend();
    s.dicePitchRangeLocked = dice.isPitchRangeLocked();
    s.dicePitchRange = dice.getPitchRange();
    s.diceVolumeRange = dice.getVolumeRange();
    s.diceDensityRange = dice.getDensityRange();
    s.diceBendRange = dice.getBendRange();
    s.diceVolumeRangeUseFull = dice.isVolumeRangeUseFull();
    s.diceRootNotesPercent = dice.getRootNotesPercent();
    s.diceRootGhostFillPercent = dice.getRootGhostFillPercent();
    s.diceComplexity = dice.getRiffComplexity();
    s.diceRepeatNotes = dice.isRepeatNotes();
    s.diceStaccatoStepsPercent = dice.getStaccatoStepsPercent();
    s.diceLegatoStepsPercent = dice.getLegatoStepsPercent();
    s.diceDensityStepsPercent = dice.getDensityStepsPercent();
    s.diceBendStepsPercent = dice.getBendStepsPercent();
    s.diceSelectedBendShapes = dice.getSelectedBendShapes();
}

KSSequencerSnapshot captureSequencerSnapshot (KSSequencer& lane)
{
    KSSequencerSnapshot s;
    captureSequencerSnapshotInto (lane, s);
    return s;
}

KSSequencerSnapshot makeSequencerSnapshotStorage()
{
    KSSequencerSnapshot s;
    s.bends.reserve (numLaneSteps);
    return s;
}

//==============================================================================
void applySequencerSnapshot (KSSequencer& lane, const KSSequencerSnapshot& s, KSSequencerSnapshotApplyMode mode)
{
    const ScopedLock laneLock (lane.getLock());

    // The steps, notes, bends and gategrid are rewritten piece by piece: each is told once,
    // at the end (from the audio thread every notification is a posted record).
    const KSSequencer::PatternNotificationBatch batch (lane);

    if (mode == KSSequencerSnapshotApplyMode::PatternsOnly)
    {
        const int lastStep = static_cast<int> (lane.getStepsCount()) - 1;
        applyPatterns (lane, s, lastStep);
        lane.restoreNoteDurationState (s.noteDurationState);
        return;
    }

    applyPatterns (lane, s, -1);

    lane.clearBends();

    for (const auto& bend : s.bends)
        lane.appendBend (bend);

    lane.setQuantization (s.quantization, true);
    lane.setStepsCount (s.stepsCount);
    lane.setRange (s.range);
    lane.setShuffle (s.shuffle, true);
    lane.setMotion (s.motion, true);
    lane.setInfinityMode (s.infinityMode);
    lane.setInfinitySteps (s.infinitySteps);
    lane.setInfinityActive (s.infinityActive);
    lane.getScale().setType (s.scaleType, true);
    lane.getScale().setKey (s.scaleKey);
    lane.setOctaveState (s.octave, false, true);
    lane.setActive (s.isActive);
    lane.setBypassVolume (s.bypassVolume);
    lane.setBypassDensity (s.bypassDensity);
    lane.setBypassBend (s.bypassBend);
    lane.setFoldActive (s.foldActive);

    const auto blocks = std::min<std::size_t> (lane.getNumGategridBlocks(), KSSequencerBase::maxGategridBlocks);
    const auto activeBefore = lane.getGategridBlockActiveFlags();

    // The setters change nothing for a flag that is already the snapshot's, so only the
    // blocks that differ go through them (a remix press applies six lanes on the audio
    // thread; most of its blocks are unchanged). The lane lock is held: the flags are steady.
    const auto& lockedBefore = lane.getGategridBlockLocks();

    for (std::size_t b = 0; b < blocks; ++b)
    {
        const auto block = static_cast<std::uint8_t> (b);

        if (lane.getGategridBlockActiveFlags()[b] != s.gategridBlocks[b])
            lane.setGategridBlockActive (block, s.gategridBlocks[b], true, false, false);

        if (lockedBefore[b] != s.gategridLocks[b])
            lane.setGategridBlockLocked (block, s.gategridLocks[b]);
    }

    if (lane.getGategridBlockActiveFlags() != activeBefore)
        lane.notifyGategridStateChanged();

    lane.setPlaybackSpeedMultiplier (s.gategridPlaybackSpeed);

    // The dice settings change as one, under the dice lock; the dice tells its listeners
    // once that lock is released.
    lane.getDice().editStoredSettings ([&s] (KSDice::StoredSettings& dice)
    {
        dice.lockPitch = s.diceLockPitch;
        dice.lockVolume = s.diceLockVolume;
        dice.lockDensity = s.diceLockDensity;
        dice.lockBend = s.diceLockBend;
        dice.pitchRangeLocked = s.dicePitchRangeLocked;
        dice.pitchRange = s.dicePitchRange;
        dice.volumeRange = s.diceVolumeRange;
        dice.densityRange = s.diceDensityRange;
        dice.bendRange = s.diceBendRange;
        dice.volumeRangeUseFull = s.diceVolumeRangeUseFull;
        dice.rootNotesPercent = s.diceRootNotesPercent;
        dice.rootGhostFillPercent = s.diceRootGhostFillPercent;
        dice.riffComplexity = s.diceComplexity;
        dice.repeatNotes = s.diceRepeatNotes;
        dice.staccatoStepsPercent = s.diceStaccatoStepsPercent;
        dice.legatoStepsPercent = s.diceLegatoStepsPercent;
        dice.densityStepsPercent = s.diceDensityStepsPercent;
        dice.bendStepsPercent = s.diceBendStepsPercent;
        dice.selectedBendShapes = s.diceSelectedBendShapes;
    });

    lane.restoreNoteDurationState (s.noteDurationState);
}

//==============================================================================
void serializeSequencerSnapshot_V2 (const KSSequencerSnapshot& s, Writer& writer)
{
    writer.addProperty (quantizationId, static_cast<StoredNoteLength> (s.quantization));
    writer.addProperty (stepsCountId, s.stepsCount);
    writer.addProperty (rangeId, std::pair<std::uint8_t, std::uint8_t> { s.range.start, s.range.end });
    writer.addProperty (shuffleId, s.shuffle);
    writer.addProperty (motionId, s.motion);
    writer.addProperty (infinityModeId, s.infinityMode);
    writer.addProperty (infinityStepsId, s.infinitySteps);
    writer.addProperty (infinityActiveId, s.infinityActive);
    writer.addProperty (scaleTypeId, s.scaleType);
    writer.addProperty (scaleKeyId, s.scaleKey);
    writer.addProperty (octaveId, s.octave);
    writer.addProperty (isActiveId, s.isActive);
    writer.addProperty (bypassVolumeId, s.bypassVolume);
    writer.addProperty (bypassDensityId, s.bypassDensity);
    writer.addProperty (bypassBendId, s.bypassBend);
    writer.addProperty (foldActiveId, s.foldActive);

    {
        auto child = writer.addObject (stepsId);
        KSStepPattern::serializePattern_V2 (s.steps, child);
    }

    writer.addProperty (generatedVolumesId, s.generatedVolumes);
    writer.addProperty (manualVolumeOverridesId, s.manualVolumeOverrides);

    {
        auto child = writer.addObject (notesId);
        KSNotePattern::serializePattern_V2 (s.notes, child);
    }

    {
        auto child = writer.addObject (bendsId);
        KSBendPattern::serializeBendPattern_V2 (s.bends, child);
    }

    writer.addProperty (gategridBlocksId, flagString (s.gategridBlocks));
    writer.addProperty (gategridLocksId, flagString (s.gategridLocks));
    writer.addProperty (gategridPlaybackSpeedId, s.gategridPlaybackSpeed);

    writer.addProperty (diceLockPitchId, s.diceLockPitch);
    writer.addProperty (diceLockVolumeId, s.diceLockVolume);
    writer.addProperty (diceLockDensityId, s.diceLockDensity);
    writer.addProperty (diceLockBendId, s.diceLockBend);
    writer.addProperty (dicePitchRangeLockedId, s.dicePitchRangeLocked);
    writeRangePair (writer, dicePitchRangeId, s.dicePitchRange);
    writeRangePair (writer, diceVolumeRangeId, s.diceVolumeRange);
    writeRangePair (writer, diceDensityRangeId, s.diceDensityRange);
    writeRangePair (writer, diceBendRangeId, s.diceBendRange);
    writer.addProperty (diceVolumeRangeUseFullId, s.diceVolumeRangeUseFull);
    writer.addProperty (diceRootNotesPercentId, s.diceRootNotesPercent);
    writer.addProperty (diceRootGhostFillPercentId, s.diceRootGhostFillPercent);
    writer.addProperty (diceComplexityId, s.diceComplexity);
    writer.addProperty (diceRepeatNotesId, s.diceRepeatNotes);
    writer.addProperty (diceStaccatoStepsPercentId, s.diceStaccatoStepsPercent);
    writer.addProperty (diceLegatoStepsPercentId, s.diceLegatoStepsPercent);
    writer.addProperty (diceDensityStepsPercentId, s.diceDensityStepsPercent);
    writer.addProperty (diceBendStepsPercentId, s.diceBendStepsPercent);
    writer.addProperty (diceSelectedBendShapesId, static_cast<std::uint64_t> (s.diceSelectedBendShapes.to_ullong()));
}

//==============================================================================
namespace
{
    /** The elements of a lane object over the snapshot s, each element found by itemOf
        (Field): by a lookup of its id, or from a read of the object in stored order, which
        gives the same element. */
    template <typename ItemOf>
    void readFields (KSSequencerSnapshot& s, const tarn::Reader& reader, const ItemOf& itemOf)
    {
        s.noteDurationState = KSSequencer::NoteDurationState();

        auto quantization = static_cast<StoredNoteLength> (s.quantization);

        if (reader.setFromItem (itemOf (field (quantizationId)), quantization))
            s.quantization = static_cast<KSNoteLength> (quantization);

        reader.setFromItem (itemOf (field (stepsCountId)), s.stepsCount);

        std::pair<std::uint8_t, std::uint8_t> range { s.range.start, s.range.end };

        if (reader.setFromItem (itemOf (field (rangeId)), range))
            s.range = { range.first, range.second };

        reader.setFromItem (itemOf (field (shuffleId)), s.shuffle);

        // An enumeration value that names nothing is taken as another form: the field stays.
        auto motion = s.motion;

        if (reader.setFromItem (itemOf (field (motionId)), motion) && static_cast<std::uint8_t> (motion) <= static_cast<std::uint8_t> (KSMotion::pingPong))
            s.motion = motion;

        auto infinityMode = s.infinityMode;

        if (reader.setFromItem (itemOf (field (infinityModeId)), infinityMode) && static_cast<std::uint8_t> (infinityMode) <= static_cast<std::uint8_t> (KSInfinityMode::grow))
            s.infinityMode = infinityMode;

        reader.setFromItem (itemOf (field (infinityStepsId)), s.infinitySteps);
        reader.setFromItem (itemOf (field (infinityActiveId)), s.infinityActive);
        reader.setFromItem (itemOf (field (scaleTypeId)), s.scaleType);
        reader.setFromItem (itemOf (field (scaleKeyId)), s.scaleKey);
        reader.setFromItem (itemOf (field (octaveId)), s.octave);
        reader.setFromItem (itemOf (field (isActiveId)), s.isActive);
        s.bypassVolume = true;
        reader.setFromItem (itemOf (field (bypassVolumeId)), s.bypassVolume);
        reader.setFromItem (itemOf (field (bypassDensityId)), s.bypassDensity);
        reader.setFromItem (itemOf (field (bypassBendId)), s.bypassBend);
        reader.setFromItem (itemOf (field (foldActiveId)), s.foldActive);

        if (const auto& item = itemOf (field (stepsId)); item.isObject())
            KSStepPattern::deserializePattern_V2 (s.steps, reader.getObjectOf (item));

        if (itemOf (field (generatedVolumesId)).isProperty())
        {
            reader.setFromItem (itemOf (field (generatedVolumesId)), s.generatedVolumes);
        }
        else
        {
            for (std::size_t i = 0; i < numLaneSteps; ++i)
                s.generatedVolumes[i] = s.steps[i].volume == 0 ? generatedVolumeOfSilentStep : s.steps[i].volume;
        }

        if (itemOf (field (manualVolumeOverridesId)).isProperty())
            reader.setFromItem (itemOf (field (manualVolumeOverridesId)), s.manualVolumeOverrides);
        else
            s.manualVolumeOverrides.fill (false);

        if (const auto& item = itemOf (field (notesId)); item.isObject())
            KSNotePattern::deserializePattern_V2 (s.notes, reader.getObjectOf (item));

        if (const auto& item = itemOf (field (bendsId)); item.isObject())
        {
            s.bends.clear();
            KSBendPattern::deserializeBendPattern_V2 (s.bends, reader.getObjectOf (item));
        }

        s.gategridBlocks = readFlagsProperty (reader, itemOf (field (gategridBlocksId)));
        s.gategridLocks = readFlagsProperty (reader, itemOf (field (gategridLocksId)));
        reader.setFromItem (itemOf (field (gategridPlaybackSpeedId)), s.gategridPlaybackSpeed);

        reader.setFromItem (itemOf (field (diceLockPitchId)), s.diceLockPitch);
        reader.setFromItem (itemOf (field (diceLockVolumeId)), s.diceLockVolume);
        reader.setFromItem (itemOf (field (diceLockDensityId)), s.diceLockDensity);
        reader.setFromItem (itemOf (field (diceLockBendId)), s.diceLockBend);
        reader.setFromItem (itemOf (field (dicePitchRangeLockedId)), s.dicePitchRangeLocked);
        readRangePair (reader, itemOf (field (dicePitchRangeId)), s.dicePitchRange);

        if (readRangePair (reader, itemOf (field (diceVolumeRangeId)), s.diceVolumeRange))
            s.diceVolumeRange = limitedRange (s.diceVolumeRange);

        if (readRangePair (reader, itemOf (field (diceDensityRangeId)), s.diceDensityRange))
            s.diceDensityRange = limitedRange (s.diceDensityRange);

        if (readRangePair (reader, itemOf (field (diceBendRangeId)), s.diceBendRange))
            s.diceBendRange = limitedRange (s.diceBendRange);

        reader.setFromItem (itemOf (field (diceVolumeRangeUseFullId)), s.diceVolumeRangeUseFull);
        reader.setFromItem (itemOf (field (diceRootNotesPercentId)), s.diceRootNotesPercent);
        reader.setFromItem (itemOf (field (diceRootGhostFillPercentId)), s.diceRootGhostFillPercent);
        reader.setFromItem (itemOf (field (diceComplexityId)), s.diceComplexity);
        reader.setFromItem (itemOf (field (diceRepeatNotesId)), s.diceRepeatNotes);
        reader.setFromItem (itemOf (field (diceStaccatoStepsPercentId)), s.diceStaccatoStepsPercent);
        reader.setFromItem (itemOf (field (diceLegatoStepsPercentId)), s.diceLegatoStepsPercent);
        reader.setFromItem (itemOf (field (diceDensityStepsPercentId)), s.diceDensityStepsPercent);
        reader.setFromItem (itemOf (field (diceBendStepsPercentId)), s.diceBendStepsPercent);
        readBendShapes (reader, itemOf (field (diceSelectedBendShapesId)), s.diceSelectedBendShapes);
    }

    /** Reads the lane object into s: in one pass when it is exactly what this program
        writes, else through lookups (and then tells whether it held every element only when
        asked, as that reads the rest of its headers). */
    /** Room for the items of a read in stored order, left unwritten: a read that succeeds
        writes every item, and one that fails leaves them unread. */
    union UnwrittenItems
    {
        UnwrittenItems() noexcept {}

        StoredItems items;
    };

    /** A lane object as serializeSequencerSnapshot_V2 writes it: its notes and bends vary in
        size from lane to lane, and so do its scale type and bend shapes (an integer is stored
        in the fewest bytes that hold it: user scales number past 255, and 13 shapes take one
        or two bytes); every other element (the 128 step records included) keeps its header
        bytes. Taken once from a written lane, so it follows the writer. */
    const tarn::Reader::ObjectShape& writtenLaneShape()
    {
        static const auto shape = []
        {
            juce::MemoryOutputStream out;

            {
                auto writer = tarn::createRootWriter (out);
                serializeSequencerSnapshot_V2 (KSSequencerSnapshot(), writer);
                writer.close();
            }

            juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
            const tarn::Reader reader (in);
            constexpr std::array<std::uint32_t, 4> variable { scaleTypeId, notesId, bendsId, diceSelectedBendShapesId };
            return reader.shapeOf (storedIds, variable);
        }();

        return shape;
    }

    bool readInto (KSSequencerSnapshot& s, const tarn::Reader& reader, bool onePass, bool askWhole)
    {
        UnwrittenItems room;
        auto& items = room.items;

        // The written shape settles the headers in a few compares; any other object has
        // them read one by one, with the same items.
        if (onePass && (reader.readInShape (writtenLaneShape(), items) || reader.readInOrder (storedIds, items)))
        {
            readFields (s, reader, [&items] (Field f) -> const ItemDescriptor& { return items[f]; });
            return true;
        }

        readFields (s, reader, [&reader] (Field f) { return reader.getItemDescriptor (storedIds[f]); });
        return askWhole && reader.holdsEvery (storedIds);
    }

    bool readSnapshot (KSSequencerSnapshot& snapshot, const tarn::Reader& reader, bool onePass, bool askWhole)
    {
        // Read over a copy, so that a damaged stream leaves the caller's snapshot whole.
        auto s = snapshot;
        const auto whole = readInto (s, reader, onePass, askWhole);
        snapshot = std::move (s);
        return whole;
    }
}

void deserializeSequencerSnapshot_V2 (KSSequencerSnapshot& snapshot, const tarn::Reader& reader)
{
    readSnapshot (snapshot, reader, true, false);
}

bool deserializeWholeSequencerSnapshot_V2 (KSSequencerSnapshot& snapshot, const tarn::Reader& reader)
{
    return readSnapshot (snapshot, reader, true, true);
}

bool deserializeWholeSequencerSnapshotOverDefault_V2 (KSSequencerSnapshot& snapshot, const tarn::Reader& reader)
{
    jassert (snapshot == KSSequencerSnapshot());

    try
    {
        return readInto (snapshot, reader, true, true);
    }
    catch (...)
    {
        snapshot = KSSequencerSnapshot();
        throw;
    }
}

bool deserializeWholeSequencerSnapshotByLookups_V2 (KSSequencerSnapshot& snapshot, const tarn::Reader& reader)
{
    return readSnapshot (snapshot, reader, false, true);
}

bool readsSequencerSnapshotInOnePass (const tarn::Reader& reader)
{
    StoredItems items;
    return reader.readInOrder (storedIds, items);
}

bool readsSequencerSnapshotInWrittenShape (const tarn::Reader& reader)
{
    StoredItems items;
    return reader.readInShape (writtenLaneShape(), items);
}

std::span<const std::uint32_t> sequencerSnapshotElementIds() noexcept
{
    return storedIds;
}
