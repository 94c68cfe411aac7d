/*
 * Draws combo boxes as flat filled shapes and derives their text, corner and menu item sizes from
 * the box height, so a box and its menu scale together. What varies between looks sits in one
 * constant style record, while fill, radius and menu parent come from virtual methods that a
 * derived look can replace. An open or pressed box gets square bottom corners to meet its menu.
 */
#include "ui/settings/MappingComboLAF.h"

#include "ui/look/KSFonts.h"
#include "ui/settings/KSSettingsPanel.h"
#include "ui/settings/SettingsPalette.h"

MappingComboLAF::MappingComboLAF()
    : MappingComboLAF (Style { KSSettingsPalette::header, 50.0f, true, true })
{
}

MappingComboLAF::MappingComboLAF (const Style& s)
    : style (s)
{
}

void MappingComboLAF::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (style.menuBackground);
    juce::ignoreUnused (width, height);
}

void MappingComboLAF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                         bool, bool isActive, bool isHighlighted, bool isTicked, bool,
                                         const juce::String& text, const juce::String&,
                                         const juce::Drawable*, const juce::Colour*)
{
    KSSettingsPalette::drawMenuItem (g, area, isActive, isHighlighted, isTicked, text, style.menuTextPercent);
}

// Each flag controls a left and right pair of corners; a false flag leaves that pair square.
juce::Path MappingComboLAF::boxPath (float width, float height, float radius, bool roundTop, bool roundBottom)
{
    juce::Path path;
    path.addRoundedRectangle (0.0f, 0.0f, width, height, radius, radius, roundTop, roundTop, roundBottom, roundBottom);
    return path;
}

bool MappingComboLAF::isOpenOrPressed (const juce::ComboBox& box, bool isButtonDown)
{
    return isButtonDown || box.isPopupActive();
}

juce::Colour MappingComboLAF::getBoxColour (const juce::ComboBox& box) const
{
    return box.findColour (juce::ComboBox::backgroundColourId);
}

float MappingComboLAF::getBoxCornerRadius (const juce::ComboBox& box) const
{
    return (float) box.getHeight() * 10.0f / 100.0f;
}

// Gives null when no settings page holds the box, and JUCE then opens the menu in a desktop window
// of its own.
juce::Component* MappingComboLAF::getMenuParent (juce::ComboBox& box) const
{
    return box.findParentComponentOfClass<KSSettingsPanel>();
}

void MappingComboLAF::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                    int, int, int, int, juce::ComboBox& box)
{
    g.setColour (getBoxColour (box));
    g.fillPath (boxPath ((float) width, (float) height, getBoxCornerRadius (box), style.roundTop, ! isOpenOrPressed (box, isButtonDown)));
}

void MappingComboLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // A box 40 high gets text 15 high. The label is then stretched over the whole box, so the text
    // is centred on its full width with no room kept for an arrow.
    const auto font = KSFonts::bold ((float) box.getHeight() * 37.5f / 100.0f, 0.1f);

    if (label.getFont() != font)
        label.setFont (font);

    label.setBounds (0, 0, box.getWidth(), box.getHeight());

    if (style.labelTakesTextColour)
        label.setColour (juce::Label::textColourId, box.findColour (juce::ComboBox::textColourId));

    if (label.getJustificationType() != juce::Justification (juce::Justification::centred))
        label.setJustificationType (juce::Justification::centred);
}

juce::PopupMenu::Options MappingComboLAF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // The base options take the item height from the label, so the override has to come after
    // them. A box 40 high gets items 30 high, whose text at the default 50 percent is 15 high, the
    // same as in the box.
    return juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label)
        .withStandardItemHeight ((int) ((float) box.getHeight() * 75.0f / 100.0f))
        .withTargetComponent (&box)
        .withParentComponent (getMenuParent (box));
}
