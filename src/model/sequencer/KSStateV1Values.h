#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

/** How version-1 XML state spells its values, shared by the lane's and the dice's version-1
    readers and by the version-1 conversion. Nothing here fails: text that holds no number
    reads as 0, and no input reaches undefined behaviour (overlong digit runs wrap, numbers
    that are not finite read as 0).
*/
namespace KSStateV1Values
{
    /** The text's leading decimal integer: leading blanks, an optional sign ("+" or "-"),
        then digits up to the first other character; 0 when there are no digits. The value
        wraps modulo 2^32 like a 32-bit integer.
    */
    inline std::int32_t parseInteger (const juce::String& text) noexcept
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        bool negative = false;

        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }

        std::uint32_t value = 0;

        for (;;)
        {
            const auto c = p.getAndAdvance();

            if (c < '0' || c > '9')
                break;

            value = value * 10u + static_cast<std::uint32_t> (c - '0');
        }

        if (negative)
            value = 0u - value;

        return static_cast<std::int32_t> (value);
    }

    /** The attribute as an integer (parseInteger()), or defaultValue when it is missing. */
    inline std::int32_t integerAttribute (const juce::XmlElement& element, juce::StringRef name, std::int32_t defaultValue)
    {
        if (! element.hasAttribute (name))
            return defaultValue;

        return parseInteger (element.getStringAttribute (name));
    }

    /** integerAttribute() cut to its low 8 bits. */
    inline std::uint8_t integer8Attribute (const juce::XmlElement& element, juce::StringRef name, std::uint8_t defaultValue)
    {
        if (! element.hasAttribute (name))
            return defaultValue;

        return static_cast<std::uint8_t> (parseInteger (element.getStringAttribute (name)));
    }

    /** A real number truncated toward zero and cut to its low 8 bits (-1 gives 255); 0 for a
        value that is not finite.
    */
    inline std::uint8_t truncatedTo8Bits (double value) noexcept
    {
        if (! std::isfinite (value))
            return 0;

        const auto wrapped = std::fmod (std::trunc (value), 256.0);
        return static_cast<std::uint8_t> (static_cast<int> (wrapped));
    }

    /** Decodes text in juce::MemoryBlock's base64 form ("<size>.<characters>") into block.
        False, with block untouched, when the text has no dot or its size is not a plain
        decimal count of at most maxSize bytes: the decoder would otherwise allocate whatever
        a damaged text declares (a negative count wraps to an enormous size).
    */
    inline bool decodeBase64Block (const juce::String& text, juce::MemoryBlock& block, int maxSize)
    {
        const auto dot = text.indexOfChar ('.');

        if (dot < 0)
            return false;

        const auto declared = text.substring (0, dot).trim();

        if (declared.isEmpty() || declared.length() > 9 || ! declared.containsOnly ("0123456789")
            || declared.getIntValue() > maxSize)
            return false;

        juce::MemoryBlock decoded;

        if (! decoded.fromBase64Encoding (text))
            return false;

        block = std::move (decoded);
        return true;
    }

    /** The element's first child whose tag name equals name without regard to case. */
    inline const juce::XmlElement* findChild (const juce::XmlElement& element, juce::StringRef name)
    {
        for (auto* child : element.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (name))
                return child;

        return nullptr;
    }
}
