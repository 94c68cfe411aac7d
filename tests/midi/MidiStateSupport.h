/*
 * Helpers that write serialized state into a memory block and read it back, so tests can build or
 * inspect state without a file. Callbacks do the actual writing and reading, while the helpers own
 * the streams and the root object. The mapping-row pair builds on this for one table.
 */
#pragma once

#include "midi/KSMidiMapping.h"
#include "serialization/tarn/Tarn.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <tuple>
#include <vector>

namespace miditest
{
    using Writer = KSMidiMapping::StateWriter;

    /** A root object written by write. */
    inline juce::MemoryBlock stateOf (const std::function<void (Writer&)>& write)
    {
        juce::MemoryBlock block;

        {
            /* The inner scope destroys the stream before the block is returned, because the stream
               trims the block to the written size only when flushed or destroyed. */
            juce::MemoryOutputStream out (block, false);
            auto root = tarn::createRootWriter (out);
            write (root);
            root.close();
        }

        return block;
    }

    /** Calls read with a reader on the block's root object. */
    inline void readFrom (const juce::MemoryBlock& block, const std::function<void (const tarn::Reader&)>& read)
    {
        /* With false the stream reads the block in place without copying it, so the reader is
           valid only during the callback. */
        juce::MemoryInputStream in (block, false);
        const tarn::Reader reader (in);
        read (reader);
    }

    using MappingRow = std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>;

    /** "midiMappings" with the given rows. */
    inline void writeMappingRows (Writer& w, const std::vector<MappingRow>& rows)
    {
        w.addStructuredData (tarn::idOf ("midiMappings"), [&rows] (std::size_t i) { return rows[i]; }, rows.size());
    }

    /** The rows of "midiMappings" in a block. */
    inline std::vector<MappingRow> mappingRowsOf (const juce::MemoryBlock& block)
    {
        std::vector<MappingRow> rows;
        readFrom (block, [&rows] (const tarn::Reader& r)
        {
            r.getStructuredData (tarn::idOf ("midiMappings"), [&rows] (const MappingRow& row) { rows.push_back (row); });
        });
        return rows;
    }
}
