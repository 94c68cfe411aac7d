/*
 * Paints the browser over the editor in a series of sections, filters and selections, and writes
 * the pictures for a person to look at; the one check is that the sheet file exists. The add
 * lambda puts the panel into a state, and paintOver lays it out and draws it at the size asked
 * for. The cases with entries run before the list is emptied for the last two.
 */
#include "BrowserTestSupport.h"

#include "ui/editor/EditorTestSupport.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

using namespace browsertest;

// The browser over the editor, as the instrument slot opens it (70 % of the editor, centred),
// at 1024 x 768 and 2048 x 1536.
TEST (KSPluginBrowserPanel, contactSheets)
{
    editortest::EditorRig editorRig;
    auto& editor = *editorRig.editor;
    BrowserRig rig;
    rig.addKnownList();
    for (int i = 0; i < 30; ++i)
        rig.list().addType (plugin ("Orchestra " + juce::String (i + 1), i % 2 == 0 ? "Strings Inc" : "Brass Works", "Instrument|Orchestral"));
    // The same arguments give the same identifier, so this marks the entry addKnownList() added.
    rig.settings.setFavourite (plugin ("Zeta Synth", "Acme", "Instrument|Synth").fileOrIdentifier, true);
    auto& p = rig.makePanel();
    editor.addAndMakeVisible (p);

    const auto paintOver = [&] (juce::Graphics& g, int w, int h)
    {
        editor.setSize (w, h);
        // At 1024 x 768 the panel becomes 717 x 538, centred on (512, 384).
        p.setBounds (juce::Rectangle<int> (juce::roundToInt (w * 0.7), juce::roundToInt (h * 0.7)).withCentre ({ w / 2, h / 2 }));
        p.getPluginListBox().updateContent();
        g.drawImageAt (kstest::ContactSheet::snapshot (editor), 0, 0);
    };

    kstest::ContactSheet sheet ("KSPluginBrowserPanel");
    int cases = 0;
    const auto add = [&] (const juce::String& caption, int section, const juce::String& filter = {}, int row = -1)
    {
        // Section, filter, row, in this order: each choice decides what the next can pick from.
        p.currentSection = section;
        p.updateList();
        if (filter.isNotEmpty())
            chooseFilter (p, filter);
        if (row >= 0)
            p.getPluginListBox().selectRow (row);
        sheet.add (caption, 1024, 768, paintOver);

        // Each case also on its own at 1024 x 768, for a closer look.
        juce::Image image (juce::Image::ARGB, 1024, 768, true);
        {
            juce::Graphics g (image);
            paintOver (g, 1024, 768);
        }
        auto file = kstest::ContactSheet::getFolder().getChildFile ("KSPluginBrowserPanel-" + juce::String (++cases) + ".png");
        // FileOutputStream appends to an existing file, so an old picture has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image.getClippedImage (p.getBounds()), out);
    };

    add ("Basic Sounds, Basic Saw selected", 1);
    add ("Favourites", 2);
    add ("All Plug-ins: a long list, row 3 selected", 3, {}, 3);
    add ("Categories: Synth", 4, "synth");
    add ("Manufacturers: Keys & Co", 5, "Keys & Co");
    add ("Failed to Scan", 6);

    rig.list().clear();
    rig.list().clearBlacklistedFiles();
    add ("no plug-ins: All Plug-ins", 3);
    add ("no plug-ins: Categories", 4);

    EXPECT_TRUE (sheet.write().existsAsFile());
    // The editor does not own the panel, so it is taken out while both exist.
    editor.removeChildComponent (&p);
    editor.setSize (1024, 768);
}
