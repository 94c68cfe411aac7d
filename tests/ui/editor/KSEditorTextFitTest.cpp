#include "EditorTestSupport.h"

#include "ui/editor/KSHeaderPanel.h"
#include "ui/look/KSTransportComponent.h"
#include "ui/settings/KSSettingsPanel.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedExtraFontHeight.h"
#include "ui/support/KSTextProbe.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using editortest::EditorRig;
using editortest::pump;
using A = KSEditorTestAccess;

/** Chooses a font size as the user does, through the settings page's selector. */
void chooseFontSize (KSEditor& editor, int index)
{
    A::settings (editor).fontSizeSelector->getButton (index).triggerClick();
    pump (50);
}

/** The rows of the settings page's lists, which scroll past their edges. */
std::vector<juce::Rectangle<float>> scrolledAreasOf (KSSettingsPanel& page)
{
    std::vector<juce::Rectangle<float>> areas;
    for (juce::Component* list : { (juce::Component*) page.mappingList.get(), (juce::Component*) page.inputsList })
        if (list != nullptr && list->isShowing())
            areas.push_back (page.getLocalArea (list, list->getLocalBounds()).toFloat());
    return areas;
}

/** Where the play icon is painted, in the editor's pixels. */
juce::Rectangle<int> playIconArea (KSEditor& editor)
{
    auto& play = A::header (editor).transport->getPlayButton();
    return kstest::paintedBounds (kstest::ContactSheet::snapshot (play)) + editor.getLocalPoint (&play, juce::Point<int>());
}
} // namespace

// Every fixed text of the main page, the settings page and the info page (buttons, captions, labels, the
// header's tempo) at the editor's usual size and at twice it, at each font size: none is cut,
// shortened or squeezed, none is drawn over another, each grows with the font size, and the
// tempo keeps its distance from the play icon.
TEST (KSEditorTextFit, everyTextOfTheMainSettingsAndInfoPagesFitsAtEveryFontAndEditorSize)
{
    const kstest::ScopedExtraFontHeight restore (0);
    EditorRig rig;
    auto& e = *rig.editor;
    auto& settings = A::settings (e);
    auto& header = A::header (e);

    const struct
    {
        juce::String name;
        KSEditor::ExtraPanel panel;
        juce::Component& component;
    } pages[] { { "main page", KSEditor::ExtraPanel::none, e },
                { "settings page", KSEditor::ExtraPanel::settings, settings },
                { "info page", KSEditor::ExtraPanel::info, A::info (e) } };

    const auto buttonFor = [&] (KSEditor::ExtraPanel panel) -> juce::Button&
    { return panel == KSEditor::ExtraPanel::settings ? *header.settingsButton : *header.infoButton; };

    for (const auto& size : { juce::Point<int> (1024, 768), juce::Point<int> (2048, 1536) })
    {
        rig.window->setSize (size.x, size.y);
        e.setSize (size.x, size.y);
        std::map<juce::String, std::vector<kstest::TextRun>> usual;

        for (int index = 0; index < 3; ++index)
        {
            const auto scale = 1.0f + (float) index / 10.0f;
            chooseFontSize (e, index);

            for (const auto& page : pages)
            {
                SCOPED_TRACE ((page.name + ", " + juce::String (size.x) + " x " + juce::String (size.y) + ", +" + juce::String (10 * index) + " %").toStdString());
                const auto onSettings = page.panel == KSEditor::ExtraPanel::settings;

                if (e.getCurrentExtraPanel() != page.panel)
                {
                    if (e.getCurrentExtraPanel() != KSEditor::ExtraPanel::none)
                        buttonFor (e.getCurrentExtraPanel()).triggerClick();
                    pump (250);
                    if (page.panel != KSEditor::ExtraPanel::none)
                        buttonFor (page.panel).triggerClick();
                    pump (250);
                }
                ASSERT_EQ (e.getCurrentExtraPanel(), page.panel);

                const auto runs = kstest::probeTexts (page.component);
                const auto faults = kstest::textFaults (runs, onSettings ? scrolledAreasOf (settings) : std::vector<juce::Rectangle<float>>());
                EXPECT_TRUE (faults.isEmpty()) << faults.joinIntoString ("\n");
                EXPECT_GT (runs.size(), 10u);

                if (index == 0)
                    usual[page.name] = runs;
                else
                {
                    const auto smaller = kstest::textGrowthFaults (usual[page.name], runs, scale);
                    EXPECT_TRUE (smaller.isEmpty()) << smaller.joinIntoString ("\n");
                }

                if (page.panel == KSEditor::ExtraPanel::none)
                {
                    const auto tempo = std::find_if (runs.begin(), runs.end(), [] (const auto& r)
                                                     { return r.text == "120.00"; });
                    ASSERT_NE (tempo, runs.end());
                    const auto icon = playIconArea (e);
                    const auto gap = tempo->bounds.getX() - (float) icon.getRight();
                    EXPECT_GE (gap, 0.15f * (float) A::header (e).transport->getHeight()) << "tempo " << tempo->bounds.toString() << ", icon " << icon.toString();
                }
            }
        }
    }
}
