#pragma once

#include "KSDefaultLAF.h"
#include "KSDropShadower.h"

/**
    The look of the program's combo boxes and their popup menus, and the base of the key,
    scale, gategrid-rate, tag and riff choosers' looks.

    The menu opens as a child of the box's top-level component (the editor), not as a desktop
    window, as a dark rounded panel with a soft shadow whose corner is half a percent of the
    editor's height; its items are 1.2 times as high as the box that opened it. The closed box
    is a rounded dark field with its component ID as a caption on the left, the selected value
    in the middle and a down arrow on the right.

    Text heights come from the font metrics the look points at (see KSDefaultLAF). Owned by the
    component that uses it; message thread only.
*/
class KSScaleComboLAF : public KSDefaultLAF
{
public:
    /** Reads its own metrics (fontHeight 1.0). */
    KSScaleComboLAF();
    /** Reads the given metrics (the editor's), which must outlive the look. */
    explicit KSScaleComboLAF (KSFontMetrics& metrics);
    ~KSScaleComboLAF() override;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void preparePopupMenuWindow (juce::Component& newWindow) override;
    int getPopupMenuBorderSize() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    /** Half a percent of the height of the menu's parent (the editor). A menu without a parent
        takes its target's top-level component instead, and without either gets square corners.
    */
    static float getPopupCornerRadius (const juce::PopupMenu::Options&);

    /** The text height of a look's metrics when it is a KSDefaultLAF, else the fallback. */
    static float getMetricsFontHeight (juce::LookAndFeel&, float fallback);

    const KSDropShadower& getPopupShadower() const noexcept { return popupShadower; }

protected:
    const juce::DropShadow popupShadow { juce::Colour (0x66000000), 3, { 3, 3 } };
    /** Follows the popup window prepared last. */
    KSDropShadower popupShadower { popupShadow };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSScaleComboLAF)
};
