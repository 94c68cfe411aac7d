/*
 * Exercises KSCheckedXml on texts passed as pointer and size, against a fixed verdict or against
 * JUCE's own parser. The first test lists which texts give a document and which give null. The
 * second runs risky parses through finishes first and parses in the test process only once that is
 * known not to hang it. The last one repeats the depth check on XML wrapped in a binary chunk.
 */
#include "model/sequencer/KSCheckedXml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#if ! defined (_WIN32)
 #include <sys/wait.h>
 #include <unistd.h>
#endif

// The check in front of JUCE 7.0.5's XML parser: what the program writes passes, what the
// parser could loop on, read past or recurse too deep into is refused before it is parsed.

namespace
{
    // Builds well-formed text, for example <a><a></a></a> for depth 2, so a refusal of it can only
    // come from the depth. Depth 0 gives an empty string.
    std::string nested (int depth)
    {
        std::string text;

        for (int i = 0; i < depth; ++i)
            text += "<a>";

        for (int i = 0; i < depth; ++i)
            text += "</a>";

        return text;
    }

    /** Whether the parse finishes within a second: it runs in a child process, which an
        alarm ends when it does not. Nothing where there is no fork (Windows).
    */
    std::optional<bool> finishes (const std::string& text, bool checked)
    {
       #if defined (_WIN32)
        juce::ignoreUnused (text, checked);
        return std::nullopt;
       #else
        // An endless loop inside the parser cannot be interrupted from within the process, so the
        // parse gets a process of its own that can be killed.
        const auto child = ::fork();

        if (child == 0)
        {
            ::alarm (1);

            if (checked)
                (void) KSCheckedXml::parse (text.data(), text.size());
            else
                (void) juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));

            // The exit code is 0 whether or not the parse gave a document, because only finishing
            // matters here. _Exit skips the exit handlers and static destructors copied from the
            // test process, which must run only in the parent.
            std::_Exit (0);
        }

        int status = 0;

        // A failed fork or wait says nothing about the parser, so it gives no answer instead of
        // false.
        if (child < 0 || ::waitpid (child, &status, 0) != child)
            return std::nullopt;

        // The alarm's signal ends the child without a normal exit, so WIFEXITED is false for a
        // loop; a crash, such as a stack overflow, gives false in the same way.
        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
       #endif
    }
}

TEST (KSCheckedXml, refusesWhatTheParserCouldLoopOnAndPassesWhatTheProgramWrites)
{
    struct Case { const char* name; std::string text; bool parses; };

    // The rows for maximumDepth and maximumDepth + 1 hold the limit from both sides, so an
    // off-by-one in the depth count fails one of them.
    const Case cases[] {
        { "written by the program", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<A b=\"1\">\r\n  <C>t\tu</C>\r\n</A>\r\n", true },
        { "no declaration", "<A/>", true },
        { "comments, one holding \"<?\"", "<?xml version=\"1.0\"?>\n<!-- note <?x?> -->\n<A><!-- in --><C>t</C></A>", true },
        { "a comment between attributes", "<A <!-- c --> b = '1'/>", true },
        { "XML's own references", "<A b=\"&lt;&#x41;&#65;&QUOT;\">&amp;&apos;&gt;&#10;</A>", true },
        { "nested as deep as allowed", nested (KSCheckedXml::maximumDepth), true },
        { "a processing instruction in an element", "<F><?a?>x</F>", false },
        { "a second declaration", "<A/><?xml version=\"1.0\"?>", false },
        { "a declaration after a blank", " <?xml version=\"1.0\"?><A/>", false },
        { "a declaration without its end", "<?xml version=\"1.0\"<A/>", false },
        { "a character reference of letters", "<R b=\"&#1\"<?p?>;\"/>", false },
        { "a character reference beyond Unicode", "<R>&#x110000;</R>", false },
        { "an unterminated comment", "<A><!-- open</A>", false },
        { "a doctype", "<!DOCTYPE A><A/>", false },
        { "a CDATA section", "<A><![CDATA[x]]></A>", false },
        { "a value without its end", "<A b=\"1/>", false },
        { "an attribute without a value", "<A b/>", false },
        { "unmatched tags", "<A><B></A>", false },
        { "nested one level too deep", nested (KSCheckedXml::maximumDepth + 1), false },
        { "nested 20000 deep", nested (20000), false },
        { "20000 open tags", [] { std::string t; for (int i = 0; i < 20000; ++i) t += "<a>"; return t; }(), false },
        { "invalid UTF-8", "<A>\xc3</A>", false },
        { "a control character", "<A>\x01</A>", false },
        { "a control character in a comment", "<!-- \x02 --><A/>", false },
        { "empty", "", false },
        { "not XML", "not xml at all", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KSCheckedXml::parse (c.text.data(), c.text.size()) != nullptr, c.parses) << c.name;

    const std::string outerOnly = "<A x=\"1\"><B/></A>";
    // With true as the third argument only the outermost element is built: its attribute x is
    // kept, while the child B is left out.
    const auto outer = KSCheckedXml::parse (outerOnly.data(), outerOnly.size(), true);
    ASSERT_NE (outer, nullptr);
    EXPECT_EQ (outer->getNumChildElements(), 0);
    EXPECT_EQ (outer->getIntAttribute ("x"), 1);
}

TEST (KSCheckedXml, endsTheDeclarationAndValuesWhereTheParserDoes)
{
    // Each text as the parser reads it: where it never finishes, the check must refuse it;
    // where it does, what the check passes is the document the parser reads.
    struct Case { const char* name; std::string text; bool parserLoops; };

    // The rows turn on where a construct ends. In the first, the declaration stops at its first
    // "?>", so the "<!--" before it opens no comment and the "<?a?>" after it is reached as
    // element content.
    const Case cases[] {
        { "a comment's start in the declaration, a loop after its end",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" <!-- ?>\n<KNOWNPLUGINS><?a?>x</KNOWNPLUGINS>\n-->\n<KNOWNPLUGINS/>", true },
        { "a comment's start in the declaration, an element after its end",
          "<?xml version=\"1.0\" <!-- ?><A b=\"1\"/>-->", false },
        { "a comment's start in a value, a loop after the value",
          "<R><A b=\"<!--\"><?a?>x</A><C d=\"-->\"/></R>", true },
        { "an unknown reference's jump into a comment, a loop after the jump",
          "<R>&<!--;<?p?>x--></R>", true },
        { "an end of the declaration in a quoted value", "<?xml version=\"?>\"?><A/>", false },
        { "a character reference read up to a ';' in a comment, a loop after it",
          "<R>&#1<!--;<?p?>x--></R>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Without an answer from the child the table's claim about the plain parser goes untested,
        // but the checked parse below still runs. Each looping row costs about a second here,
        // until the alarm fires.
        if (const auto plainFinishes = finishes (c.text, false))
        {
            // Ties the table to the JUCE version in use: if its parser starts or stops looping on
            // a text, this fails before the row is judged by a wrong assumption.
            ASSERT_EQ (! *plainFinishes, c.parserLoops);
        }

        if (c.parserLoops)
        {
            // The checked parse goes to a child first too, since a text wrongly let through would
            // hang the whole test run.
            const auto checkedFinishes = finishes (c.text, true);
            EXPECT_NE (checkedFinishes, std::optional<bool> (false)) << "the check passed it to the parser";

            // EXPECT_NE does not leave the test, so this condition is what keeps a looping parse
            // out of this process. No answer counts as permission, which is how the refusal is
            // still tested on Windows.
            if (checkedFinishes != std::optional<bool> (false))
            {
                EXPECT_EQ (KSCheckedXml::parse (c.text.data(), c.text.size()), nullptr);
            }
        }
        else if (const auto checked = KSCheckedXml::parse (c.text.data(), c.text.size()))
        {
            // Reached only if the check accepted the text; refusing a text that the parser can
            // finish is allowed and compares nothing.
            const auto plain = juce::parseXML (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()));
            ASSERT_NE (plain, nullptr);
            // The false makes the order of attributes count as well.
            EXPECT_TRUE (checked->isEquivalentTo (plain.get(), false));
        }
    }
}

TEST (KSCheckedXml, aHostChunkNestedTooDeepIsRefused)
{
    // The form of juce::AudioProcessor::copyXmlToBinary around 20000 levels of elements.
    juce::MemoryOutputStream chunk;
    // The text is 140000 bytes, 7 for each level, and its tags all match, so depth is the reason
    // left for refusing it.
    const auto text = nested (20000);
    chunk.writeInt (0x21324356);
    chunk.writeInt ((int) text.size());
    chunk.write (text.data(), text.size());

    EXPECT_EQ (KSCheckedXml::parseBinaryChunk (chunk.getData(), chunk.getDataSize()), nullptr);

    // The same header around three levels must parse, which shows that the null above came from
    // the nesting and not from a chunk form the function fails to recognise.
    const auto shallow = nested (3);
    juce::MemoryOutputStream small;
    small.writeInt (0x21324356);
    small.writeInt ((int) shallow.size());
    small.write (shallow.data(), shallow.size());
    EXPECT_NE (KSCheckedXml::parseBinaryChunk (small.getData(), small.getDataSize()), nullptr);
}
