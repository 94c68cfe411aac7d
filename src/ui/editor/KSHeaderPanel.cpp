/*
 * Builds the header's child controls, places them and passes their actions on. Undo, redo and logo
 * clicks arrive in buttonClicked, the first two ending in the model's action manager and the
 * logo's in the hidden info button. The style selector takes another path: its mouse release calls
 * onRelease, which calls the header's own callback. The layout depends on the size of the header
 * and of its top-level component, and paint reads the positions the layout left behind.
 */
#include "ui/editor/KSHeaderPanel.h"

#include "audio/KSProcessor.h"
#include "model/KSActionManager.h"
#include "model/KSManager.h"
#include "presets/KSPresetManager.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

//==============================================================================
GenreSelectorButton::GenreSelectorButton()
    : juce::Button ({})
{
}

GenreSelectorButton::~GenreSelectorButton()
{
    stopTimer();
}

void GenreSelectorButton::mouseUp (const juce::MouseEvent&)
{
    // The framework's release (and with it the click notification) is left out on purpose:
    // the release itself opens the styles page.
    if (! isEnabled())
        return;

    // The flash is set up before the callback runs, so the pressed image is already requested by
    // then, and no member is touched after the callback returns.
    flashing = true;
    repaint();
    startTimer (flashMs);

    if (onRelease != nullptr)
        onRelease();
}

void GenreSelectorButton::timerCallback()
{
    // The timer would go on repeating; stopping it here makes each release give a single period.
    stopTimer();
    flashing = false;
    repaint();
}

void GenreSelectorButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    const auto& images = KSImages::images();
    const auto& image = images.at (flashing || shouldDrawButtonAsDown ? "generationModeAIInactive" : "generationModeAIActive");

    const auto w = (float) getWidth(), h = (float) getHeight();
    // A quarter of the height is kept free on each side. For a 40 by 40 button, m is 10, the inner
    // area 20 by 20 and d 22, so the square starts at 9 instead of 10 and stays centred.
    const auto m = 0.25f * h;
    const auto innerWidth = juce::jmax (0.0f, w - 2.0f * m), innerHeight = juce::jmax (0.0f, h - 2.0f * m);
    // The square is a tenth larger than the inner area's height, so the image may overflow it.
    const auto d = 1.1f * innerHeight;
    const juce::Rectangle<float> square (m + (innerWidth - d) / 2.0f, m + (innerHeight - d) / 2.0f, d, d);

    image->drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
namespace
{
// A null key leaves that state's image unset, and the drawable button then falls back to another
// of its images. Undo and redo have a pressed image but no on image; the other three have the
// reverse. The caller still has to attach listeners, set toggling and add the button.
std::unique_ptr<KSDrawableButton> makeIconButton (const juce::String& name, const char* normal, const char* down,
                                                  const char* on, const juce::String& tooltip)
{
    const auto& images = KSImages::images();
    const auto image = [&images] (const char* key) { return key != nullptr ? images.at (key).get() : nullptr; };

    auto button = std::make_unique<KSDrawableButton> (name, juce::DrawableButton::ImageFitted);
    button->setImages (image (normal), nullptr, image (down), nullptr, image (on));
    button->imageMarginPercent = KSHeaderPanel::iconInsetPercent;
    button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    button->setTooltip (tooltip);
    button->setWantsKeyboardFocus (false);
    return button;
}
} // namespace

// The preset bar is declared before processor and model and so is initialised first. It is
// therefore given owner.getManager() and not the model member, which is not yet bound at that
// point.
KSHeaderPanel::KSHeaderPanel (KSProcessor& owner, KSPresetList* presetList)
    : presetController (std::make_unique<KSPresetController> (owner.getManager(), presetList)),
      processor (owner),
      model (owner.getManager())
{
    const auto& images = KSImages::images();
    addAndMakeVisible (*presetController);

    // The editor keeps the keyboard focus for its undo, redo and space-bar keys: no button of
    // the header takes it on a click.
    for (auto* child : presetController->getChildren())
        child->setWantsKeyboardFocus (false);

    logoButton = std::make_unique<juce::DrawableButton> ("logo", juce::DrawableButton::ImageFitted);
    logoButton->setImages (images.at (logoImageKey).get());
    logoButton->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    logoButton->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    logoButton->setWantsKeyboardFocus (false);
    logoButton->addListener (this);
    addAndMakeVisible (*logoButton);

    if (processor.getDeliverable() == KSProcessor::Deliverable::standalone)
    {
        synthButton = std::make_unique<juce::DrawableButton> ("synth", juce::DrawableButton::ImageFitted);
        synthButton->setImages (images.at ("synthinactive").get(), nullptr, nullptr, nullptr, images.at ("synthactive").get());
        synthButton->setClickingTogglesState (true);
        synthButton->setToggleState (false, juce::dontSendNotification);
        synthButton->setTooltip (KSTooltips::synth);
        // The button only borrows the look, so the destructor takes it off again before headerLook
        // goes.
        synthButton->setLookAndFeel (&headerLook);
        synthButton->setWantsKeyboardFocus (false);
        synthButton->addListener (this);
        addAndMakeVisible (*synthButton);
    }

    transport = std::make_unique<KSTransportComponent> (model);
    addAndMakeVisible (*transport);

    stylesButton = std::make_unique<GenreSelectorButton>();
    stylesButton->setTooltip (styleSelectorTooltip);
    stylesButton->setWantsKeyboardFocus (false);
    // The header's callback is looked up at each release, so the owner may set or replace it after
    // construction.
    stylesButton->onRelease = [this] {
        if (onStylesClicked != nullptr)
            onStylesClicked();
    };
    addAndMakeVisible (*stylesButton);

    undoButton = makeIconButton ("undo", "undoOff", "undoOn", nullptr, KSTooltips::undo);
    undoButton->addListener (this);
    addAndMakeVisible (*undoButton);

    redoButton = makeIconButton ("redo", "redoOff", "redoOn", nullptr, KSTooltips::redo);
    redoButton->addListener (this);
    addAndMakeVisible (*redoButton);

    // Has an on image but no toggling on click, unlike the two buttons below: a click by itself
    // leaves its toggle state as it is.
    infoButton = makeIconButton ("info", "info", nullptr, "infoactive", KSTooltips::info);

    settingsButton = makeIconButton ("settings", "settings", nullptr, "settingsdown", KSTooltips::settings);
    settingsButton->setClickingTogglesState (true);
    addAndMakeVisible (*settingsButton);

    midiLearnButton = makeIconButton ("midiLearn", "midilearn", nullptr, "midilearnclicked", KSTooltips::midiLearn);
    midiLearnButton->setClickingTogglesState (true);
    midiLearnButton->setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (*midiLearnButton);
}

KSHeaderPanel::~KSHeaderPanel()
{
    if (synthButton != nullptr)
    {
        synthButton->removeListener (this);
        synthButton->setLookAndFeel (nullptr);
    }

    redoButton->removeListener (this);
    undoButton->removeListener (this);
    logoButton->removeListener (this);

    // The children go in the reverse order of their making; the look outlives them.
    midiLearnButton.reset();
    settingsButton.reset();
    infoButton.reset();
    redoButton.reset();
    undoButton.reset();
    stylesButton.reset();
    transport.reset();
    synthButton.reset();
    logoButton.reset();
    presetController.reset();
}

//==============================================================================
void KSHeaderPanel::resized()
{
    // Nothing while the children are being taken down.
    if (logoButton == nullptr || transport == nullptr || stylesButton == nullptr || presetController == nullptr
        || undoButton == nullptr || redoButton == nullptr || midiLearnButton == nullptr || settingsButton == nullptr)
        return;

    const auto W = (float) getWidth(), H = (float) getHeight();

    // The logo: 94.5 % of its area, centred, then moved by the window's scale.
    const auto L = juce::jmin (0.13f * W, W);
    const auto m = 0.05f * H;
    const juce::Rectangle<float> logoArea (m, m, juce::jmax (0.0f, L - 2.0f * m), juce::jmax (0.0f, H - 2.0f * m));

    // Without a parent this returns the header itself, so top is not null. The smaller ratio sets
    // the scale: a 1024 by 768 window gives 0.5 and moves the logo 10 pixels right and 3.5 down,
    // plus 4 % of the header's height.
    auto* top = getTopLevelComponent();
    const auto s = juce::jmin ((float) top->getWidth() / 2048.0f, (float) top->getHeight() / 1536.0f);
    const auto logo = logoArea.withSizeKeepingCentre (0.945f * logoArea.getWidth(), 0.945f * logoArea.getHeight())
                          .translated (20.0f * s, 7.0f * s + 0.04f * H);
    logoButton->setBounds (juce::roundToInt (logo.getX()), juce::roundToInt (logo.getY()),
                           juce::roundToInt (logo.getWidth()), juce::roundToInt (logo.getHeight()));

    // Everything else in one row; the spacers share what the fixed widths leave.
    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.flexWrap = juce::FlexBox::Wrap::noWrap;

    // A spacer with a grow factor shares in the leftover width; one with a width and no growth is
    // a plain gap. Controls do not grow, but controls and gaps alike may shrink when the row is
    // too narrow.
    const auto spacer = [&row] (float width, float grow) { row.items.add (juce::FlexItem().withWidth (width).withFlex (grow, 1.0f)); };
    const auto fixed = [&row] (juce::Component& c, float width) { row.items.add (juce::FlexItem (c).withWidth (width).withFlex (0.0f, 1.0f)); };
    const auto icon = 0.85f * H;

    // In a header of 1000 by 60 the row is 870 wide and the fixed widths add up to 710, with icons
    // of 51. The remaining 160 is split into about 57, 97 and 6.
    spacer (0.0f, 40.0f);
    fixed (*transport, 0.11f * W);
    spacer (0.01f * W, 0.0f);
    fixed (*stylesButton, icon);
    fixed (*presetController, 0.325f * W);
    spacer (0.01f * W, 0.0f);
    fixed (*undoButton, icon);
    fixed (*redoButton, icon);
    spacer (0.0f, 68.0f);
    fixed (*midiLearnButton, icon);
    fixed (*settingsButton, icon);
    spacer (0.0f, 4.0f);

    row.performLayout (juce::Rectangle<float> (L, 0.28f * H, juce::jmax (0.0f, W - L), juce::jmax (0.0f, H - 2.0f * 0.17f * H)));

    // Has to follow performLayout, which sets the bounds anew. The plate in paint is built from
    // these bounds, so it reaches up with the button.
    stylesButton->setTopLeftPosition (stylesButton->getX(), stylesButton->getY() - 2);
}

void KSHeaderPanel::parentHierarchyChanged()
{
    resized();
}

void KSHeaderPanel::paint (juce::Graphics& g)
{
    if (stylesButton == nullptr || presetController == nullptr)
        return;

    // The style selector and the preset bar share one plate.
    const auto plate = stylesButton->getBounds().getUnion (presetController->getBounds()).toFloat();
    g.setColour (juce::Colour (plateColour));
    g.fillRoundedRectangle (plate, 0.15f * plate.getHeight());
}

//==============================================================================
void KSHeaderPanel::buttonClicked (juce::Button* button)
{
    // Buttons are told apart by address. The logo's triggerClick posts the click, so the info
    // button's listeners hear of it after this method has returned.
    if (button == undoButton.get())
        model.getActionManager().undo();
    else if (button == redoButton.get())
        model.getActionManager().redo();
    else if (button == logoButton.get())
        infoButton->triggerClick();
    // The synth button only switches its own state.
}

void KSHeaderPanel::showModelState()
{
    transport->showModelState();

    // The loaded preset is read once and handed to both buttons, so they are told of the same one.
    const auto loaded = model.getPresetManager().getLoadedPreset();
    presetController->presetButton->loadedPresetChanged (loaded);
    presetController->favoriteButton->loadedPresetChanged (loaded);
}
