#include "model/sequencer/KSCheckedXml.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
using Text = juce::String::CharPointerType;

/** JUCE's XmlIdentifierChars::isIdentifierChar (juce_XmlDocument.cpp), which is not public:
    where a tag or attribute name ends decides how the parser reads what follows.
*/
bool isIdentifierChar (juce::juce_wchar c) noexcept
{
    static constexpr juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

    if ((int) c < (int) std::size (legalChars) * 32)
        return (legalChars[c >> 5] & (juce::uint32) (1u << (c & 31))) != 0;

    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

bool startsWith (Text p, const char* what) noexcept
{
    for (; *what != 0; ++what, ++p)
        if (*p != (juce::juce_wchar) (unsigned char) *what)
            return false;

    return true;
}

/** Moves p past the first occurrence of what (the parser's indexOf); false when there is none. */
bool skipPast (Text& p, const char* what) noexcept
{
    const auto index = p.indexOf (juce::CharPointer_ASCII (what));

    if (index < 0)
        return false;

    p += index + (int) std::strlen (what);
    return true;
}

/** Walks a document the way JUCE 7.0.5's XmlDocument reads it and says whether the parser can
    be given it: nothing that it could loop on (a processing instruction anywhere but the
    leading declaration), no DTD or CDATA section, no reference that is not one of XML's own
    (an unknown one makes the parser jump to the next ';', wherever that stands), no raw '<' in
    an attribute value, and elements nested no deeper than maximumDepth (the parser recurses
    once per level). Comments are passed over where the parser passes over them: between
    tags, in text and between a tag's attributes, never inside a value or the declaration.
    Anything the parser would report as an error is refused as well, so the two never
    disagree on where a construct starts or ends.
*/
class Walker
{
public:
    explicit Walker (Text start) noexcept : p (start) {}

    bool accepts() noexcept
    {
        // The declaration ends at its first "?>", as the parser's does.
        if (startsWith (p, "<?xml"))
        {
            p += 2;

            if (! skipPast (p, "?>"))
                return false;
        }

        while (! p.isEmpty())
        {
            if (*p == '&')
            {
                if (! skipReference())
                    return false;

                continue;
            }

            if (*p != '<')
            {
                ++p;
                continue;
            }

            if (startsWith (p, "<!--"))
            {
                if (! skipComment())
                    return false;

                continue;
            }

            if (p[1] == '/')
            {
                // A closing tag: the parser takes everything up to the first '>'.
                if (depth == 0 || ! skipPast (p, ">"))
                    return false;

                --depth;
                continue;
            }

            if (! isIdentifierChar (p[1]) || ++depth > KSCheckedXml::maximumDepth)
                return false;

            ++p;

            if (! readTag())
                return false;
        }

        return depth == 0;
    }

private:
    bool skipComment() noexcept
    {
        p += 4;
        return skipPast (p, "-->");
    }

    /** Whitespace and comments, as the parser's skipNextWhiteSpace passes them over (a
        processing instruction, which it would skip too, is refused instead).
    */
    bool skipGap() noexcept
    {
        for (;;)
        {
            p.incrementToEndOfWhitespace();

            if (! startsWith (p, "<!--"))
                return true;

            if (! skipComment())
                return false;
        }
    }

    bool skipName() noexcept
    {
        if (! isIdentifierChar (*p))
            return false;

        while (isIdentifierChar (*p))
            ++p;

        return true;
    }

    /** From the tag's name to its '>' or "/>". */
    bool readTag() noexcept
    {
        skipName();

        for (;;)
        {
            if (! skipGap())
                return false;

            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                --depth;
                return true;
            }

            if (*p == '>')
            {
                ++p;
                return true;
            }

            if (! skipName() || ! skipGap() || *p != '=')
                return false;

            ++p;

            if (! skipGap() || ! readQuotedValue())
                return false;
        }
    }

    bool readQuotedValue() noexcept
    {
        const auto quote = *p;

        if (quote != '"' && quote != '\'')
            return false;

        ++p;

        for (;;)
        {
            const auto c = *p;

            if (c == 0 || c == '<')
                return false;

            if (c == quote)
            {
                ++p;
                return true;
            }

            if (c == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    /** One of XML's five named references or a character reference the parser reads in
        place (digits up to its ';', of a character that UTF-8 can hold).
    */
    bool skipReference() noexcept
    {
        ++p;

        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
            {
                p += (int) std::strlen (name);
                return true;
            }
        }

        if (*p != '#')
            return false;

        ++p;
        const bool hex = *p == 'x' || *p == 'X';

        if (hex)
            ++p;

        juce::int64 code = 0;
        int digits = 0;

        for (; *p != ';'; ++p, ++digits)
        {
            const auto value = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                                   : (*p >= '0' && *p <= '9' ? (int) (*p - '0') : -1);

            if (value < 0 || digits == (hex ? 8 : 7))
                return false;

            code = code * (hex ? 16 : 10) + value;
        }

        ++p;
        return digits > 0 && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }

    Text p;
    int depth = 0;
};
} // namespace

bool KSCheckedXml::isAccepted (const void* data, std::size_t size)
{
    const auto* text = static_cast<const char*> (data);

    if (text == nullptr || size == 0 || size > static_cast<std::size_t> (std::numeric_limits<int>::max())
        || ! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (size)))
        return false;

    const auto isControl = [] (char byte)
    {
        const auto b = static_cast<unsigned char> (byte);
        return (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7f;
    };

    if (std::any_of (text, text + size, isControl))
        return false;

    const auto string = juce::String::fromUTF8 (text, static_cast<int> (size));
    return Walker (string.getCharPointer()).accepts();
}

std::unique_ptr<juce::XmlElement> KSCheckedXml::parse (const void* data, std::size_t size, bool outerElementOnly)
{
    if (! isAccepted (data, size))
        return nullptr;

    juce::XmlDocument document (juce::String::fromUTF8 (static_cast<const char*> (data), static_cast<int> (size)));
    return document.getDocumentElement (outerElementOnly);
}

std::unique_ptr<juce::XmlElement> KSCheckedXml::parseFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return nullptr;

    return parse (bytes);
}

std::unique_ptr<juce::XmlElement> KSCheckedXml::parseBinaryChunk (const void* data, std::size_t size)
{
    // The form of juce::AudioProcessor::copyXmlToBinary.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;

    const auto length = static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4));

    if (length <= 0)
        return nullptr;

    return parse (static_cast<const char*> (data) + 8, std::min (size - 8, static_cast<std::size_t> (length)));
}
