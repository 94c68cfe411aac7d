#include "model/sequencer/KSStepPattern.h"

#include <algorithm>

namespace
{
    using tarn::SerializationV2Detail::FieldId;

    constexpr FieldId<0x2ee0698f> volumeId;         // "volume"
    constexpr FieldId<0x72b9059b> densityId;        // "density"
    constexpr FieldId<0xc1c42804> lockVolumeId;     // "lockVolume"
    constexpr FieldId<0x06004226> lockDensityId;    // "lockDensity"
    constexpr FieldId<0x2fa0fd0d> durationId;       // "duration", read by older entries only
    constexpr FieldId<0xbf8ee79e> lockDurationId;   // "lockDuration", read by older entries only

    constexpr std::size_t stepRecordSize = sizeof (KSStep);

    // The entries as serializePattern_V2 writes them, read straight from their bytes.
    constexpr tarn::SerializationV2Detail::RecordLayout<4> stepLayout { { volumeId.id, densityId.id, lockVolumeId.id, lockDensityId.id },
                                                                        { 1, 1, 1, 1 } };

    // The largest byte block a version-1 state may declare. A step block is 1280 bytes;
    // anything this large is damage, and the decoder would otherwise allocate whatever
    // the text claims (a negative count wraps to an enormous size).
    constexpr int maxV1BlockSize = 1 << 20;

    bool readV1ByteBlock (const juce::String& text, juce::MemoryBlock& block)
    {
        const auto dot = text.indexOfChar ('.');

        if (dot < 0)
            return false;

        const auto declared = text.substring (0, dot).trim();

        if (declared.isEmpty() || ! declared.containsOnly ("0123456789") || declared.length() > 9
            || declared.getIntValue() > maxV1BlockSize)
            return false;

        return block.fromBase64Encoding (text);
    }

    void readV1Records (KSStepArray& steps, const juce::MemoryBlock& block, std::size_t count)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
        const auto size = block.getSize();
        std::size_t offset = 0;

        // One 10-byte record per step: bytes 3 and 4 are volume and density, bytes 8 and 9
        // the two locks, the others unused. Read byte by byte, so a block that ends inside
        // a record still sets the fields it holds.
        auto next = [&] (std::uint8_t& target)
        {
            if (offset >= size)
                return false;

            target = bytes[offset++];
            return true;
        };

        auto skip = [&] (std::size_t n)
        {
            offset += n;
            return offset <= size;
        };

        for (std::size_t i = 0; i < count; ++i)
        {
            auto& step = steps[i];
            std::uint8_t lockVolume = 0, lockDensity = 0;

            if (! skip (3) || ! next (step.volume) || ! next (step.density) || ! skip (3))
                return;

            if (! next (lockVolume))
                return;

            step.lockVolume = lockVolume != 0;

            if (! next (lockDensity))
                return;

            step.lockDensity = lockDensity != 0;
        }
    }

    void readV1Elements (KSStepArray& steps, const juce::XmlElement& element, std::size_t count)
    {
        std::size_t i = 0;

        for (auto* child : element.getChildIterator())
        {
            if (i >= count)
                return;

            auto& step = steps[i++];
            step.volume = (std::uint8_t) child->getIntAttribute ("volume", 80);
            step.density = (std::uint8_t) child->getIntAttribute ("density", 1);
            step.lockVolume = child->getBoolAttribute ("lock-volume", false);
            step.lockDensity = child->getBoolAttribute ("lock-density", false);
        }
    }

}

void KSStepPattern::serializePattern_V2 (const KSStepArray& steps, Writer& writer)
{
    writer.addDictionary (patternId,
                          [&steps] (std::size_t index, tarn::SerializationV2Detail::FieldWriter& fields)
                          {
                              const auto& step = steps[index];
                              fields.addField (volumeId, step.volume);
                              fields.addField (densityId, step.density);
                              fields.addField (lockVolumeId, step.lockVolume);
                              fields.addField (lockDensityId, step.lockDensity);
                          },
                          steps.size(),
                          stepRecordSize);
}

void KSStepPattern::deserializePattern_V2 (KSStepArray& steps, const Reader& reader)
{
    reader.getSoleDictionary<stepLayout> (patternId, [&steps] (std::size_t index, const auto& fields)
    {
        // A damaged or foreign stream may hold more entries than there are steps.
        if (index >= steps.size())
            return;

        auto& step = steps[index];
        fields.getField (volumeId, step.volume, 80);
        fields.getField (densityId, step.density, 1);
        fields.getField (lockVolumeId, step.lockVolume, false);
        fields.getField (lockDensityId, step.lockDensity, false);

        // Older entries also carried a duration and its lock. Their values are dropped, so
        // they are only looked up: reading them at a guessed width could reject an old
        // entry whose stored width differs.
        juce::ignoreUnused (fields.hasField (durationId), fields.hasField (lockDurationId));
    });
}

void KSStepPattern::deserializePattern_V1 (KSStepArray& steps, const juce::XmlElement* element, std::uint8_t count)
{
    const auto numSteps = std::min ((std::size_t) count, steps.size());

    if (element == nullptr || numSteps == 0)
        return;

    if (element->getNumChildElements() == 1 && element->getFirstChildElement()->isTextElement())
    {
        juce::MemoryBlock block;

        if (readV1ByteBlock (element->getFirstChildElement()->getText(), block))
            readV1Records (steps, block, numSteps);

        return;
    }

    readV1Elements (steps, *element, numSteps);
}
