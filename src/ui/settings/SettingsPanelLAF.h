#pragma once

#include "ui/settings/MappingComboLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The look of the settings page: its channel and output boxes (with their menus), the tabbed
    area's bar, the two toggles and the RESET and PANIC buttons. Flat and dark; the boxes and
    tabs round their corners with the page's own header radius. The boxes are the rows' boxes
    (MappingComboLAF) in the page's body colour, square at the top, with their own menus.

    Message thread.
*/
class SettingsPanelLAF : public MappingComboLAF
{
public:
    SettingsPanelLAF();

    /** The corner radius of the page's section frames for a page of that height. */
    static float cornerRadiusForPageHeight (float pageHeight) noexcept { return (pageHeight * 4.0f / 100.0f) / 7.0f; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool isHighlighted, bool isDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;

    int getTabButtonSpaceAroundImage() override { return 0; }
    int getTabButtonOverlap (int) override { return 0; }
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int) override {}

protected:
    /** The page's body colour, whatever the box's own. */
    juce::Colour getBoxColour (const juce::ComboBox&) const override;
    /** The page's section-frame radius, from the height of the box's parent. */
    float getBoxCornerRadius (const juce::ComboBox&) const override;
    /** The box's own parent. */
    juce::Component* getMenuParent (juce::ComboBox&) const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanelLAF)
};
