/*
 * Lays out, paints and edits a small loop-count widget, with its geometry computed afresh from the
 * current size and settings whenever it is needed. Painting and hit testing both start from
 * getLayout, so a change there moves the two together. Mouse input picks a zone, changes the
 * fields through changeStepValue or the active toggle, and then tells the listeners. The pressed
 * zone, kept from mouse down to mouse up, decides what a drag or release does and pairs the start
 * and end callbacks.
 */
#include "ui/sequencer/KSInfinityController.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

namespace
{
const juce::Colour textColour { 0xffc9ccdbU };

/** The colours of the icon artwork that a tint replaces. */
const juce::Colour tintedColours[] { juce::Colour (0xff9397b7U), juce::Colour (0xff9398b7U), juce::Colour (0xff8388a9U),
                                     juce::Colour (0xff59edfdU), juce::Colour (0xff62daffU), juce::Colour (0xff94cdfaU) };

// An empty name means no image and gives null, which drawImage skips. Other names are looked up
// directly in the store.
const juce::Drawable* findImage (const juce::String& name)
{
    return name.isEmpty() ? nullptr : KSImages::images().at (name).get();
}

/** Centred and scaled to fit the box, recoloured into the colour unless it is transparent. */
void drawImage (juce::Graphics& g, const juce::Drawable* image, juce::Rectangle<float> box, juce::Colour tint)
{
    if (image == nullptr)
        return;

    if (tint.isTransparent())
    {
        image->drawWithin (g, box, juce::RectanglePlacement::centred, 1.0f);
        return;
    }

    // replaceColour alters the drawable it is called on, so the work is done on a copy and the
    // shared image in the store keeps its colours. Only exact matches with the listed colours
    // change.
    auto copy = image->createCopy();

    for (auto colour : tintedColours)
        copy->replaceColour (colour, tint);

    copy->drawWithin (g, box, juce::RectanglePlacement::centred, 1.0f);
}

const char* iconName (KSInfinityMode mode, bool activeIcon)
{
    switch (mode)
    {
        case KSInfinityMode::infinity:       return activeIcon ? "infinityActive" : "infinityInactive";
        case KSInfinityMode::disintegration: return activeIcon ? "disintegrationActive" : "disintegrationInactive";
        case KSInfinityMode::grow:           return activeIcon ? "growActive" : "growInactive";
    }

    return "";
}
} // namespace

KSInfinityController::KSInfinityController() = default;

KSInfinityController::~KSInfinityController() = default;

void KSInfinityController::addListener (Listener* listener)
{
    // The list keeps plain pointers and owns nothing, so a listener must be removed before it is
    // destroyed.
    listeners.add (listener);
}

void KSInfinityController::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void KSInfinityController::setTooltip (const juce::String& newTooltip)
{
    // Kept apart from the visible tooltip, which mouseMove overwrites with the zone's text.
    baseTooltip = newTooltip;
    juce::SettableTooltipClient::setTooltip (newTooltip);
}

juce::String KSInfinityController::getZoneTooltip (int zone) const
{
    switch (zone)
    {
        case leftArrowZone:  return "Decrease the infinity loop count.";
        case rightArrowZone: return "Increase the infinity loop count.";
        case iconZone:       return "Toggle the current infinity mode on or off.";
        case counterZone:    return "Drag up or down to change the infinity loop count.";
        default:             return baseTooltip;
    }
}

//==============================================================================
KSInfinityController::Layout KSInfinityController::getLayout() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    Layout layout;

    if (layoutStyle == 1 && horizontalPaddingPercent > 0.0f)
    {
        // The padding is taken from both sides: 5 percent of a width of 200 leaves 10 pixels on
        // each side and an area 180 wide. Above 50 percent the width stops at zero.
        const auto hp = horizontalPaddingPercent * w / 100.0f;
        layout.area = { hp, 0.0f, juce::jmax (w - 2.0f * hp, 0.0f), h };
    }
    else
    {
        layout.area = { 0.0f, 0.0f, w, h };
    }

    const auto& a = layout.area;
    layout.middle = a;

    if (arrowsShown)
    {
        // For an area of 100 by 50 and a ratio of 0.18, s is the smaller of 14 and 18, so each
        // arrow is 14 wide and the middle 72. s2 is limited to what s1 leaves, so the middle's
        // width cannot go negative.
        const auto s = juce::jmin (0.28f * a.getHeight(), arrowWidthRatio * a.getWidth());
        const auto s1 = juce::jmin (a.getWidth(), s);
        const auto s2 = juce::jmin (a.getWidth() - s1, s);
        // The gap moves both arrows inwards, up to a quarter of the space between them. The middle
        // is not narrowed to match, so with a gap the arrows overlap it.
        const auto gap = arrowGap < 0.0f ? 0.0f : juce::jmin (arrowGap, 0.25f * (a.getWidth() - s1 - s2));

        layout.left = { a.getX() + gap, a.getY(), s1, a.getHeight() };
        layout.right = { a.getX() + a.getWidth() - s2 - gap, a.getY(), s2, a.getHeight() };
        layout.middle = { a.getX() + s1, a.getY(), a.getWidth() - s1 - s2, a.getHeight() };
    }

    const auto& m = layout.middle;

    if (layoutStyle == 1)
    {
        // The padding comes off the top and bottom: with 6 percent of a height of 50, the boxes
        // start 3 pixels down and are 44 high.
        const auto vp = verticalPaddingPercent * m.getHeight() / 100.0f;
        const juce::Rectangle<float> n (m.getX(), m.getY() + vp, juce::jmax (m.getWidth(), 0.0f), juce::jmax (m.getHeight() - 2.0f * vp, 0.0f));
        const auto hw = 0.5f * n.getWidth();

        // Products of M's positions, not offsets from them: the page keeps M.x at or near 0.
        layout.icon = { 1.4f * m.getX(), n.getY(), hw, n.getHeight() };
        layout.counter = { 1.1f * (m.getX() + hw), n.getY(), n.getWidth() - hw, n.getHeight() };
    }
    else
    {
        const auto half = 0.5f * m.getHeight();
        layout.icon = { m.getX(), m.getY(), m.getWidth(), half };
        layout.counter = { m.getX(), m.getY() + half, m.getWidth(), m.getHeight() - half };
    }

    return layout;
}

// The order settles overlaps between the boxes: arrows win over the icon, and the icon over the
// counter. Hidden arrows have empty rectangles, which contain no point. With the counter disabled,
// a point that lies only in its box gives noZone.
int KSInfinityController::getHitZoneAt (juce::Point<float> p) const
{
    const auto layout = getLayout();

    if (layout.left.contains (p))
        return leftArrowZone;
    if (layout.right.contains (p))
        return rightArrowZone;
    if (layout.icon.contains (p))
        return iconZone;
    if (counterEnabled && layout.counter.contains (p))
        return counterZone;

    return noZone;
}

// Walks the scale 1/4, 1/2, 1, 2 and so on to 16, where the fractions exist only if they are
// allowed. A direction that is not positive steps down. It changes the fields and repaints but
// does not notify, so callers must do that when it returns true.
bool KSInfinityController::changeStepValue (int direction)
{
    auto changed = false;

    if (direction > 0)
    {
        if (isFractional() && subdivision == 4)
        {
            subdivision = 2;
            changed = true;
        }
        else if (isFractional() && subdivision == 2)
        {
            subdivision = 1;
            changed = true;
        }
        else
        {
            // Steps of 16 give 15 + 1 = 16, which is no change. A larger value set by the owner,
            // such as 20, is pulled back to 16, and a negative one goes to 1.
            const auto next = steps < 0 ? 1 : juce::jmin (steps, 15) + 1;

            if (next != steps)
            {
                steps = next;
                subdivision = 1;
                changed = true;
            }
        }
    }
    else if (isFractional())
    {
        // Going down halves the value, from 1 to 1/2 to 1/4, and stops there.
        if (subdivision == 1)
        {
            subdivision = 2;
            changed = true;
        }
        else if (subdivision == 2)
        {
            subdivision = 4;
            changed = true;
        }
    }
    else
    {
        // From 2 this reaches 1 with the subdivision reset, so the next step down, if fractions
        // are allowed, starts at 1/2. Without fractions, 1 stays 1. A value above 16 comes down to
        // 16.
        const auto next = steps < 2 ? 1 : juce::jmin (steps, 17) - 1;

        if (next != steps)
        {
            steps = next;
            subdivision = 1;
            changed = true;
        }
    }

    if (changed)
        repaint();

    return changed;
}

juce::String KSInfinityController::getStepsText() const
{
    if (isFractional() && subdivision == 2)
        return "1/2";
    if (isFractional() && subdivision == 4)
        return "1/4";

    return juce::String (steps);
}

juce::String KSInfinityController::getRemainingLoopsText() const
{
    if (isFractional() && (subdivision == 2 || subdivision == 4))
        return getStepsText();

    // Kept between 1 and the step count, whatever loop holds. With 4 steps, loop 1 gives 3 and
    // loop 4 gives 1 instead of 0; a negative loop gives 4.
    const auto remaining = steps - loop;
    return juce::String (remaining <= 0 ? 1 : juce::jmin (remaining, juce::jmax (steps, 1)));
}

float KSInfinityController::getDragThreshold() const
{
    // A height of 50 gives 6 pixels, and a height of 20 gives the minimum of 3. The minimum also
    // keeps the threshold above zero, which the loop in mouseDrag needs in order to end.
    return juce::jmax ((float) getHeight() * 12.0f / 100.0f, 3.0f);
}

void KSInfinityController::notifyStateChanged()
{
    listeners.call ([this] (Listener& l) { l.infinityStateChanged (this, mode, steps, active); });
}

//==============================================================================
void KSInfinityController::mouseMove (const juce::MouseEvent& e)
{
    // Calls the base class directly, because this class's own setTooltip would replace the stored
    // base tooltip.
    juce::SettableTooltipClient::setTooltip (getZoneTooltip (getHitZoneAt (e.position)));
}

void KSInfinityController::mouseExit (const juce::MouseEvent&)
{
    juce::SettableTooltipClient::setTooltip (baseTooltip);
}

void KSInfinityController::mouseDown (const juce::MouseEvent& e)
{
    pressedZone = getHitZoneAt (e.position);
    lastDragY = e.position.y;
    dragAccumulator = 0.0f;

    // mouseUp tests the same stored zone, so a start sent here is matched by an end.
    if (pressedZone != noZone)
        listeners.call ([this] (Listener& l) { l.infinityDragStarted (this); });

    repaint();
}

void KSInfinityController::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedZone != counterZone)
        return;

    const auto threshold = getDragThreshold();
    dragAccumulator += lastDragY - e.position.y; // moving up adds
    lastDragY = e.position.y;

    // One event can make several steps, and the remainder carries over: with a threshold of 6,
    // moving up 14 pixels makes two steps and keeps 2.
    while (std::abs (dragAccumulator) >= threshold)
    {
        const auto direction = dragAccumulator > 0.0f ? 1 : -1;

        if (changeStepValue (direction))
            notifyStateChanged();

        // Subtracted even when the value is at its limit. Otherwise the excess would build up and
        // a drag back would seem stuck until it was used up.
        dragAccumulator -= (float) direction * threshold;
    }
}

void KSInfinityController::mouseUp (const juce::MouseEvent& e)
{
    if (pressedZone != noZone)
    {
        // A click counts only if the release is in the zone that was pressed, so sliding off an
        // arrow or the icon cancels it.
        if (getHitZoneAt (e.position) == pressedZone)
        {
            switch (pressedZone)
            {
                case leftArrowZone:
                case rightArrowZone:
                    if (changeStepValue (pressedZone == rightArrowZone ? 1 : -1))
                        notifyStateChanged();
                    break;
                case iconZone:
                    active = ! active;
                    notifyStateChanged();
                    break;
                default:
                    break; // the counter's drag did the work
            }
        }

        // Sent wherever the release happens, so a cancelled click still closes the gesture.
        listeners.call ([this] (Listener& l) { l.infinityDragEnded (this); });
    }

    pressedZone = noZone;
    dragAccumulator = 0.0f;
    repaint();
}

void KSInfinityController::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Tests the counter box itself and not the hit zone, so the wheel also works where another box
    // overlaps it. Other wheel events go to the base class, which passes them on to the parent.
    if (! counterEnabled || ! getLayout().counter.contains (e.position) || wheel.deltaY == 0.0f)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // Each wheel event is one step, whatever its size, and a gesture of its own.
    listeners.call ([this] (Listener& l) { l.infinityDragStarted (this); });

    if (changeStepValue (wheel.deltaY > 0.0f ? 1 : -1))
        notifyStateChanged();

    listeners.call ([this] (Listener& l) { l.infinityDragEnded (this); });
}

//==============================================================================
void KSInfinityController::paint (juce::Graphics& g)
{
    const auto layout = getLayout();
    const auto h = (float) getHeight();

    if (arrowsShown)
    {
        // The padding follows the arrow's shorter side: a box of 14 by 50 with a ratio of 0.3 is
        // inset by 4.2 pixels.
        const auto pad = arrowPaddingRatio * juce::jmin (layout.left.getWidth(), layout.left.getHeight());
        const auto leftPressed = pressedZone == leftArrowZone;
        const auto rightPressed = pressedZone == rightArrowZone;

        // A pressed arrow uses the white artwork, and the transparent tint makes drawImage leave
        // its colours alone.
        drawImage (g, findImage (leftPressed ? "arrowwhiteleft" : "arrowdullleft"), KSLayout::reduced (layout.left, pad),
                   leftPressed ? juce::Colours::transparentBlack : tintColour);
        drawImage (g, findImage (rightPressed ? "arrowwhiteright" : "arrowdullright"), KSLayout::reduced (layout.right, pad),
                   rightPressed ? juce::Colours::transparentBlack : tintColour);
    }

    const auto& icon = layout.icon;
    const auto ip = icon.getHeight() * 22.0f / 100.0f;
    // In style 0 the factor moves the drawing only; the hit zone stays at layout.icon. With an
    // icon box 25 high at y 0, the inset is 5.5 and the drawing starts at 12.1.
    const auto iconY = layoutStyle == 1 ? icon.getY() + ip : (icon.getY() + ip) * 2.2f;
    const juce::Rectangle<float> iconBox (icon.getX() + ip, iconY, juce::jmax (icon.getWidth() - 2.0f * ip, 0.0f),
                                          juce::jmax (icon.getHeight() - 2.0f * ip, 0.0f));

    if (active)
        drawImage (g, findImage (iconName (mode, true)), iconBox, KSColours::activeAccent);
    else
        drawImage (g, findImage (iconName (mode, false)), iconBox, tintColour);

    const auto& c = layout.counter;
    const auto style1 = layoutStyle == 1;
    // In a widget 50 high, style 1 gives text of 16.5. Style 0 takes half of the 25 pixel counter
    // box, which is 12.5.
    const auto textHeight = style1 ? 33.0f * h / 100.0f : 0.5f * c.getHeight();
    const auto dx = style1 ? 0.4f * c.getWidth() : 1.5f * c.getWidth() / 100.0f;

    g.setColour (textColour);
    g.setFont (KSFonts::bold (textHeight, 0.1f));
    g.drawFittedText (getStepsText(), KSLayout::toPixels (c.translated (dx, 0.0f)),
                      style1 ? juce::Justification::centredLeft : juce::Justification::centred, 1, 1.0f);

    if (! active)
        return;

    // a is where the smaller text's box starts across the counter, and b is the share of the
    // height left free below it. In style 0, a counter 72 wide at x 14 puts the start at 29.84 and
    // leaves a width of 56.16.
    const auto a = style1 ? 0.4f : 0.22f;
    const auto b = style1 ? 0.3f : 0.4f;
    auto x = c.getX() + a * c.getWidth();
    const auto width = juce::jmax (0.0f, c.getX() + c.getWidth() - x);
    const auto height = juce::jmax (0.0f, c.getHeight() - b * c.getHeight());

    if (isFractional() && subdivision >= 2)
        x += 0.16f * width;

    g.setFont (KSFonts::bold (0.7f * textHeight, 0.1f));
    g.drawFittedText (getRemainingLoopsText(), KSLayout::toPixels ({ x, c.getY(), width, height }), juce::Justification::centred, 1, 1.0f);
}
