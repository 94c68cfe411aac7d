#include "model/sequencer/KSCheckedXml.h"

#include <gtest/gtest.h>

#include <string>

// The byte check in front of JUCE 7.0.5's XML parser: what the program writes passes, what
// the parser could loop on or read past is refused before it is parsed.

TEST (KSCheckedXml, refusesWhatTheParserCouldLoopOnAndPassesWhatTheProgramWrites)
{
    struct Case { const char* name; std::string text; bool parses; };

    const Case cases[] {
        { "written by the program", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<A b=\"1\">\r\n  <C>t\tu</C>\r\n</A>\r\n", true },
        { "no declaration", "<A/>", true },
        { "comments, one holding \"<?\"", "<?xml version=\"1.0\"?>\n<!-- note <?x?> -->\n<A><!-- in --><C>t</C></A>", true },
        { "a processing instruction in an element", "<F><?a?>x</F>", false },
        { "a second declaration", "<A/><?xml version=\"1.0\"?>", false },
        { "a declaration after a blank", " <?xml version=\"1.0\"?><A/>", false },
        { "an unterminated comment", "<A><!-- open</A>", false },
        { "a doctype", "<!DOCTYPE A><A/>", false },
        { "a CDATA section", "<A><![CDATA[x]]></A>", false },
        { "invalid UTF-8", "<A>\xc3</A>", false },
        { "a control character", "<A>\x01</A>", false },
        { "a control character in a comment", "<!-- \x02 --><A/>", false },
        { "empty", "", false },
        { "not XML", "not xml at all", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KSCheckedXml::parse (c.text.data(), c.text.size()) != nullptr, c.parses) << c.name;

    const std::string nested = "<A x=\"1\"><B/></A>";
    const auto outer = KSCheckedXml::parse (nested.data(), nested.size(), true);
    ASSERT_NE (outer, nullptr);
    EXPECT_EQ (outer->getNumChildElements(), 0);
    EXPECT_EQ (outer->getIntAttribute ("x"), 1);
}
