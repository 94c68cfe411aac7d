#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/**
    Parses XML that comes from outside the program (files, packs, host chunks, worker replies)
    with JUCE 7.0.5's parser, after a check of the text: that parser reads past the end of text
    that is not valid UTF-8, loops for ever on a processing instruction among an element's
    children ("<F><?a?>x</F>"), jumps over the text up to the next ';' for a reference it does
    not know, and recurses once per level of nesting, so that a document nested some
    thousands deep overflows the stack of whatever thread reads it.

    The check walks the text as the parser reads it (where a tag, a value, a comment or the
    leading declaration starts and ends; the declaration ends at its first "?>") and passes
    what this program writes (juce::XmlElement::writeTo): one leading "<?xml ... ?>", elements
    and attributes, XML's own references, no "<!" construct, no control character but tab, CR
    and LF. Comments ("<!-- ... -->") pass where the parser skips them. Anything else, an
    element nested deeper than maximumDepth, and whatever the parser would report as an error
    are refused before the parser sees the text.

    No state; any thread.
*/
namespace KSCheckedXml
{
    /** The deepest nesting of elements passed (the root is at depth 1). No file the program
        writes comes near it, and the parser's recursion for it fits any thread's stack.
    */
    inline constexpr int maximumDepth = 256;

    /** Whether the check passes the bytes (see above); the parser is not run. */
    bool isAccepted (const void* data, std::size_t size);

    /** The document's root element (only its outer element, without children, when
        outerElementOnly), or nothing for bytes the check refuses or the parser cannot read.
    */
    std::unique_ptr<juce::XmlElement> parse (const void* data, std::size_t size, bool outerElementOnly = false);

    inline std::unique_ptr<juce::XmlElement> parse (const juce::MemoryBlock& bytes, bool outerElementOnly = false)
    {
        return parse (bytes.getData(), bytes.getSize(), outerElementOnly);
    }

    inline std::unique_ptr<juce::XmlElement> parse (const juce::String& text, bool outerElementOnly = false)
    {
        return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), outerElementOnly);
    }

    /** A file's document (nothing when it cannot be read or the check refuses it). */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);

    /** The XML that JUCE's AudioProcessor::copyXmlToBinary stores in a host chunk (a magic
        number, the text's length, the UTF-8 text), checked like the rest; nothing for other
        bytes.
    */
    std::unique_ptr<juce::XmlElement> parseBinaryChunk (const void* data, std::size_t size);
}
