#pragma once

#include "model/sequencer/KSNote.h"
#include "serialization/tarn/TarnReader.h"
#include "serialization/tarn/TarnWriter.h"

#include <cstdint>

/** Writes and reads a lane's note list as the dictionary `pattern` of the binary format.
    Format 2 (written) stores start and length in engine steps as 16-bit fields; format 1
    (older files, read only) stored whole sequencer steps in 8 bits. No lock: the caller
    holds the lane lock or works on a copy.
*/
class KSNotePattern
{
public:
    using Writer = tarn::Writer<tarn::SerializationV2Detail::ImmediateWriterBackend>;
    using Reader = tarn::Reader;

    static constexpr std::uint32_t noteFormatVersionId = 0xe2dc4db6;   // "noteFormatVersion"
    static constexpr std::uint32_t patternId = 0x873d0129;             // "pattern"
    static constexpr std::uint8_t currentFormatVersion = 2;

    /** Writes noteFormatVersion = 2, then the dictionary with one entry per note in list order. */
    static void serializePattern_V2 (const KSNoteList& notes, Writer& writer);

    /** Empties notes, then appends one note per entry (format 1 when noteFormatVersion is
        missing). Entries beyond the list's capacity of 128 are ignored. Reader errors
        ("element not found", "element type error", adapter errors) propagate; the notes
        read until then stay.
    */
    static void deserializePattern_V2 (KSNoteList& notes, const Reader& reader);
};
