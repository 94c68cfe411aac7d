#pragma once

#include "model/sequencer/KSBend.h"
#include "serialization/tarn/TarnReader.h"
#include "serialization/tarn/TarnWriter.h"

#include <cstdint>

/** Writes and reads a lane's bends as the dictionary `pattern` of the binary format. No
    lock: the caller holds the lane lock or works on a copy.
*/
class KSBendPattern
{
public:
    using Writer = tarn::Writer<tarn::SerializationV2Detail::ImmediateWriterBackend>;
    using Reader = tarn::Reader;

    static constexpr std::uint32_t patternId = 0x873d0129;   // "pattern"

    /** Writes the dictionary with one entry per bend in vector order. */
    static void serializeBendPattern_V2 (const KSBendList& bends, Writer& writer);

    /** Appends one bend per entry (callers empty the vector first). Reader errors propagate. */
    static void deserializeBendPattern_V2 (KSBendList& bends, const Reader& reader);
};
