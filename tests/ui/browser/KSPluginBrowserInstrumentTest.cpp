// Whether a failed file counts as an instrument: from a VST3 bundle's module info, or an
// Audio Unit's property list, read once per path.
#include "support/TestFolders.h"
#include "ui/browser/BrowserTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Gives a test its own temporary folder and removes it with all its contents when the test ends.
// The member is initialised before the constructor body runs, so the folder path is ready there.
struct Scratch
{
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }
    const juce::File folder = ostreltest::uniqueTemporaryPath ("ostrel-instrument-test");
};

// Writes a minimal Audio Unit bundle with one component entry for each comma-separated type:
// "aufx,aumu" gives two entries.
juce::File makeAudioUnit (const juce::File& folder, const juce::String& name, const juce::String& types)
{
    juce::String components;
    // Spaces are put around the type on purpose, so a reader has to trim the value before it can
    // match.
    for (const auto& type : juce::StringArray::fromTokens (types, ",", {}))
        components << "<dict><key>name</key><string>" << name << "</string><key>type</key><string> " << type << " </string></dict>";

    auto bundle = folder.getChildFile (name + ".component");
    bundle.getChildFile ("Contents").createDirectory();
    bundle.getChildFile ("Contents/Info.plist")
        .replaceWithText ("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>" + name + "</string><key>AudioComponents</key><array>" + components + "</array></dict></plist>");
    return bundle;
}
} // namespace

TEST (KSPluginBrowserInstrumentTest, vst3ModuleInfoDecidesAndTheFirstAnswerIsKept)
{
    Scratch s;
    const auto upper = browsertest::makeBundle (s.folder, "Upper", "\"Instrument\"").getFullPathName();
    // The capital extension checks that the bundle is recognised whatever the case of ".vst3".
    const auto renamedUpper = upper.replace ("Upper.vst3", "Upper.VST3");
    ASSERT_TRUE (juce::File (upper).moveFileTo (juce::File (renamedUpper)));

    // Lists "Instrument", but in Contents/Resources, and the expected answer is still false.
    auto onlyInResources = s.folder.getChildFile ("Resources Only.vst3");
    onlyInResources.getChildFile ("Contents/Resources").createDirectory();
    onlyInResources.getChildFile ("Contents/Resources/moduleinfo.json")
        .replaceWithText ("{ \"Classes\": [ { \"Sub Categories\": [ \"Instrument\" ] } ] }");

    struct Case
    {
        juce::String path;
        bool expected;
    };
    // "Later Synth" counts although its first sub-category is "Fx" and neither entry is exactly
    // "Instrument". A missing bundle and a path of another type give false.
    const Case cases[] = {
        { renamedUpper, true },
        { onlyInResources.getFullPathName(), false },
        { browsertest::makeBundle (s.folder, "Later Synth", "\"Fx\", \"Analog Synth Lead\"").getFullPathName(), true },
        { browsertest::makeBundle (s.folder, "Effect", "\"Fx\", \"Delay\"").getFullPathName(), false },
        { s.folder.getChildFile ("Missing.vst3").getFullPathName(), false },
        { s.folder.getChildFile ("notes.txt").getFullPathName(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KSPluginBrowserPanel::blacklistedFileIsInstrument (c.path), c.expected) << c.path;

    // A bundle that changes on disk keeps its first answer.
    browsertest::makeBundle (s.folder, "Effect", "\"Instrument\"");
    // Index 3 is the "Effect" row, so this depends on the table's order and on the loop having
    // already asked for that path once.
    EXPECT_FALSE (KSPluginBrowserPanel::blacklistedFileIsInstrument (cases[3].path));
}

TEST (KSPluginBrowserInstrumentTest, anAudioUnitIsAnInstrumentWhenOneComponentIsAumu)
{
    Scratch s;
    EXPECT_TRUE (KSPluginBrowserPanel::audioUnitBundleIsInstrument (makeAudioUnit (s.folder, "Synth", "aufx,aumu")));
    // Neither type is "aumu", so having several components is not enough.
    EXPECT_FALSE (KSPluginBrowserPanel::audioUnitBundleIsInstrument (makeAudioUnit (s.folder, "Effects", "aufx,aumf")));
    // This bundle was never created, which gives false.
    EXPECT_FALSE (KSPluginBrowserPanel::audioUnitBundleIsInstrument (s.folder.getChildFile ("None.component")));

    auto broken = s.folder.getChildFile ("Broken.component");
    broken.getChildFile ("Contents").createDirectory();
    // The property list stops before its array and closing tags, so it does not parse as XML.
    broken.getChildFile ("Contents/Info.plist").replaceWithText ("<plist><dict><key>AudioComponents</key>");
    EXPECT_FALSE (KSPluginBrowserPanel::audioUnitBundleIsInstrument (broken));

#if ! JUCE_MAC
    // Only the macOS builds read Audio Units.
    EXPECT_FALSE (KSPluginBrowserPanel::blacklistedFileIsInstrument (makeAudioUnit (s.folder, "Synth Two", "aumu").getFullPathName()));
#endif
}
