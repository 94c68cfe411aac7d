#pragma once

#include "KSFontMetrics.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The base look of the editor and of the standalone window. It keeps LookAndFeel_V4 (and its
    dark colour scheme, unchanged) for everything else and replaces the drawing of text buttons
    (flat pills with centred extra-bold text), text editors (pills), tooltips (rounded boxes with
    centred bold text, lines at most 800 pixels wide) and the document window's title bar (a
    plain bar, the title centred over its whole width). Colours come from KSColours, fonts from
    KSFonts, so the global font-size setting reaches every text drawn here.

    The looks derived from it (combo boxes, sliders, dialogs) size their texts from the shared
    text height of getFontMetrics(); the hooks of this class do not read it.

    Owners construct it as a member, set the colour-scheme entry widgetBackground to
    KSColours::editorBackground and install it on their top component; the look must outlive
    every component that uses it. Message thread only.
*/
class KSDefaultLAF : public juce::LookAndFeel_V4
{
public:
    /** Reads its own metrics record (fontHeight 1.0). */
    KSDefaultLAF();
    /** Reads the given record, which must outlive the look. */
    explicit KSDefaultLAF (KSFontMetrics& metrics);
    ~KSDefaultLAF() override;

    /** The record the derived looks read their text height from; never null. */
    KSFontMetrics& getFontMetrics() const noexcept { return *fontMetrics; }
    /** Points the look at a record of the owner's, which must outlive the look. */
    void setFontMetrics (KSFontMetrics& metrics) noexcept { fontMetrics = &metrics; }

    //==============================================================================
    /** A pill (corner height / 2) in controlDown while pressed, else controlBackground; the
        suggested colour, hover and toggle state play no part.
    */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    /** extrabold at 43 % of the button's own height, kerning 0.1. */
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    /** whiteText while pressed or toggled on, else controlInactive; fitted into the bounds
        reduced by 2 pixels, one line, squeezed to 80 % at most.
    */
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    /** The box is the text layout plus 20 pixels each way, opening above and to the left of the
        mouse when it lies right of and below the parent area's centre, kept within the area.
    */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h,
                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;

    /** Tooltip text in nexaBold 12 (kerning 0.1), centred, wrapped by word into lines of
        balanced length no wider than maxTooltipLineWidth.
    */
    static juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);

    static constexpr float maxTooltipLineWidth = 800.0f;

private:
    KSFontMetrics* fontMetrics;
    KSFontMetrics defaultFontMetrics;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSDefaultLAF)
};
