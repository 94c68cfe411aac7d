/*
 * Turns vertical drags and typed digits into one integer kept inside the range, and tells the
 * listeners. A press stores pressValue, each drag event counts from it, and the release either
 * ends the undo step or, if nothing changed, opens the editor; the flags dragging and changed link
 * these handlers. While the editor is open, its key and focus callbacks and presses elsewhere
 * decide whether the entry is stored or dropped. Desktop listening has to follow every change of
 * visibility.
 */
#include "ui/pianoroll/KSSliderBox.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

#include <cmath>

KSSliderBox::KSSliderBox (KSManager& model, const juce::Range<int>& allowed, bool noteName, bool alternativeBackground,
                          bool indent, bool onlyTyping)
    : manager (model),
      range (allowed),
      showNoteName (noteName),
      altBackground (alternativeBackground),
      indentText (indent),
      typeOnly (onlyTyping),
      value (allowed.getStart())
{
    setName ("SliderBox");

    textEditor.setJustification (juce::Justification::centred);
    // Only digits pass, so a minus sign cannot be typed; the length limit does not check the
    // range, which commitEntry does.
    textEditor.setInputRestrictions (typeOnly ? 3 : 2, "0123456789");
    textEditor.setColour (juce::TextEditor::backgroundColourId, altBackground ? KSColours::controlBackground : KSColours::editorBackground);
    textEditor.setColour (juce::TextEditor::textColourId, KSColours::whiteText);
    textEditor.setColour (juce::CaretComponent::caretColourId, KSColours::whiteText);
    textEditor.setColour (juce::TextEditor::highlightColourId, KSColours::gradientLeft);
    textEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    textEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    dragStep.onLost = [this]
    {
        dragging = false;
        closeDragStep();
    };
    textEditor.onReturnKey = [this] { commitEntry(); };
    textEditor.onEscapeKey = [this] { closeEntry(); };
    textEditor.onFocusLost = [this] { closeEntry(); };

    addChildComponent (textEditor);
    // No desktop listening starts here, because a new component is not visible yet;
    // visibilityChanged starts it once the box is shown.
    textEditor.setVisible (typeOnly);
}

KSSliderBox::~KSSliderBox()
{
    // The callbacks go first: an editor that loses focus during destruction would otherwise call
    // closeEntry on a box that is being torn down.
    textEditor.onReturnKey = nullptr;
    textEditor.onEscapeKey = nullptr;
    textEditor.onFocusLost = nullptr;
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    closeDragStep();
}

//==============================================================================
void KSSliderBox::setRange (juce::Range<int> newRange)
{
    range = newRange;
    value = juce::jlimit (range.getStart(), range.getEnd(), value);
    repaint();
}

void KSSliderBox::setValue (int newValue)
{
    value = juce::jlimit (range.getStart(), range.getEnd(), newValue);
    repaint();
}

//==============================================================================
void KSSliderBox::resized()
{
    textEditor.setBounds (getLocalBounds());

    const auto font = KSFonts::extrabold (0.4f * static_cast<float> (getHeight()), 0.1f);
    textEditor.setFont (font);
    textEditor.applyFontToAllText (font);

    const auto border = textEditor.getBorder().getTopAndBottom();
    // Centres the text line by using half of the spare height as top indent: height 40, font 16
    // and borders of 2 together give (40 - 16 - 2) / 2 = 11.
    textEditor.setIndents (4, static_cast<int> ((static_cast<float> (textEditor.getHeight()) - font.getHeight() - static_cast<float> (border)) / 2.0f));
}

void KSSliderBox::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    juce::Path outline;
    outline.addRoundedRectangle (0.0f, 0.0f, w, h, 13.0f * h / 100.0f);
    g.reduceClipRegion (outline);
    g.setColour (KSColours::editorBackground);
    g.fillPath (outline);
    g.setColour (KSColours::controlButtonInactive);
    // The stroke is centred on the outline and the clip cuts its outer half, so a box 40 high
    // shows 1.4 px of the 2.8 px line.
    g.strokePath (outline, juce::PathStrokeType (7.0f * h / 100.0f));

    // The arrows are only painted: a press on them is handled like one anywhere else on the box.
    if (! showNoteName)
    {
        const auto& images = KSImages::images();
        images.at ("stepperinc")->drawWithin (g, { 0.815f * w, 0.272f * h, 0.131f * w, 0.18f * h },
                                              juce::RectanglePlacement::xMid | juce::RectanglePlacement::yBottom, 1.0f);
        images.at ("stepperdec")->drawWithin (g, { 0.815f * w, 0.535f * h, 0.131f * w, 0.18f * h },
                                              juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop, 1.0f);
    }

    const float fontPercent = showNoteName ? 53.0f : (indentText ? 43.0f : 40.0f);
    g.setColour (KSColours::whiteText);
    g.setFont (KSFonts::extrabold (h * fontPercent / 100.0f, 0.1f));

    if (showNoteName)
    {
        // The last argument makes 3 the octave of middle C, so 60 reads "C3" and 61 "C#3".
        g.drawFittedText (juce::MidiMessage::getMidiNoteName (value, true, true, 3), getLocalBounds(), juce::Justification::centred, 1, 1.0f);
        return;
    }

    const int x = indentText ? static_cast<int> (8.0f * w / 100.0f) : 0;
    // The extra width shifts the centred number right by a twentieth of the height: 60 x 40 gives
    // a width of 64 and a centre at 32, or at 36 with the indent of 4.
    const int textWidth = std::max (getWidth() + static_cast<int> (0.1f * h), 0);
    g.drawFittedText (juce::String (value), { x, 0, textWidth, getHeight() }, juce::Justification::centred, 1, 1.0f);
}

//==============================================================================
bool KSSliderBox::acceptsMouse() const
{
    return isEnabled() && isVisible();
}

void KSSliderBox::mouseDown (const juce::MouseEvent& e)
{
    if (! acceptsMouse())
        return;

    if (e.eventComponent == this && getLocalBounds().contains (e.getPosition()))
    {
        dragging = true;
        changed = false;
        // The drag counts from this byte, so a range meant for dragging has to lie within 0-255.
        pressValue = static_cast<std::uint8_t> (juce::jlimit (0, 255, value));
        return;
    }

    // A press inside the open editor is the editor's own (it places the caret).
    if (e.eventComponent != nullptr && isParentOf (e.eventComponent))
        return;

    if (textEditor.isVisible())
        commitEntry();

    closeDragStep();
    dragging = false;
}

void KSSliderBox::mouseDrag (const juce::MouseEvent& e)
{
    if (! acceptsMouse() || e.eventComponent != this || typeOnly || ! dragging || textEditor.isVisible())
        return;

    const auto distance = static_cast<float> (e.getDistanceFromDragStartY());
    const auto span = static_cast<float> (range.getEnd() - range.getStart());
    // Counting from pressValue instead of the last value keeps rounding from adding up. With 0-127
    // and a press at 64, 10 px down is ceil (12.7) = 13 and gives 51, while 10 px up is ceil
    // (-12.7) = -12 and gives 76.
    const int newValue = juce::jlimit (range.getStart(), range.getEnd(),
                                       static_cast<int> (pressValue) - static_cast<int> (std::ceil (distance * span / dragRange)));

    if (newValue == value)
        return;

    if (! changed)
    {
        // Opened before the listeners run, so that what they write falls into the step, and only
        // at the first real change, so a plain click opens none.
        dragStep.open();
        changed = true;
    }

    value = newValue;
    listeners.call ([this] (Listener& l) { l.sliderBoxChanged (this); });
    repaint();
}

void KSSliderBox::mouseUp (const juce::MouseEvent& e)
{
    if (! acceptsMouse() || e.eventComponent != this || ! dragging)
        return;

    dragging = false;

    if (changed)
    {
        closeDragStep();
        return;
    }

    // With typeOnly a drag never sets changed, so its release inside the box gets here as a click
    // does.
    if (! textEditor.isVisible() && getLocalBounds().contains (e.getPosition()))
        showTextEditor();
}

void KSSliderBox::closeDragStep()
{
    dragStep.close();
}

//==============================================================================
void KSSliderBox::showTextEditor()
{
    textEditor.setText (juce::String (value), false);
    textEditor.setVisible (true);
    textEditor.selectAll();
    updateDesktopListening();

    // JUCE expects a component to be on screen before it asks for the keyboard focus.
    if (isShowing())
        textEditor.grabKeyboardFocus();
}

void KSSliderBox::commitEntry()
{
    // Empty text parses as 0 and is then clamped: in a range of 1-8 it becomes 1, and "99" becomes
    // 8.
    const int typed = juce::jlimit (range.getStart(), range.getEnd(), textEditor.getText().getIntValue());

    if (typed == value)
        return;

    {
        // Lives for this block only, so the undo step ends before the entry closes.
        const KSActionManager::ScopedAction step (manager.getActionManager());
        value = typed;
        listeners.call ([this] (Listener& l) { l.sliderBoxChanged (this); });
    }

    closeEntry();
    repaint();
}

// May run again from inside itself, since hiding a focused editor can trigger onFocusLost; a
// second pass finds everything hidden and changes nothing.
void KSSliderBox::closeEntry()
{
    if (typeOnly)
        setVisible (false);
    else
        textEditor.setVisible (false);

    updateDesktopListening();
}

void KSSliderBox::visibilityChanged()
{
    updateDesktopListening();
}

void KSSliderBox::updateDesktopListening()
{
    const bool shouldListen = isVisible() && textEditor.isVisible();

    // Registers and unregisters only on a real change, so repeated calls from closeEntry and
    // visibilityChanged do no harm.
    if (shouldListen == listeningToDesktop)
        return;

    listeningToDesktop = shouldListen;

    if (shouldListen)
        juce::Desktop::getInstance().addGlobalMouseListener (this);
    else
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
}
