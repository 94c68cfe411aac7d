#include "model/sequencer/KSNotePattern.h"

namespace
{
    using tarn::SerializationV2Detail::FieldId;

    constexpr FieldId<0xc7441a0f> stepId;              // "step"
    constexpr FieldId<0x83d03615> lengthId;            // "length"
    constexpr FieldId<0xbd324ab1> pitchId;             // "pitch"
    constexpr FieldId<0x18a7beee> emptyId;             // "empty"
    constexpr FieldId<0xce164093> lockedId;            // "locked"
    constexpr FieldId<0x449788a4> splitByRotationId;   // "splitByRotation"

    constexpr std::size_t noteRecordSize = sizeof (KSNote);

    // The entries as serializePattern_V2 writes them (format 2), read straight from their bytes.
    constexpr tarn::SerializationV2Detail::RecordLayout<6> noteLayout { { stepId.id, lengthId.id, pitchId.id, emptyId.id, lockedId.id, splitByRotationId.id },
                                                                        { 2, 2, 1, 1, 1, 1 } };

    // As written, the object holds the format version and then the dictionary: both are
    // taken from their headers in one pass, and any other object is read through lookups.
    constexpr std::array<std::uint32_t, 2> storedIds { KSNotePattern::noteFormatVersionId, KSNotePattern::patternId };

    // Fields shared by both formats; the caller has set start and length.
    template <typename Fields>
    void readFlagsAndPitch (const Fields& fields, KSNote& note)
    {
        fields.getField (pitchId, note.pitch, 0);
        fields.getField (emptyId, note.empty, false);
        fields.getField (lockedId, note.locked, false);
        fields.getField (splitByRotationId, note.splitByRotation, false);
    }
}

void KSNotePattern::serializePattern_V2 (const KSNoteList& notes, Writer& writer)
{
    writer.addProperty (noteFormatVersionId, currentFormatVersion);
    writer.addDictionary (patternId,
                          [&notes] (std::size_t index, tarn::SerializationV2Detail::FieldWriter& fields)
                          {
                              const auto& note = notes[index];
                              fields.addField (stepId, note.step);
                              fields.addField (lengthId, note.length);
                              fields.addField (pitchId, note.pitch);
                              fields.addField (emptyId, note.empty);
                              fields.addField (lockedId, note.locked);
                              fields.addField (splitByRotationId, note.splitByRotation);
                          },
                          notes.size(),
                          noteRecordSize);
}

void KSNotePattern::deserializePattern_V2 (KSNoteList& notes, const Reader& reader)
{
    notes.clear();

    const tarn::ElementsInOrder<storedIds> elements (reader);
    const auto version = elements.property (noteFormatVersionId, (std::uint8_t) 1);

    const auto readEntry = [&notes, version] (const auto& fields)
    {
        // The list holds at most 128 notes; surplus entries of a damaged or foreign
        // stream are dropped.
        if (notes.size() >= notes.capacity())
            return;

        auto& note = notes.emplace_back();

        if (version >= 2)
        {
            fields.getField (stepId, note.step, 3200);
            fields.getField (lengthId, note.length, 100);
        }
        else
        {
            // Format 1 stored whole sequencer steps in 8 bits.
            std::uint8_t step = 0, length = 0;
            fields.getField (stepId, step, 128);
            fields.getField (lengthId, length, 1);
            note.step = (std::uint16_t) (step * 100);
            note.length = (std::uint16_t) (length * 100);
        }

        readFlagsAndPitch (fields, note);
    };

    elements.dictionary<noteLayout> (patternId, readEntry);
}
