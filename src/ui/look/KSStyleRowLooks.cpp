/*
 * Paints the style row's controls straight from their current state: a painter reads the control's
 * size and its toggle, press or popup state, fills the background, then puts an icon or text on
 * top. All measures are fractions of that size, so a resize needs nothing but a repaint.
 * RootScaleLAF serves a button and a combo box, and both go through makeCapsule and getIconArea to
 * keep the two alike. The button paints its own text, while the combo's text is a label that
 * positionComboBoxText sets up.
 */
#include "ui/look/KSStyleRowLooks.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

namespace
{
void drawImage (juce::Graphics& g, const char* name, juce::Rectangle<float> area)
{
    // A null entry paints nothing, so the control still shows its field and text. The icon keeps
    // its proportions and is centred in the area.
    if (const auto& drawable = KSImages::images().at (name); drawable != nullptr)
        drawable->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}
} // namespace

//==============================================================================
void PreviewLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto s = juce::jmin (w, h);
    // Two overlapping fields make the shape. At 100 x 20 the left one covers 0 to 70 with radius
    // 10 and the right one 30 to 100 with radius 2, so each hides the other's inner corners.
    const auto part = juce::jmax (0.0f, w - 0.3f * w);

    g.setColour (KSColours::controlBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, part, h, 0.5f * h);
    g.fillRoundedRectangle (0.3f * w, 0.0f, part, h, 0.1f * h);

    // At 100 x 20 this is a 16 x 16 square at (2, 2). The clamps keep a very narrow button from
    // giving a negative size.
    drawImage (g, button.getToggleState() ? "StopV2" : "PlayV2",
               { 0.1f * h, 0.1f * h, juce::jmax (0.0f, s - 0.2f * h), juce::jmax (0.0f, h - 0.2f * h) });

    g.setColour (KSColours::whiteText);
    g.setFont (KSFonts::nexaBold (0.3f * h, 0.1f));
    g.drawFittedText ("PREVIEW", KSLayout::toPixels ({ s, 0.0f, w - s, h }), juce::Justification::centred, 1);
}

//==============================================================================
juce::Colour ButtonLAF::getFillColour (bool isDown)
{
    return isDown ? KSColours::controlBackground.brighter (0.1f) : KSColours::controlBackground;
}

void ButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    // Applied to field and text alike, so the button fades as a whole.
    const auto opacity = button.isEnabled() ? 1.0f : 0.5f; // isEnabled() is false under a disabled parent too

    g.setColour (getFillColour (shouldDrawButtonAsDown).withMultipliedAlpha (opacity));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 0.1f * h);

    g.setColour (KSColours::whiteText.withMultipliedAlpha (opacity));
    g.setFont (KSFonts::nexaBold (0.35f * h, 0.1f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

//==============================================================================
juce::Path RootScaleLAF::makeCapsule (float w, float h, bool openBelow)
{
    juce::Path path;
    // The last two flags round the bottom left and bottom right corners.
    path.addRoundedRectangle (0.0f, 0.0f, w, h, 0.5f * h, 0.5f * h, true, true, ! openBelow, ! openBelow);
    return path;
}

juce::Rectangle<float> RootScaleLAF::getIconArea (float w, float h) noexcept
{
    // A 100 x 40 control gives a 20 x 16 area at (80, 12), flush with the right edge.
    const auto s = juce::jmin (w, 0.5f * h);
    return { w - s, 0.3f * h, s, juce::jmax (0.0f, h - 0.6f * h) };
}

void RootScaleLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto open = button.getToggleState();
    const auto icon = getIconArea (w, h);

    g.setColour (KSColours::controlBackground);
    g.fillPath (makeCapsule (w, h, open));
    drawImage (g, open ? "menudown" : "menu", icon);

    g.setColour (KSColours::greyTextGenres);
    g.setFont (KSFonts::nexaBold (0.4f * h, 0.1f));
    // The text stays half a height clear of the icon: at 100 x 40 it is centred in the first 60
    // pixels.
    g.drawFittedText (button.getButtonText(), KSLayout::toPixels ({ 0.0f, 0.0f, juce::jmax (0.0f, w - icon.getWidth() - 0.5f * h), h }),
                      juce::Justification::centred, 1);
}

void RootScaleLAF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;
    const auto open = box.isPopupActive();

    g.setColour (KSColours::controlBackground);
    g.fillPath (makeCapsule (w, h, open));
    drawImage (g, open ? "menudown" : "menu", getIconArea (w, h));
}

void RootScaleLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto w = (float) box.getWidth();
    const auto h = (float) box.getHeight();

    label.setColour (juce::Label::textColourId, KSColours::greyTextGenres);

    if (const auto font = KSFonts::nexaBold (0.4f * h, 0.1f); label.getFont() != font)
        label.setFont (font);

    // The label ends where getIconArea begins, so the two widths must change together.
    label.setBounds (KSLayout::toPixels ({ 0.0f, 0.0f, w - juce::jmin (w, 0.5f * h), h }));
    label.setJustificationType (juce::Justification::centred);
}

juce::PopupMenu::Options RootScaleLAF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    return KSScaleComboLAF::getOptionsForComboBoxPopupMenu (box, label).withMaximumNumColumns (5);
}
