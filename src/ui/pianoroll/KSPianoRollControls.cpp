/*
 * Provides the small mouse-driven controls for stepping values and the box that lays them out.
 * InfinityContainer arranges children it is given and switches between step buttons and a
 * draggable value. InfinityStepsSlider turns vertical motion into the horizontal drag its base
 * class expects. KSIncDecButtons relies on the repeat built into juce::Button and reports to
 * listeners, whereas RepeatTextButton runs its own timer, started by the press and checked again
 * at each tick.
 */
#include "ui/pianoroll/KSPianoRollControls.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

#include <algorithm>

namespace
{
    bool isEnabledWithParents (const juce::Component& c)
    {
        // Starts with the component itself; one disabled ancestor is enough for false.
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (! p->isEnabled())
                return false;

        return true;
    }
}

//==============================================================================
InfinityContainer::InfinityContainer (juce::Colour background)
    : backgroundColour (background)
{
}

void InfinityContainer::setToggle (juce::Component* newToggle)
{
    toggle = newToggle;

    if (toggle != nullptr)
        addAndMakeVisible (*toggle);
}

void InfinityContainer::setDecrement (juce::Component* newDecrement)
{
    decrement = newDecrement;

    if (decrement != nullptr)
    {
        addAndMakeVisible (*decrement);
        // Must follow addAndMakeVisible, which would otherwise show the button in value drag mode
        // too.
        decrement->setVisible (! valueDragMode);
    }
}

void InfinityContainer::setIncrement (juce::Component* newIncrement)
{
    increment = newIncrement;

    if (increment != nullptr)
    {
        addAndMakeVisible (*increment);
        increment->setVisible (! valueDragMode);
    }
}

void InfinityContainer::setValueComponent (juce::Component* newValue)
{
    value = newValue;

    if (value != nullptr)
    {
        // Both flags go together, so neither the value nor its children take clicks in buttons
        // mode.
        value->setInterceptsMouseClicks (valueDragMode, valueDragMode);
        addAndMakeVisible (*value);
    }
}

void InfinityContainer::setValueDragMode (bool shouldDragValue)
{
    valueDragMode = shouldDragValue;

    for (auto* button : { decrement, increment })
        if (button != nullptr)
            button->setVisible (! valueDragMode);

    if (value != nullptr)
        value->setInterceptsMouseClicks (valueDragMode, valueDragMode);

    // Called directly because the mode changes the layout without changing the size, so JUCE would
    // not call it.
    resized();
    repaint();
}

void InfinityContainer::paint (juce::Graphics& g)
{
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void InfinityContainer::resized()
{
    // Without a parent this is the container itself, so the pointer is not null.
    const auto* top = getTopLevelComponent();
    const auto topW = static_cast<float> (top->getWidth());
    const auto topH = static_cast<float> (top->getHeight());

    // 4 px at a 2048 x 1536 editor.
    const auto s = std::min (topH / 1536.0f, topW / 2048.0f) * 4.0f;

    const auto w = std::max (0, getWidth() - 4);
    const auto h = std::max (0, getHeight() - 4);
    const auto fullHeight = static_cast<float> (getHeight());

    int x = 2;
    int width = w;

    if (toggle != nullptr)
    {
        // Example for a 204 x 44 box in a 2048 x 1536 editor: w = 200, h = 40, s = 4. The toggle
        // is 84 wide, with overhang -8, so it sits at x = 10, y = -6 and is 56 high. The rest
        // starts at x = 86 with a width of 116.
        const auto t = std::min (w, juce::roundToInt (0.42f * static_cast<float> (w)));
        const auto overhang = juce::roundToInt (-0.2f * static_cast<float> (h));

        // The toggle is drawn larger than the row, sticking out above and below.
        toggle->setBounds (juce::roundToInt (0.1f * fullHeight + s) + 2, 2 + overhang,
                           std::max (0, t), std::max (0, h - 2 * overhang));
        x = t + 2;
        width = w - t;
    }

    // Continuing the example, the gap is 3, which leaves x = 89 and a width of 110.
    const auto gap = juce::roundToInt (0.08f * static_cast<float> (h));
    x += gap;
    width = std::max (0, width - 2 * gap);

    if (valueDragMode)
    {
        if (value != nullptr)
            value->setBounds (x + 2, 2, std::max (0, width - 4), h);

        return;
    }

    // The smaller limit keeps the buttons narrow in both wide and flat rows: min (24, 25) = 24 in
    // the example. The decrement then takes 89 to 113, the increment 175 to 199, and the value
    // gets the 62 px between them less 2 px on each side. An absent button leaves its space to the
    // value.
    const auto b = std::min (juce::roundToInt (0.22f * static_cast<float> (width)), juce::roundToInt (0.62f * static_cast<float> (h)));

    if (decrement != nullptr)
    {
        const auto dw = std::min (width, b);
        decrement->setBounds (x, 2, dw, h);
        x += dw;
        width -= dw;
    }

    if (increment != nullptr)
    {
        const auto iw = std::min (width, b);
        increment->setBounds (x + width - iw, 2, iw, h);
        width -= iw;
    }

    if (value != nullptr)
        value->setBounds (x + 2, 2, std::max (0, width - 4), h);
}

//==============================================================================
void InfinityStepsSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabledWithParents (*this))
        return;

    // Moving up by d pixels counts as moving d pixels to the right; sideways motion is dropped.
    const auto down = e.getMouseDownPosition();
    const auto downX = juce::roundToInt (down.x);
    const auto downY = juce::roundToInt (down.y);
    // Pressed at (50, 10) and now at (70, 4), the base class sees (56, 10): 6 px up became 6 px
    // right, and the 20 px sideways are gone.
    const auto x = downX - juce::roundToInt (e.position.y - down.y);

    juce::Slider::mouseDrag (e.withNewPosition (juce::Point<float> (static_cast<float> (x), static_cast<float> (downY))));
}

void InfinityStepsSlider::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffc9ccdbU));
    g.setFont (KSFonts::nexaBold (0.38f * static_cast<float> (getHeight()), 0.1f));
    g.drawFittedText (getTextFromValue (getValue()), getLocalBounds(), juce::Justification::centred, 1, 0.3f);
}

juce::String InfinityStepsSlider::getTextFromValue (double v)
{
    // The slider may hold fractions during a drag; 2.6 is shown as 3.
    return juce::String (juce::roundToInt (v));
}

//==============================================================================
KSIncDecButtons::KSIncDecButtons()
    : incrementButton (std::make_unique<juce::TextButton> ("+"))
    , decrementButton (std::make_unique<juce::TextButton> ("-"))
{
    const auto setUp = [this] (juce::TextButton& button, int delta)
    {
        // Clicking on the press makes the first change immediate; holding for 650 ms sends changes
        // at 0, 500 and 600 ms.
        button.setTriggeredOnMouseDown (true);
        // No speed-up: the interval stays at 100 ms however long the button is held.
        button.setRepeatSpeed (initialRepeatDelayMs, repeatIntervalMs, -1);
        button.setLookAndFeel (this);
        button.onClick = [this, delta] { listeners.call (&Listener::incDecValueChanged, this, delta); };
        // The press and the release bracket the changes a hold sends, so a listener can make
        // one gesture of them. The button goes down before its first click and up after its
        // last repeat (also when it is disabled while held).
        button.onStateChange = [this, &button]
        {
            const auto down = button.isDown();
            auto& wasDown = &button == incrementButton.get() ? incrementDown : decrementDown;

            // State changes also arrive for hovering, so only a real change between up and down is
            // passed on.
            if (down == wasDown)
                return;

            // Updated before the listeners run, so a state change they cause is compared with the
            // new value.
            wasDown = down;
            listeners.call (down ? &Listener::incDecDragStarted : &Listener::incDecDragStopped, this);
        };
        addAndMakeVisible (button);
    };

    setUp (*incrementButton, 1);
    setUp (*decrementButton, -1);
}

KSIncDecButtons::~KSIncDecButtons()
{
    // The buttons use this widget as their look: they go before the look base does.
    decrementButton.reset();
    incrementButton.reset();
}

void KSIncDecButtons::setTooltip (const juce::String& newTooltip)
{
    // The buttons cover nearly the whole widget, and a tooltip is looked up on the component under
    // the mouse, so they need the text as well.
    juce::SettableTooltipClient::setTooltip (newTooltip);
    incrementButton->setTooltip (newTooltip);
    decrementButton->setTooltip (newTooltip);
}

void KSIncDecButtons::resized()
{
    const auto w = static_cast<float> (getWidth());
    const auto m = 0.05f * static_cast<float> (getHeight());
    // For 100 x 20, m is 1 and bw is 50 - 2 = 48: the decrement spans 1 to 49 and the increment 50
    // to 98, with 1 px between them.
    const auto bw = juce::roundToInt (std::max (0.0f, std::min (w, 0.5f * w) - 2.0f * m));
    const auto bh = std::max (0, getHeight());

    decrementButton->setBounds (juce::roundToInt (m), 0, bw, bh);
    incrementButton->setBounds (decrementButton->getRight() + 1, 0, bw, bh);
}

void KSIncDecButtons::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    const auto isDecrement = &button == decrementButton.get();
    const auto isIncrement = &button == incrementButton.get();

    // Only the outer corners are rounded, so the two buttons form one pill.
    juce::Path path;
    // The flags run top left, top right, bottom left, bottom right, so the decrement rounds its
    // left side and the increment its right.
    path.addRoundedRectangle (0.0f, 0.0f, static_cast<float> (button.getWidth()), static_cast<float> (button.getHeight()), 4.0f, 4.0f,
                              isDecrement, isIncrement, isDecrement, isIncrement);
    g.setColour (KSColours::controlPanelModeSelectorBackground);
    g.fillPath (path);
}

void KSIncDecButtons::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();

    g.setFont (KSFonts::nexaBold (0.6f * static_cast<float> (h), 0.1f));
    g.setColour (shouldDrawButtonAsDown ? KSColours::controlPanelGreyText : KSColours::pianoRollInactiveText);
    // The offset moves the sign slightly to the right, by 1 px for a 48 px button. A minimum scale
    // of 0 selects JUCE's default.
    g.drawFittedText (button.getButtonText(), { juce::roundToInt (0.024f * static_cast<float> (w)), 0, w, h },
                      juce::Justification::centred, 1, 0.0f);
}

//==============================================================================
RepeatTextButton::RepeatTextButton (const juce::String& buttonText)
    : juce::TextButton (buttonText)
{
}

RepeatTextButton::~RepeatTextButton()
{
    stopTimer();
}

void RepeatTextButton::mouseDown (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown (e);
    // A press shorter than firstRepeatMs never reaches onRepeat and is just an ordinary click.
    startTimer (firstRepeatMs);
}

void RepeatTextButton::timerCallback()
{
    // Checked at each tick, so the repeat also ends when the button is disabled while held or no
    // mouseUp arrives.
    if (! isEnabledWithParents (*this) || ! isMouseButtonDown())
    {
        stopTimer();
        return;
    }

    // onRepeat may delete this button, so no member may be touched after it until the pointer has
    // been tested.
    const juce::Component::SafePointer<RepeatTextButton> alive (this);

    if (onRepeat)
        onRepeat();

    if (alive == nullptr)
        return;

    // Only the first tick changes the interval, giving calls at 260, 305 and 350 ms; later ticks
    // leave the running timer alone.
    if (getTimerInterval() != repeatIntervalMs)
        startTimer (repeatIntervalMs);
}

void RepeatTextButton::mouseUp (const juce::MouseEvent& e)
{
    stopTimer();
    // The base still gets the release, so a normal click can follow the repeats.
    juce::TextButton::mouseUp (e);
}

void RepeatTextButton::mouseExit (const juce::MouseEvent& e)
{
    // While the button is held, leaving does not end the repeat; mouseUp or the check in
    // timerCallback does.
    if (! isMouseButtonDown())
        stopTimer();

    juce::TextButton::mouseExit (e);
}
