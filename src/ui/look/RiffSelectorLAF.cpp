/*
 * Draws the riff chooser's menu items and its closed box. Both take their text colour from
 * getRiffTextColour, which works it out from the item's text alone, so a riff looks the same in
 * the list and in the box. Sizes and menu options start from KSScaleComboLAF and are then
 * adjusted.
 */
#include "RiffSelectorLAF.h"

#include "KSFonts.h"
#include "KSLayout.h"
#include "KSLook.h"

RiffSelectorLAF::RiffSelectorLAF() = default;
RiffSelectorLAF::~RiffSelectorLAF() = default;

juce::Colour RiffSelectorLAF::getRiffTextColour (const juce::String& text)
{
    if (text == "Default")
        return KSColours::activeAccent;
    if (! text.startsWith ("Riff "))
        return KSColours::pianoRollInactiveText;

    // Only the digits right after the prefix count: "Riff 3 copy" gives 3, and no digits at all
    // give 0, the inactive colour.
    const auto digits = text.fromFirstOccurrenceOf ("Riff ", false, false).initialSectionContainingOnly ("0123456789");
    // Eighteen digits always fit into 64 bits, so the conversion cannot overflow.
    const auto riff = digits.length() > 18 ? 0 : digits.getLargeIntValue(); // a longer number is no riff either

    if (riff == 1)
        return KSColours::activeAccent;
    if (riff >= 2 && riff <= 6)
        return KSColours::riffs[(size_t) (riff - 1)];
    return KSColours::pianoRollInactiveText;
}

void RiffSelectorLAF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool,
                                         bool isHighlighted, bool, bool, const juce::String& text,
                                         const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
        return;

    // The margin is a tenth of the item's height, 3 pixels at 30; highlight and text size follow
    // the reduced area.
    const auto r = KSLayout::reduced (area.toFloat(), (float) area.getHeight() * 10.0f / 100.0f);
    if (isHighlighted)
    {
        g.setColour (KSColours::controlBackground);
        g.fillRoundedRectangle (r, 10.0f * r.getHeight() / 100.0f);
    }

    g.setColour (getRiffTextColour (text));
    g.setFont (KSFonts::nexaBold (34.0f * r.getHeight() / 100.0f, 0.1f));
    g.drawFittedText (text, KSLayout::toPixels (r), juce::Justification::centred, 1, 1.0f);
}

void RiffSelectorLAF::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                 int& idealWidth, int& idealHeight)
{
    KSScaleComboLAF::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    // Runs after the base has set the height: 50 becomes 45.
    idealHeight = KSLayout::roundHalfEven (idealHeight * 0.9);
}

void RiffSelectorLAF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    g.setColour (KSColours::controlPanelModeSelectorBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);

    // The height is set after the font is made, so the global extra font height does not apply.
    auto font = KSFonts::nexaBold (14.0f, 0.1f);
    font.setHeight (34.0f * (float) height / 100.0f);
    const auto text = box.getText();
    g.setColour (getRiffTextColour (text));
    g.setFont (font);
    g.drawFittedText (text, 0, 0, width, height, juce::Justification::centred, 1, 1.0f);
}

// Left empty because drawComboBox paints the text itself; placing the label would show it twice.
void RiffSelectorLAF::positionComboBoxText (juce::ComboBox&, juce::Label&)
{
}

juce::PopupMenu::Options RiffSelectorLAF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // Equal limits hold the menu to a single column however many items it has.
    return KSScaleComboLAF::getOptionsForComboBoxPopupMenu (box, label)
        .withMaximumNumColumns (1)
        .withMinimumNumColumns (1);
}
