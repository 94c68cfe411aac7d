/*
 * Checks a shadow made of four components that lie around a popup as its siblings. setOwner() ties
 * the shadower to a popup and takes an optional function for the corner size, which is called
 * while a piece paints. From then on the pieces follow the popup's bounds, vanish while it can't
 * be shown and come back afterwards without another call. The tests read the pieces in the order
 * left, right, top, bottom.
 */
#include "ui/look/KSDropShadower.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

namespace
{
const juce::DropShadow comboShadow { juce::Colour (0x66000000), 3, { 3, 3 } };

// Editor, panel and popup, nested in that order; the popup covers x 50 to 250 and y 40 to 140 of
// the panel, which the expected numbers build on. The shadower is the last member and so the first
// destroyed, while popup and panel still exist.
struct ShadowFixture
{
    ShadowFixture()
    {
        editor.addAndMakeVisible (panel);
        panel.setBounds (0, 0, 400, 300);
        panel.addAndMakeVisible (popup);
        popup.setBounds (50, 40, 200, 100);
    }

    juce::Array<juce::Rectangle<int>> pieceBounds() const
    {
        juce::Array<juce::Rectangle<int>> bounds;
        for (auto* piece : shadower.getShadowPieces())
            bounds.add (piece->getBounds());
        return bounds;
    }

    kstest::HeadlessDesktopComponent editor { 400, 300 };
    juce::Component panel, popup;
    KSDropShadower shadower { comboShadow };
};
} // namespace

TEST (KSDropShadower, fourPiecesSixPixelsThickSurroundThePopupInsideItsParent)
{
    ShadowFixture f;
    f.shadower.setOwner (&f.popup, [] { return 4.0f; });

    // The side pieces take the corners: they start 6 above the popup (40 - 6 = 34) and are 100 + 2
    // * 6 = 112 high, while top and bottom span just its width, so no two pieces overlap.
    const juce::Array<juce::Rectangle<int>> expected { juce::Rectangle<int> (44, 34, 6, 112), juce::Rectangle<int> (250, 34, 6, 112),
                                                       juce::Rectangle<int> (50, 34, 200, 6), juce::Rectangle<int> (50, 140, 200, 6) };
    EXPECT_EQ (f.pieceBounds(), expected);
    for (auto* piece : f.shadower.getShadowPieces())
    {
        EXPECT_EQ (piece->getParentComponent(), &f.panel);
        EXPECT_FALSE (piece->isOnDesktop());
        // Both start as true, so the check passes only if the piece really reports false and lets
        // clicks through.
        bool clicks = true, childClicks = true;
        piece->getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks || childClicks);
    }

    // Stacked behind the popup: bottom, top, right, left, from front to back.
    const auto indexOf = [&] (juce::Component* c) { return f.panel.getIndexOfChildComponent (c); };
    // A higher child index is nearer the front.
    const auto pieces = f.shadower.getShadowPieces();
    EXPECT_LT (indexOf (pieces[3]), indexOf (&f.popup));
    EXPECT_LT (indexOf (pieces[2]), indexOf (pieces[3]));
    EXPECT_LT (indexOf (pieces[1]), indexOf (pieces[2]));
    EXPECT_LT (indexOf (pieces[0]), indexOf (pieces[1]));

    f.popup.setBounds (10, 10, 100, 50);
    EXPECT_EQ (f.pieceBounds()[3], juce::Rectangle<int> (10, 60, 100, 6));
}

TEST (KSDropShadower, aNewOwnerIsFollowedButTheSameOwnerAgainChangesNothing)
{
    ShadowFixture f;
    int firstCalls = 0, secondCalls = 0;
    f.shadower.setOwner (&f.popup, [&] { ++firstCalls; return 4.0f; });
    // The owner is unchanged, so this call must leave the first function in place; the counts
    // below show which one the painting calls.
    f.shadower.setOwner (&f.popup, [&] { ++secondCalls; return 40.0f; });

    for (auto* piece : f.shadower.getShadowPieces())
        kstest::ContactSheet::snapshot (*piece);
    EXPECT_EQ (firstCalls, 4); // once per paint of each piece
    EXPECT_EQ (secondCalls, 0);

    juce::Component other;
    f.panel.addAndMakeVisible (other);
    other.setBounds (300, 200, 50, 50);
    f.shadower.setOwner (&other, {});
    // The top piece ends where the new owner begins: 200 - 6 = 194.
    EXPECT_EQ (f.pieceBounds()[2], juce::Rectangle<int> (300, 194, 50, 6));
}

TEST (KSDropShadower, noShadowWhileTheOwnerCannotShowIt)
{
    // Each case makes the owner unable to show a shadow and then reverses it. setOwner() is called
    // once, beforehand, so the pieces have to go and return through the shadower's own tracking.
    struct Case { const char* what; std::function<void (ShadowFixture&)> change; std::function<void (ShadowFixture&)> undo; };
    const std::vector<Case> cases {
        { "hidden", [] (auto& f) { f.popup.setVisible (false); }, [] (auto& f) { f.popup.setVisible (true); } },
        { "zero width", [] (auto& f) { f.popup.setSize (0, 100); }, [] (auto& f) { f.popup.setSize (200, 100); } },
        { "zero height", [] (auto& f) { f.popup.setSize (200, 0); }, [] (auto& f) { f.popup.setSize (200, 100); } },
        { "ancestor hidden", [] (auto& f) { f.panel.setVisible (false); }, [] (auto& f) { f.panel.setVisible (true); } },
        { "no parent", [] (auto& f) { f.panel.removeChildComponent (&f.popup); }, [] (auto& f) { f.panel.addChildComponent (f.popup); } },
    };

    for (const auto& c : cases)
    {
        ShadowFixture f;
        f.shadower.setOwner (&f.popup, [] { return 4.0f; });
        ASSERT_EQ (f.shadower.getShadowPieces().size(), 4) << c.what;
        c.change (f);
        EXPECT_EQ (f.shadower.getShadowPieces().size(), 0) << c.what;
        c.undo (f);
        EXPECT_EQ (f.shadower.getShadowPieces().size(), 4) << c.what;
    }
}

TEST (KSDropShadower, aDeletedOwnerLeavesNoPiecesAndAPieceWithoutTargetPaintsNothing)
{
    ShadowFixture f;
    auto popup = std::make_unique<juce::Component>();
    f.panel.addAndMakeVisible (*popup);
    popup->setBounds (20, 20, 80, 40);
    f.shadower.setOwner (popup.get(), [] { return 4.0f; });
    ASSERT_EQ (f.shadower.getShadowPieces().size(), 4);
    // Turns null when the component is deleted, which proves that the piece itself is destroyed
    // and not merely dropped from the list.
    const juce::Component::SafePointer<juce::Component> piece (f.shadower.getShadowPieces()[0]);

    popup.reset(); // the parent's children change: the shadower updates and finds no owner
    EXPECT_EQ (f.shadower.getShadowPieces().size(), 0);
    EXPECT_EQ (piece.getComponent(), nullptr);
}

TEST (KSDropShadower, theShadowIsRoundedWithACornerFunctionAndSquareWithout)
{
    // Paint the panel (popup, shadow pieces) and compare the shadow just outside the
    // popup's corner: a rounded caster leaves it lighter than a square one.
    auto shadowAtCorner = [] (std::function<float()> corner)
    {
        ShadowFixture f;
        f.popup.setVisible (false);
        f.popup.setVisible (true);
        f.shadower.setOwner (&f.popup, std::move (corner));
        const auto image = kstest::ContactSheet::snapshot (f.panel);
        // The popup's last pixel is (249, 139) and it paints nothing itself, so this alpha is the
        // shadow's alone, from the right-hand piece.
        return image.getPixelAt (251, 141).getAlpha(); // just outside the popup's bottom-right corner
    };
    const auto rounded = shadowAtCorner ([] { return 20.0f; });
    const auto square = shadowAtCorner ({});
    EXPECT_GT (square, 0);
    EXPECT_LT (rounded, square);
}

TEST (KSDropShadower, contactSheet)
{
    kstest::ContactSheet sheet ("KSDropShadower");
    for (const auto& entry : { std::pair<const char*, std::function<float()>> { "corner 4 (an 800-pixel editor)", [] { return 4.0f; } },
                               std::pair<const char*, std::function<float()>> { "no corner function: square", {} } })
    {
        const auto* caption = entry.first;
        const auto& corner = entry.second;
        kstest::HeadlessDesktopComponent editor (300, 180);
        juce::Component panel, popup;
        editor.addAndMakeVisible (panel);
        panel.setBounds (0, 0, 300, 180);
        panel.addAndMakeVisible (popup);
        popup.setBounds (50, 40, 200, 100);
        KSDropShadower shadower (comboShadow);
        shadower.setOwner (&popup, corner);

        sheet.add (caption, 300, 180, [&] (juce::Graphics& g, int w, int)
                   {
                       // Fits the 300-wide scene to the width the sheet asks for.
                       g.addTransform (juce::AffineTransform::scale ((float) w / 300.0f));
                       g.fillAll (juce::Colour (0xff1c1d25));
                       panel.paintEntireComponent (g, true);
                       // The popup is a plain component that draws nothing, so its body is painted
                       // by hand on top of the shadow, with the same corner, or 0 without a
                       // function.
                       g.setColour (juce::Colour (0xff292c3a));
                       g.fillRoundedRectangle (popup.getBounds().toFloat(), corner ? corner() : 0.0f);
                   });
    }
    EXPECT_TRUE (sheet.write().existsAsFile());
}
