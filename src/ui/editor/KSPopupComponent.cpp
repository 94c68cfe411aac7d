/*
 * Turns queued messages into stacked message boxes and carries the user's choice back through each
 * message's callback. The host empties the controller's queue into one Popup per entry, and the
 * popup's type then picks its title, lead text, buttons and layout. Each button click ends in
 * Popup::answer, which marks the popup closing, hides it, runs the callback and hands over to
 * popupClosing. That order matters: a callback may queue another message, and the host must then
 * find the new popup and not the one just answered.
 */
#include "ui/editor/KSPopupComponent.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

namespace
{
// The enum's numeric order carries meaning: getTitle and paint compare these numbers, so moving an
// enumerator across blank or midiImportChoice changes its title or where that title is drawn.
constexpr int typeNumber (KSPopupType type) noexcept
{
    return static_cast<int> (type);
}

/** How far the MIDI-import buttons' labels may be squeezed (see drawButtonBackground). */
constexpr float importLabelMinimumScale = 0.7f;

/** The product truncated to an integer, as the strip layout measures. */
int truncated (float value) noexcept
{
    return (int) value;
}
} // namespace

//==============================================================================
juce::String KSPopupComponent::Popup::getTitle (KSPopupType type)
{
    // Tested first because its number lies above blank, so the comparison below would title it
    // "Warning".
    if (type == KSPopupType::midiImportChoice)
        return "MIDI Import";

    // 14 carries a failure's whole text (the library file could not be written).
    return typeNumber (type) <= typeNumber (KSPopupType::blank) ? "Error" : "Warning";
}

juce::String KSPopupComponent::Popup::getMessageText (KSPopupType type, const juce::String& text)
{
    switch (type)
    {
        case KSPopupType::presetSystemCreationFailed:
            return "Failed to create preset system on your drive.\r\n\r\nPlease contact support if the problem persists.";
        case KSPopupType::packImageLoadFailed:
            return "Failed to load image file.";
        case KSPopupType::packImportFailed:
            return "Failed to import pack.\r\n\r\nThe file may be damaged.";
        case KSPopupType::packExportFailed:
            return "Failed to export pack.";
        case KSPopupType::packAlreadyExists:
            return "Pack with the following name already exists:\r\n\r\n" + text;
        case KSPopupType::presetLoadFailed:
            return "Failed to load preset with name:\r\n\r\n" + text;
        case KSPopupType::presetSaveFailed:
            return "Failed to save preset with name:\r\n\r\n" + text;
        case KSPopupType::presetAlreadyExists:
            return "Preset with the following name already exists:\r\n\r\n" + text;
        case KSPopupType::newerVersionState:
            return "The preset or plugin state was saved with newer version of Ostrel";
        case KSPopupType::pluginsLoadFailed:
            return "The following plug-ins could not be loaded:\r\n\r\n" + text;
        case KSPopupType::midiImportFailed:
            return "Failed to import MIDI file:\r\n\r\n" + text;
        case KSPopupType::midiImportChoice:
            return "How would you like to import the MIDI file?";
        case KSPopupType::midiImportTruncated:
            return "MIDI file was truncated to 32 steps.\r\n\r\n" + text;
        case KSPopupType::presetOverwriteQuestion:
            return "Preset with the following name already exists: " + text + " \r\n\r\n Are you sure you want to overwrite it?";
        case KSPopupType::packDeleteQuestion:
            return "Are you sure you want to delete " + text + " pack.\r\n\r\nRemove presets along with the pack?";
        case KSPopupType::presetDeleteQuestion:
            return "Are you sure you want to delete this preset:\r\n\r\n" + text;

        // No lead text of their own: the producer's text says it all.
        case KSPopupType::packImageAssignFailed:
        case KSPopupType::samplesMissing:
        case KSPopupType::userSampleImportFailed:
        case KSPopupType::blank:
        case KSPopupType::folderRemoveQuestion:
        case KSPopupType::pluginListQuestion:
            break;
    }

    return text;
}

//==============================================================================
KSPopupComponent::Popup::Popup (KSPopupComponent* ownerToUse, KSPopupType popupType, juce::String text, std::function<void (int)> resultCallback)
    : type (popupType)
    , owner (ownerToUse)
{
    label = std::make_unique<juce::Label>();
    label->setText (getMessageText (type, text), juce::dontSendNotification);
    label->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*label);

    // In each set below Escape goes to the button that getEscapeButton finds, so the key and a
    // click beside the popup give the same result. A new set has to keep the two in step.
    const int escape = juce::KeyPress::escapeKey;
    const int ret = juce::KeyPress::returnKey;

    switch (type)
    {
        case KSPopupType::pluginsLoadFailed:
            rescanButton = makeButton ("Rescan", resultYes, ret, resultCallback);
            closeButton = makeButton ("Close", resultNo, escape, resultCallback);
            break;

        case KSPopupType::midiImportChoice:
        {
            // Escape is an answer here and not a way out: it calls back with 0. Only the close
            // icon, which passes no result, leaves without running the callback.
            importToSequencerButton = makeButton ("Import To Sequencer", resultNo, escape, resultCallback);
            createWholeRiffButton = makeButton ("Create Whole Riff", resultYes, ret, resultCallback);
            importAsIsButton = makeButton ("Import As Is", resultImportAsIs, std::nullopt, resultCallback);

            closeImportButton = std::make_unique<KSDrawableButton> ("closeImportPopup", juce::DrawableButton::ImageFitted);
            const auto& images = KSImages::images();
            closeImportButton->setImages (images.at ("close").get(), nullptr, images.at ("closedown").get());
            closeImportButton->imageMarginPercent = 30;
            closeImportButton->onClick = [this]
            { answer (std::nullopt, {}); };
            addAndMakeVisible (*closeImportButton);
            break;
        }

        // No is a real answer in this set, so Escape goes to Cancel instead. The callback has to
        // tell -1 (Cancel) from 0 (No) and cannot just test for Yes.
        case KSPopupType::packDeleteQuestion:
            cancelButton = makeButton ("Cancel", resultCancel, escape, resultCallback);
            yesButton = makeButton ("Yes", resultYes, ret, resultCallback);
            noButton = makeButton ("No", resultNo, std::nullopt, resultCallback);
            break;

        case KSPopupType::presetOverwriteQuestion:
        case KSPopupType::presetDeleteQuestion:
        case KSPopupType::pluginListQuestion:
            yesButton = makeButton ("Yes", resultYes, ret, resultCallback);
            noButton = makeButton ("No", resultNo, escape, resultCallback);
            break;

        case KSPopupType::presetSystemCreationFailed:
        case KSPopupType::packImageLoadFailed:
        case KSPopupType::packImportFailed:
        case KSPopupType::packExportFailed:
        case KSPopupType::packAlreadyExists:
        case KSPopupType::packImageAssignFailed:
        case KSPopupType::presetLoadFailed:
        case KSPopupType::presetSaveFailed:
        case KSPopupType::presetAlreadyExists:
        case KSPopupType::newerVersionState:
        case KSPopupType::samplesMissing:
        case KSPopupType::userSampleImportFailed:
        case KSPopupType::midiImportFailed:
        case KSPopupType::blank:
        case KSPopupType::midiImportTruncated:
        case KSPopupType::folderRemoveQuestion:
        default:
            okButton = makeButton ("Ok", std::nullopt, escape, resultCallback);
            break;
    }
}

KSPopupComponent::Popup::~Popup()
{
    // The buttons use this popup as their look: they go before it.
    for (auto* button : getButtons())
        button->setLookAndFeel (nullptr);
}

// The button is already a visible child when it is returned, so the caller has to store it:
// dropping the pointer would delete it again.
std::unique_ptr<juce::TextButton> KSPopupComponent::Popup::makeButton (const juce::String& text, std::optional<int> result, std::optional<int> keyCode, const std::function<void (int)>& callback)
{
    auto button = std::make_unique<juce::TextButton> (text);

    if (keyCode.has_value())
        button->addShortcut (juce::KeyPress (*keyCode));

    button->setLookAndFeel (this);

    // Ok only closes: it never answers.
    button->onClick = [this, result, callback = result.has_value() ? callback : std::function<void (int)>()]
    { answer (result, callback); };

    addAndMakeVisible (*button);
    return button;
}

void KSPopupComponent::Popup::answer (std::optional<int> result, const std::function<void (int)>& callback)
{
    // A second click or shortcut, even one that arrives while the callback is still running, stops
    // here, so a popup answers at most once.
    if (closing)
        return;

    // Set before the callback runs: if that queues a new message, showOnTop asks getTopPopup,
    // which must already pass over this popup.
    closing = true;

    // Everything the answer needs is copied first: the callback may do anything, even close
    // the editor, which deletes this popup while its button's click is still running.
    const auto answerCallback = callback;
    // Turns null if the callback gets the popup deleted. The host owns its popups, so while this
    // pointer is valid the host pointer below is valid too.
    const juce::Component::SafePointer<Popup> self (this);
    auto* const host = owner;

    setVisible (false);

    if (result.has_value() && answerCallback)
        answerCallback (*result);

    if (self != nullptr && host != nullptr)
        host->popupClosing (*self);
}

// The order decides when a popup has two of these: the pack question has both Cancel and No, and
// Cancel must win because it holds the Escape key.
juce::Button* KSPopupComponent::Popup::getEscapeButton() const noexcept
{
    for (auto* button : { okButton.get(), closeButton.get(), importToSequencerButton.get(), cancelButton.get(), noButton.get() })
        if (button != nullptr)
            return button;

    jassertfalse; // every type has one of them
    return nullptr;
}

// The destructor relies on this list to detach the look from the buttons, so a new button member
// has to be added here as well.
std::vector<juce::Button*> KSPopupComponent::Popup::getButtons() const
{
    std::vector<juce::Button*> buttons;

    for (auto* button : std::initializer_list<juce::Button*> { okButton.get(), rescanButton.get(), closeButton.get(), importToSequencerButton.get(), createWholeRiffButton.get(), importAsIsButton.get(), cancelButton.get(), yesButton.get(), noButton.get(), closeImportButton.get() })
        if (button != nullptr)
            buttons.push_back (button);

    return buttons;
}

//==============================================================================
void KSPopupComponent::Popup::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto Wf = (float) W;
    const auto Hf = (float) H;
    const bool isImport = type == KSPopupType::midiImportChoice;

    if (closeImportButton != nullptr)
        closeImportButton->setBounds (juce::roundToInt (Wf - Wf * 10.0f / 100.0f), juce::roundToInt (Hf * 8.5f / 100.0f), juce::roundToInt (Wf * 10.0f / 100.0f), juce::roundToInt (Hf * 15.0f / 100.0f));

    // The import popup gets a taller strip because its labels may take two lines. At a height of
    // 200 the strip is 60 there and 40 elsewhere, so Y becomes 140 or 160.
    const auto S = isImport ? juce::jmin (H, truncated (Hf * 30.0f / 100.0f)) : juce::jmin (H, truncated (Hf * 20.0f / 100.0f));
    const auto Y = H - S;
    const auto half = juce::jmin (W, truncated (Wf * 50.0f / 100.0f));
    const auto third = juce::jmin (W, truncated (Wf * 33.3f / 100.0f));

    // The one-pixel gaps between the buttons let the strip's colour show.
    if (okButton != nullptr)
    {
        okButton->setBounds (0, Y, W, S);
    }
    else if (rescanButton != nullptr && closeButton != nullptr)
    {
        // At a width of 400 Rescan covers 0 to 198 and Close starts at 200, leaving pixel 199
        // open. The jmax keeps the width at 0, not -1, when half is 0.
        rescanButton->setBounds (0, Y, juce::jmax (half, 1) - 1, S);
        closeButton->setBounds (half, Y, W - half, S);
    }
    else if (yesButton != nullptr && noButton != nullptr && cancelButton != nullptr)
    {
        // This case has to be tested before the plain Yes/No one, which would match too and leave
        // Cancel without bounds. At a width of 400 Yes is 132 wide from 0, No 134 from 133 and
        // Cancel 132 from 268, so pixels 132 and 267 stay open.
        yesButton->setBounds (0, Y, juce::jmax (third, 1) - 1, S);
        const auto cancelWidth = juce::jmin (truncated (Wf * 33.3f / 100.0f), W - third);
        cancelButton->setBounds (W - cancelWidth + 1, Y, juce::jmax (cancelWidth - 1, 0), S);
        noButton->setBounds (third, Y, W - third - cancelWidth, S);
    }
    else if (yesButton != nullptr && noButton != nullptr)
    {
        yesButton->setBounds (0, Y, juce::jmax (half, 1) - 1, S);
        noButton->setBounds (half, Y, W - half, S);
    }
    else if (importToSequencerButton != nullptr && createWholeRiffButton != nullptr && importAsIsButton != nullptr)
    {
        // At a width of 400 the first button is 132 wide from 0, the middle one 131 from 133, and
        // the last takes the remaining 135 from 265.
        importToSequencerButton->setBounds (0, Y, juce::jmax (third, 1) - 1, S);
        const auto middleWidth = juce::jmin (W - third, importToSequencerButton->getWidth());
        createWholeRiffButton->setBounds (third, Y, juce::jmax (middleWidth, 1) - 1, S);
        importAsIsButton->setBounds (third + middleWidth, Y, W - third - middleWidth, S);
    }

    const auto B = Y;
    const auto T = isImport ? juce::jmin (B, truncated (Wf * 6.0f / 100.0f)) : juce::jmin (B, truncated (Hf * 17.0f / 100.0f));
    const auto font = KSFonts::semibold (Hf * 7.0f / 100.0f, 0.1f);

    if (label->getFont() != font)
        label->setFont (font);

    label->setBounds (0, T, W, B - T);
}

void KSPopupComponent::Popup::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    const auto corner = H * 4.0f / 100.0f;

    g.setColour (KSColours::sequencerModeControlBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, corner);

    if (type == KSPopupType::midiImportChoice)
    {
        g.setColour (KSColours::greyText);
        g.setFont (KSFonts::semibold (H * 7.0f / 100.0f, 0.1f));
        g.drawText (getTitle (type), juce::Rectangle<float> (0.0f, H * 8.0f / 100.0f, W, H * 15.0f / 100.0f), juce::Justification::centred, true);
    }
    else
    {
        const auto top = typeNumber (type) < typeNumber (KSPopupType::midiImportChoice) ? 0.0f : H * 10.0f / 100.0f;
        g.setColour (KSColours::whiteText);
        g.setFont (KSFonts::nexaBold (H * 8.0f / 100.0f, 0.1f));
        g.drawText (getTitle (type), juce::Rectangle<float> (0.0f, top, W, H * 15.0f / 100.0f), juce::Justification::centred, true);
    }

    // The strip behind the buttons, rounded only at the bottom.
    const juce::Button* reference = nullptr;

    // One button is enough to measure the strip, since resized gives the text buttons of a popup
    // the same height. Each button set contains one of these four; a new set without them would
    // get no strip.
    for (const auto* button : std::initializer_list<const juce::Button*> { okButton.get(), rescanButton.get(), importToSequencerButton.get(), yesButton.get() })
        if (reference == nullptr && button != nullptr)
            reference = button;

    if (reference != nullptr)
    {
        const auto s = juce::jmin (H, (float) reference->getHeight() + 1.0f);
        g.setColour (KSColours::controlBackground);
        g.fillRoundedRectangle (0.0f, H - s, W, s, corner);
        g.fillRect (0.0f, H - s, W, corner);
    }
}

void KSPopupComponent::Popup::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto corner = (float) getHeight() * 4.0f / 100.0f;
    // Only a corner that lies on the popup's own bottom corner is rounded: Ok spans the whole
    // width and gets both, a middle button none.
    const bool atLeft = button.getX() == 0;
    const bool atRight = button.getRight() == getWidth();

    juce::Path path;
    path.addRoundedRectangle (0.0f, 0.0f, w, h, corner, corner, false, false, atLeft, atRight);

    g.setColour (shouldDrawButtonAsDown ? KSColours::headerBackground : KSColours::sequencerModeControlBackground);
    g.fillPath (path);

    const auto text = button.getButtonText();
    g.setColour (KSColours::whiteText);

    // The label text itself selects the two-line layout, so renaming one of these buttons in the
    // constructor alone would drop it to the single-line form.
    if (text == "Import To Sequencer" || text == "Create Whole Riff" || text == "Import As Is")
    {
        // A share of the popup's width, not the button's: at 400 it is 36 on each side, which
        // leaves 60 of a 132-pixel button for the text.
        const auto inset = (float) getWidth() * (text == "Import As Is" ? 11.0f : 9.0f) / 100.0f;
        g.setFont (KSFonts::nexaBold (h * 23.33f / 100.0f, 0.1f));
        // JUCE 7's legacy font metrics measure these words wider than the layout was made for:
        // without squeezing "To Sequencer" and "Whole Riff" were cut short with an ellipsis,
        // so these two-line labels may narrow down to the framework's default squeeze.
        g.drawFittedText (text, juce::roundToInt (inset), 0, juce::roundToInt (juce::jmax (w - 2.0f * inset, 0.0f)), juce::roundToInt (h), juce::Justification::centred, 2, importLabelMinimumScale);
    }
    else
    {
        g.setFont (KSFonts::nexaBold (h * 35.0f / 100.0f, 0.1f));
        g.drawFittedText (text, 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred, 1, 1.0f);
    }
}

// Overridden as empty because the inherited version would draw the label a second time over the
// one already painted.
void KSPopupComponent::Popup::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool)
{
    // drawButtonBackground draws the text.
}

//==============================================================================
KSPopupComponent::KSPopupComponent (KSPopupController& controller)
    : popupController (controller)
{
    setVisible (false);
    messageAdded(); // what waited while no editor was open; not shown before the host has a parent
    popupController.listeners.add (this);
}

KSPopupComponent::~KSPopupComponent()
{
    // Unregistered first, so that no message can reach a host that is being taken apart.
    popupController.listeners.remove (this);
    popups.clear();
}

void KSPopupComponent::messageAdded()
{
    auto& queue = popupController.messages;

    while (! queue.empty())
    {
        // The parts are moved out before pop_front destroys the entry, and the entry leaves the
        // queue before its popup is built, so a nested call cannot show it twice.
        auto type = queue.front().type;
        auto text = std::move (queue.front().text);
        auto callback = std::move (queue.front().resultCallback);
        queue.pop_front();

        // Popups live on the heap, so the pointers and references to them stay valid when the
        // vector grows.
        popups.push_back (std::make_unique<Popup> (this, type, std::move (text), std::move (callback)));
        addAndMakeVisible (*popups.back());
        showOnTop();
    }
}

void KSPopupComponent::showOnTop()
{
    if (getParentComponent() == nullptr || getTopPopup() == nullptr)
        return;

    // Called directly because the host's own size has not changed, so JUCE would not lay out the
    // popup just added, which still has empty bounds.
    resized();
    setVisible (true);
    setAlwaysOnTop (true);
    toFront (true);

    // JUCE asserts when a component that is not on screen grabs the focus, and the host may have a
    // parent before it is showing.
    if (isShowing())
        getTopPopup()->grabKeyboardFocus();

    repaint();
}

KSPopupComponent::Popup* KSPopupComponent::getTopPopup() const noexcept
{
    for (auto it = popups.rbegin(); it != popups.rend(); ++it)
        if (! (*it)->isClosing())
            return it->get();

    return nullptr;
}

// The popup is already marked closing, so getTopPopup looks past it. Null means no other is open;
// otherwise an older popup, or one the callback has just queued, takes the focus.
void KSPopupComponent::popupClosing (Popup& popup)
{
    if (getTopPopup() == nullptr)
        setVisible (false);
    else if (isShowing())
        getTopPopup()->grabKeyboardFocus();

    repaint();

    // Deleted once the click that answered has returned; the host may be gone by then.
    juce::MessageManager::callAsync ([host = juce::Component::SafePointer<KSPopupComponent> (this),
                                      closed = juce::Component::SafePointer<Popup> (&popup)]
                                     {
                                         if (host != nullptr)
                                             host->removePopup (closed.getComponent()); });
}

void KSPopupComponent::removePopup (Popup* popup)
{
    if (popup == nullptr)
        return;

    for (auto it = popups.rbegin(); it != popups.rend(); ++it)
    {
        if (it->get() == popup)
        {
            // The base() of a reverse iterator points one element further on, hence the std::next:
            // with popups A, B, C and it at B, it.base() is C and std::next (it).base() is B, the
            // one to erase.
            popups.erase (std::next (it).base());
            break;
        }
    }

    repaint();
}

// The popups are children and take the clicks within their bounds, so those beside them arrive
// here. On the MIDI import popup such a click imports with result 0; it does not just close.
void KSPopupComponent::mouseDown (const juce::MouseEvent&)
{
    // A click beside the popups answers the newest one as its Escape button would.
    if (auto* top = getTopPopup())
        if (auto* button = top->getEscapeButton(); button != nullptr && button->onClick != nullptr)
            button->onClick();
}

// Gives the popups one common box, so the newest covers the older ones. A host of 800 by 800
// yields 400 by 200 at x 200, y 300.
void KSPopupComponent::resized()
{
    const auto Wh = (float) getWidth();
    const auto Hh = (float) getHeight();
    const auto width = Wh * 50.0f / 100.0f;
    const auto height = Hh * 25.0f / 100.0f;
    const juce::Rectangle<int> box (juce::roundToInt ((Wh - width) * 0.5f), juce::roundToInt ((Hh - height) * 0.5f), juce::roundToInt (width), juce::roundToInt (height));

    for (auto& popup : popups)
        popup->setBounds (box);
}

void KSPopupComponent::paint (juce::Graphics& g)
{
    const auto Hh = (float) getHeight();

    g.fillAll (juce::Colour (0x4c000000));

    const juce::DropShadow shadow (juce::Colour (0x4c000000), (int) (Hh * 6.0f / 100.0f), { 0, (int) (Hh * 2.0f / 100.0f) });

    for (auto& popup : popups)
    {
        // An answered popup stays in the list, hidden, until its posted removal; without this
        // check its shadow would still be painted.
        if (! popup->isVisible())
            continue;

        juce::Path path;
        path.addRoundedRectangle (popup->getBounds().toFloat(), Hh * 4.0f / 100.0f);
        shadow.drawForPath (g, path);
    }
}
