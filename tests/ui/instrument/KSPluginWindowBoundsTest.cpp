/*
 * Checks how the stored rectangles of plug-in windows are looked up in, written to and read back
 * from a small XML document. The lookup runs on a document parsed from a literal, the other two
 * tests on a real file in a temporary folder that goes when the test ends. A store is judged by
 * loading the file again and by its raw text, and a file whose content is refused must keep that
 * content.
 */
#include "ui/instrument/KSPluginWindow.h"

#include <gtest/gtest.h>

namespace
{
// The folder is declared before the file because the file's path is built from it and members are
// initialised in that order. Only the folder is created, so a test starts with no file.
struct BoundsFile
{
    BoundsFile() { folder.createDirectory(); }
    ~BoundsFile() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ks-window-bounds", "");
    juce::File file = folder.getChildFile ("plugin-window-bounds.ksx");
};
} // namespace

TEST (PluginWindowBounds, lookupSkipsEmptySizesAndMatchesIdsExactly)
{
    const auto document = juce::parseXML (R"(<pluginwindowbounds>
        <Other id="A" x="1" y="1" w="50" h="50"/>
        <Plugin id="A" x="1" y="2" w="0" h="40"/>
        <plugin id="A" x="-30" y="7" w="300" h="200"/>
        <Plugin id="A" x="9" y="9" w="9" h="9"/>
        <Plugin id="a" x="5" y="5" w="5" h="5"/>
        <Plugin id="B" w="12px" h="8"/>
        <Plugin id="C" x="3" y="3" w="abc" h="8"/>
      </pluginwindowbounds>)");
    ASSERT_NE (document, nullptr);

    // The Other element has the wrong tag and the first Plugin a width of 0, so the lower-case
    // plugin is the first usable one. The 9 by 9 entry after it isn't reached.
    EXPECT_EQ (KSPluginWindowBounds::find (*document, "A"), juce::Rectangle<int> (-30, 7, 300, 200));
    // Missing x and y read as 0, and JUCE's integer parsing stops at the first character that is
    // no digit, so 12px gives 12. For C, abc gives 0, an empty width, which counts as not found.
    EXPECT_EQ (KSPluginWindowBounds::find (*document, "B"), juce::Rectangle<int> (0, 0, 12, 8));
    EXPECT_EQ (KSPluginWindowBounds::find (*document, "C"), std::nullopt);
    EXPECT_EQ (KSPluginWindowBounds::find (*document, "D"), std::nullopt);
}

TEST (PluginWindowBounds, storeUpdatesTheFirstElementAndWritesTheDocumentFormat)
{
    BoundsFile f;
    f.file.replaceWithText ("<PluginWindowBounds><Plugin id=\"A\" x=\"1\" y=\"2\" w=\"0\" h=\"4\"/><Plugin id=\"A\" x=\"5\" y=\"6\" w=\"7\" h=\"8\"/></PluginWindowBounds>");

    // The first A has a width of 0, which a lookup would skip, yet the store fills that one and
    // leaves the second at 7. B has no element yet and becomes the third.
    ASSERT_TRUE (KSPluginWindowBounds::store (f.file, "A", { 10, 20, 300, 200 }));
    ASSERT_TRUE (KSPluginWindowBounds::store (f.file, "B", { 1, 2, 3, 4 }));

    const auto text = f.file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    const auto document = KSPluginWindowBounds::load (f.file);
    ASSERT_EQ (document->getNumChildElements(), 3);
    EXPECT_EQ (document->getChildElement (0)->getIntAttribute ("w"), 300);
    EXPECT_EQ (document->getChildElement (1)->getIntAttribute ("w"), 7);
    EXPECT_EQ (document->getChildElement (2)->getStringAttribute ("id"), "B");
    EXPECT_EQ (KSPluginWindowBounds::find (*document, "A"), juce::Rectangle<int> (10, 20, 300, 200));
    EXPECT_TRUE (text.contains ("<Plugin id=\"A\" x=\"10\" y=\"20\" w=\"300\" h=\"200\"/>")) << text;
}

TEST (PluginWindowBounds, aMissingOrForeignFileReadsEmptyAndADamagedOneIsKept)
{
    BoundsFile f;
    EXPECT_EQ (KSPluginWindowBounds::load (f.file)->getNumChildElements(), 0);
    EXPECT_EQ (KSPluginWindowBounds::load (f.file)->getTagName(), "PluginWindowBounds");

    // A new file is made where there was none.
    EXPECT_TRUE (KSPluginWindowBounds::store (f.file, "A", { 1, 2, 3, 4 }));
    EXPECT_TRUE (f.file.existsAsFile());

    const char* refused[] {
        "<Other><Plugin id=\"A\" x=\"1\" y=\"2\" w=\"3\" h=\"4\"/></Other>",
        "<PluginWindowBounds><Plugin id=\"A\" x=\"1\"",
        "<PluginWindowBounds><?a?>x</PluginWindowBounds>",
        "\xff\xfe<PluginWindowBounds/>",
    };

    for (const auto* text : refused)
    {
        f.file.replaceWithText (text);
        // Read back through JUCE so that both sides of the later comparison are decoded in the
        // same way.
        const auto before = f.file.loadFileAsString();
        EXPECT_EQ (KSPluginWindowBounds::load (f.file)->getNumChildElements(), 0) << text;
        EXPECT_FALSE (KSPluginWindowBounds::store (f.file, "A", { 1, 2, 3, 4 })) << text;
        EXPECT_EQ (f.file.loadFileAsString(), before) << text;
        EXPECT_EQ (f.folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file stays behind";
    }

    // A folder in the file's place is no file: it reads empty and is not replaced.
    f.file.deleteFile();
    f.file.createDirectory();
    EXPECT_EQ (KSPluginWindowBounds::load (f.file)->getNumChildElements(), 0);
    EXPECT_FALSE (KSPluginWindowBounds::store (f.file, "A", { 1, 2, 3, 4 }));
    EXPECT_TRUE (f.file.isDirectory());
}
