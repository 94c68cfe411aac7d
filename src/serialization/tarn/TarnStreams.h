#pragma once

#include <juce_core/juce_core.h>

#include <boost/container/small_vector.hpp>

#include <cstdint>

namespace tarn::SerializationV2Detail
{

/** An output stream that appends to an in-memory buffer with inline room for
    InlineBytes bytes and grows on the heap beyond that. It does not seek
    (setPosition reports failure) and flush does nothing. The writer renders one
    property's payload (or one dictionary entry) into it before writing it out.
*/
template <std::size_t InlineBytes>
class PayloadOutputStream final : public juce::OutputStream
{
public:
    PayloadOutputStream() = default;

    void flush() override {}
    bool setPosition (juce::int64) override       { return false; }
    juce::int64 getPosition() override           { return (juce::int64) bytes.size(); }

    bool write (const void* data, std::size_t numBytes) override
    {
        auto* src = static_cast<const std::uint8_t*> (data);
        bytes.insert (bytes.end(), src, src + numBytes);
        return true;
    }

    const std::uint8_t* getData() const noexcept { return bytes.data(); }
    std::uint8_t* getData() noexcept             { return bytes.data(); }
    std::size_t getSize() const noexcept         { return bytes.size(); }
    void clear() noexcept                        { bytes.clear(); }

private:
    boost::container::small_vector<std::uint8_t, InlineBytes> bytes;

    JUCE_DECLARE_NON_COPYABLE (PayloadOutputStream)
};

} // namespace tarn::SerializationV2Detail
