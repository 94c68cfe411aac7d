/*
 * Paints the settings page's buttons, toggles and tabs, and tells the inherited combo-box drawing
 * which colour, corner radius and menu parent to use. Sizes are derived from the height or width
 * of the component being drawn, so the look keeps no layout state. Corner radii come from the
 * page's height through cornerRadiusForPageHeight(), for boxes by way of their parent and for tabs
 * by a search up to the enclosing page.
 */
#include "ui/settings/SettingsPanelLAF.h"

#include "ui/look/KSFonts.h"
#include "ui/settings/KSSettingsPanel.h"
#include "ui/settings/SettingsPalette.h"

namespace
{
constexpr const char* previewShapeId = "gategridPreviewNotesShape";
}

SettingsPanelLAF::SettingsPanelLAF()
    : MappingComboLAF (Style { KSSettingsPalette::body, 42.0f, false, false })
{
}

void SettingsPanelLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool isDown)
{
    // The caption is drawn with the background because drawButtonText() is overridden to do
    // nothing. Pressing shows only as a lighter text colour.
    KSSettingsPalette::drawLabel (g, button.getButtonText(), button.getLocalBounds(), (float) button.getHeight() * 40.0f / 100.0f,
                                  isDown ? KSSettingsPalette::text : KSSettingsPalette::dimmedText);
}

void SettingsPanelLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& toggle, bool, bool)
{
    const auto w = (float) toggle.getWidth();
    const auto h = (float) toggle.getHeight();
    // The component ID picks the drawing mode, so the toggle's owner must set exactly this ID to
    // get the shape preview.
    const auto shapeMode = toggle.getComponentID() == previewShapeId;
    const auto on = toggle.getToggleState();

    // At a height of 100 the mark is inset by 33 and 34 wide; its border is 3.4, which leaves an
    // inner mark of 27.2.
    const auto i = h * 33.0f / 100.0f;
    const auto s = juce::jmax (0.0f, h - 2.0f * i);
    const juce::Rectangle<float> outer (i, i, s, s);
    const auto j = s * 10.0f / 100.0f;
    const juce::Rectangle<float> inner (i + j, i + j, juce::jmax (0.0f, s - 2.0f * j), juce::jmax (0.0f, s - 2.0f * j));

    // Squares stand for "preview as squares" (the shape toggle while off); dots otherwise.
    const auto squares = shapeMode && ! on;

    g.setColour (KSSettingsPalette::body);
    if (squares)
        g.fillRect (outer);
    else
        g.fillEllipse (outer);

    // The shape toggle is filled in both states, since its shape tells them apart; any other
    // toggle is filled only while on.
    if (shapeMode || on)
    {
        g.setColour (KSSettingsPalette::current);
        if (squares)
            g.fillRect (inner);
        else
            g.fillEllipse (inner);
    }

    const auto labelArea = juce::Rectangle<float> (1.2f * h, 0.0f, juce::jmax (0.0f, w - 1.2f * h), h).toNearestInt();
    g.setColour (KSSettingsPalette::text);
    g.setFont (KSFonts::nexaBold (h * 40.0f / 100.0f, 0.1f));
    g.drawFittedText (toggle.getButtonText(), labelArea, juce::Justification::centredLeft, 1);
}

juce::Colour SettingsPanelLAF::getBoxColour (const juce::ComboBox&) const
{
    return KSSettingsPalette::body;
}

float SettingsPanelLAF::getBoxCornerRadius (const juce::ComboBox& box) const
{
    const auto* parent = box.getParentComponent();
    // A page 700 high gives a radius of 4; a box without a parent gets square corners.
    return parent != nullptr ? cornerRadiusForPageHeight ((float) parent->getHeight()) : 0.0f;
}

juce::Component* SettingsPanelLAF::getMenuParent (juce::ComboBox& box) const
{
    return box.getParentComponent();
}

int SettingsPanelLAF::getTabButtonBestWidth (juce::TabBarButton& button, int)
{
    auto& bar = button.getTabbedButtonBar();
    const auto n = juce::jmax (1, bar.getNumTabs());
    const auto b = bar.getWidth();
    const auto isLast = button.getIndex() == n - 1;
    // The last tab takes what integer division leaves over. A bar of 1000 with three tabs gives
    // 333, 333 and 1000 - 666 = 334, so the tabs fill the bar exactly.
    return isLast ? b - ((n - 1) * b) / n : b / n;
}

void SettingsPanelLAF::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool, bool)
{
    const auto* page = button.findParentComponentOfClass<KSSettingsPanel>();
    const auto r = page != nullptr ? cornerRadiusForPageHeight ((float) page->getHeight()) : 0.0f;
    const auto index = button.getIndex();
    const auto numTabs = button.getTabbedButtonBar().getNumTabs();
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();

    juce::Path path;
    // Only the bar's outer top corners are rounded: the left one of the first tab and the right
    // one of the last, or both when there is a single tab.
    path.addRoundedRectangle (0.0f, 0.0f, w, h, r, r, index == 0, index == numTabs - 1, false, false);

    g.setColour (button.isFrontTab() ? KSSettingsPalette::header.darker (0.13f) : KSSettingsPalette::header);
    g.fillPath (path);

    KSSettingsPalette::drawLabel (g, button.getButtonText(), button.getLocalBounds(), h * 40.0f / 100.0f, KSSettingsPalette::text);
}
