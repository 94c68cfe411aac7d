/*
 * Saves the settings of a dice to the keyed binary state, and restores them from that state or
 * from the older XML element. Saving takes a snapshot under the dice lock and writes from the
 * copy, so the writer runs without the lock. A binary read goes the other way: the snapshot is
 * overwritten from the reader, applied in one go under the lock, and announced to the listeners
 * once the lock is free. The XML path sets the members directly under the same lock, then
 * announces a snapshot of them. In both paths the volume, density and bend ranges end within 0-127
 * before a randomiser draws from them.
 */
#include "model/sequencer/KSDice.h"

#include "model/sequencer/KSGlobal.h"
#include "model/sequencer/KSStateV1Values.h"

#include <algorithm>

// The dice object of the binary state and the "Dice" element of version-1 XML. Element ids
// are the FNV-1a 32 hashes of the key names; the two envelope dictionaries have fixed ids.

namespace
{
    // These values are part of the stored format. A state written under one id is found again only
    // by the same id, and a changed constant makes the reader fall back to the default for that
    // setting. An element has to appear in three places: here with its id, in serialize_V2 and in
    // readStoredSettings_V2, with its id also listed in writtenIds.
    constexpr std::uint32_t lockPitchId = 0x15e06e80;              // "lockPitch"
    constexpr std::uint32_t lockVolumeId = 0xc1c42804;             // "lockVolume"
    constexpr std::uint32_t lockDensityId = 0x06004226;            // "lockDensity"
    constexpr std::uint32_t lockBendId = 0x3060ef65;               // "lockBend"
    constexpr std::uint32_t pitchRangeLockedId = 0x22d0aaf0;       // "pitchRangeLocked"
    constexpr std::uint32_t pitchRangeId = 0x12d4639e;             // "pitchRange"
    constexpr std::uint32_t volumeRangeId = 0x6b1fd684;            // "volumeRange"
    constexpr std::uint32_t densityRangeId = 0x5f4178f0;           // "densityRange"
    constexpr std::uint32_t bendRangeId = 0x38cd26d7;              // "bendRange"
    constexpr std::uint32_t volumeRangeUseFullId = 0xa6f67daa;     // "volumeRangeUseFull"
    constexpr std::uint32_t riffComplexityId = 0xc58772b8;         // "riffComplexity"
    constexpr std::uint32_t rootNotesPercentId = 0x71d6239b;       // "rootNotesPercent"
    constexpr std::uint32_t rootGhostFillPercentId = 0xbe4baade;   // "rootGhostFillPercent"
    constexpr std::uint32_t noteLengthPercentId = 0x6cac1192;      // "noteLengthPercent"
    constexpr std::uint32_t repeatNotesId = 0x77a4897f;            // "repeatNotes"
    constexpr std::uint32_t staccatoStepsPercentId = 0x79ad8353;   // "staccatoStepsPercent"
    constexpr std::uint32_t legatoStepsPercentId = 0x2e4096f3;     // "legatoStepsPercent"
    constexpr std::uint32_t densityStepsPercentId = 0x719f8917;    // "densityStepsPercent"
    constexpr std::uint32_t bendStepsPercentId = 0x25f76b4e;       // "bendStepsPercent"
    constexpr std::uint32_t velocityEnvelopesId = 0x7b679ce6;      // the velocity-envelope dictionary
    constexpr std::uint32_t densityEnvelopesId = 0xd01fe8c7;       // the density-envelope dictionary
    constexpr std::uint32_t selectedBendShapesId = 0x24c9d5d1;     // "selectedBendShapes"

    /** The elements of a dice object in the order serialize_V2 writes them. */
    constexpr std::array<std::uint32_t, 22> writtenIds {
        lockPitchId, lockVolumeId, lockDensityId, lockBendId, pitchRangeLockedId, pitchRangeId,
        volumeRangeId, densityRangeId, bendRangeId, volumeRangeUseFullId, riffComplexityId,
        rootNotesPercentId, rootGhostFillPercentId, noteLengthPercentId, repeatNotesId,
        staccatoStepsPercentId, legatoStepsPercentId, densityStepsPercentId, bendStepsPercentId,
        velocityEnvelopesId, densityEnvelopesId, selectedBendShapesId
    };

    using DiceElements = tarn::ElementsInOrder<writtenIds>;

    // Ids of the two fields inside one envelope entry. They are looked up within the entry and not
    // among the elements of the dice, which is why writtenIds does not list them.
    constexpr std::uint32_t envelopeIndexId = 0x090aa9ab;          // "index"
    constexpr std::uint32_t envelopeValuesId = 0x34474c3b;         // "values"

    /** The most a version-1 data block may declare; its record has 36 bytes. */
    constexpr int maxV1BlockSize = 4096;

    using Envelope = KSDice::Envelope;
    using EnvelopeValues = Envelope::value_type;

    /** Volume, density and bend ranges are stored as given, but the randomisers draw
        between their ends and write the result into 8-bit step fields: a stored range is
        kept within 0-127 so that no file can make a draw overflow.
    */
    juce::Range<int> limitedRange (juce::Range<int> range) noexcept
    {
        // Both ends are clamped separately: -10 to 200 becomes 0 to 127, and 130 to 200 becomes
        // the single value 127. The maximum below keeps the end from falling under the start.
        const auto start = std::clamp (range.getStart(), 0, 127);
        const auto end = std::clamp (range.getEnd(), 0, 127);
        return { start, std::max (start, end) };
    }

    // Writes one dictionary entry per slot that has a value. The filled slots are gathered first
    // because the entry count must be known when the dictionary is added. With slots 0 and 3
    // filled, filled starts with 0, 3 and count is 2, so entry 1 is written with index 3. If no
    // slot is filled, the dictionary is still added, with a count of 0.
    template <std::size_t N>
    void writeEnvelopes (KSDice::StateWriter& writer, std::uint32_t id, const std::array<Envelope, N>& slots)
    {
        // Slot numbers are kept in single bytes, so N must not exceed 256. The unused tail stays 0
        // and means nothing; only the first count places are valid.
        std::array<std::uint8_t, N> filled {};
        std::size_t count = 0;

        for (std::size_t i = 0; i < N; ++i)
            if (slots[i].has_value())
                filled[count++] = static_cast<std::uint8_t> (i);

        writer.addDictionary (id,
                              [&] (std::size_t entry, tarn::SerializationV2Detail::FieldWriter& fields)
                              {
                                  // The entry number is a position in filled, not a slot number.
                                  // Since filled names only slots that have a value, the
                                  // dereference two lines down finds one for every entry below
                                  // count.
                                  const auto slot = filled[entry];
                                  // The slot stays a one-byte value here because readEnvelopes
                                  // rejects an index field of any other size.
                                  fields.addField (envelopeIndexId, slot);
                                  fields.addField (envelopeValuesId, *slots[slot]);
                              },
                              count);
    }

    /** Fills the slots that the dictionary's entries name. An entry without an index, with
        an index that names no slot (255 marks a skipped entry) or without values is skipped;
        values shorter than 128 bytes leave the rest of the slot 0.
    */
    template <std::size_t N>
    void readEnvelopes (const DiceElements& elements, DiceElements::Element dictionary, std::array<Envelope, N>& slots)
    {
        // Entries only assign to the slots they name. Nothing here clears the array first, so a
        // slot that no entry names keeps what the caller passed in.
        elements.dictionary (dictionary, [&slots] (const tarn::Reader::FieldGetter& fields)
        {
            const auto* indexField = fields.findField (envelopeIndexId);

            if (indexField == nullptr)
                return;

            // A wrong width is treated as a type error and throws, unlike the cases around it,
            // which just skip the entry. The check also has to come before the payload's first
            // byte is read below, since an empty field would have none.
            if (indexField->size != 1)
                throw tarn::SerializationElementTypeError (tarn::SerializationV2Detail::TypeAdapters::wrongPropertySize);

            const auto slot = static_cast<std::size_t> (fields.getPayload (*indexField)[0]);

            if (slot >= N)
                return;

            const auto* valuesField = fields.findField (envelopeValuesId);

            if (valuesField == nullptr)
                return;

            const auto payload = fields.getPayload (*valuesField);
            EnvelopeValues values {};
            // The shorter of the two sizes decides: a payload of 100 bytes fills places 0 to 99,
            // and one of 200 bytes gives only its first 128.
            std::copy_n (payload.begin(), std::min (payload.size(), values.size()), values.begin());
            // If two entries name the same slot, the one visited later replaces the whole earlier
            // envelope, including any zero tail.
            slots[slot] = values;
        });
    }

    // The caller must make sure that four bytes can be read. The cast brings back the sign: the
    // bytes 30 00 00 00 (hex) give 48, and FF FF FF FF gives -1, which the range limits later
    // raise to 0.
    std::int32_t readInt32LE (const std::uint8_t* bytes) noexcept
    {
        return static_cast<std::int32_t> (tarn::SerializationV2Detail::loadLE (bytes, 4));
    }
}

//==============================================================================
void KSDice::serialize_V2 (StateWriter& writer) const
{
    // One snapshot serves the whole object, so settings changed by another thread during the write
    // cannot mix with older ones. The calls below must keep the order of writtenIds, from which
    // DiceElements is built for reading.
    const auto s = getStoredSettings();

    writer.addProperty (lockPitchId, s.lockPitch);
    writer.addProperty (lockVolumeId, s.lockVolume);
    writer.addProperty (lockDensityId, s.lockDensity);
    writer.addProperty (lockBendId, s.lockBend);
    writer.addProperty (pitchRangeLockedId, s.pitchRangeLocked);
    writer.addProperty (pitchRangeId, s.pitchRange);
    writer.addProperty (volumeRangeId, s.volumeRange);
    writer.addProperty (densityRangeId, s.densityRange);
    writer.addProperty (bendRangeId, s.bendRange);
    writer.addProperty (volumeRangeUseFullId, s.volumeRangeUseFull);
    writer.addProperty (riffComplexityId, s.riffComplexity);
    writer.addProperty (rootNotesPercentId, s.rootNotesPercent);
    writer.addProperty (rootGhostFillPercentId, s.rootGhostFillPercent);
    writer.addProperty (noteLengthPercentId, s.noteLengthPercent);
    writer.addProperty (repeatNotesId, s.repeatNotes);
    writer.addProperty (staccatoStepsPercentId, s.staccatoStepsPercent);
    writer.addProperty (legatoStepsPercentId, s.legatoStepsPercent);
    writer.addProperty (densityStepsPercentId, s.densityStepsPercent);
    writer.addProperty (bendStepsPercentId, s.bendStepsPercent);
    writeEnvelopes (writer, velocityEnvelopesId, s.velocityEnvelopes);
    writeEnvelopes (writer, densityEnvelopesId, s.densityEnvelopes);
    writer.addProperty (selectedBendShapesId, s.selectedBendShapes);
}

// Copies the settings under the dice lock. Both deserialisers also call this while they already
// hold that lock, so the lock must allow the same thread to enter it again. A setting missing from
// this list would be saved with the initial value of StoredSettings instead of the current one.
KSDice::StoredSettings KSDice::getStoredSettings() const
{
    const ScopedLock sl (lock);

    StoredSettings s;
    s.lockPitch = lockPitch;
    s.lockVolume = lockVolume;
    s.lockDensity = lockDensity;
    s.lockBend = lockBend;
    s.pitchRangeLocked = pitchRangeLocked;
    s.pitchRange = pitchRange;
    s.volumeRange = volumeRange;
    s.densityRange = densityRange;
    s.bendRange = bendRange;
    s.volumeRangeUseFull = volumeRangeUseFull;
    s.riffComplexity = riffComplexity;
    s.rootNotesPercent = rootNotesPercent;
    s.rootGhostFillPercent = rootGhostFillPercent;
    s.noteLengthPercent = noteLengthPercent;
    s.repeatNotes = repeatNotes;
    s.staccatoStepsPercent = staccatoStepsPercent;
    s.legatoStepsPercent = legatoStepsPercent;
    s.densityStepsPercent = densityStepsPercent;
    s.bendStepsPercent = bendStepsPercent;
    s.velocityEnvelopes = velocityEnvelopes;
    s.densityEnvelopes = densityEnvelopes;
    s.selectedBendShapes = selectedBendShapes;
    return s;
}

// Works only on s: it takes no lock and touches no member of the dice. A throw part of the way
// through leaves s half overwritten, so callers should pass a copy they can drop.
void KSDice::readStoredSettings_V2 (StoredSettings& s, const tarn::Reader& reader)
{
    const DiceElements elements (reader);

    // The second argument is the value for a state that lacks the element, so the four locks come
    // back open rather than keeping their current setting.
    s.lockPitch = elements.property (lockPitchId, false);
    s.lockVolume = elements.property (lockVolumeId, false);
    s.lockDensity = elements.property (lockDensityId, false);
    s.lockBend = elements.property (lockBendId, false);
    s.pitchRangeLocked = elements.property (pitchRangeLockedId, KSGlobal::defaultDicePitchRangeLocked);
    s.pitchRange = elements.property (pitchRangeId, KSGlobal::defaultDicePitchRange);
    s.volumeRange = limitedRange (elements.property (volumeRangeId, KSGlobal::defaultDiceVolumeRange));
    s.densityRange = limitedRange (elements.property (densityRangeId, KSGlobal::defaultDiceDensityRange));
    s.bendRange = limitedRange (elements.property (bendRangeId, KSGlobal::defaultDiceBendRange));
    s.volumeRangeUseFull = elements.property (volumeRangeUseFullId, KSGlobal::defaultDiceVolumeRangeUseFull);
    s.riffComplexity = elements.property (riffComplexityId, KSGlobal::defaultComplexity);
    s.rootNotesPercent = elements.property (rootNotesPercentId, KSGlobal::defaultRootNotesPercent);
    s.rootGhostFillPercent = elements.property (rootGhostFillPercentId, KSGlobal::defaultRootGhostFillPercent);
    s.noteLengthPercent = elements.property (noteLengthPercentId, KSGlobal::defaultNoteLengthPercent);
    s.repeatNotes = elements.property (repeatNotesId, KSGlobal::defaultRepeatNotes);
    s.staccatoStepsPercent = elements.property (staccatoStepsPercentId, KSGlobal::defaultStaccatoStepsPercent);
    s.legatoStepsPercent = elements.property (legatoStepsPercentId, KSGlobal::defaultLegatoStepsPercent);
    s.densityStepsPercent = elements.property (densityStepsPercentId, KSGlobal::defaultDensityStepsPercent);
    s.bendStepsPercent = elements.property (bendStepsPercentId, KSGlobal::defaultBendStepsPercent);

    // Envelopes have no default, in contrast to the properties above: slots that the state does
    // not name keep the contents s came in with.
    readEnvelopes (elements, velocityEnvelopesId, s.velocityEnvelopes);
    readEnvelopes (elements, densityEnvelopesId, s.densityEnvelopes);

    // Only a bit set counts; a missing set, or one stored in another form, is shape 0 alone.
    s.selectedBendShapes = elements.property (selectedBendShapesId, KSBendShapeSet { 1 });
}

// The span points at a constant array with static lifetime, so it stays valid after the call and
// needs no lock.
std::span<const std::uint32_t> KSDice::storedElementIds() noexcept
{
    return writtenIds;
}

void KSDice::deserialize_V2 (const tarn::Reader& reader)
{
    // Declared outside the locked block because the result is needed after the lock has been
    // released.
    AppliedSettings applied;

    {
        const ScopedLock sl (lock);

        // Read over the current settings; a throw leaves the dice as it was.
        auto staged = getStoredSettings();
        // The lock is held from the snapshot through the read to the apply. If it were released in
        // between, a change made by another thread would be overwritten with the older value from
        // the snapshot.
        readStoredSettings_V2 (staged, reader);
        applied = applyStoredSettingsLocked (staged);
    }

    // Listeners run outside the locked block, so a slow listener, or one that takes another lock,
    // does not do so while this function holds the dice lock.
    notifyAppliedSettings (applied);
}

// The same apply and notify sequence as a binary read, for settings that are already at hand. The
// ranges are passed on as given, since limitedRange is called in the readers and not here.
void KSDice::applyStoredSettings (const StoredSettings& s)
{
    AppliedSettings applied;

    {
        const ScopedLock sl (lock);
        applied = applyStoredSettingsLocked (s);
    }

    notifyAppliedSettings (applied);
}

//==============================================================================
void KSDice::deserialize_V1 (const juce::XmlElement* element)
{
    // Without an element the dice keeps its settings and no listener is called. An element that is
    // present but empty is different: it still runs the resets and the notifications below.
    if (element == nullptr)
        return;

    StoredSettings now;

    {
        const ScopedLock sl (lock);

        // A reversed pair collapses onto its start, so 84 to 48 becomes 84 to 84.
        const auto orderedRange = [] (int start, int end) { return juce::Range<int> (start, std::max (start, end)); };

        // A single attribute is enough to select the attribute form, and the text of the element
        // is then ignored. Only an element with no attributes at all is read as an encoded data
        // block.
        if (element->getNumAttributes() > 0)
        {
            using KSStateV1Values::integerAttribute;

            lockPitch = element->getBoolAttribute ("lock-pitch", false);
            lockVolume = element->getBoolAttribute ("lock-volume", false);
            lockDensity = element->getBoolAttribute ("lock-density", false);
            // Each end has its own fallback. A lone pitch-start of 90 meets the fallback end of
            // 84, and orderedRange turns the pair into 90 to 90.
            pitchRange = orderedRange (integerAttribute (*element, "pitch-start", 48), integerAttribute (*element, "pitch-end", 84));
            volumeRange = orderedRange (integerAttribute (*element, "volume-start", 60), integerAttribute (*element, "volume-end", 127));
            densityRange = orderedRange (integerAttribute (*element, "density-start", 1), integerAttribute (*element, "density-end", 4));
        }
        else
        {
            juce::MemoryBlock block;

            // If decoding fails, the three locks and three ranges of this record keep their
            // current values, but the limits and resets further down still apply.
            if (KSStateV1Values::decodeBase64Block (element->getAllSubText(), block, maxV1BlockSize))
            {
                // A block shorter than the record sets the fields it holds whole; the others
                // keep their values.
                const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
                const auto size = block.getSize();
                // True if the field lies wholly inside the block. With 30 bytes, the volume range
                // at 20 fits (28 <= 30), while the density range at 28 would need 36 and is left
                // alone.
                const auto has = [size] (std::size_t offset, std::size_t length) { return offset + length <= size; };

                // Byte 1 and bytes 12 to 19 are not read. A range is tested as eight bytes, so it
                // is never put together from a new start and an old end.
                if (has (0, 1))   lockPitch = bytes[0] != 0;
                if (has (2, 1))   lockVolume = bytes[2] != 0;
                if (has (3, 1))   lockDensity = bytes[3] != 0;
                if (has (4, 8))   pitchRange = orderedRange (readInt32LE (bytes + 4), readInt32LE (bytes + 8));
                if (has (20, 8))  volumeRange = orderedRange (readInt32LE (bytes + 20), readInt32LE (bytes + 24));
                if (has (28, 8))  densityRange = orderedRange (readInt32LE (bytes + 28), readInt32LE (bytes + 32));
            }
        }

        // The same limits as the binary reader's: the pitch range as setPitchRange() keeps it,
        // the others within 0-127.
        pitchRange = juce::Range<int> (std::clamp (pitchRange.getStart(), 0, 127), std::clamp (pitchRange.getEnd(), 0, 127));
        // The limits come after both forms have been read, so they also cover a range that a short
        // or undecodable block left unchanged.
        volumeRange = limitedRange (volumeRange);
        densityRange = limitedRange (densityRange);

        // Has to follow the clamping above, because it copies the limited pitch range and not the
        // one read from the element.
        infinityPitchRange = pitchRange;
        // From here on come settings that neither XML form supplies. They are reset so that values
        // from before the load do not remain among the loaded ones.
        lockBend = false;
        pitchRangeLocked = false;
        bendRange = KSGlobal::defaultDiceBendRange;
        volumeRangeUseFull = false;
        riffComplexity = KSGlobal::defaultComplexity;
        rootNotesPercent = KSGlobal::defaultRootNotesPercent;
        rootGhostFillPercent = KSGlobal::defaultRootGhostFillPercent;
        noteLengthPercent = KSGlobal::defaultNoteLengthPercent;
        repeatNotes = KSGlobal::defaultRepeatNotes;
        staccatoStepsPercent = KSGlobal::defaultStaccatoStepsPercent;
        legatoStepsPercent = KSGlobal::defaultLegatoStepsPercent;
        densityStepsPercent = KSGlobal::defaultDensityStepsPercent;
        bendStepsPercent = KSGlobal::defaultBendStepsPercent;
        // Every envelope slot is emptied, whereas a binary read leaves the slots it does not name
        // as they were.
        velocityEnvelopes.fill (std::nullopt);
        densityEnvelopes.fill (std::nullopt);
        selectedBendShapes = KSBendShapeSet { 1 };
        // Taken before the lock is released, so the values announced below belong to this load
        // even if another thread changes the dice in the meantime.
        now = getStoredSettings();
    }

    // Told with the dice lock released.
    listeners.call (&Listener::lockPitchChanged, laneIndex, now.lockPitch);
    // These calls are made whether or not a value differs from before, and they pass the snapshot
    // rather than the members, which may be changing again by now.
    listeners.call (&Listener::lockVolumeChanged, laneIndex, now.lockVolume);
    listeners.call (&Listener::lockDensityChanged, laneIndex, now.lockDensity);
    listeners.call (&Listener::lockBendChanged, laneIndex, now.lockBend);
    listeners.call (&Listener::pitchRangeLockChanged, laneIndex, now.pitchRangeLocked);
    listeners.call (&Listener::pitchRangeChanged, laneIndex, now.pitchRange);
    listeners.call (&Listener::volumeRangeChanged, laneIndex, now.volumeRange);
    listeners.call (&Listener::densityRangeChanged, laneIndex, now.densityRange);
    listeners.call (&Listener::bendRangeChanged, laneIndex, now.bendRange);
    listeners.call (&Listener::volumeRangeUseFullChanged, laneIndex, now.volumeRangeUseFull);
    listeners.call (&Listener::rootNotesPercentChanged, laneIndex, now.rootNotesPercent);
    listeners.call (&Listener::rootGhostFillPercentChanged, laneIndex, now.rootGhostFillPercent);
    listeners.call (&Listener::riffComplexityChanged, laneIndex, now.riffComplexity);
    listeners.call (&Listener::repeatNotesChanged, laneIndex, now.repeatNotes);
    listeners.call (&Listener::staccatoStepsPercentChanged, laneIndex, now.staccatoStepsPercent);
    listeners.call (&Listener::legatoStepsPercentChanged, laneIndex, now.legatoStepsPercent);
    listeners.call (&Listener::densityStepsPercentChanged, laneIndex, now.densityStepsPercent);
    listeners.call (&Listener::bendStepsPercentChanged, laneIndex, now.bendStepsPercent);
    listeners.call (&Listener::selectedBendShapesChanged, laneIndex, now.selectedBendShapes);
}
