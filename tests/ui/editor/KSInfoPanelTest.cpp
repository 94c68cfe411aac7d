/*
 * Checks the info page's geometry, link row, icon recolouring, click routing and painting. The
 * static area functions are compared with fixed numbers, while the colours are read back from
 * pictures painted off screen. Each test that touches icons first creates a ScopedImageStore,
 * because the links and the expectations both refer to drawables in KSImages::images(). Clicks are
 * delivered by the message loop, so the click test pumps it before counting. The last test also
 * writes a contact sheet of the page and of one highlighted icon.
 */
#include "ui/editor/KSInfoPanel.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"
#include "ui/look/WidgetTestSupport.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

namespace
{
// Compares field by field with a tolerance of 0.001, since the areas are computed in floats and a
// value such as 17.4 has no exact float form.
void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1e-3f);
    EXPECT_NEAR (actual.getY(), expected.getY(), 1e-3f);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1e-3f);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1e-3f);
}

// Ignores which button was clicked, so a count is only meaningful while it is registered with a
// single button.
struct ClickCounter : juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    int clicks = 0;
};
} // namespace

TEST (KSInfoPanel, theLinkRowSeparatorsTitleAndHelpFollowThePanelSize)
{
    // Declared before the panel and so destroyed after it: the links point at drawables of the
    // image store.
    kstest::ScopedImageStore images;
    KSInfoPanel panel;
    panel.setSize (1000, 600);

    const int xs[] = { 25, 183, 341, 499, 657, 815 };
    // Listed from left to right, so that index i here belongs to xs[i].
    const KSInfoPanel::KSHyperlinkButton* links[] = { panel.manualButton.get(), panel.videosButton.get(), panel.supportButton.get(),
                                                      panel.websiteButton.get(), panel.forumButton.get(), panel.joinUsButton.get() };

    for (int i = 0; i < 6; ++i)
    {
        // The links touch without gaps: the sixth starts at 25 + 5 * 158 = 815 and ends at 973.
        EXPECT_EQ (links[i]->getBounds(), juce::Rectangle<int> (xs[i], 225, 158, 150)) << i;
        EXPECT_TRUE (links[i]->isVisible());
    }

    // The order is centre first, then the inner pair, then the outer pair, not left to right. The
    // painting test relies on this when it takes element 0 as the centre line.
    EXPECT_EQ (KSInfoPanel::getSeparatorXs (1000), (std::array<int, 5> { 500, 341, 658, 183, 816 }));
    EXPECT_FLOAT_EQ (KSInfoPanel::getSeparatorYRange (600).getStart(), 223.3125f);
    EXPECT_FLOAT_EQ (KSInfoPanel::getSeparatorYRange (600).getEnd(), 351.0f);
    expectRect (KSInfoPanel::getTitleArea (1000.0f, 600.0f), { 0.0f, 17.4f, 1000.0f, 58.2f });
    EXPECT_EQ (KSInfoPanel::getHelpTextArea (1000, 600), juce::Rectangle<int> (0, 155, 1000, 18));
    EXPECT_TRUE (panel.isOpaque());

    // The links' labels, their icons, and the placeholder addresses (Manual and Support share one).
    EXPECT_EQ (panel.manualButton->text, "Manual");
    EXPECT_EQ (panel.joinUsButton->text, "Join Us");
    EXPECT_EQ (panel.manualButton->url.toString (true), panel.supportButton->url.toString (true)); // JUCE 7's URL == trips the sanitizer on empty post data
    // Compares pointers, not pictures: the link must refer to the store's own drawable.
    EXPECT_EQ (panel.manualButton->normalIcon, KSImages::images().at ("manual").get());
    EXPECT_EQ (panel.videosButton->overIcon, KSImages::images().at ("youtubehover").get());
    EXPECT_TRUE (panel.websiteButton->url.toString (false).startsWith ("https://example.com/"));
    EXPECT_EQ (KSInfoPanel::getVersionText(), "4.1.0");
}

TEST (KSInfoPanel, aLinkDrawsItsIconAboveItsLabelAndFallsBackToTheNormalIcon)
{
    using Link = KSInfoPanel::KSHyperlinkButton;
    // The icon is centred across the link, 6.75 + 144.5 + 6.75 = 158. It ends at 24 + 65.5 = 89.5,
    // so its area overlaps the label's, which begins at half the height, 75.
    expectRect (Link::getIconArea (158.0f, 150.0f), { 6.75f, 24.0f, 144.5f, 65.5f });
    EXPECT_EQ (Link::getLabelArea (158, 150), juce::Rectangle<int> (0, 75, 158, 75));
    EXPECT_FLOAT_EQ (Link::getLabelFontHeight (150.0f), 9.0f);
    // A link without a size must give an all-zero area, not a negative width.
    expectRect (Link::getIconArea (0.0f, 0.0f), {});

    kstest::ScopedImageStore images;
    const auto* normal = KSImages::images().at ("forum").get();
    const auto* over = KSImages::images().at ("forumhover").get();
    Link withOver ("Forum", juce::URL(), normal, over);
    Link withoutOver ("Forum", juce::URL(), normal, nullptr);

    EXPECT_EQ (withOver.getIconToDraw (false), normal);
    EXPECT_EQ (withOver.getIconToDraw (true), over);
    EXPECT_EQ (withoutOver.getIconToDraw (true), normal);
    EXPECT_EQ (Link::getColour (true), juce::Colour (0xff94cdfa));
    EXPECT_EQ (Link::getColour (false), juce::Colour (0xffa2a7c5));
}

TEST (KSInfoPanel, drawInfoIconRecoloursACopyAndANullIconDrawsNothing)
{
    kstest::ScopedImageStore images;
    const auto red = juce::Colour (0xffff0000);

    const auto blank = kstest::paintToImage (60, 60, [] (juce::Graphics& g)
                                             { KSInfoPanel::drawInfoIcon (g, nullptr, { 0.0f, 0.0f, 60.0f, 60.0f }, juce::Colours::red); });
    EXPECT_EQ (kstest::countPainted (blank), 0);

    const auto* icon = KSImages::images().at ("support").get();
    const auto image = kstest::paintToImage (60, 60, [&] (juce::Graphics& g)
                                             { KSInfoPanel::drawInfoIcon (g, icon, { 0.0f, 0.0f, 60.0f, 60.0f }, red); });
    EXPECT_GT (kstest::countPixels (image, red, {}, 4), 20);
    EXPECT_EQ (kstest::countPixels (image, juce::Colour (0xff9398b7), {}, 4), 0);

    // Exactly six colours take the colour; every other one, the interface's white of the
    // mouse-over icons among them, stays as drawn.
    const struct
    {
        juce::uint32 argb;
        // Whether drawInfoIcon swaps this colour for the one passed in.
        bool replaced;
    } colours[] { { 0xff9398b7, true }, { 0xff9397b7, true }, { 0xff9499b8, true }, { 0xff59edfd, true },
                  { 0xff62daff, true }, { 0xffffffff, true }, { 0xffeeeeee, false }, { 0xffa2a7c5, false },
                  { 0xff94cdfa, false } };

    for (const auto& c : colours)
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) c.argb).toStdString());
        juce::DrawablePath square;
        juce::Path path;
        path.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        square.setPath (path);
        square.setFill (juce::Colour (c.argb));

        const auto square20 = kstest::paintToImage (20, 20, [&] (juce::Graphics& g)
                                                 { KSInfoPanel::drawInfoIcon (g, &square, { 0.0f, 0.0f, 20.0f, 20.0f }, red); });
        // The picture has 400 pixels and the unscaled square would cover only 100. More than 300
        // therefore shows both which colour was used and that the icon was scaled up to its area.
        EXPECT_EQ (kstest::countPixels (square20, red) > 300, c.replaced);
        EXPECT_EQ (kstest::countPixels (square20, juce::Colour (c.argb)) > 300, ! c.replaced);
    }

    const auto* over = KSImages::images().at ("supporthover").get();
    const auto overImage = kstest::paintToImage (60, 60, [&] (juce::Graphics& g)
                                                 { KSInfoPanel::drawInfoIcon (g, over, { 0.0f, 0.0f, 60.0f, 60.0f }, red); });
    // The mouse-over icon keeps its white even though red was asked for.
    EXPECT_EQ (kstest::countPixels (overImage, red, {}, 4), 0);
    EXPECT_GT (kstest::countPixels (overImage, KSColours::whiteText, {}, 4), 20);

    // The store's drawable is untouched.
    const auto again = kstest::paintToImage (60, 60, [&] (juce::Graphics& g)
                                             { icon->drawWithin (g, { 0.0f, 0.0f, 60.0f, 60.0f }, juce::RectanglePlacement::centred, 1.0f); });
    // The same drawable was drawn in red above, so red here would mean that the recolouring had
    // leaked into the shared icon.
    EXPECT_EQ (kstest::countPixels (again, red, {}, 4), 0);
}

TEST (KSInfoPanel, aClickBesideTheLinksReachesTheListenerAndALinkWithoutAddressDoesNothing)
{
    kstest::ScopedImageStore images;
    KSInfoPanel panel;
    panel.setSize (1000, 600);
    ClickCounter listener;
    panel.addListener (&listener);

    panel.triggerClick();
    // triggerClick() only posts the click; the listener hears of it once the loop runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (listener.clicks, 1);

    // A link's own click stays with the link. Without an address it opens nothing.
    KSInfoPanel::KSHyperlinkButton empty ("Empty", juce::URL(), nullptr, nullptr);
    // The panel does not own this link. Being declared later, the link is destroyed first and
    // takes itself out of the panel.
    panel.addAndMakeVisible (empty);
    empty.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (listener.clicks, 1);
    EXPECT_TRUE (empty.url.isEmpty());

    // The listener is destroyed before the panel, so it has to be unregistered while both exist.
    panel.removeListener (&listener);
}

TEST (KSInfoPanel, paintsTheWholePage)
{
    kstest::ScopedImageStore images;
    KSInfoPanel panel;
    panel.setSize (1024, 768 - 60); // the extra panel's place below the header

    juce::Component editor;
    editor.setSize (1024, 768);
    editor.addAndMakeVisible (panel);
    // The offset matters for the colours checked below, as the gradient is measured over the
    // window and not over the panel.
    panel.setTopLeftPosition (0, 60);

    const auto image = kstest::ContactSheet::snapshot (panel);
    EXPECT_TRUE (kstest::near (image.getPixelAt (3, image.getHeight() - 3), juce::Colour (0xff323647), 3));
    // The top is already part of the window-tall gradient, below its lightest colour.
    EXPECT_FALSE (kstest::near (image.getPixelAt (3, 0), juce::Colour (0xff565c77), 1));

    const auto sx = KSInfoPanel::getSeparatorXs (1024)[0];
    const auto ys = KSInfoPanel::getSeparatorYRange (panel.getHeight());
    EXPECT_TRUE (kstest::near (image.getPixelAt (sx, juce::roundToInt (ys.getStart() + ys.getLength() / 2)), juce::Colour (0xffa2a7c5), 3));

    // The page in its window: the editor's extra-panel place below a 60-pixel header.
    struct Window : juce::Component
    {
        explicit Window (KSInfoPanel& p) : page (p) { addAndMakeVisible (page); }
        void paint (juce::Graphics& g) override { g.fillAll (KSColours::headerBackground); }
        // Scales the header with the window: at 768 it is 60 high and leaves 708, at 1536 it is
        // 120 and leaves 1416. Multiplying before dividing keeps the integer arithmetic from
        // dropping to 0.
        void resized() override { page.setBounds (0, getHeight() * 60 / 768, getWidth(), getHeight() - getHeight() * 60 / 768); }
        KSInfoPanel& page;
    };

    // A component has one parent at a time, so the panel leaves the editor before Window takes it.
    // Neither parent owns it.
    editor.removeChildComponent (&panel);
    Window window (panel);
    window.setSize (1024, 768);

    kstest::ContactSheet sheet ("KSInfoPanel");
    sheet.add ("info page at 1024 x 768", window);
    {
        // A link's icon as the highlighted state draws it.
        auto& link = *panel.forumButton;
        // Paints through the same static functions with the highlighted flag set, so no real
        // mouse-over is needed.
        sheet.add ("Forum icon highlighted", link.getWidth(), link.getHeight(), [&link] (juce::Graphics& g, int w, int h)
                   {
                       g.fillAll (juce::Colour (0xff323647));
                       KSInfoPanel::drawInfoIcon (g, link.getIconToDraw (true), KSInfoPanel::KSHyperlinkButton::getIconArea ((float) w, (float) h),
                                                  KSInfoPanel::KSHyperlinkButton::getColour (true)); });
    }
    sheet.write();
}
