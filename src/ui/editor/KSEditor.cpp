/*
 * Builds the editor's panels, lays them out as percentages of the window and decides which page
 * covers the main one. Button clicks arrive in buttonClicked(), which closes the open page through
 * hideCurrentExtraPanel(), then opens another or sets currentExtraPanel to none. That field is
 * shared with resized(), which puts the open page at its rectangle and parks the closed ones above
 * the top edge, so it must match what is on screen. Model events come in through listener
 * callbacks and a resync signal, all registered after the panels exist and removed before they are
 * destroyed.
 */
#include "ui/editor/KSEditor.h"

#include "audio/KSProcessor.h"
#include "midi/KSMidiManager.h"
#include "midi/KSMidiMapping.h"
#include "model/sequencer/KSSequencer.h"
#include "presets/KSPresetManager.h"
#include "ui/instrument/KSInstrumentSelector.h"
#include "ui/library/KSPresetList.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

#include <cmath>
#include <limits>

namespace
{
/** The layout's rounding: a product made in single precision, to the nearest integer with
    halves to even.
*/
int roundPixels (float value) noexcept
{
    return KSLayout::roundHalfEven ((double) value);
}

/** A percentage of a side dropping the fraction, the division made in double precision. */
int truncPercent (int side, double percent) noexcept
{
    // The cast drops the fraction: 0.25 percent of 768 is 1.92 and gives 1, where percentOf()
    // would give 2.
    return (int) ((double) (float) ((float) side * (float) percent) / 100.0);
}

// For example, 5.1 percent of 768 is 39.168 and gives 39.
int percentOf (int side, float percent) noexcept
{
    return roundPixels ((float) side * percent / 100.0f);
}

// As a tooltip delay this is about 24.8 days, so in practice no tip appears.
constexpr int neverMs = std::numeric_limits<int>::max();
} // namespace

//==============================================================================
KSEditor::ImageStoreUse::ImageStoreUse()  { KSImages::retain(); }
KSEditor::ImageStoreUse::~ImageStoreUse() { KSImages::release(); }

KSEditor::KSEditor (KSProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      audioProcessor (owner),
      manager (owner.getManager()),
      tooltipWindow (std::make_unique<juce::TooltipWindow> (this, 1000))
{
    defaultLook.setFontMetrics (fontMetrics);
    defaultLook.getCurrentColourScheme().setUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground,
                                                      KSColours::editorBackground);
    // Set before the panels are added, so that they find this look through their parent. The
    // destructor has to clear it again before defaultLook goes.
    setLookAndFeel (&defaultLook);
    setWantsKeyboardFocus (true);
    // It fills every pixel: a host's child window needs no alpha.
    setOpaque (true);

    // Made early but added only after the control, sequencer and bottom panels, since a child
    // added later is stacked in front: the mapping panel has to lie over them.
    midiMappingPanel = std::make_unique<KSMidiMappingPanel> (manager.getMidiManager().getMapping());

    controlPanel = std::make_unique<KSControlPanel> (manager);
    controlPanel->setWantsKeyboardFocus (false);
    controlPanel->diceButton->addListener (this);
    addAndMakeVisible (*controlPanel);

    sequencerPanel = std::make_unique<KSSequencerPanel> (manager, defaultLook);
    addAndMakeVisible (*sequencerPanel);

    backdrop = std::make_unique<OverlayBackdrop>();
    backdrop->setVisible (false);
    backdrop->setBufferedToImage (true);
    addChildComponent (*backdrop);

    riffViewOverlay = std::make_unique<KSRiffViewOverlay> (manager);
    riffViewOverlay->onClose = [this] { closePianoRoll(); };
    riffViewOverlay->setVisible (false);
    addChildComponent (*riffViewOverlay);

    // Both callbacks open the same overlay; the riff number passed here is ignored.
    sequencerPanel->onEditRiff = [this] (std::uint8_t) { openPianoRoll(); };
    controlPanel->onEditRiff = [this] { openPianoRoll(); };

    bottomPanel = std::make_unique<KSBottomPanel> (manager);
    addAndMakeVisible (*bottomPanel);

    addChildComponent (*midiMappingPanel);

    infoPanel = std::make_unique<KSInfoPanel>();
    infoPanel->setWantsKeyboardFocus (false);
    infoPanel->addListener (this);
    addAndMakeVisible (*infoPanel);

    libraryPanel = std::make_unique<KSLibraryPanel> (manager);
    libraryPanel->closeButton->addListener (this);
    // The hide call must come first: it switches on currentExtraPanel, so with the state already
    // at none it would leave the library on screen.
    libraryPanel->onPresetSaved = [this] {
        hideCurrentExtraPanel();
        currentExtraPanel = ExtraPanel::none;
    };
    // The library, styles, settings and info pages start out visible. They don't show because
    // resized() places each page that isn't open above the top edge; after its first closing a
    // page is hidden as well.
    addAndMakeVisible (*libraryPanel);

    genrePanel = std::make_unique<KSGenrePanel> (manager);
    genrePanel->useThisButton->addListener (this);
    genrePanel->cancelButton->addListener (this);
    addAndMakeVisible (*genrePanel);

    settingsPanel = std::make_unique<KSSettingsPanel> (manager);
    settingsPanel->closeButton->addListener (this);
    addAndMakeVisible (*settingsPanel);

    // The library page owns the shared preset list that the header's preset bar steps through.
    headerPanel = std::make_unique<KSHeaderPanel> (audioProcessor, libraryPanel->presetList.get());
    headerPanel->setWantsKeyboardFocus (false);
    // The styles button has two effects kept apart: stylesClicked() opens and closes the page,
    // while the branch for stylesButton in buttonClicked() flips genre randomization.
    headerPanel->onStylesClicked = [this] { stylesClicked(); };
    headerPanel->logoButton->addListener (this);
    headerPanel->stylesButton->addListener (this);
    headerPanel->infoButton->addListener (this);
    headerPanel->settingsButton->addListener (this);
    headerPanel->presetController->presetButton->addListener (this);
    headerPanel->presetController->saveButton->addListener (this);
    addAndMakeVisible (*headerPanel);
    headerPanel->midiLearnButton->addListener (this);

    popupComponent = std::make_unique<KSPopupComponent> (manager.getPopupController());
    addChildComponent (*popupComponent);
    popupComponent->showOnTop();

    auto& settings = KSGlobalSettingsManager::getInstance();
    settings.listeners.add (this);
    // Called by hand for the starting value, which replaces the 1000 ms given to the tooltip
    // window above.
    displayHintsChanged (settings.getDisplayHints());

    warningComponent = std::make_unique<KSWarningComponent>();
    // The warning lies over the panels, so clicks have to pass through it to the controls
    // underneath.
    warningComponent->setInterceptsMouseClicks (false, false);
    addChildComponent (*warningComponent);

    tooltipWindow->setInterceptsMouseClicks (false, false);
    tooltipWindow->setOpaque (false);

    // Runs resized() at once, so every panel has to exist by now.
    setSize (manager.getEditorWidth(), manager.getEditorHeight());

    // The limits apply to the size at once; the ratio only to later resizing, so a stored size
    // of 200 x 100 opens at 256 x 144.
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    if (auto* sizeConstrainer = getConstrainer())
        sizeConstrainer->setFixedAspectRatio (aspectRatio);

    // Registered after the sizing above, so the setEditorSize() calls made by resized() during
    // construction can't come back through editorSizeChanged().
    manager.addListener (this);
    // Added once all panels exist, because showModelState() uses most of them without a null
    // check.
    KSMessageThreadQueue::getInstance().addResyncSignal (modelStateSignal);

    focusEditorForKeyboardInput();
}

KSEditor::~KSEditor()
{
    // Callbacks are cut off before any panel is destroyed: the signal first, then the settings and
    // manager listeners. A resync arriving after the resets below would go through null pointers.
    KSMessageThreadQueue::getInstance().removeResyncSignal (modelStateSignal);
    modelStateSignal.withdraw();
    KSGlobalSettingsManager::getInstance().listeners.remove (this);
    // JUCE requires that no component still uses a look when it is destroyed, and defaultLook is a
    // member of this editor.
    setLookAndFeel (nullptr);
    manager.removeListener (this);

    // The resets follow the reverse of the declaration order in the class; keep the two in step
    // when adding a panel.
    tooltipWindow.reset();
    warningComponent.reset();
    popupComponent.reset();
    genrePanel.reset();
    libraryPanel.reset();
    riffViewOverlay.reset();
    backdrop.reset();
    midiMappingPanel.reset();
    infoPanel.reset();
    settingsPanel.reset();
    bottomPanel.reset();
    sequencerPanel.reset();
    controlPanel.reset();
    headerPanel.reset();
}

//==============================================================================
void KSEditor::showModelState()
{
    headerPanel->showModelState();
    controlPanel->showModelState();
    sequencerPanel->showModelState();
    bottomPanel->showModelState();
    settingsPanel->refreshFromModel();
    libraryPanel->showModelState();

    // A closed styles page reads the model when it opens.
    if (currentExtraPanel == ExtraPanel::styles)
        genrePanel->showModelState();

    // A hidden piano roll is left alone here, as is a closed styles page.
    if (riffViewOverlay->isVisible())
        riffViewOverlay->refreshStateFromSequencer (true);
}

//==============================================================================
void KSEditor::focusEditorForKeyboardInput()
{
    // In the constructor the editor has no parent or window yet, so the call ends here.
    // parentHierarchyChanged() and visibilityChanged() try again once it is on screen.
    if (! isShowing())
        return;

    grabKeyboardFocus();

    // A control that took the focus (the header's transport) hands it back at once and again
    // once its own handling is over; the posted call holds the editor weakly.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // Nothing is posted without a message manager or once the application has begun to quit.
    if (messageManager == nullptr || messageManager->hasStopMessageBeenSent())
        return;

    juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<KSEditor> (this)] {
        if (weak != nullptr && weak->isShowing())
            weak->grabKeyboardFocus();
    });
}

// A host puts the editor into its window only after construction, so this and visibilityChanged()
// are the first chances to take the focus.
void KSEditor::parentHierarchyChanged()
{
    focusEditorForKeyboardInput();
}

void KSEditor::visibilityChanged()
{
    focusEditorForKeyboardInput();
}

//==============================================================================
void KSEditor::resized()
{
    const auto W = getWidth(), H = getHeight();

    // The margin around the plate, at least 1 pixel: 1 at a height of 768 (1.92 cut), 2 at 800, 5
    // at 2304. paint() repeats this calculation, and the two must agree or the plate and the
    // panels drift apart.
    auto m = truncPercent (H, 0.25);
    if (m < 2)
        m = 1;

    // At 1024 x 768 the inner area is 1022 x 766 at (1, 1). The worked numbers further down all
    // use this size.
    const auto iw = juce::jmax (0, W - 2 * m), ih = juce::jmax (0, H - 2 * m);
    const juce::Rectangle<int> inner (m, m, iw, ih);

    // Set ahead of the setBounds() calls, so the new height (6 at 768) is in place when they run
    // the children's own resized().
    fontMetrics.fontHeight = (float) H * 0.78125f / 100.0f;

    if (popupComponent != nullptr)
        popupComponent->setBounds (inner);

    const auto hH = juce::jmin (percentOf (H, 5.1f), ih);
    if (headerPanel != nullptr)
        headerPanel->setBounds (m, m, iw, hH);
    // r is the height still free below the rows placed so far, and each row is capped by it: 766 -
    // 39 for the header leaves 727, and 727 - 141 for the control panel leaves 586.
    auto r = ih - hH;

    const auto cH = juce::jmin (percentOf (H, 18.3f), r);
    if (controlPanel != nullptr)
        controlPanel->setBounds (m, m + hH, iw, cH);
    r -= cH;

    // The sequencer panel reaches this far up over the control panel's lower part (32 pixels). It
    // gets the amount as topInset before its bounds change, so its own layout can already use it.
    const auto a = percentOf (H, 4.1666669f);
    const auto sH = juce::jmin (percentOf (H, 62.9f), r);
    const auto y0 = m + hH + cH;

    if (sequencerPanel != nullptr)
    {
        if (sequencerPanel->topInset != juce::jmax (0, a))
            sequencerPanel->topInset = juce::jmax (0, a);

        // With y0 = 181, a = 32 and sH = 483 the panel starts at 150 and is 514 high, ending at
        // 664. The inset moves the top edge only: the end is y0 + sH whatever a is.
        sequencerPanel->setBounds (m, y0 + 1 - a, iw, juce::jmax (0, sH - 1) + a);
    }

    // The scale stops at 1, so the upward shift o is 10 pixels at the default size and above, and
    // 5 at 512 x 384.
    const auto s = juce::jlimit (0.0f, 1.0f, juce::jmin ((float) W / 1024.0f, (float) H / 768.0f));
    const auto o = roundPixels (s * 10.0f);
    const auto bm = percentOf (W, 0.78125f);
    // Gives (9, 655, 1006, 102): the shift lets the panel overlap the sequencer's last 9 rows and
    // leaves 10 pixels free above the inner area's lower edge at 767.
    if (bottomPanel != nullptr)
        bottomPanel->setBounds (m + bm, y0 + 1 + sH - o, juce::jmax (0, iw - 2 * bm), juce::jmax (0, r - sH - 1));

    // The pages start 47 pixels into the inner area, giving (1, 48, 1022, 719). The rectangle is
    // kept in a member because opening and closing a page between two resizes needs it too.
    const auto t = truncPercent (H, 6.15);
    extraPanelBounds = { m, m + t, iw, juce::jmax (0, ih - t) };

    const auto placeExtra = [this] (juce::Component* panel, ExtraPanel which, juce::Rectangle<int> open) {
        if (panel != nullptr)
            panel->setBounds (currentExtraPanel == which ? open : aboveTop (open));
    };
    placeExtra (settingsPanel.get(), ExtraPanel::settings, extraPanelBounds);
    placeExtra (libraryPanel.get(), ExtraPanel::library, extraPanelBounds);
    placeExtra (genrePanel.get(), ExtraPanel::styles, extraPanelBounds);

    // The info page has its own rectangle, starting on the header's last pixel row: with a header
    // of 39 it is (1, 39, 1022, 728).
    const auto e = juce::jmax (1, headerPanel != nullptr ? headerPanel->getHeight() : 0);
    infoPanelBounds = { m, m + e - 1, iw, juce::jmax (0, ih - e + 1) };
    placeExtra (infoPanel.get(), ExtraPanel::info, infoPanelBounds);

    if (midiMappingPanel != nullptr)
    {
        juce::Rectangle<int> dimmed;

        if (sequencerPanel != nullptr)
        {
            auto* first = sequencerPanel->riffControllers.front().get();
            auto* last = sequencerPanel->gridControllers.back().get();

            // Spans from the first riff controller to the last grid controller. Their bounds are
            // relative to the sequencer panel, so its position is added to get editor coordinates,
            // which are also the mapping panel's since it sits at (0, 0). This has to follow the
            // sequencer's setBounds(), which lays those controllers out.
            if (first != nullptr && last != nullptr)
                dimmed = first->getBounds().getUnion (last->getBounds()) + sequencerPanel->getPosition();
        }

        midiMappingPanel->dimmedArea = dimmed;
        midiMappingPanel->setBounds (0, 0, W, H);
    }

    if (warningComponent != nullptr)
    {
        // 584 x 84 at the default size, centred in the inner width at x = 220 with its top at 292.
        const auto wW = percentOf (W, 57.0f), wH = percentOf (H, 11.0f);
        warningComponent->setBounds (m + (iw - wW) / 2, percentOf (H, 38.0f), wW, wH);
    }

    if (riffViewOverlay != nullptr)
    {
        const auto oW = percentOf (W, 98.5f);
        // The two shares are rounded separately and then added: 41 + 716 = 757. With u = 1 the top
        // is 768 - (6 + 757) = 5 and the height 3 + 757 - 5 = 755, so the overlay ends at 760.
        const auto p = percentOf (H, 5.3f) + percentOf (H, 93.25f);
        const auto u = (float) H / 768.0f;
        const auto top = H - (roundPixels (6.0f * u) + p);
        const auto height = roundPixels (3.0f * u) + p - top;
        riffViewOverlay->setBounds (roundPixels ((float) (W - oW) * 0.5f), top, oW, height);

        if (backdrop != nullptr)
        {
            backdrop->setBounds (0, 0, W, H);
            backdrop->overlayArea = riffViewOverlay->getBounds();
        }

        // Restores the stacking from back to front: backdrop, overlay, then the resize corner,
        // which must stay on top or the window can't be dragged larger while the piano roll is
        // open.
        if (riffViewOverlay->isVisible())
        {
            if (backdrop != nullptr)
                backdrop->toFront (false);

            riffViewOverlay->toFront (false);

            if (resizableCorner != nullptr)
                resizableCorner->toFront (false);
        }
    }

    // Raised after the piano roll, so an open page ends up above it. The argument false leaves the
    // keyboard focus where it is; only the popup below takes it.
    switch (currentExtraPanel)
    {
        case ExtraPanel::settings: if (settingsPanel != nullptr) settingsPanel->toFront (false); break;
        case ExtraPanel::library:  if (libraryPanel != nullptr) libraryPanel->toFront (false); break;
        case ExtraPanel::info:     if (infoPanel != nullptr) infoPanel->toFront (false); break;
        case ExtraPanel::styles:   if (genrePanel != nullptr) genrePanel->toFront (false); break;
        case ExtraPanel::none:
        case ExtraPanel::midiLearn: break;
    }

    if (popupComponent != nullptr && popupComponent->isVisible())
        popupComponent->toFront (true);

    manager.setEditorSize (W, H, false);
}

//==============================================================================
void KSEditor::paint (juce::Graphics& g)
{
    const auto H = getHeight();
    auto m = truncPercent (H, 0.25);
    if (m < 2)
        m = 1;
    const auto iw = juce::jmax (0, getWidth() - 2 * m), ih = juce::jmax (0, H - 2 * m);

    {
        // The background shows only around the opaque plate: leave out the plate's middle
        // (inside its rounded corners), which the plate covers anyway.
        const juce::Graphics::ScopedSaveState state (g);
        // One pixel more than the rounded corner radius: at a width of 1022 the radius is 3.58, so
        // 4 + 1 = 5. A smaller inset would leave the area behind the corners unfilled.
        const auto corner = (int) std::ceil ((float) iw * 0.35f / 100.0f) + 1;
        g.excludeClipRegion (juce::Rectangle<int> (m, m, iw, ih).reduced (corner));
        g.fillAll (KSColours::editorBackground);
    }

    // Both end points have x = 0, so the colour changes with height only. The stop at 0.45 equals
    // the end colour, which makes the lower 55 percent flat.
    juce::ColourGradient plate (juce::Colour (0xff565c77U), 0.0f, (float) m, juce::Colour (0xff323647U), 0.0f,
                                (float) (m + ih), false);
    plate.addColour (0.35, juce::Colour (0xff40455bU));
    plate.addColour (0.45, juce::Colour (0xff323647U));
    {
        // The sequencer page covers the middle of its lanes' backdrop with opaque colour: the
        // plate's gradient under it would never show.
        const juce::Graphics::ScopedSaveState state (g);

        if (sequencerPanel != nullptr && sequencerPanel->isVisible())
            g.excludeClipRegion (sequencerPanel->getOpaquePaintArea() + sequencerPanel->getPosition());

        g.setGradientFill (plate);
        g.fillRoundedRectangle ((float) m, (float) m, (float) iw, (float) ih, (float) iw * 0.35f / 100.0f);
    }

    if (sequencerPanel == nullptr)
        return;

    const auto flat = sequencerPanel->controlRowFrame + sequencerPanel->getPosition();

    // The frame is empty until the sequencer panel has been laid out.
    if (flat.getWidth() <= 0 || flat.getHeight() <= 0)
        return;

    g.setColour (juce::Colour (0xff373b4eU));
    g.fillRoundedRectangle (flat.toFloat(), (float) flat.getHeight() * 10.0f / 100.0f);

    const auto raised = (sequencerPanel->controlRowArea + sequencerPanel->getPosition()).toFloat();

    if (raised.getWidth() <= 0.0f || raised.getHeight() <= 0.0f)
        return;

    const auto X = raised.getX(), Y = raised.getY(), Wr = raised.getWidth(), Hr = raised.getHeight();
    const auto c = Hr * 10.0f / 100.0f;

    // Offsets in pixels added to the raised rectangle's position, size and corner radius; they
    // don't scale with the window.
    struct Layer
    {
        std::uint8_t alpha;
        float dx, dy, dw, dh, corner;
    };

    // Drawn from widest and faintest to narrowest and strongest, so the overlapping blacks add up
    // towards the row. The sides are even, while each layer sits 1 pixel low: the first reaches
    // 2.8 above the row and 4.8 below it.
    static constexpr Layer shadow[] {
        { 0x03, -5.0f, -2.8f, 10.0f, 7.6f, 3.8f },
        { 0x04, -3.8f, -1.9f, 7.6f, 5.8f, 2.9f },
        { 0x06, -2.5f, -1.0f, 5.0f, 4.0f, 2.0f },
        { 0x09, -1.4f, -0.1f, 2.8f, 2.2f, 1.1f },
        { 0x0b, -0.5f, 0.5f, 1.0f, 1.0f, 0.5f },
    };

    for (const auto& layer : shadow)
    {
        g.setColour (juce::Colours::black.withAlpha (layer.alpha));
        g.fillRoundedRectangle (X + layer.dx, Y + layer.dy, juce::jmax (0.0f, Wr + layer.dw),
                                juce::jmax (0.0f, Hr + layer.dh), c + layer.corner);
    }

    g.setColour (juce::Colour (0xff515771U));
    g.fillRoundedRectangle (raised, c);
    g.setColour (juce::Colour (0xff606682U));
    // Half a pixel inwards, so that the 1 pixel line covers whole pixels instead of being blurred
    // across two.
    g.drawRoundedRectangle (X + 0.5f, Y + 0.5f, juce::jmax (0.0f, Wr - 1.0f), juce::jmax (0.0f, Hr - 1.0f), c, 1.0f);
}

//==============================================================================
bool KSEditor::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    // Only codes up to 255 are treated as characters; JUCE's codes for special keys can be larger
    // and must not be converted.
    const auto isZ = code == 'z' || (code <= 255 && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) == 'z');

    if (! isZ)
        return false;

    // Drops the mouse button flags, which would otherwise spoil the exact comparisons below. Being
    // exact, they also let Z with a further modifier such as Alt go by unhandled.
    const auto modifiers = key.getModifiers().getRawFlags() & juce::ModifierKeys::allKeyboardModifiers;
    const auto command = juce::ModifierKeys::commandModifier;

    if (modifiers == command)
    {
        // triggerClick() posts the click, so undo runs after this handler has returned. The key
        // counts as used either way.
        if (headerPanel != nullptr)
            headerPanel->undoButton->triggerClick();
        return true;
    }

    if (modifiers == (command | juce::ModifierKeys::shiftModifier))
    {
        if (headerPanel != nullptr)
            headerPanel->redoButton->triggerClick();
        return true;
    }

    return false;
}

//==============================================================================
void KSEditor::editorSizeChanged (int width, int height)
{
    // A size from a state or a preset may be anything a chunk says: it goes through the
    // limits (not the ratio), so an open editor never leaves them.
    setSize (juce::jlimit (minimumWidth, maximumWidth, width), juce::jlimit (minimumHeight, maximumHeight, height));
}

void KSEditor::reportPatternGenerationError (const juce::String& text)
{
    if (warningComponent == nullptr)
        return;

    warningComponent->showWarning (text);
}

void KSEditor::instrumentUIInvoked()
{
    if (controlPanel != nullptr && controlPanel->instrumentSelector != nullptr)
        controlPanel->instrumentSelector->showPluginWindow();
}

void KSEditor::displayHintsChanged (bool on)
{
    // Kept in a member as well, so the delay can be read through getTooltipDelayMs().
    tooltipDelay = on ? tooltipDelayMs : neverMs;

    if (tooltipWindow != nullptr)
        tooltipWindow->setMillisecondsBeforeTipAppears (tooltipDelay);
}

//==============================================================================
juce::Rectangle<int> KSEditor::aboveTop (juce::Rectangle<int> bounds) noexcept
{
    // (1, 48, 1022, 719) becomes (1, -719, 1022, 719), whose lower edge touches y = 0.
    return bounds.withY (-bounds.getHeight());
}

// Leaves currentExtraPanel to the caller, which has to set it, or the next resized() moves the
// page away again.
void KSEditor::showExtraPanel (juce::Component& panel, juce::Rectangle<int> bounds)
{
    panel.setAlwaysOnTop (true);
    panel.setVisible (true);
    panel.toFront (false);
    // A running animation would go on changing the bounds or alpha set below; false stops it
    // without jumping to its end.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&panel, false);
    panel.setBounds (bounds);
    panel.setAlpha (1.0f);
}

// Works from currentExtraPanel and doesn't change it, so each caller has to set the new state
// afterwards. If it stayed, the next resized() would place the closed page at its open rectangle.
void KSEditor::hideCurrentExtraPanel()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();

    const auto moveAway = [&animator] (juce::Component& panel, juce::Rectangle<int> bounds) {
        animator.cancelAnimation (&panel, false);
        panel.setBounds (bounds);
        panel.setVisible (false);
    };

    switch (currentExtraPanel)
    {
        case ExtraPanel::none:
            break;

        case ExtraPanel::settings:
            settingsPanel->setAlwaysOnTop (false);
            // Without notification, because a notified change counts as a click and would lead
            // back into buttonClicked().
            headerPanel->settingsButton->setToggleState (false, juce::dontSendNotification);
            moveAway (*settingsPanel, aboveTop (extraPanelBounds));
            break;

        case ExtraPanel::library:
            libraryPanel->setAlwaysOnTop (false);
            manager.getPresetManager().previewPreset ({});
            moveAway (*libraryPanel, aboveTop (extraPanelBounds));
            break;

        case ExtraPanel::info:
            infoPanel->setAlwaysOnTop (false);
            headerPanel->infoButton->setToggleState (false, juce::dontSendNotification);
            moveAway (*infoPanel, aboveTop (infoPanelBounds));
            break;

        case ExtraPanel::midiLearn:
            midiMappingPanel->setVisible (false);
            // The overlay hears its own click later and clears its learn target.
            midiMappingPanel->triggerClick();
            headerPanel->midiLearnButton->setToggleState (false, juce::dontSendNotification);
            break;

        case ExtraPanel::styles:
        {
            genrePanel->setAlwaysOnTop (false);
            headerPanel->stylesButton->setToggleState (false, juce::dontSendNotification);
            genrePanel->prepareToHide();
            // Brings back the three header buttons that stylesClicked() faded out on opening.
            KSAnimator::fadeIn (headerPanel->infoButton.get(), 100, false);
            KSAnimator::fadeIn (headerPanel->settingsButton.get(), 100, false);
            KSAnimator::fadeIn (headerPanel->midiLearnButton.get(), 100, false);
            // The styles page is parked at full width and the height below the header, for example
            // (0, -728, 1024, 728). showExtraPanel() sets the open bounds again, so this
            // difference doesn't carry over.
            const auto h = juce::jmax (0, getHeight() - headerPanel->getBottom());
            moveAway (*genrePanel, { 0, -h, getWidth(), h });
            break;
        }
    }
}

//==============================================================================
void KSEditor::openPianoRoll()
{
    if (riffViewOverlay == nullptr)
        return;

    // Stays suspended until closePianoRoll(), so every way of closing the overlay has to go
    // through that method.
    sequencerPanel->setPlaybackPaintingSuspended (true);

    if (backdrop != nullptr)
    {
        backdrop->setVisible (true);
        backdrop->toFront (false);
    }

    riffViewOverlay->setVisible (true);
    // Raised after the backdrop, which would otherwise cover it, and given the keyboard focus.
    riffViewOverlay->toFront (true);
}

void KSEditor::closePianoRoll()
{
    if (riffViewOverlay != nullptr)
        riffViewOverlay->setVisible (false);

    if (backdrop != nullptr)
        backdrop->setVisible (false);

    if (sequencerPanel != nullptr)
        sequencerPanel->setPlaybackPaintingSuspended (false);

    // While the piano roll is open this button switches the overlay's mapping mode, so its state
    // is reset with it.
    if (headerPanel != nullptr)
        headerPanel->midiLearnButton->setToggleState (false, juce::dontSendNotification);
}

void KSEditor::stylesClicked()
{
    closePianoRoll();

    // Remembers the page before it is closed: a click while styles is open only closes it, and any
    // other page is replaced by styles.
    const auto wasOpen = currentExtraPanel;
    hideCurrentExtraPanel();

    if (wasOpen == ExtraPanel::styles)
    {
        currentExtraPanel = ExtraPanel::none;
        return;
    }

    KSAnimator::fadeOut (headerPanel->infoButton.get(), 100, false);
    KSAnimator::fadeOut (headerPanel->settingsButton.get(), 100, false);
    KSAnimator::fadeOut (headerPanel->midiLearnButton.get(), 100, false);
    genrePanel->prepareToShow();
    showExtraPanel (*genrePanel, extraPanelBounds);
    headerPanel->stylesButton->setToggleState (true, juce::dontSendNotification);
    currentExtraPanel = ExtraPanel::styles;
}

//==============================================================================
void KSEditor::buttonClicked (juce::Button* button)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    animator.cancelAnimation (this, true);
    animator.cancelAllAnimations (false);
    // The generation warning stays until a click on one of the buttons that report here.
    warningComponent->setVisible (false);

    auto& header = *headerPanel;
    const auto wasOpen = currentExtraPanel;

    const auto openLibrary = [this] (bool withSaveForm) {
        libraryPanel->prepareToShow (KSLibraryPanel::ContentType (0));
        libraryPanel->setSavePresetPanelVisible (withSaveForm);
        showExtraPanel (*libraryPanel, extraPanelBounds);
        // Comes after showExtraPanel(), since a component that isn't showing can't take the focus.
        libraryPanel->grabKeyboardFocus();
        currentExtraPanel = ExtraPanel::library;
    };

    if (button == header.presetController->presetButton.get())
    {
        hideCurrentExtraPanel();

        if (wasOpen == ExtraPanel::library)
            currentExtraPanel = ExtraPanel::none;
        else
            openLibrary (false);
    }
    else if (button == header.stylesButton.get())
    {
        auto& presets = manager.getPresetManager();
        presets.setGenreRandomizationEnabled (! presets.isGenreRandomizationEnabled());
    }
    else if (button == header.presetController->saveButton.get())
    {
        // Three cases: with the save form showing the click closes the library, with the library
        // open but no form it adds the form, and otherwise it opens the library with the form.
        if (wasOpen == ExtraPanel::library)
        {
            if (libraryPanel->savePresetPanel->isVisible())
            {
                hideCurrentExtraPanel();
                currentExtraPanel = ExtraPanel::none;
            }
            else
            {
                libraryPanel->setSavePresetPanelVisible (true);
            }
        }
        else
        {
            hideCurrentExtraPanel();
            openLibrary (true);
        }
    }
    else if (button == header.midiLearnButton.get())
    {
        // While the piano roll is visible it handles MIDI learn itself: no page is opened or
        // closed and currentExtraPanel stays as it is.
        if (riffViewOverlay != nullptr && riffViewOverlay->isVisible())
        {
            riffViewOverlay->setMidiMappingMode (header.midiLearnButton->getToggleState());
        }
        else
        {
            hideCurrentExtraPanel();

            if (wasOpen == ExtraPanel::midiLearn)
            {
                currentExtraPanel = ExtraPanel::none;
            }
            else
            {
                // Called directly because the panel's bounds haven't changed, so setBounds()
                // wouldn't start a new layout.
                midiMappingPanel->resized();
                midiMappingPanel->setVisible (true);
                currentExtraPanel = ExtraPanel::midiLearn;
            }
        }
    }
    else if (button == header.settingsButton.get() || button == settingsPanel->closeButton.get())
    {
        // The close button can share this branch: with the page open, the click takes the path
        // that only closes it.
        hideCurrentExtraPanel();

        if (wasOpen == ExtraPanel::settings)
        {
            currentExtraPanel = ExtraPanel::none;
        }
        else
        {
            showExtraPanel (*settingsPanel, extraPanelBounds);
            currentExtraPanel = ExtraPanel::settings;
        }
    }
    else if (button == header.infoButton.get())
    {
        hideCurrentExtraPanel();

        if (wasOpen == ExtraPanel::info)
        {
            currentExtraPanel = ExtraPanel::none;
        }
        else
        {
            currentExtraPanel = ExtraPanel::info;
            showExtraPanel (*infoPanel, infoPanelBounds);
            header.infoButton->setToggleState (true, juce::dontSendNotification);
        }
    }
    else if (button == genrePanel->cancelButton.get())
    {
        // Only cancelling calls this. It runs before hideCurrentExtraPanel(), which calls the
        // page's prepareToHide().
        genrePanel->unstashModifiedOptions();
        hideCurrentExtraPanel();
        currentExtraPanel = ExtraPanel::none;
    }
    else if (button == genrePanel->useThisButton.get())
    {
        // With no sequencer for the selected riff, the page simply closes.
        if (auto* lane = manager.getSequencer (manager.getSelectedRiff()))
            lane->focusNotes (true);

        hideCurrentExtraPanel();
        currentExtraPanel = ExtraPanel::none;
    }
    else if (button == libraryPanel->closeButton.get())
    {
        hideCurrentExtraPanel();
        currentExtraPanel = ExtraPanel::none;
    }
}
