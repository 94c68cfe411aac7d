/*
 * Draws the sequencer's look-and-feel classes into off-screen images and checks the resulting
 * pixels: bounds of painted areas, colours at chosen points, and counts of matching pixels. Looks
 * are called either directly through their draw hooks or through a control they are attached to,
 * and several of them share one KSFontMetrics that is read while drawing. Expected positions are
 * worked out from the control size given in each test, so changing a size means recomputing the
 * numbers beside it. The last test renders the same looks as cells of a contact sheet and checks
 * that the sheet was written to disk.
 */
#include "ui/look/KSLook.h"
#include "ui/sequencer/KSSequencerLooks.h"
#include "ui/sequencer/KSSequencerPanelControls.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

using namespace KSSequencerLooks;

namespace
{
/** The smallest rectangle around the pixels (painted at all) that the test accepts. */
template <typename Predicate>
juce::Rectangle<int> boundsWhere (const juce::Image& image, Predicate accept)
{
    // The empty rectangle stands for "nothing found yet": the first accepted pixel replaces it
    // with a 1 x 1 box and later ones grow it. If no pixel is accepted it is returned empty, so
    // tests that go on to use an edge of the result first assert that it is not empty.
    juce::Rectangle<int> result;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() != 0 && accept (c))
                result = result.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : result.getUnion ({ x, y, 1, 1 });
    return result;
}

// The wide limits let the antialiased edges of red text count along with its solid core. White,
// greys and lime fail on the green limit and blue fails on the red one, so a text drawn in red can
// be told apart from them.
bool isReddish (juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 80 && c.getBlue() < 80; }

juce::Image paintComponent (juce::Component& c)
{
    // Width and height are raised to at least 1 because an image without pixels could not be drawn
    // into. The image starts cleared to transparent, so an alpha of 0 later means that nothing was
    // painted there.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

/** A text button on a look, in a top-level component of the design size. */
struct ButtonOnLook
{
    // The look must be declared before this object in a test, since the destructor still detaches
    // the button from it. The component ID is set before painting because some looks choose their
    // icon or text offset by it.
    ButtonOnLook (juce::LookAndFeel& look, const juce::String& text, int w, int h, juce::String id = {})
    {
        // The size of the top level matters even though it is never painted itself: the expected
        // pixel offsets in the tests hold for a scale of 1, which is what 2048 x 1536 gives.
        top.setSize (2048, 1536);
        top.addAndMakeVisible (button);
        button.setButtonText (text);
        button.setComponentID (id);
        button.setLookAndFeel (&look);
        button.setBounds (0, 0, w, h);
    }

    // Detaches the look while the button is still alive, so that no component refers to a look
    // that a test is about to destroy.
    ~ButtonOnLook() { button.setLookAndFeel (nullptr); }

    juce::Image paint (bool down = false)
    {
        // Calls the look's two hooks directly instead of painting the button, which allows the
        // pressed state to be chosen without any mouse input. The background goes first because
        // the text has to lie on top of it. The highlighted flag is always false here.
        return kstest::paintToImage (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g) {
            button.getLookAndFeel().drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), false, down);
            button.getLookAndFeel().drawButtonText (g, button, false, down);
        });
    }

    // Declared before the button, so it is destroyed after it: the child leaves its parent while
    // the parent still exists.
    juce::Component top;
    juce::TextButton button;
};
} // namespace

//==============================================================================
TEST (KSSequencerLooks, everyLookOnTheDefaultLookReadsTheEditorsOneFontMetrics)
{
    KSFontMetrics metrics { 9.0f };
    RootScaleLAF root (metrics);
    SequencerTextButtonLAF text (metrics, true, false, 29.57f);
    GategridValueSliderLAF value (metrics);
    GategridRateComboLAF rate (metrics);
    GategridRangeSliderLAF range (metrics);

    // Compares addresses and not heights. A look holding its own copy of the metrics would have
    // the same height at first but would miss later changes to the shared object.
    for (KSDefaultLAF* look : std::initializer_list<KSDefaultLAF*> { &root, &text, &value, &rate, &range })
        EXPECT_EQ (&look->getFontMetrics(), &metrics);

    EXPECT_TRUE (text.roundLeftCorners);
    EXPECT_FALSE (text.roundRightCorners);
    EXPECT_FLOAT_EQ (text.textHeightPercent, 29.57f);

    // The root look's fonts follow the shared height at every call.
    juce::ComboBox box;
    juce::Label label;
    EXPECT_NEAR (root.getComboBoxFont (box).getHeight(), 9.0f, 1.0e-3f);
    // Changed after the look was built and used once, so a height cached in the constructor or at
    // the first call would still give 9 and fail the next check.
    metrics.fontHeight = 12.0f;
    EXPECT_NEAR (root.getLabelFont (label).getHeight(), 12.0f, 1.0e-3f);

    // The rate list has no scroll bar.
    for (const auto id : { juce::ScrollBar::backgroundColourId, juce::ScrollBar::thumbColourId, juce::ScrollBar::trackColourId })
        EXPECT_EQ (rate.findColour (id), juce::Colours::transparentBlack);
}

TEST (KSSequencerLooks, swingAndOctaveTextsSitWhereTheirCaptionsSay)
{
    KSFontMetrics metrics { 10.0f };
    RootScaleLAF look (metrics);
    // The area is 70 px high while the image has 80 rows. The spare 10 rows below keep a caption
    // that is moved down from being cut off by the image edge.
    const juce::Rectangle<int> area (0, 0, 120, 70);
    const auto paint = [&] (const juce::String& caption) {
        // The value is drawn in red and the caption in lime, so the two can be measured separately
        // in one image: whatever is reddish is the value, any other painted pixel belongs to the
        // caption.
        return kstest::paintToImage (120, 80, [&] (juce::Graphics& g)
                                     { look.draw (g, area, "50%", caption, juce::Colours::red, juce::Colours::lime); });
    };

    const auto plain = paint ("ROOT");
    const auto swing = paint ("SWING");
    const auto octave = paint ("OCT");
    const auto mainOf = [] (const juce::Image& image) { return boundsWhere (image, isReddish); };
    const auto captionOf = [] (const juce::Image& image) { return boundsWhere (image, [] (juce::Colour c) { return ! isReddish (c); }); };

    // Value bottom-aligned in the upper 45 % (70 - int (38.5) = 32), caption from 55 % (38).
    ASSERT_FALSE (mainOf (plain).isEmpty());
    // 32 is the bottom of the value's box. The lower limit of 24 leaves room for the font's
    // descent, because the glyphs of "50%" end above the bottom of their line.
    EXPECT_LE (mainOf (plain).getBottom(), 32);
    EXPECT_GE (mainOf (plain).getBottom(), 24);
    EXPECT_GE (captionOf (plain).getY(), 36); // glyph tops overshoot the box by a pixel
    EXPECT_LE (captionOf (plain).getY(), 44);

    // The same text in the same font is drawn each time, so its bounds must move as a whole: 3 px
    // right and 2 px down for SWING, and 4 px down for OCT on the next line. A changed width or
    // height would also fail the comparison.
    EXPECT_EQ (mainOf (swing), mainOf (plain).translated (3, 2));
    EXPECT_EQ (mainOf (octave), mainOf (plain).translated (0, 4));
    // SWINGS starts with the same glyphs but gets no offset, which makes it the reference for the
    // height of the caption. It also shows that the whole caption has to match, not just its
    // beginning.
    EXPECT_EQ (captionOf (swing).getY(), captionOf (paint ("SWINGS")).getY() + 2);

    // SWING and OCT captions take the page's secondary grey; others keep the given colour.
    EXPECT_GT (kstest::countPixels (swing, secondaryRowInactiveColour, {}, 1), 0);
    // ROOT is the counter-check for the grey: it must contain none of it, and the next line finds
    // the lime that was passed in.
    EXPECT_EQ (kstest::countPixels (plain, secondaryRowInactiveColour, {}, 1), 0);
    EXPECT_GT (kstest::countPixels (plain, juce::Colours::lime, {}, 1), 0);

    // Without a caption the value is centred over the whole area.
    const auto alone = kstest::paintToImage (120, 70, [&] (juce::Graphics& g)
                                             { look.draw (g, area, "C#", {}, juce::Colours::red, juce::Colours::lime); });
    // The area is 70 px high, so its middle is 35. The tolerance of 3 allows for glyphs that are
    // not centred within their own line height.
    EXPECT_NEAR (mainOf (alone).getCentreY(), 35, 3);
}

TEST (KSSequencerLooks, rootLookDrawsTheControlsTextsAndKeyItemsAreEightyFivePercent)
{
    KSFontMetrics metrics { 8.0f };
    RootScaleLAF look (metrics);
    int w = 0, h = 0;
    // With a standard height of 40 the item is 40 x 0.85 = 34 px high. The width has to exceed
    // that height even for a text as short as "C#".
    look.getIdealPopupMenuItemSize ("C#", false, 40, w, h);
    EXPECT_EQ (h, 34);
    EXPECT_GT (w, 34);
    // A standard height of 0 means that the caller gives none, so the height comes from the font:
    // 12 x 1.3 = 15.6, rounded to 16.
    look.getIdealPopupMenuItemSize ("C#", false, 0, w, h);
    EXPECT_EQ (h, 16); // the popup font (12) x 1.3

    // A slider shows its value text, a button falls back to the grey text when it has no colour.
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 100.0, 1.0);
    slider.setValue (42.0);
    slider.setComponentID ("SWING");
    slider.setLookAndFeel (&look);
    slider.setSize (100, 60);
    const auto sliderImage = paintComponent (slider);
    EXPECT_GT (kstest::countPixels (sliderImage, KSColours::controlPanelGreyText, {}, 1), 0);
    slider.setLookAndFeel (nullptr);

    ButtonOnLook scale (look, "SCALE", 120, 60);
    // A fully transparent text colour counts as "not set" and brings in the grey fallback. Once a
    // real colour is set, the second paint must contain no grey at all.
    scale.button.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
    EXPECT_GT (kstest::countPixels (scale.paint(), KSColours::controlPanelGreyText, {}, 1), 0);
    scale.button.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
    EXPECT_EQ (kstest::countPixels (scale.paint(), KSColours::controlPanelGreyText, {}, 1), 0);
}

TEST (KSSequencerLooks, headerButtonsInTheHeadersColourDrawNoBackgroundEvenPressed)
{
    KSFontMetrics metrics;
    // The two flags choose the rounded sides, left then right. All three looks refer to the same
    // metrics object, which therefore has to outlive them.
    SequencerTextButtonLAF both (metrics, true, true, 34.85f), left (metrics, true, false, 34.85f), right (metrics, false, true, 34.85f);

    struct Case { SequencerTextButtonLAF* look; bool topLeftRound, topRightRound; };
    for (const auto& c : { Case { &both, true, true }, Case { &left, true, false }, Case { &right, false, true } })
    {
        // The button has no text, so anything painted comes from the background hook and the pixel
        // count of 0 below is a statement about the background alone.
        ButtonOnLook b (*c.look, {}, 80, 30);
        b.button.setClickingTogglesState (true);

        for (const auto on : { false, true })
        {
            b.button.setToggleState (on, juce::dontSendNotification);
            // Set again on each pass because the second half of the loop body replaces this colour
            // with 0xff336699. Without the reset, the second pass would find a painted background.
            b.button.setColour (juce::TextButton::buttonColourId, sequencerThirdRowButtonBackground);
            b.button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack); // falls back to the off colour
            EXPECT_EQ (kstest::countPainted (b.paint (true)), 0) << on;

            // Any colour other than the header's own is filled. The on colour is still
            // transparent, so this colour must also appear in the pass where the button is toggled
            // on.
            b.button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff336699));
            const auto image = b.paint (true);
            EXPECT_TRUE (kstest::near (image.getPixelAt (40, 15), juce::Colour (0xff336699)));
            // A rounded corner leaves its outermost pixel mostly uncovered, while a square one
            // fills it. The limit of 128 separates the two despite antialiasing. In the 80 x 30
            // image the corner pixels are x 0 and 79, y 0 and 29; the bottom left corner follows
            // the same flag as the top left one.
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha() < 128, c.topLeftRound) << on;
            EXPECT_EQ (image.getPixelAt (79, 0).getAlpha() < 128, c.topRightRound) << on;
            EXPECT_EQ (image.getPixelAt (0, 29).getAlpha() < 128, c.topLeftRound) << on;
        }
    }

    // A button without colours falls back to the control background.
    juce::TextButton plain;
    plain.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    plain.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
    // These helpers are static and take the button and its toggle state, so the colour rules can
    // be checked without painting. Transparent again means "not set": the off text falls back to
    // grey and the on text to white.
    EXPECT_EQ (SequencerButtonBackgroundLAF::getFillColour (plain, false), KSColours::controlBackground);
    EXPECT_EQ (SequencerTextButtonLAF::getTextColour (plain, false), KSColours::greyTextSequencer);
    plain.setColour (juce::TextButton::textColourOnId, juce::Colours::transparentBlack);
    EXPECT_EQ (SequencerTextButtonLAF::getTextColour (plain, true), KSColours::whiteText);
}

TEST (KSSequencerLooks, theOctaveButtonsDrawTheDiceIconAndMoveTheResetTextLeft)
{
    kstest::ScopedImageStore images;
    KSFontMetrics metrics;
    SequencerTextButtonLAF look (metrics, true, false, 29.57f);
    const juce::Colour textColour (0xffff0000);

    const auto textBounds = [&] (const juce::String& id) {
        ButtonOnLook b (look, "RST.", 100, 40, id);
        // The header's own background colour makes the look draw no fill, which leaves the red
        // text as the content to be measured.
        b.button.setColour (juce::TextButton::buttonColourId, sequencerThirdRowButtonBackground);
        b.button.setColour (juce::TextButton::textColourOffId, textColour);
        return boundsWhere (b.paint(), isReddish);
    };

    // 2048 x 1536 top level: S = 1, shift round (7.9 + 5) = 13.
    const auto plain = textBounds ({});
    // Comparing translated bounds also proves that the size is unchanged, so at a width of 100 the
    // full shift of 13 px cuts nothing off.
    EXPECT_EQ (textBounds ("gategrid-octave-reset"), plain.translated (-13, 0));

    // In a narrow button the shift stops before the text would be cut at the left edge.
    const auto narrow = [&] (const juce::String& id) {
        ButtonOnLook b (look, "RST.", 40, 40, id);
        b.button.setColour (juce::TextButton::buttonColourId, sequencerThirdRowButtonBackground);
        b.button.setColour (juce::TextButton::textColourOffId, textColour);
        return boundsWhere (b.paint(), isReddish);
    };
    // Equal widths show that no glyph was cut at the left edge. The next line makes sure that the
    // text still moved, so that a shift of zero would not pass as a solution.
    EXPECT_EQ (narrow ("gategrid-octave-reset").getWidth(), narrow ({}).getWidth());
    EXPECT_LT (narrow ("gategrid-octave-reset").getX(), narrow ({}).getX());

    // OCT.: the icon (tinted in the text colour) left of the left-aligned text.
    ButtonOnLook random (look, "OCT.", 160, 40, "gategrid-octave-random");
    random.button.setColour (juce::TextButton::textColourOffId, textColour);
    const auto image = random.paint();
    // The icon is tinted in the same red as the text, so these bounds cover both and their left
    // edge is that of the icon.
    const auto all = boundsWhere (image, isReddish);
    // a + b = 21.6: the icon slot begins there; the icon is 0.46 x 40 = 18.4 high.
    EXPECT_NEAR (all.getX(), 24, 3);
    // The region from x 20 to 50 holds the slot of the icon. More than 20 pixels of the pure text
    // colour are required, so a few antialiased edge pixels would not be enough.
    EXPECT_GT (kstest::countPixels (image, textColour, { 20, 0, 30, 40 }, 1), 20);
}

TEST (KSSequencerLooks, divisionSliderShowsItsValueInTheAccentRightOfTheGridIcon)
{
    kstest::ScopedImageStore images;
    KSFontMetrics metrics;
    GategridValueSliderLAF look (metrics);
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (0.0, 2.0, 1.0);
    // Steps 0, 1 and 2 read as 4, 8 and 16, because 4 is shifted left by the value. The slider is
    // set to 2 below and therefore shows "16".
    slider.textFromValueFunction = [] (double v) { return juce::String (4 << (int) v); };
    slider.setValue (2.0);
    slider.setLookAndFeel (&look);
    slider.setSize (100, 36);

    const auto image = paintComponent (slider);
    // Finding the text by its accent colour, with a tolerance of 6, keeps the icon out of the
    // bounds although both are in the same image.
    const auto text = boundsWhere (image, [] (juce::Colour c) { return kstest::near (c, KSSequencerPanelColours::thirdRowSelectedText, 6); });
    ASSERT_FALSE (text.isEmpty());
    // m = 5, icon box min (22.3, 38) = 22.3, gap 4: the text area starts at 31.
    EXPECT_GE (text.getX(), 31);
    // The clipped region ends at x 28, before the text area begins at 31, so whatever is painted
    // there cannot be part of the value.
    EXPECT_GT (kstest::countPainted (image.getClippedImage ({ 0, 0, 28, 36 })), 0); // the icon
    slider.setLookAndFeel (nullptr);
}

TEST (KSSequencerLooks, theDiceDarkensOnlyItsInnerDiscWhilePressed)
{
    GategridRandomButtonLAF look;
    ButtonOnLook b (look, {}, 180, 180);
    // Both images come from the same button at the same size, so any difference between them is
    // due to the pressed flag.
    const auto up = b.paint (false), down = b.paint (true);

    // Centre: the inner gradient's middle, times 25/26 while pressed.
    const auto centreUp = up.getPixelAt (90, 90), centreDown = down.getPixelAt (90, 90);
    EXPECT_TRUE (kstest::near (centreUp, juce::Colour (74, 79, 103), 2));
    // Red goes from 74 to 74 x 25 / 26 = 71 and blue from 103 to 99, with whole-number division.
    // The tolerance of 1 covers the rounding when the gradient is drawn.
    EXPECT_NEAR (centreDown.getRed(), centreUp.getRed() * 25 / 26, 1);
    EXPECT_NEAR (centreDown.getBlue(), centreUp.getBlue() * 25 / 26, 1);

    // The outer disc (radius 87, inner 70.5) and its shadow do not change.
    EXPECT_EQ (up.getPixelAt (90, 8), down.getPixelAt (90, 8));
    EXPECT_EQ (up.getPixelAt (8, 90), down.getPixelAt (8, 90));
    EXPECT_EQ (up.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (KSSequencerLooks, rateComboOpensWideToTheRightWithTallItemsAndNoBox)
{
    KSFontMetrics metrics;
    GategridRateComboLAF look (metrics);
    kstest::HeadlessDesktopComponent editor (1024, 768);
    juce::ComboBox box;
    editor.addAndMakeVisible (box);
    box.setLookAndFeel (&look);
    // IDs count up from 1, so the selected ID 6 below is "1/8".
    box.addItemList ({ "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" }, 1);
    box.setSelectedId (6, juce::dontSendNotification);
    box.setBounds (400, 300, 100, 30);

    // Child 0 is the text label that the combo box creates for itself. The cast is dereferenced
    // without a check, so this test depends on the label staying the first child.
    auto& label = *dynamic_cast<juce::Label*> (box.getChildComponent (0));
    look.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), box.getLocalBounds());
    // The font follows the height of the box and not the shared metrics: 30 x 0.4066 = 12.2 px.
    EXPECT_NEAR (label.getFont().getHeight(), 30.0f * 40.66f / 100.0f, 0.05f);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xffc9ccdb));
    EXPECT_EQ (kstest::countPainted (kstest::paintToImage (100, 30, [&] (juce::Graphics& g)
                                                           { look.drawComboBox (g, 100, 30, false, 0, 0, 0, 0, box); })), 0);

    const auto options = look.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getMinimumWidth(), 224);
    EXPECT_EQ (options.getStandardItemHeight(), 51);
    EXPECT_EQ (options.getMaximumNumColumns(), 1);
    EXPECT_EQ (options.getParentComponent(), &editor);
    // The popup's right edge lies 29 px beyond the box: the box ends at 500, the popup at 529, and
    // with a width of 224 it starts at 305. The editor's screen position is added because the
    // target area is given in screen coordinates.
    EXPECT_EQ (options.getTargetScreenArea(), juce::Rectangle<int> (400 + 100 + 29 - 224, 300, 224, 30) + editor.getScreenPosition());

    // The options name the editor as parent, so the menu opens as a child component of it and not
    // as a desktop window. The loop below finds it as the visible child that is not the combo box.
    box.showPopup();
    juce::Component* window = nullptr;
    for (auto* child : editor.getChildren())
        if (child != &box && child->isVisible())
            window = child;
    ASSERT_NE (window, nullptr);
    EXPECT_GE (window->getWidth(), 224);
    // No screen offset is needed here, unlike for the target area, because a child's bounds are
    // relative to its parent.
    EXPECT_EQ (window->getRight(), 400 + 100 + 29);

    int items = 0;
    // Rows are recognised by their height of 51 px, so other children of the menu window do not
    // count. Each of the nine rates must have one.
    for (auto* item : window->getChildren())
        if (item->getHeight() == 51)
            ++items;
    EXPECT_EQ (items, 9);

    // The menu is closed and the look detached before the locals go out of scope, since an open
    // menu would still refer to the look and the editor.
    box.hidePopup();
    juce::PopupMenu::dismissAllActiveMenus();
    box.setLookAndFeel (nullptr);

    int w = 0, h = 0;
    // Without a standard height the look answers with a fixed fallback of 60 x 36.
    look.getIdealPopupMenuItemSize ("1/16", false, 0, w, h);
    EXPECT_EQ (w, 60);
    EXPECT_EQ (h, 36);
}

TEST (KSSequencerLooks, rateItemsFillTickedAndHighlightedOnlyAndSeparatorsDrawNothing)
{
    KSFontMetrics metrics;
    GategridRateComboLAF look (metrics);
    const auto item = [&] (bool separator, bool active, bool highlighted, bool ticked) {
        return kstest::paintToImage (224, 51, [&] (juce::Graphics& g)
                                     { look.drawPopupMenuItem (g, { 0, 0, 224, 51 }, separator, active, highlighted, ticked, false, "1/8", {}, nullptr, nullptr); });
    };

    // The other three flags are set as well, so the separator flag has to win over every state
    // that would otherwise paint something.
    EXPECT_EQ (kstest::countPainted (item (true, true, true, true)), 0);

    struct Case { bool active, highlighted, ticked; std::optional<juce::Colour> fill; juce::Colour text; };
    const juce::Colour light (0xffc9ccdb), muted (0xffa2a7c5);
    // The cases show the precedence. Ticked beats highlighted, so the first row gets the ticked
    // fill and is the one with the light text. A highlight alone fills darker and keeps the muted
    // text, and an inactive item gets no fill even when highlighted.
    for (const auto& c : { Case { true, true, true, juce::Colour (0xff4c526b), light }, Case { true, true, false, juce::Colour (0xff373b4e), muted },
                           Case { false, true, false, std::nullopt, muted }, Case { true, false, false, std::nullopt, muted } })
    {
        const auto image = item (false, c.active, c.highlighted, c.ticked);
        if (c.fill)
            EXPECT_TRUE (kstest::near (image.getPixelAt (10, 10), *c.fill)) << c.highlighted << c.ticked;
        else
            EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0);
        // x 3 lies inside the 6 px margin at the side, so it stays transparent even for a filled
        // item, while the sample at (10, 10) is within the fill.
        EXPECT_EQ (image.getPixelAt (3, 25).getAlpha(), 0); // inset 6 px
        EXPECT_GT (kstest::countPixels (image, c.text, {}, 1), 0);
    }
}

TEST (KSSequencerLooks, pitchLockPlateHasItsThreeColoursAndOwnTextColours)
{
    // The first argument is the toggle state and the second the pressed state. Once the button is
    // on, pressing makes no difference, so the last two colours are equal.
    EXPECT_EQ (PitchRangeLockButtonLAF::getPlateColour (false, false), juce::Colour (0xff373b4e));
    EXPECT_EQ (PitchRangeLockButtonLAF::getPlateColour (false, true), juce::Colour (0xff424658));
    EXPECT_EQ (PitchRangeLockButtonLAF::getPlateColour (true, true), juce::Colour (0xff745c74));
    EXPECT_EQ (PitchRangeLockButtonLAF::getPlateColour (true, false), juce::Colour (0xff745c74));

    PitchRangeLockButtonLAF look;
    ButtonOnLook b (look, "L", 34, 34);
    b.button.setClickingTogglesState (true);
    b.button.setColour (juce::TextButton::textColourOffId, juce::Colours::lime);
    b.button.setColour (juce::TextButton::textColourOnId, juce::Colours::red);
    // A parent's colour is not inherited: only the button's own ones count.
    b.top.setColour (juce::TextButton::textColourOffId, juce::Colours::blue);

    const auto off = b.paint (false);
    // (2, 17) is at the left edge in the middle of the height: on the plate, but clear of the
    // centred "L".
    EXPECT_TRUE (kstest::near (off.getPixelAt (2, 17), juce::Colour (0xff373b4e)));
    EXPECT_GT (kstest::countPixels (off, juce::Colours::lime, {}, 1), 0);
    const auto pressed = b.paint (true);
    EXPECT_TRUE (kstest::near (pressed.getPixelAt (2, 17), juce::Colour (0xff424658)));
    // The text already takes the on colour while the button is pressed, although its toggle state
    // is still off.
    EXPECT_GT (kstest::countPixels (pressed, juce::Colours::red, {}, 1), 0);
    b.button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (kstest::near (b.paint (true).getPixelAt (2, 17), juce::Colour (0xff745c74)));
}

TEST (KSSequencerLooks, rangeSliderTrackAndThumbsAtThirtyPixels)
{
    KSFontMetrics metrics;
    GategridRangeSliderLAF look (metrics);
    juce::Slider slider (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    slider.setSize (200, 30);
    const juce::Colour track (0xff2a2e3c);

    const auto paint = [&] {
        // The position arguments are 50 for the single value, 0 for the lower thumb and 100 for
        // the upper one. The 50 must have no effect in this style, which the track colour checked
        // at x 50 confirms.
        return kstest::paintToImage (200, 30, [&] (juce::Graphics& g)
                                     { look.drawLinearSlider (g, 0, 0, 200, 30, 50.0f, 0.0f, 100.0f, juce::Slider::TwoValueHorizontal, slider); });
    };

    const auto image = paint();
    // Track 3 px high from y 19 (30 - 8 - 3).
    EXPECT_TRUE (kstest::near (image.getPixelAt (160, 20), track));
    EXPECT_EQ (image.getPixelAt (160, 17).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (160, 23).getAlpha(), 0);
    // The blue channel separates the thumbs (above 200) from the track (0x3c = 60). The lower
    // thumb covers x 0 to 13 and the upper one 100 to 113, which gives joint bounds of 114 px;
    // their middles at 7 and 107 are sampled below.
    EXPECT_EQ (boundsWhere (image, [] (juce::Colour c) { return c.getBlue() > 200; }),
               juce::Rectangle<int> (0, 19, 114, 3)); // the lower thumb held at the left edge ... the upper one at 100, both 14 wide

    EXPECT_TRUE (kstest::near (image.getPixelAt (7, 20), KSColours::activeAccent));
    EXPECT_TRUE (kstest::near (image.getPixelAt (107, 20), KSColours::activeAccent));
    EXPECT_TRUE (kstest::near (image.getPixelAt (50, 20), track));

    slider.setEnabled (false);
    // The lambda holds the slider by reference, so the second paint sees it disabled and the
    // opaque track drops to half alpha.
    EXPECT_EQ (paint().getPixelAt (160, 20).getAlpha(), 0x80);
}

TEST (KSSequencerLooks, bypassRingOfRadiusEightWithADotOfFourPointFourWhenOn)
{
    BypassArticulationLAF look;
    juce::ToggleButton toggle;
    toggle.setSize (20, 30);
    const auto paint = [&] {
        // Called with the highlighted and pressed flags both set, so the expected ring and dot
        // hold for those states.
        return kstest::paintToImage (20, 30, [&] (juce::Graphics& g) { look.drawToggleButton (g, toggle, true, true); });
    };

    const auto off = paint();
    EXPECT_GT (off.getPixelAt (10, 7).getAlpha(), 100); // on the ring (15 - 8)
    EXPECT_GT (kstest::countPixels (off, KSColours::greyTextSequencer, {}, 1), 10);
    EXPECT_EQ (off.getPixelAt (10, 15).getAlpha(), 0);
    // The middle of the 20 x 30 control is (10, 15). Bounds of 18 x 18 from (1, 6) reach 9 px from
    // it on each side: the radius of 8 plus the outer part of the line. Everything painted is
    // accepted here, so a stray pixel elsewhere would fail too.
    EXPECT_EQ (boundsWhere (off, [] (juce::Colour) { return true; }), juce::Rectangle<int> (1, 6, 18, 18));

    toggle.setToggleState (true, juce::dontSendNotification);
    const auto on = paint();
    EXPECT_TRUE (kstest::near (on.getPixelAt (10, 15), KSColours::blueControl));
    EXPECT_TRUE (kstest::near (on.getPixelAt (10, 12), KSColours::blueControl)); // inside 4.4
    // This pixel is 5 to 6 px above the middle, outside the dot's radius of 4.4 and inside the
    // ring, so the dot must not fill the gap.
    EXPECT_EQ (on.getPixelAt (10, 9).getAlpha(), 0);                            // between the dot and the ring
}

TEST (KSSequencerLooks, exportCaptionAndRandomLinkTextFollowTheirRules)
{
    ExportAllButtonLAF exportLook;
    // No images are given to the button, so what gets painted is the caption that the look adds.
    // It has to stay in the lowest quarter, from y 60 of 80.
    juce::DrawableButton exportButton ("export", juce::DrawableButton::ImageFitted);
    exportButton.setSize (80, 80);
    const auto caption = kstest::paintToImage (80, 80, [&] (juce::Graphics& g) { exportLook.drawDrawableButton (g, exportButton, false, false); });
    const auto captionBounds = kstest::paintedBounds (caption);
    ASSERT_FALSE (captionBounds.isEmpty());
    EXPECT_GE (captionBounds.getY(), 60);
    EXPECT_GT (kstest::countPixels (caption, juce::Colour (0xffa2a7c5), {}, 1), 0);

    LinkRandomizersButtonLAF linkLook;
    ButtonOnLook link (linkLook, "ignored", 120, 30);
    link.button.setClickingTogglesState (true);
    // Red is set as the background so that it would be noticed if the look used it. The texts take
    // the panel's inactive or selected colour according to the toggle state.
    link.button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    const auto off = link.paint();
    EXPECT_EQ (kstest::countPixels (off, juce::Colours::red, {}, 1), 0); // no background
    EXPECT_GT (kstest::countPixels (off, KSSequencerPanelColours::thirdRowInactiveText, {}, 1), 0);
    link.button.setToggleState (true, juce::dontSendNotification);
    const auto on = link.paint();
    EXPECT_GT (kstest::countPixels (on, KSSequencerPanelColours::thirdRowSelectedText, {}, 1), 0);
    EXPECT_EQ (kstest::countPixels (on, KSSequencerPanelColours::thirdRowInactiveText, {}, 1), 0);
    // "RANDOM LINK" whatever the button's text: wider than "ignored" would be at this height.
    EXPECT_GT (kstest::paintedBounds (on).getWidth(), 70);
}

//==============================================================================
namespace
{
/** One contact-sheet cell: a control made at the cell's size, in a top level of the editor's
    size for that scale (1024 x 768 at 1x), with the editor's text height, drawn by its look.
*/
template <typename Control, typename Setup>
void addCell (kstest::ContactSheet& sheet, const juce::String& caption, int w, int h, KSFontMetrics& metrics, juce::LookAndFeel& look,
              Setup setup)
{
    // The metrics and the look are captured by reference, so they must live as long as the sheet
    // may call this function. The setup is copied, and the height passed to addCell is kept as the
    // size at scale 1.
    sheet.add (caption, w, h, [&metrics, &look, setup, baseH = h] (juce::Graphics& g, int width, int height) {
        // The sheet may ask for a cell at another size, and the scale follows from the height
        // alone. A 44 px cell drawn 88 px high gives 2, so the text height becomes 12 and the top
        // level 2048 x 1536.
        const auto scale = (float) height / (float) baseH;
        // Written at every draw because the cells share one metrics object, which may still hold
        // the height of a cell drawn at another scale.
        metrics.fontHeight = 6.0f * scale; // 0.78125 % of a 768 px editor
        juce::Component top;
        top.setSize (juce::roundToInt (1024.0f * scale), juce::roundToInt (768.0f * scale));
        Control control;
        top.addAndMakeVisible (control);
        control.setLookAndFeel (&look);
        control.setBounds (0, 0, width, height);
        // Runs after the parent, look and bounds are set, so a setup can use the parent or lay out
        // child components by the final size.
        setup (control);
        control.paintEntireComponent (g, false);
        control.setLookAndFeel (nullptr);
    });
}

/** The export-all button's kind: images as children, the caption from the look. */
struct ExportButton : public juce::DrawableButton
{
    // addCell default-constructs its control, which juce::DrawableButton does not allow because it
    // needs a name and a style.
    ExportButton() : juce::DrawableButton ("export", juce::DrawableButton::ImageFitted) {}
};

/** A drawn-pressed text button: the look's two hooks with the pressed flag. */
struct PressedButton : public juce::TextButton
{
    // The real pressed state is ignored and true is passed on. The background argument is the off
    // colour in both toggle states, as in ButtonOnLook::paint.
    void paintButton (juce::Graphics& g, bool highlighted, bool) override
    {
        getLookAndFeel().drawButtonBackground (g, *this, findColour (buttonColourId), highlighted, true);
        getLookAndFeel().drawButtonText (g, *this, highlighted, true);
    }
};

void colours (juce::Button& b, juce::Colour background, juce::Colour off, juce::Colour on)
{
    // Both background colours are set to the same value, so toggling a button changes its text
    // colour but not its fill.
    b.setColour (juce::TextButton::buttonColourId, background);
    b.setColour (juce::TextButton::buttonOnColourId, background);
    b.setColour (juce::TextButton::textColourOffId, off);
    b.setColour (juce::TextButton::textColourOnId, on);
}
} // namespace

TEST (KSSequencerLooks, contactSheet)
{
    kstest::ScopedImageStore images;
    KSFontMetrics metrics;
    RootScaleLAF root (metrics);
    SequencerTextButtonLAF both (metrics, true, true, 34.85f), left (metrics, true, false, 34.85f), right (metrics, false, true, 34.85f),
        smallLeft (metrics, true, false, 29.57f), smallRight (metrics, false, true, 29.57f);
    GategridValueSliderLAF value (metrics);
    GategridRandomButtonLAF dice;
    GategridRateComboLAF rate (metrics);
    ExportAllButtonLAF exportLook;
    LinkRandomizersButtonLAF link;
    PitchRangeLockButtonLAF lock;
    GategridRangeSliderLAF range (metrics);
    BypassArticulationLAF bypass;

    const auto header = KSSequencerPanelColours::thirdRowButtonBackground;
    const auto inactive = KSSequencerPanelColours::thirdRowInactiveText;
    const auto selected = KSSequencerPanelColours::thirdRowSelectedText;
    const juce::Colour slot (0xff373b4e);

    // Declared after the metrics and the looks that its cells refer to, so it is destroyed before
    // them.
    kstest::ContactSheet sheet ("KSSequencerLooks");

    addCell<juce::ComboBox> (sheet, "key combo", 52, 44, metrics, root, [] (juce::ComboBox& c) {
        c.addItemList ({ "C", "C#", "D" }, 1);
        c.setSelectedId (2, juce::dontSendNotification);
    });
    addCell<juce::TextButton> (sheet, "scale button", 140, 44, metrics, root, [] (juce::TextButton& b) {
        b.setButtonText ("Harmonic Minor");
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffc9ccdb));
    });
    addCell<juce::Slider> (sheet, "SWING slider", 58, 44, metrics, root, [] (juce::Slider& s) {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setRange (0.0, 100.0, 1.0);
        s.setValue (25.0, juce::dontSendNotification);
        s.setComponentID ("SWING");
        s.textFromValueFunction = [] (double v) { return juce::String ((int) v) + "%"; };
    });
    addCell<OctaveValueSlider> (sheet, "OCT slider (the octave slider)", 58, 44, metrics, root, [] (juce::Slider& s) {
        s.setSliderStyle (juce::Slider::LinearVertical);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setRange (-24.0, 24.0, 12.0);
        s.setValue (12.0, juce::dontSendNotification);
        s.setComponentID ("OCT");
    });

    // The header buttons sit on the slot fill; the sheet draws it behind them.
    const auto onSlot = [slot] (auto setup) {
        return [slot, setup] (juce::TextButton& b) {
            setup (b);
            b.getParentComponent()->setColour (juce::ResizableWindow::backgroundColourId, slot);
        };
    };
    struct HeaderCase { const char* caption; SequencerTextButtonLAF* look; const char* text; const char* id; bool on; juce::Colour off, onText; };
    for (const auto& c : { HeaderCase { "MONO (off)", &both, "MONO", "", false, selected, selected },
                           HeaderCase { "POLY (on)", &both, "POLY", "", true, selected, selected },
                           HeaderCase { "LOCK off", &left, "LOCK", "", false, inactive, KSColours::redText },
                           HeaderCase { "LOCK on", &left, "LOCK", "", true, inactive, KSColours::redText },
                           HeaderCase { "RST. (locks)", &right, "RST.", "", false, inactive, KSColours::redText },
                           HeaderCase { "OCT. with the dice icon", &smallLeft, "OCT.", "gategrid-octave-random", false, inactive, selected },
                           HeaderCase { "RST. beside OCT.", &smallRight, "RST.", "gategrid-octave-reset", false, inactive, juce::Colour (0xffc9ccdb) } })
    {
        // The component ID also decides the cell's width: 48 px without an ID, 66 px for the
        // random button, which needs room for the icon, and 27 px for the reset button.
        addCell<juce::TextButton> (sheet, c.caption, juce::String (c.id).isEmpty() ? 48 : (juce::String (c.id).contains ("random") ? 66 : 27), 25,
                                   metrics, *c.look, onSlot ([c, header] (juce::TextButton& b) {
                                       b.setButtonText (c.text);
                                       b.setComponentID (c.id);
                                       b.setClickingTogglesState (true);
                                       b.setToggleState (c.on, juce::dontSendNotification);
                                       colours (b, header, c.off, c.onText);
                                   }));
    }
    addCell<PressedButton> (sheet, "a text button of another colour, left corners, pressed", 60, 25, metrics, left, [] (juce::TextButton& b) {
        b.setButtonText ("TUNE");
        colours (b, KSColours::controlBackground, KSColours::greyTextSequencer, KSColours::whiteText);
    });

    addCell<GategridDivisionSlider> (sheet, "division slider", 48, 25, metrics, value, [] (juce::Slider& s) {
        s.setSliderStyle (juce::Slider::LinearVertical);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setRange (0.0, 2.0, 1.0);
        s.setValue (1.0, juce::dontSendNotification);
    });
    sheet.add ("SHIFT (the gategrid shift control on the first text-button look)", 94, 25, [&both, &metrics] (juce::Graphics& g, int w, int h) {
        // This cell does not go through addCell, so it has to set the text height itself by the
        // same rule: 6 px at the base height of 25, and 12 px when drawn 50 px high.
        metrics.fontHeight = 6.0f * (float) h / 25.0f;
        GategridShiftControl shift ("SHIFT", &both);
        shift.setFontScale (1.2f);
        shift.setTextColour (KSSequencerPanelColours::thirdRowInactiveText);
        shift.setBounds (0, 0, w, h);
        shift.paintEntireComponent (g, false);
    });
    addCell<juce::TextButton> (sheet, "dice", 60, 60, metrics, dice, [] (juce::TextButton&) {});
    addCell<PressedButton> (sheet, "dice pressed", 60, 60, metrics, dice, [] (juce::TextButton&) {});

    addCell<juce::ComboBox> (sheet, "rate combo", 58, 25, metrics, rate, [&rate] (juce::ComboBox& c) {
        c.addItemList ({ "1/8", "1/16" }, 1);
        c.setSelectedId (2, juce::dontSendNotification);
        // Places the label with the rate look directly, once the cell's bounds are set, so that
        // its font matches the drawn height.
        rate.positionComboBoxText (c, *dynamic_cast<juce::Label*> (c.getChildComponent (0)));
    });
    struct ItemCase { const char* caption; bool highlighted, ticked; };
    for (const auto& c : { ItemCase { "rate item ticked", false, true }, ItemCase { "rate item highlighted", true, false }, ItemCase { "rate item", false, false } })
        sheet.add (c.caption, 130, 43, [&rate, c] (juce::Graphics& g, int w, int h) {
            // Items that are neither ticked nor highlighted have no fill of their own, so the
            // sheet needs a backdrop to make their text readable.
            g.fillAll (juce::Colour (0xff292c3a));
            rate.drawPopupMenuItem (g, { 0, 0, w, h }, false, true, c.highlighted, c.ticked, false, "1/16", {}, nullptr, nullptr);
        });

    addCell<ExportButton> (sheet, "export-all caption", 60, 60, metrics, exportLook, [] (juce::DrawableButton&) {});
    for (const auto on : { false, true })
        addCell<juce::TextButton> (sheet, juce::String ("RANDOM LINK ") + (on ? "on" : "off"), 90, 25, metrics, link, [on] (juce::TextButton& b) {
            b.setClickingTogglesState (true);
            b.setToggleState (on, juce::dontSendNotification);
        });

    struct LockCase { const char* caption; bool on, pressed; };
    for (const auto& c : { LockCase { "pitch lock off", false, false }, LockCase { "pitch lock pressed", false, true }, LockCase { "pitch lock on", true, false } })
    {
        // Takes a plain TextButton reference so that one setup serves both control types. The
        // pressed case needs its own type because the control is a template argument, which is why
        // the choice below is an if with two calls.
        const auto setup = [c] (juce::TextButton& b) {
            b.setButtonText ("L");
            b.setClickingTogglesState (true);
            b.setToggleState (c.on, juce::dontSendNotification);
            b.setColour (juce::TextButton::textColourOffId, KSSequencerLooks::secondaryRowInactiveColour);
            b.setColour (juce::TextButton::textColourOnId, KSColours::redTextButton);
        };
        if (c.pressed)
            addCell<PressedButton> (sheet, c.caption, 17, 17, metrics, lock, setup);
        else
            addCell<juce::TextButton> (sheet, c.caption, 17, 17, metrics, lock, setup);
    }

    for (const auto enabled : { true, false })
        addCell<GategridRangeSlider> (sheet, enabled ? "range slider" : "range slider disabled", 200, 30, metrics, range, [enabled] (juce::Slider& s) {
            s.setSliderStyle (juce::Slider::TwoValueHorizontal);
            s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            s.setRange (0.0, 16.0, 1.0);
            // Set after the range, since the two values are limited to it. The thumbs stand at 0
            // and 10 of 16, so the cell shows the lower end stop as well as a free position.
            s.setMinAndMaxValues (0.0, 10.0, juce::dontSendNotification);
            s.setEnabled (enabled);
        });
    for (const auto on : { false, true })
        addCell<juce::ToggleButton> (sheet, on ? "bypass on" : "bypass off", 20, 20, metrics, bypass,
                                     [on] (juce::ToggleButton& b) { b.setToggleState (on, juce::dontSendNotification); });

    // The check covers only the existence of the written file. How the cells look is left to
    // whoever opens the sheet.
    EXPECT_TRUE (sheet.write().existsAsFile());
}
