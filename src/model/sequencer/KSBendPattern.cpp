/*
 * Turns a bend list into dictionary entries of four one-byte fields and back. Both directions
 * share the field ids below, and the reader also takes the layout that mirrors the order in which
 * the writer adds the fields.
 */
#include "model/sequencer/KSBendPattern.h"

namespace
{
    using tarn::SerializationV2Detail::FieldId;

    // An id changed here no longer matches data already stored, so that field would read as its
    // default.
    constexpr FieldId<0xc7441a0f> stepId;         // "step"
    constexpr FieldId<0x83d03615> lengthId;       // "length"
    constexpr FieldId<0xc5677e2a> shapeIndexId;   // "shapeIndex"
    constexpr FieldId<0xf785ce49> amountId;       // "amount"

    constexpr std::size_t bendRecordSize = sizeof (KSBend);

    // The entries as serializeBendPattern_V2 writes them, read straight from their bytes.
    constexpr tarn::SerializationV2Detail::RecordLayout<4> bendLayout { { stepId.id, lengthId.id, shapeIndexId.id, amountId.id },
                                                                        { 1, 1, 1, 1 } };
}

void KSBendPattern::serializeBendPattern_V2 (const KSBendList& bends, Writer& writer)
{
    writer.addDictionary (patternId,
                          [&bends] (std::size_t index, tarn::SerializationV2Detail::FieldWriter& fields)
                          {
                              const auto& bend = bends[index];
                              // Keep this order and these one-byte widths in step with bendLayout.
                              fields.addField (stepId, bend.step);
                              fields.addField (lengthId, bend.length);
                              fields.addField (shapeIndexId, bend.shapeIndex);
                              fields.addField (amountId, bend.amount);
                          },
                          bends.size(),
                          bendRecordSize);
}

void KSBendPattern::deserializeBendPattern_V2 (KSBendList& bends, const Reader& reader)
{
    reader.getSoleDictionary<bendLayout> (patternId, [&bends] (const auto& fields)
    {
        KSBend bend;
        // The fallbacks repeat KSBend's own initialisers, so change both together. An entry
        // holding only step 5 and amount 3 becomes { 5, 1, 0, 3 }.
        fields.getField (stepId, bend.step, 128);
        fields.getField (lengthId, bend.length, 1);
        fields.getField (shapeIndexId, bend.shapeIndex, 0);
        fields.getField (amountId, bend.amount, 1);
        bends.push_back (bend);
    });
}
