/*
 * Restyles alert windows, their buttons, lists and progress bars for the scan dialogs. The
 * constructor sets the colours that the stock JUCE drawing code looks up, while the overrides
 * paint the button and alert boxes themselves and decide the button widths. The drawing methods
 * depend on the component passed in and fixed numbers; the shadow is the one member they use.
 */
#include "ScannerDialogLookAndFeel.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

ScannerDialogLookAndFeel::ScannerDialogLookAndFeel()
{
    const auto transparent = juce::Colours::transparentBlack;
    // drawAlertBox fills its own rounded box with editorBackground, so this colour plays no part
    // in it.
    setColour (juce::AlertWindow::backgroundColourId, transparent);
    setColour (juce::TextButton::buttonColourId, KSColours::controlBackground);
    setColour (juce::TextButton::textColourOnId, KSColours::whiteText);
    setColour (juce::TextButton::textColourOffId, KSColours::whiteText);
    setColour (juce::ListBox::backgroundColourId, transparent);
    setColour (juce::ListBox::outlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    setColour (juce::ListBox::textColourId, KSColours::whiteText.withAlpha ((juce::uint8) 0xf2));
    setColour (juce::FileSearchPathListComponent::backgroundColourId, transparent);
    setColour (juce::TextEditor::backgroundColourId, KSColours::editorBackground);
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::textColourId, KSColours::whiteText);
    setColour (juce::TextEditor::highlightColourId, KSColours::editorBackground.darker (0.55f));
    setColour (juce::ProgressBar::backgroundColourId, KSColours::controlBackground);
    setColour (juce::ProgressBar::foregroundColourId, KSColours::blueControl);
}

juce::Font ScannerDialogLookAndFeel::getButtonTextFont()
{
    return KSFonts::nexaBold (13.5f, 0.1f);
}

void ScannerDialogLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    const auto bounds = button.getLocalBounds().toFloat();
    // The half-pixel inset keeps the one-pixel outline, which is centred on the edge, inside the
    // component: a 100 pixel wide button gets an area from 0.5 to 99.5. The max() calls stop tiny
    // buttons from giving negative sizes.
    const juce::Rectangle<float> area (0.5f, 0.5f, std::max (0.0f, bounds.getWidth() - 1.0f), std::max (0.0f, bounds.getHeight() - 1.0f));

    auto fill = KSColours::controlBackground;

    // Pressed is tested first, so a button that is both pressed and under the mouse gets the
    // stronger brightening.
    if (down)
        fill = fill.brighter (0.14f);
    else if (highlighted)
        fill = fill.brighter (0.07f);

    g.setColour (fill);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void ScannerDialogLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // 0x66 is 102 of 255, so a disabled button's text is drawn at 40% opacity.
    g.setColour (button.isEnabled() ? KSColours::whiteText : KSColours::whiteText.withAlpha ((juce::uint8) 0x66));
    g.setFont (getButtonTextFont());
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

int ScannerDialogLookAndFeel::getTextButtonWidthToFitText (juce::TextButton& button, int buttonHeight)
{
    // The font size follows the button's current height, while the minimum width below follows the
    // buttonHeight argument. With both at 34, a text 60 wide gives 60 + 24 = 84, above the minimum
    // of 54.
    const auto font = KSFonts::extrabold ((float) button.getHeight() * 43.0f / 100.0f, 0.1f);
    auto w = (int) std::ceil (font.getStringWidthFloat (button.getButtonText())) + 24;
    w = std::max (w, buttonHeight + 20);

    // Matches the word anywhere in the text and in either case. A width of 80 becomes 124; one of
    // 130 is kept.
    if (button.getButtonText().containsIgnoreCase ("change") && w < 125)
        w = 124;

    return w;
}

void ScannerDialogLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    // One pixel in on each side: a 400 x 200 window gives a 398 x 198 box at (1, 1).
    const juce::Rectangle<float> box (1.0f, 1.0f, (float) std::max (0, alert.getWidth() - 2), (float) std::max (0, alert.getHeight() - 2));
    juce::Path path;
    path.addRoundedRectangle (box, 5.0f);
    // The shadow has to come before the fill, which covers the part of it that lies under the box.
    shadow.drawForPath (g, path);
    g.setColour (KSColours::editorBackground);
    g.fillPath (path);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.drawRoundedRectangle (box, 5.0f, 1.0f);

    // The layout carries the colours it was built with: give every run the dialog's text colour.
    for (int i = 0; i < textLayout.getNumLines(); ++i)
        for (auto* run : textLayout.getLine (i).runs)
            run->colour = KSColours::controlPanelGreyText.withAlpha ((juce::uint8) 0xf2);

    // The layout is the caller's object, so the new run colours remain in it after drawing.
    textLayout.draw (g, textArea.toFloat());
}

juce::Array<int> ScannerDialogLookAndFeel::getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>& buttons)
{
    const auto font = getButtonTextFont();
    juce::Array<int> widths;

    // The minimum applies before the padding: a text 50 wide gives 76 + 32 = 108, one of 90.2
    // gives 91 + 32 = 123. Widths are added in the order of the buttons.
    for (auto* button : buttons)
        widths.add (std::max (76, (int) std::ceil (font.getStringWidthFloat (button->getButtonText()))) + 32);

    return widths;
}

juce::Font ScannerDialogLookAndFeel::getAlertWindowTitleFont()
{
    return KSFonts::bold (18.0f, 0.1f);
}

juce::Font ScannerDialogLookAndFeel::getAlertWindowMessageFont()
{
    return KSFonts::nexaBold (13.5f, 0.1f);
}
