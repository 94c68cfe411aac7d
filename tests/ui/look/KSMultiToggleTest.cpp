/*
 * Drives a KSMultiToggle with synthetic mouse presses and explicit calls to advanceSlide, then
 * checks its indices, item bounds, notifications and painted pixels. Most tests set up a toggle
 * with build, attach a Recorder, press with clickAt and compare what take returns. Two indices
 * matter throughout: the target index moves as soon as an item is clicked, while the selected
 * index follows at once under a transparent highlight but waits for the slide to settle under a
 * visible one. No test waits for time to pass; slides are stepped by hand.
 */
#include "WidgetTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/look/KSMultiToggle.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using widgettest::mouseAt;

const juce::Colour background { 0xff202020 };
const juce::Colour highlight { 0xff3060ff };

/** Records the listener's and the callback's notifications, in arrival order. */
struct Recorder : KSMultiToggle::Listener
{
    // Attaches to both channels, replacing whatever onSelectionChange held. The listener list and
    // the lambda both keep this object's address, so declare a Recorder after its toggle: it is
    // then destroyed first and can still unregister from a live toggle.
    explicit Recorder (KSMultiToggle& t)
        : toggle (t)
    {
        toggle.addListener (this);
        toggle.onSelectionChange = [this] (int i)
        { events.push_back ("callback " + std::to_string (i)); };
    }

    ~Recorder() override { toggle.removeListener (this); }

    void multiToggleSelectionChanged (KSMultiToggle* t, int i) override
    {
        EXPECT_EQ (t, &toggle);
        events.push_back ("listener " + std::to_string (i));
    }

    // Empties the log while returning it, so each check sees just the notifications that arrived
    // since the previous take.
    std::vector<std::string> take() { return std::exchange (events, {}); }

    KSMultiToggle& toggle;
    // Shared by both channels, so comparing it with an expected list also checks that the listener
    // is told before the callback.
    std::vector<std::string> events;
};

/** A toggle 300 x 30 with n text items of weight 1 and no gaps, inset 0. */
void build (KSMultiToggle& toggle, int n, juce::Colour highlightColour, std::vector<float> gapWeights = {})
{
    // An index past the end of gapWeights gets weight 0, so { 1.0f } puts a gap after the first
    // item alone. The true is notifyOnReclick, in the same position as in reclickRules.
    for (int i = 0; i < n; ++i)
        toggle.addTextItem ("ITEM" + juce::String (i), { 1, 40.0f }, juce::Colours::grey, juce::Colours::white, 1.0f, i < (int) gapWeights.size() ? gapWeights[(size_t) i] : 0.0f, true, "tip " + juce::String (i));

    toggle.setBackground (background, { 1, 0.0f });
    // The second colour equals the background and the size is 0, so places without text or
    // highlight read as plain background in the pixel checks.
    toggle.setSelectionStyle (highlightColour, background, { 1, 0.0f });
    // Set last, so the layout that the size change triggers already sees the items and the inset.
    // A test that changes the inset afterwards has to lay out again itself.
    toggle.setBounds (0, 0, 300, 30);
}

// Sends the press without a release, since the selection reacts to mouseDown. A listener may have
// deleted the toggle by the time mouseDown returns, so nothing may touch it after that call. The
// default y is the middle of the 30 pixel height set by build.
void clickAt (KSMultiToggle& toggle, float x, float y = 15.0f)
{
    toggle.mouseDown (mouseAt (toggle, { x, y }));
}

// Renders into a cleared image of the toggle's own size, so no window is needed and pixel
// coordinates equal component coordinates.
juce::Image paint (KSMultiToggle& toggle)
{
    juce::Image image (juce::Image::ARGB, toggle.getWidth(), toggle.getHeight(), true);
    juce::Graphics g (image);
    toggle.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST (KSMultiToggle, anEmptyToggleIgnoresClicksDrawsOnlyItsBackgroundAndShowsItsOwnTooltip)
{
    KSMultiToggle toggle;
    Recorder recorder (toggle);
    toggle.setBackground (background, { 1, 0.0f });
    // Both colours differ from the background, so a highlight drawn without an item would fail the
    // pixel checks below.
    toggle.setSelectionStyle (highlight, juce::Colours::red, { 1, 0.0f });
    toggle.setTooltip ("own");
    toggle.setBounds (0, 0, 100, 20);

    clickAt (toggle, 50.0f, 10.0f);

    EXPECT_TRUE (recorder.take().empty());
    EXPECT_EQ (toggle.getSelectedIndex(), -1);
    EXPECT_EQ (toggle.getTooltipAt ({ 50, 10 }), "own");

    const auto image = paint (toggle);

    for (auto [x, y] : { std::pair { 1, 1 }, { 50, 10 }, { 98, 18 } })
        EXPECT_EQ (image.getPixelAt (x, y), background) << x << "," << y;
}

TEST (KSMultiToggle, equalWeightsShareTheRowAndGapWeightsTakeTheirShare)
{
    KSMultiToggle even;
    // Three weights of 1 share 300 pixels, so the items start at 0, 100 and 200.
    build (even, 3, highlight);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (even.getItemBounds (i), juce::Rectangle<float> (100.0f * (float) i, 0.0f, 100.0f, 30.0f)) << i;

    // A gap of weight 1 after the first item: four equal parts, the second of them empty.
    KSMultiToggle gapped;
    build (gapped, 3, highlight, { 1.0f });
    // The weights add up to 4, so each is worth 75 pixels: item 0 covers 0 to 75, the gap 75 to
    // 150, and items 1 and 2 start at 150 and 225.
    EXPECT_EQ (gapped.getItemBounds (0), juce::Rectangle<float> (0.0f, 0.0f, 75.0f, 30.0f));
    EXPECT_EQ (gapped.getItemBounds (1), juce::Rectangle<float> (150.0f, 0.0f, 75.0f, 30.0f));
    EXPECT_EQ (gapped.getItemBounds (2), juce::Rectangle<float> (225.0f, 0.0f, 75.0f, 30.0f));
    // An index one past the last item yields an empty rectangle rather than an error.
    EXPECT_TRUE (gapped.getItemBounds (3).isEmpty());

    // The tooltip follows the item under the point; the gap has none of its own.
    gapped.setTooltip ("own");
    EXPECT_EQ (gapped.getTooltipAt ({ 160, 10 }), "tip 1");
    EXPECT_EQ (gapped.getTooltipAt ({ 100, 10 }), "own");
}

TEST (KSMultiToggle, clicksInTheInsetBorderOrInAGapSelectNothing)
{
    KSMultiToggle toggle;
    build (toggle, 3, juce::Colours::transparentBlack, { 1.0f });
    toggle.setSelectionStyle (juce::Colours::transparentBlack, background, { 1, 20.0f }); // inset 6
    // The bounds stay as build set them, so JUCE does not call resized again; the explicit call
    // brings the new inset into the layout. The assertion on x = 6 stops the test if it did not
    // arrive, since the points below depend on it.
    toggle.resized();
    Recorder recorder (toggle);

    ASSERT_EQ (toggle.getItemBounds (0).getX(), 6.0f);

    // The inset leaves 6 to 294 across and 6 to 24 down. That is 288 pixels for four weights, 72
    // each, so item 0 ends at 78 and the gap at 150. The points hit the left border, the top
    // border, the bottom border and the gap.
    for (auto [x, y] : { std::pair { 3.0f, 15.0f }, { 50.0f, 2.0f }, { 50.0f, 27.0f }, { 100.0f, 15.0f } })
        clickAt (toggle, x, y);

    EXPECT_TRUE (recorder.take().empty());
    EXPECT_EQ (toggle.getSelectedIndex(), -1);
}

TEST (KSMultiToggle, withATransparentHighlightAClickSelectsAtOnceAndNotifiesOnce)
{
    KSMultiToggle toggle;
    build (toggle, 3, juce::Colours::transparentBlack);
    // Selected before the Recorder is attached, so the click at 250, inside item 2 (200 to 300),
    // is a real change from 0 to 2.
    toggle.setSelectedItem (0);
    Recorder recorder (toggle);

    clickAt (toggle, 250.0f);

    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "listener 2", "callback 2" }));
    EXPECT_EQ (toggle.getSelectedIndex(), 2);
    EXPECT_EQ (toggle.getTargetIndex(), 2);
    EXPECT_EQ (toggle.getSlideProgress(), 1.0f);
    EXPECT_FALSE (toggle.isSliding());
}

TEST (KSMultiToggle, theSelectedImageShowsAtFullStrengthOnTheSelectedItemOnly)
{
    // Image items: a grey square, and a white one inside the highlight.
    juce::DrawablePath normal, selected;
    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    normal.setPath (square);
    normal.setFill (juce::Colours::grey);
    selected.setPath (square);
    selected.setFill (juce::Colours::white);

    // The items are given pointers to the two drawables, which are declared earlier and therefore
    // outlive the toggle.
    KSMultiToggle toggle;

    for (int i = 0; i < 3; ++i)
        toggle.addImageItem (&normal, &selected, { tarn::RelSize::height, 20.0f }, 1.0f, 0.0f, false, {}, {});

    toggle.setBackground (background, { 1, 0.0f });
    toggle.setBounds (0, 0, 300, 30);
    clickAt (toggle, 250.0f); // the highlight is transparent: a jump

    // With 20 % of 30, or 6 rows, free above and below, the square fills rows 6 to 24 at the
    // centre of each item. Row 15 therefore samples the square and row 2 the margin.
    const auto image = paint (toggle);
    EXPECT_EQ (image.getPixelAt (250, 15), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (150, 15), juce::Colours::grey);
    EXPECT_EQ (image.getPixelAt (50, 15), juce::Colours::grey);
    EXPECT_EQ (image.getPixelAt (250, 2), background); // the margin: 20 % of the height
}

TEST (KSMultiToggle, withAVisibleHighlightTheSelectionSlidesInTenStepsAndSettlesOnTheEleventh)
{
    KSMultiToggle toggle;
    build (toggle, 3, highlight);
    toggle.setSelectedItem (0);
    Recorder recorder (toggle);

    clickAt (toggle, 250.0f);

    // The notification comes when the slide starts. The empty take at the end of the test shows
    // that settling does not send a second one.
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "listener 2", "callback 2" }));
    EXPECT_TRUE (toggle.isSliding());
    EXPECT_EQ (toggle.getTargetIndex(), 2);
    EXPECT_EQ (toggle.getSelectedIndex(), 0);

    // The highlight's centre travels from 50 to 250, which is 200 pixels in ten steps of 20; at
    // step 4 it stands at 130. The loop makes eleven checks but ten advances.
    for (int step = 0; step <= 10; ++step)
    {
        const auto h = toggle.getHighlightBounds();
        EXPECT_NEAR (h.getCentreX(), 50.0f + 20.0f * (float) step, 0.01f) << step;
        EXPECT_EQ (h.getWidth(), 100.0f);
        EXPECT_EQ (toggle.getSelectedIndex(), 0) << step;

        if (step == 4)
        {
            // Clicking the target again does nothing; clicking the item the slide comes
            // from is a reclick on the selected item (its notifyOnReclick tells the listeners).
            clickAt (toggle, 250.0f);
            EXPECT_TRUE (recorder.take().empty());
            clickAt (toggle, 50.0f);
            EXPECT_EQ (recorder.take(), (std::vector<std::string> { "listener 0" }));
            EXPECT_EQ (toggle.getTargetIndex(), 2);
        }

        // Step 10 is checked without advancing further: the highlight has arrived, yet the
        // selected index is still 0. The eleventh advance below is the one that moves it to 2.
        if (step < 10)
            toggle.advanceSlide();
    }

    toggle.advanceSlide();
    EXPECT_EQ (toggle.getSelectedIndex(), 2);
    EXPECT_FALSE (toggle.isSliding());
    EXPECT_TRUE (recorder.take().empty());
}

TEST (KSMultiToggle, aSingleHoldItemTurnsOnAndOffInPlaceOnAlternateClicks)
{
    KSMultiToggle toggle;
    build (toggle, 1, highlight);
    toggle.deselectOnReclick = true;
    Recorder recorder (toggle);
    const auto item = toggle.getItemBounds (0);

    // With nothing selected there is no place to slide from, so the highlight has the item's
    // bounds from the start and its strength changes instead.
    clickAt (toggle, 150.0f);
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "listener 0", "callback 0" }));
    EXPECT_EQ (toggle.getHighlightBounds(), item); // fades in where it is
    // Sampled before the first advance, near the corner and clear of the text, so it must still
    // differ from the full highlight colour.
    const auto fadingIn = paint (toggle).getPixelAt (2, 2);

    // Ten steps of fading plus the one that settles the selected index.
    for (int i = 0; i < 11; ++i)
        toggle.advanceSlide();

    EXPECT_EQ (toggle.getSelectedIndex(), 0);
    const auto on = paint (toggle).getPixelAt (2, 2);
    EXPECT_EQ (on, highlight);
    EXPECT_NE (fadingIn, on);

    clickAt (toggle, 150.0f);
    // As with turning on, -1 is reported when the fade starts, while the highlight still has the
    // item's bounds. They become empty once the fade has settled.
    EXPECT_EQ (recorder.take(), (std::vector<std::string> { "listener -1", "callback -1" }));
    EXPECT_EQ (toggle.getHighlightBounds(), item); // fades out on the item

    for (int i = 0; i < 11; ++i)
        toggle.advanceSlide();

    EXPECT_EQ (toggle.getSelectedIndex(), -1);
    EXPECT_TRUE (toggle.getHighlightBounds().isEmpty());
    EXPECT_EQ (paint (toggle).getPixelAt (2, 2), background);
}

TEST (KSMultiToggle, reclickRules)
{
    // One reclick on the last of three items: the flags in force, then the expected index and
    // notifications.
    struct Case
    {
        bool deselect, cycle, notifyOnReclick;
        int selectedAfter;
        std::vector<std::string> events;
    };

    // A reclick that changes the selection reaches both channels even with notifyOnReclick false,
    // as the first two cases show; cycling goes from 2 past the end to 0. The flag matters when
    // the selection stays as it is.
    const Case cases[] = {
        { false, true, false, 0, { "listener 0", "callback 0" } },   // cycles from the last to the first
        { true, true, false, -1, { "listener -1", "callback -1" } }, // deselecting wins over cycling
        { false, false, true, 2, { "listener 2" } },                 // listeners only
        { false, false, false, 2, {} },
    };

    for (const auto& c : cases)
    {
        KSMultiToggle toggle;

        for (int i = 0; i < 3; ++i)
            toggle.addTextItem ("X", { 1, 40.0f }, juce::Colours::grey, juce::Colours::white, 1.0f, 0.0f, c.notifyOnReclick, {});

        // No selection style is set, so the highlight keeps its transparent default and
        // selectedAfter can be read without any advanceSlide.
        toggle.setBounds (0, 0, 300, 30);
        toggle.deselectOnReclick = c.deselect;
        toggle.cycleOnReclick = c.cycle;
        toggle.setSelectedItem (2);
        Recorder recorder (toggle);

        clickAt (toggle, 250.0f);

        EXPECT_EQ (recorder.take(), c.events) << c.deselect << c.cycle << c.notifyOnReclick;
        EXPECT_EQ (toggle.getSelectedIndex(), c.selectedAfter);
    }
}

TEST (KSMultiToggle, setSelectedItemNeverNotifiesAndCompletesARunningSlide)
{
    KSMultiToggle toggle;
    build (toggle, 3, highlight);
    Recorder recorder (toggle);

    toggle.setSelectedItem (1);
    toggle.setSelectedItem (1);
    EXPECT_EQ (toggle.getSelectedIndex(), 1);

    // Starts a slide from 1 towards 2, so the selected index stays 1. The next call asks for 2,
    // which is already the target, and must not cut the slide short.
    toggle.slideToSelectedItem (2, juce::dontSendNotification);
    toggle.setSelectedItem (2); // the running slide's target: nothing
    EXPECT_EQ (toggle.getSelectedIndex(), 1);
    // A different item replaces the slide: both indices become 0 at once, without stepping.
    toggle.setSelectedItem (0);
    EXPECT_EQ (toggle.getSelectedIndex(), 0);
    EXPECT_EQ (toggle.getTargetIndex(), 0);
    toggle.advanceSlide(); // progress is 1: the next step settles
    EXPECT_FALSE (toggle.isSliding());

    EXPECT_TRUE (recorder.take().empty());
}

TEST (KSMultiToggle, contactSheet)
{
    kstest::ContactSheet sheet ("KSMultiToggle");
    const tarn::RelSize font { tarn::RelSize::height, 38.0f };
    const auto accent = KSColours::activeAccent;

    // Builds a toggle frozen at a chosen point of its slide from the first item: 0 steps shows the
    // start, 4 shows 40 %, and 11 shows the settled selection.
    const auto textToggle = [&] (int selected, int slideSteps)
    {
        auto toggle = std::make_unique<KSMultiToggle>();
        toggle->addTextItem ("PLAYBACK", font, KSColours::greyText, KSColours::panelBackground, 1.0f, 0.0f, false, {});
        toggle->addTextItem ("KEYBOARD", font, KSColours::greyText, KSColours::panelBackground, 1.0f, 0.0f, false, {});
        // Weight 0.6 out of 2.6 gives this item about 23 % of the row.
        toggle->addTextItem ("1/2", font, KSColours::greyText, KSColours::panelBackground, 0.6f, 0.0f, false, {});
        toggle->setBackground (KSColours::controlPanelModeSelectorBackground, { tarn::RelSize::height, 50.0f });
        toggle->setSelectionStyle (accent, KSColours::controlPanelModeSelectorBackground, { tarn::RelSize::height, 8.0f });
        toggle->setBounds (0, 0, 240, 30);
        toggle->setSelectedItem (0);

        if (selected != 0)
            toggle->slideToSelectedItem (selected, juce::dontSendNotification);

        for (int i = 0; i < slideSteps; ++i)
            toggle->advanceSlide();

        return toggle;
    };

    // The returned toggle lives until the end of the statement, so the sheet can use it only
    // during the add call.
    sheet.add ("text items, first selected", *textToggle (0, 0));
    sheet.add ("sliding from the first to the second, 40 %", *textToggle (1, 4));
    sheet.add ("second selected", *textToggle (1, 11));
    sheet.add ("third selected", *textToggle (2, 11));

    KSMultiToggle hold;
    hold.addTextItem ("HOLD", font, KSColours::greyText, KSColours::panelBackground, 1.0f, 0.0f, false, {});
    hold.setBackground (KSColours::controlBackground, { tarn::RelSize::height, 20.0f });
    hold.setSelectionStyle (accent, KSColours::controlBackground, { tarn::RelSize::height, 0.0f });
    hold.setBounds (0, 0, 60, 24);
    sheet.add ("hold switch, off", hold);
    hold.setSelectedItem (0);
    sheet.add ("hold switch, on", hold);

    // Image items: a square outline drawn grey, filled in the highlight.
    juce::DrawablePath normal, selected;
    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    normal.setPath (square);
    normal.setFill (KSColours::greyText);
    selected.setPath (square);
    selected.setFill (KSColours::panelBackground);

    KSMultiToggle images;

    // The weights are 1, 0.3, 1 and 1, so the gap takes 0.3 of 3.3, about 9 % of the row.
    for (int i = 0; i < 3; ++i)
        images.addImageItem (&normal, &selected, { tarn::RelSize::height, 28.0f }, 1.0f, i == 0 ? 0.3f : 0.0f, false, {}, {});

    images.setBackground (KSColours::controlBackground, { tarn::RelSize::height, 30.0f });
    images.setSelectionStyle (accent, KSColours::controlMid, { tarn::RelSize::height, 6.0f });
    images.setBounds (0, 0, 150, 30);
    images.setSelectedItem (2);
    sheet.add ("image items with a gap after the first, third selected", images);

    // The picture is for judging by eye; the test itself asserts just that it was written.
    EXPECT_TRUE (sheet.write().existsAsFile());
}

TEST (KSMultiToggle, aListenerMayDeleteTheToggle)
{
    auto toggle = std::make_unique<KSMultiToggle>();
    build (*toggle, 2, juce::Colours::transparentBlack);

    struct Deleter : KSMultiToggle::Listener
    {
        // Destroys the toggle while its own mouseDown is still on the call stack. Once the
        // listener returns, the toggle must find out that it is gone before using any member,
        // including onSelectionChange.
        void multiToggleSelectionChanged (KSMultiToggle*, int) override { owner.reset(); }
        std::unique_ptr<KSMultiToggle>& owner;
        explicit Deleter (std::unique_ptr<KSMultiToggle>& o)
            : owner (o)
        {
        }
    } deleter (toggle);

    // Lives outside the toggle, so it can still be read after the deletion.
    bool callbackRan = false;
    toggle->addListener (&deleter);
    toggle->onSelectionChange = [&callbackRan] (int)
    { callbackRan = true; };

    // x = 200 lies in the second of two 150 pixel items. The transparent highlight makes this an
    // immediate selection.
    clickAt (*toggle, 200.0f);

    // The deleter holds a reference to this very pointer, so its reset shows here as null.
    EXPECT_EQ (toggle, nullptr);
    EXPECT_FALSE (callbackRan);
}
