/*
 * Checks the bend curves from their sampled points up to the buttons that show and drag them. A
 * small step-shaped table with known flat parts makes exact points and pixels predictable, while
 * the real table is used for bounds checks and for the full row. The selector rig builds that row
 * with one shared look, which finds each button's curve through its component ID. The drag test
 * puts the row into a headless window and sends mouse input through its peer, so JUCE's own
 * drag-and-drop takes part.
 */
#include "PianoRollControlsTestSupport.h"

#include "ui/pianoroll/KSBendShapes.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

#include <array>

// The bend curves as paths, the shape buttons, their look and the row of 13.

namespace
{
    // A test table: a curve flat at its maximum for the first half and at its minimum after.
    float stepDown (float x) noexcept  { return x < 0.5f ? 0.8f : 0.2f; }
    // The entry gives the function along with its lowest and highest value, 0.2 and 0.8. These
    // scale the curve to the unit square with y pointing down: 0.8 becomes y = 0 and 0.2 becomes y
    // = 1.
    const std::array<KSGlobal::BendShape, 1> stepTable { { { &stepDown, 0.2f, 0.8f, false } } };

    // Collects the path's start and line points in order. Curve and close elements are skipped, so
    // a path made of anything but straight lines would come out with too few points.
    std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
    {
        std::vector<juce::Point<float>> points;

        for (juce::Path::Iterator it (path); it.next();)
            if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
                points.emplace_back (it.x1, it.y1);

        return points;
    }

    /** The selector as the panel builds it. */
    struct SelectorRig
    {
        SelectorRig()
        {
            selector.backgroundColour = KSColours::headerBackground;
            selector.cornerRadius = { tarn::RelSize::height, 7.0f };
            // Expands to indices 0 to 12, because setChild takes its index as a template argument
            // and a runtime loop could not supply it. The comma fold adds the buttons in ascending
            // order.
            addButtons (std::make_index_sequence<13>());
        }

        template <std::size_t... I>
        void addButtons (std::index_sequence<I...>)
        {
            (addButton<I>(), ...);
        }

        template <std::size_t I>
        void addButton()
        {
            auto button = std::make_unique<BendShapeButton>();
            // The index as text is the button's link to its shape: the look chooses the curve by
            // it, and the drag description carries the same number.
            button->setComponentID (juce::String (I));
            button->setClickingTogglesState (true);
            button->setLookAndFeel (&look);
            // The selector takes ownership of the button here, so later access goes through
            // getButton.
            selector.setChild<I> (std::move (button), 1.0f, 0.0f);
        }

        // Detaches the look from the buttons before the members are destroyed, as JUCE asserts
        // when a look-and-feel is deleted while components still use it.
        ~SelectorRig()
        {
            for (int i = 0; i < 13; ++i)
                selector.getButton (i)->setLookAndFeel (nullptr);
        }

        // Declared before the selector so that it is destroyed after it, and therefore outlives
        // the buttons that draw with it.
        BendShapeButtonLAF<std::array<KSGlobal::BendShape, KSGlobal::numBendShapes>> look { KSGlobal::bendShapes };
        SquareBendShapeSelector selector;
    };

    /** A drag-and-drop container window with a target that records what is dropped. */
    struct DropWindow : kstest::HeadlessDesktopComponent, juce::DragAndDropContainer
    {
        // Being a drag container is what lets a child start a drag, since JUCE searches the
        // parents for one. The size leaves room below the 30 px row for the pointer to move 120 px
        // down.
        DropWindow() : kstest::HeadlessDesktopComponent (600, 200) {}
    };
}

//==============================================================================
TEST (KSPitchShape, liesInTheUnitSquareWithTheMaximumOnTopAndTheMinimumAtTheBottomIn66Points)
{
    // Starts as true so that the check below proves getPath itself cleared it; the curve is to be
    // stroked, not filled.
    bool filled = true;
    const auto path = KSPitchShape (stepTable[0]).getPath (juce::Font (1.0f), filled);
    EXPECT_FALSE (filled);

    const auto points = pointsOf (path);
    ASSERT_EQ (points.size(), static_cast<std::size_t> (KSPitchShape::numPathPoints));
    EXPECT_EQ (points.front(), juce::Point<float> (0.0f, 0.0f));   // flat at the maximum: top edge
    // Points are spaced 1/64 apart, so number 40 lies at x = 0.625, in the lower half of the step.
    EXPECT_EQ (points[40], juce::Point<float> (40.0f / 64.0f, 1.0f));   // flat at the minimum: bottom edge
    EXPECT_EQ (points[64], juce::Point<float> (1.0f, 1.0f));
    // Point 64 already reaches x = 1, and the 66th repeats it.
    EXPECT_EQ (points[65], points[64]);

    // Every table entry stays inside the unit square.
    for (std::size_t i = 0; i < KSGlobal::numBendShapes; ++i)
    {
        // The small tolerance absorbs float rounding. A curve exceeding its entry's stated minimum
        // or maximum would leave the square and fail here.
        const auto bounds = KSPitchShape::fromIndex (static_cast<int> (i))->getPath ({}, filled).getBounds();
        EXPECT_GE (bounds.getY(), -1.0e-4f) << "shape " << i;
        EXPECT_LE (bounds.getBottom(), 1.0001f) << "shape " << i;
    }

    // An index outside the table gives an empty optional, so callers have to check before drawing.
    // 13 is the first index past the end.
    EXPECT_FALSE (KSPitchShape::fromIndex (13).has_value());
    EXPECT_FALSE (KSPitchShape::fromIndex (-1).has_value());
}

TEST (BendShapeButtonLAF, drawsACurveOfTheRightSizeAndOnlyTheBackgroundForAnIdOutsideTheTable)
{
    const auto square = BendShapeButtonLAF<decltype (stepTable)>::getCurveSquare (40.0f, 40.0f);
    EXPECT_FLOAT_EQ (square.getWidth(), 18.2f);
    // A 40 px button less 6 px on each side leaves 28, and the 18.2 px square is centred in that:
    // 6 + 4.9 = 10.9. It therefore spans 10.9 to 29.1 both ways, which the pixel positions below
    // rely on.
    EXPECT_FLOAT_EQ (square.getX(), 6.0f + (28.0f - 18.2f) / 2.0f);

    BendShapeButtonLAF<decltype (stepTable)> look (stepTable);
    BendShapeButton button;
    button.setLookAndFeel (&look);
    button.setClickingTogglesState (true);
    button.setBounds (0, 0, 40, 40);

    button.setComponentID ("0");
    auto image = rolltest::paint (button);
    // The flat top of the curve along the square's top edge (y 10.9), about 2.3 px thick.
    const auto curve = KSColours::pianoRollInactiveText;
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 14, 11), curve, 40));
    // Three pixels below the top line there is no curve colour, so the shape is a stroke and not a
    // filled area.
    EXPECT_FALSE (kstest::near (kstest::pixel (image, 14, 14), curve, 40));
    // The second half of the step runs along the square's bottom edge at y 29.1, and the line's
    // thickness reaches up to row 28. The wide tolerance allows for smoothed edges.
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 26, 28), curve, 40));
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 20, 2), KSColours::controlPanelModeSelectorBackground));

    button.setToggleState (true, juce::dontSendNotification);
    image = rolltest::paint (button);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 20, 2), KSColours::bendStrip));
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 14, 11), KSColours::bendControlTitle, 40));

    // Ids that name no entry of the table: the background alone.
    const auto background = kstest::paintToImage (40, 40, [] (juce::Graphics& g)
    {
        g.setColour (KSColours::bendStrip);
        g.fillRoundedRectangle (0.0f, 0.0f, 40.0f, 40.0f, 4.0f);
    });

    // The table has one entry, so "1" is just past its end. "x" matters because a plain conversion
    // to int gives 0, a valid entry, and would draw its curve.
    for (const auto* id : { "1", "13", "-1", "x" })
    {
        button.setComponentID (id);
        image = rolltest::paint (button);
        int differing = 0;

        // Compares the images pixel by pixel without tolerance, so even a faint trace of a curve
        // is counted.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                differing += image.getPixelAt (x, y) != background.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << id;
    }

    button.setLookAndFeel (nullptr);
}

TEST (SquareBendShapeSelector, laysOutThirteenSquaresEdgeToEdgeAndOverlapsThemWhenNarrow)
{
    SelectorRig r;
    // Exactly 13 squares of 30 px with 12 gaps of 5 px, 450 in all, so each square starts 35 px
    // after the one before.
    r.selector.setBounds (0, 0, 13 * 30 + 12 * 5, 30);

    EXPECT_EQ (r.selector.getButton (0)->getBounds(), juce::Rectangle<int> (0, 0, 30, 30));
    EXPECT_EQ (r.selector.getButton (1)->getBounds(), juce::Rectangle<int> (35, 0, 30, 30));
    EXPECT_EQ (r.selector.getButton (12)->getRight(), r.selector.getWidth());

    // The squares keep their full height of 30 and give up spacing instead. The last must start at
    // 270, which leaves 270 / 12 = 22.5 px a step, less than a square's width.
    r.selector.setBounds (0, 0, 300, 30);
    EXPECT_EQ (r.selector.getButton (12)->getBounds(), juce::Rectangle<int> (270, 0, 30, 30));
    EXPECT_LT (r.selector.getButton (1)->getX(), r.selector.getButton (0)->getRight());
    EXPECT_EQ (r.selector.getButton (5)->getWidth(), 30);
}

TEST (BendShapeButton, aDragCarriesTheShapeWithAnUnselectedImageAndTheReleaseDoesNotToggle)
{
    SelectorRig r;
    DropWindow window;
    window.addAndMakeVisible (r.selector);
    r.selector.setBounds (0, 0, 13 * 30 + 12 * 5, 30);
    auto& button = *r.selector.getButton (3);
    // Selected beforehand, so that an unselected drag image and an unchanged state afterwards both
    // mean something.
    button.setToggleState (true, juce::dontSendNotification);

    // The drag image shows the button unselected; the button stays selected.
    const auto dragImage = button.createDragImage();
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (kstest::near (kstest::pixel (dragImage, 15, 2), KSColours::controlPanelModeSelectorBackground));

    juce::Point<int> releasedAt;
    button.onDragRelease = [&] (juce::Point<int> p) { releasedAt = p; };

    rolltest::PeerMouse mouse (window);
    // The row sits at the window's origin, so the button's bounds within the row are also window
    // coordinates.
    const auto centre = button.getBounds().getCentre().toFloat();
    mouse.press (centre);
    mouse.dragTo (centre + juce::Point<float> (30.0f, 60.0f));
    mouse.dragTo (centre + juce::Point<float> (60.0f, 120.0f));

    EXPECT_TRUE (window.isDragAndDropActive());
    EXPECT_EQ (window.getCurrentDragDescription().toString(), "bend shape 3");
    EXPECT_TRUE (button.getToggleState());

    mouse.release (centre + juce::Point<float> (60.0f, 120.0f));
    // Lets pending messages run before the checks, so that work the release has put off is done by
    // then.
    rolltest::runMessageLoop (50);
    EXPECT_TRUE (button.getToggleState());
    // The callback reports screen coordinates. The button's centre is 15,15 in its own space, and
    // the drag added 60,120.
    EXPECT_EQ (releasedAt, button.localPointToGlobal (juce::Point<int> (15 + 60, 15 + 120)));

    // A plain click toggles.
    mouse.press (centre);
    mouse.release (centre);
    // Shows that holding back the toggle applied to that drag alone: the next click switches the
    // selected button off.
    EXPECT_FALSE (button.getToggleState());
}

TEST (BendShapeButtonsContactSheet, writesEveryShapeOffAndOnAndTheRow)
{
    kstest::ContactSheet sheet ("BendShapeButtons");
    SelectorRig r;
    r.selector.setBounds (0, 0, 13 * 40 + 12 * 6, 40);

    for (int i = 0; i < 13; i += 2)
        r.selector.getButton (i)->setToggleState (true, juce::dontSendNotification);

    sheet.add ("SquareBendShapeSelector: shapes 0-12, even ones selected", r.selector);

    SelectorRig narrow;
    // 282 px for squares of 24 leaves 258 / 12 = 21.5 px a step, so neighbours overlap by 2.5 px.
    narrow.selector.setBounds (0, 0, 13 * 24 - 30, 24);
    sheet.add ("narrow row: squares overlap", narrow.selector);

    EXPECT_TRUE (sheet.write().existsAsFile());
}
