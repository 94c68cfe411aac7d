#pragma once

#include "model/sequencer/KSStep.h"
#include "serialization/tarn/TarnReader.h"
#include "serialization/tarn/TarnWriter.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** Writes and reads a lane's 128 step records as the dictionary `pattern` of the binary
    format, and reads the steps of the version-1 XML state. No lock: the caller holds the
    lane lock or works on a copy.
*/
class KSStepPattern
{
public:
    using Writer = tarn::Writer<tarn::SerializationV2Detail::ImmediateWriterBackend>;
    using Reader = tarn::Reader;

    static constexpr std::uint32_t patternId = 0x873d0129;   // "pattern"

    /** Writes the dictionary with all 128 entries, steps 0 to 127 in order. */
    static void serializePattern_V2 (const KSStepArray& steps, Writer& writer);

    /** Entry i overwrites step i; entries beyond 128 are ignored, steps without an entry keep
        their values. Reader errors propagate; the steps read until then stay.
    */
    static void deserializePattern_V2 (KSStepArray& steps, const Reader& reader);

    /** Reads the version-1 "Steps" element (may be null): either one text child holding a
        base64 block of 10-byte records (juce::MemoryBlock::toBase64Encoding form), or one
        child element per step with the attributes "volume", "density", "lock-volume" and
        "lock-density". At most count steps (and never more than 128) are read; the other
        steps keep their values.
    */
    static void deserializePattern_V1 (KSStepArray& steps, const juce::XmlElement* element, std::uint8_t count);
};
