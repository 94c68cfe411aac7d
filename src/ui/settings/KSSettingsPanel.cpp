/*
 * Runs a settings page whose controls write directly to the MIDI manager, the MIDI mapping and the
 * global settings. The constructor builds the controls, fills them through refreshFromModel and
 * only then registers as a listener. Most change callbacks lead back to refreshFromModel, which
 * sets the controls without notification so that nothing is written back. The MIDI input tab
 * exists only in the standalone form and gets its data through attachStandalone. resized places
 * the controls, and paint draws the section headers and bodies around the bounds it finds there.
 */
#include "ui/settings/KSSettingsPanel.h"

#include "audio/KSProcessor.h"
#include "model/KSManager.h"
#include "standalone/KSStandaloneSettingsLink.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSFontSizeSelector.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/settings/MidiInputsModel.h"
#include "ui/settings/MidiMappingsModel.h"
#include "ui/settings/MidiOutputComponent.h"
#include "ui/settings/PerformanceKeyboardMappingComponent.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPanelLAF.h"

namespace
{
constexpr int engineRadioGroup = 1001;
constexpr const char* panicTooltip = "Send all-notes-off and reset active sequencer note state";

// Every deliverable other than the standalone application gets the plugin form, which has no MIDI
// input tab.
KSSettingsPanel::Form runningForm()
{
    return KSProcessor::detectDeliverable() == KSProcessor::Deliverable::standalone ? KSSettingsPanel::Form::standalone
                                                                                    : KSSettingsPanel::Form::plugin;
}

void styleBox (juce::ComboBox& box, juce::LookAndFeel& look)
{
    // The box keeps a reference to the look, so a box styled here must also be in the destructor's
    // list that takes it off again.
    box.setLookAndFeel (&look);
    box.setColour (juce::ComboBox::textColourId, KSSettingsPalette::text);
    box.setColour (juce::ComboBox::backgroundColourId, KSSettingsPalette::body);
}

// Transparent, so that the section body drawn by the page's paint shows behind the rows.
void clearListColours (juce::ListBox& list)
{
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::textColourId, juce::Colours::transparentBlack);
}

/** The index of the output box for a stored output riff: "All" first, then "Riff 1" to "Riff 6". */
int outputIndexForRiff (std::uint8_t riff)
{
    // Stored riffs count from 0 and box entry 0 is "All", so riff 0 becomes index 1 and riff 5
    // index 6. The onChange handler of the output box does the reverse and must be kept in step.
    return riff >= KSMidiManager::allLanes ? 0 : riff + 1;
}
} // namespace

//==============================================================================
void LayoutComponent::resized()
{
    juce::FlexBox flex;
    flex.flexDirection = juce::FlexBox::Direction::column;
    flex.flexWrap = juce::FlexBox::Wrap::noWrap;
    flex.alignContent = juce::FlexBox::AlignContent::stretch;
    flex.alignItems = juce::FlexBox::AlignItems::stretch;
    flex.justifyContent = juce::FlexBox::JustifyContent::flexStart;

    // Equal flex gives the children equal shares of the height at full width: three children in
    // 300 pixels get 100 each.
    for (auto& child : children)
        flex.items.add (juce::FlexItem (*child).withFlex (1.0f));

    flex.performLayout (getLocalBounds());
}

void InlineEngineButton::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    // The chosen state wins over hovering, so the current engine keeps its colour under the mouse.
    const auto colour = getToggleState() ? KSSettingsPalette::current : (isHighlighted ? KSSettingsPalette::text : KSSettingsPalette::dimmedText);
    g.setColour (colour);
    g.setFont (KSFonts::nexaBold ((float) getHeight() * 48.0f / 100.0f, 0.1f));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1);
}

//==============================================================================
KSSettingsPanel::KSSettingsPanel (KSManager& m) : KSSettingsPanel (m, runningForm()) {}

// The page keeps references to the manager, its MIDI manager and the mapping, and uses them again
// in its destructor, so the manager must outlive the page.
KSSettingsPanel::KSSettingsPanel (KSManager& m, Form form)
    : model (m), midiManager (m.getMidiManager()), midiMapping (m.getMidiManager().getMapping())
{
    auto& settings = KSGlobalSettingsManager::getInstance();

    // Opaque means JUCE draws nothing behind the page, so paint has to cover the full bounds,
    // which its gradient does.
    setOpaque (true);
    // Created before the controls, which take plain references to it.
    look = std::make_unique<SettingsPanelLAF>();

    // The editor listens to the close button; the page offers no place for it.
    closeButton = std::make_unique<KSDrawableButton> ("close", juce::DrawableButton::ImageFitted);
    {
        const auto& images = KSImages::images();
        closeButton->setImages (images.at ("close").get(), images.at ("closedown").get());
    }
    closeButton->setVisible (false);

    channelBox = std::make_unique<juce::ComboBox> ("MIDI CC Channel");
    // Item ids start at 1 because a ComboBox reserves 0 for no selection. The handler stores the
    // index instead: "Omni" is 0 and channel 5 (id 6) is 5.
    channelBox->addItem ("Omni", 1);
    for (int channel = 1; channel <= 16; ++channel)
        channelBox->addItem (juce::String (channel), channel + 1);
    styleBox (*channelBox, *look);
    channelBox->onChange = [this]
    {
        // The index is -1 when nothing is selected; without the check the cast would store 255 as
        // the channel.
        if (const auto index = channelBox->getSelectedItemIndex(); index >= 0)
            midiManager.inputChannel.store ((std::uint8_t) index);
    };
    addAndMakeVisible (*channelBox);

    outputBox = std::make_unique<juce::ComboBox> ("Plugin MIDI Output");
    outputBox->addItem ("All", 1);
    for (int lane = 1; lane <= KSMidiManager::numLanes; ++lane)
        outputBox->addItem ("Riff " + juce::String (lane), lane + 1);
    styleBox (*outputBox, *look);
    outputBox->onChange = [this]
    {
        // The reverse of outputIndexForRiff: index 0 stores allLanes, index 1 riff 0 and index 6
        // riff 5.
        if (const auto index = outputBox->getSelectedItemIndex(); index >= 0)
            midiManager.setPluginMidiOutputRiff (index == 0 ? KSMidiManager::allLanes : (std::uint8_t) (index - 1));
    };
    addAndMakeVisible (*outputBox);

    // Built as a two-way choice, but not shown: the page offers no engine choice.
    legacyEngineButton = std::make_unique<InlineEngineButton> ("Ostrel 3");
    newEngineButton = std::make_unique<InlineEngineButton> ("Ostrel 4");
    legacyEngineButton->setTooltip ("Use the legacy complexity-based randomization engine.");
    newEngineButton->setTooltip ("Use the new preset-based randomization engine.");
    for (auto* button : { legacyEngineButton.get(), newEngineButton.get() })
    {
        button->setRadioGroupId (engineRadioGroup, juce::dontSendNotification);
        // A click does not toggle by itself; chooseEngine sets both buttons from the engine
        // chosen.
        button->setClickingTogglesState (false);
    }
    legacyEngineButton->onClick = [this] { chooseEngine (KSGlobalSettingsManager::RandomizationEngine::legacy); };
    newEngineButton->onClick = [this] { chooseEngine (KSGlobalSettingsManager::RandomizationEngine::presetBased); };

    using Feature = KSPerformanceManager::PerformanceFeature;
    keyboardMappingStack = std::make_unique<LayoutComponent>();
    auto& performance = model.getPerformanceManager();
    // The stack owns its rows. refreshFromModel casts each of them to
    // PerformanceKeyboardMappingComponent, so a row of another type would make that cast throw.
    keyboardMappingStack->add (std::make_unique<PerformanceKeyboardMappingComponent> (performance, Feature::riffs, "Riffs"));
    keyboardMappingStack->add (std::make_unique<PerformanceKeyboardMappingComponent> (performance, Feature::sequencer, "Sequencer"));
    keyboardMappingStack->add (std::make_unique<PerformanceKeyboardMappingComponent> (performance, Feature::remixes, "Remixes"));
    addAndMakeVisible (*keyboardMappingStack);

    tabbedArea = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    tabbedArea->setColour (juce::TabbedComponent::backgroundColourId, juce::Colours::transparentBlack);
    tabbedArea->setColour (juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);
    tabbedArea->setOutline (0);
    tabbedArea->setLookAndFeel (look.get());

    if (form == Form::standalone)
    {
        inputsModel = std::make_unique<MidiInputsModel>();
        auto list = std::make_unique<juce::ListBox> ("MIDI Inputs", inputsModel.get());
        clearListColours (*list);
        // A plain pointer for later updates: the tabbed component takes ownership through
        // release() and the final true, and deletes the list with its tab.
        inputsList = list.get();
        tabbedArea->addTab ("MIDI Inputs", KSSettingsPalette::header, list.release(), true);
    }

    {
        auto rows = std::make_unique<LayoutComponent>();

        // The manager gets the lane counted from 0, while the label counts from 1. The rows go in
        // lane order, so a row's index is its lane.
        for (std::uint8_t lane = 0; lane < KSMidiManager::numLanes; ++lane)
            rows->add (std::make_unique<MidiOutputComponent> (midiManager, lane, "Riff " + juce::String (lane + 1)));

        outputRows = rows.get();
        tabbedArea->addTab ("External MIDI Outputs", KSSettingsPalette::header, rows.release(), true);
    }

    // Replaces the header colour given to addTab, so that the body painted by the page shows
    // behind the tab contents.
    for (int tab = 0; tab < tabbedArea->getNumTabs(); ++tab)
        tabbedArea->setTabBackgroundColour (tab, juce::Colours::transparentBlack);
    addAndMakeVisible (*tabbedArea);

    hintsToggle = std::make_unique<juce::ToggleButton> ("Enable hints");
    hintsToggle->setLookAndFeel (look.get());
    // Set before onClick exists and without notification, so opening the page does not save
    // anything.
    hintsToggle->setToggleState (settings.getDisplayHints(), juce::dontSendNotification);
    hintsToggle->onClick = [this]
    {
        reportSaveResult (KSGlobalSettingsManager::getInstance().setDisplayHints (hintsToggle->getToggleState()));
    };
    addAndMakeVisible (*hintsToggle);

    previewToggle = std::make_unique<juce::ToggleButton>();
    // The button's text changes with its state, so the id gives it a fixed name to be found by.
    previewToggle->setComponentID ("gategridPreviewNotesShape");
    previewToggle->setLookAndFeel (look.get());
    previewToggle->setToggleState (settings.getGategridPreviewNotesAsDots(), juce::dontSendNotification);
    showPreviewText();
    previewToggle->onClick = [this]
    {
        reportSaveResult (KSGlobalSettingsManager::getInstance().setGategridPreviewNotesAsDots (previewToggle->getToggleState()));
        showPreviewText();
    };
    addAndMakeVisible (*previewToggle);

    fontSizeSelector = std::make_unique<KSFontSizeSelector>();
    addAndMakeVisible (*fontSizeSelector);

    mappingsModel = std::make_unique<MidiMappingsModel> (midiMapping);
    mappingList = std::make_unique<juce::ListBox> ("MIDI Mapping", mappingsModel.get());
    // With this mode a drag of the mouse scrolls the list too, not only a touch.
    mappingList->getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    mappingList->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, KSSettingsPalette::header);
    clearListColours (*mappingList);
    addAndMakeVisible (*mappingList);

    resetButton = std::make_unique<juce::TextButton> ("RESET");
    resetButton->setLookAndFeel (look.get());
    resetButton->onClick = [this] { midiMapping.clear(); };
    addAndMakeVisible (*resetButton);

    panicButton = std::make_unique<juce::TextButton> ("PANIC");
    panicButton->setLookAndFeel (look.get());
    panicButton->setTooltip (panicTooltip);
    // The click only raises a flag and sends no MIDI itself.
    panicButton->onClick = [this] { midiManager.panicRequested.store (true); };
    addAndMakeVisible (*panicButton);

    // Comes after the last control is built, because it uses them without null checks, and before
    // the listeners are added, because their callbacks use the same controls.
    refreshFromModel();

    midiManager.addListener (this);
    midiMapping.addListener (this);
    settings.listeners.add (this);
}

KSSettingsPanel::~KSSettingsPanel()
{
    // Still null when attachStandalone was not called or the page has the plugin form.
    if (audioChanges != nullptr)
        audioChanges->removeChangeListener (this);

    KSGlobalSettingsManager::getInstance().listeners.remove (this);
    midiMapping.removeListener (this);
    midiManager.removeListener (this);

    // These controls refer to the look owned by this page, so they release it before either is
    // destroyed. A control newly given the look must be added here.
    for (auto* c : { (juce::Component*) channelBox.get(), (juce::Component*) outputBox.get(), (juce::Component*) tabbedArea.get(),
                     (juce::Component*) hintsToggle.get(), (juce::Component*) previewToggle.get(),
                     (juce::Component*) resetButton.get(), (juce::Component*) panicButton.get() })
        c->setLookAndFeel (nullptr);
}

// Does nothing in the plugin form. The page keeps the address of the link's broadcaster and
// unregisters from it in its destructor, so that broadcaster must outlive the page or be replaced
// by another call.
void KSSettingsPanel::attachStandalone (const KSStandaloneSettingsLink& link)
{
    if (inputsModel == nullptr || inputsList == nullptr)
        return;

    // On a repeated call the page leaves the earlier broadcaster first, so it listens to one at a
    // time.
    if (audioChanges != nullptr)
        audioChanges->removeChangeListener (this);

    inputsModel->attach (link.inputs, link.receiver, link.audioStatus);
    audioChanges = &link.audioChanges;
    audioChanges->addChangeListener (this);
    showAudioStatus();
    inputsList->updateContent();
}

void KSSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A device opened, stopped or lost (a JACK server that quits, a card unplugged) or one
    // that came back: the status line says what holds now.
    showAudioStatus();
}

void KSSettingsPanel::showAudioStatus()
{
    // Both are null in the plugin form, where resized and the change callback may still get here.
    if (inputsModel != nullptr && inputsList != nullptr)
        inputsModel->showAudioStatus (*inputsList);
}

MidiOutputComponent& KSSettingsPanel::getOutputRow (int lane) const
{
    // The reference cast throws on a wrong type instead of giving null. It holds because the
    // constructor adds nothing but MidiOutputComponent rows; lane must be below getNumOwned().
    return dynamic_cast<MidiOutputComponent&> (outputRows->getOwned (lane));
}

//==============================================================================
void KSSettingsPanel::refreshFromModel()
{
    const auto& settings = KSGlobalSettingsManager::getInstance();

    // The stored channel is the item index itself, 0 for "Omni". Without notification, or onChange
    // would write the value straight back to the model.
    channelBox->setSelectedItemIndex (midiManager.inputChannel.load(), juce::dontSendNotification);
    outputBox->setSelectedItemIndex (outputIndexForRiff (midiManager.getPluginMidiOutputRiff()), juce::dontSendNotification);
    hintsToggle->setToggleState (settings.getDisplayHints(), juce::dontSendNotification);
    previewToggle->setToggleState (settings.getGategridPreviewNotesAsDots(), juce::dontSendNotification);
    // The text is derived from the toggle state, so it has to follow the line that sets that
    // state.
    showPreviewText();

    const auto legacy = settings.getRandomizationEngine() == KSGlobalSettingsManager::RandomizationEngine::legacy;
    legacyEngineButton->setToggleState (legacy, juce::dontSendNotification);
    newEngineButton->setToggleState (! legacy, juce::dontSendNotification);

    for (int lane = 0; lane < outputRows->getNumOwned(); ++lane)
        getOutputRow (lane).refresh();

    // Calls the row's own change callback directly to make it update, as if its feature had just
    // reported a change.
    for (int row = 0; row < keyboardMappingStack->getNumOwned(); ++row)
        dynamic_cast<PerformanceKeyboardMappingComponent&> (keyboardMappingStack->getOwned (row)).performanceFeaturePositionChanged();
}

void KSSettingsPanel::visibilityChanged()
{
    // Catches up on changes that reached the model without a callback while the page was hidden;
    // hiding needs no work.
    if (isVisible())
        refreshFromModel();
}

void KSSettingsPanel::showPreviewText()
{
    previewToggle->setButtonText (previewToggle->getToggleState() ? "Preview notes as dots" : "Preview notes as squares");
}

// Success stays silent; a failed save shows a popup with the reason.
void KSSettingsPanel::reportSaveResult (const juce::Result& result)
{
    if (result.failed())
        model.getPopupController().add (KSPopupType::blank, "The settings could not be saved: " + result.getErrorMessage(), {});
}

void KSSettingsPanel::chooseEngine (KSGlobalSettingsManager::RandomizationEngine engine)
{
    const auto legacy = engine == KSGlobalSettingsManager::RandomizationEngine::legacy;
    // Both states are set by hand: a radio group works among the children of one parent, and these
    // buttons have not been added to any.
    legacyEngineButton->setToggleState (legacy, juce::dontSendNotification);
    newEngineButton->setToggleState (! legacy, juce::dontSendNotification);
    reportSaveResult (KSGlobalSettingsManager::getInstance().setRandomizationEngine (engine));
    repaint();
}

// The passed values are ignored in these three callbacks; the page rereads the settings, so one
// path covers them all.
void KSSettingsPanel::displayHintsChanged (bool)                { refreshFromModel(); }
void KSSettingsPanel::gategridPreviewNotesAsDotsChanged (bool)  { refreshFromModel(); }
void KSSettingsPanel::randomizationEngineChanged (KSGlobalSettingsManager::RandomizationEngine) { refreshFromModel(); }

//==============================================================================
void KSSettingsPanel::midiInputsUpdated()
{
    // This callback may come from another thread, while components belong to the message thread.
    // It posts itself there and then takes the lower branch.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // The SafePointer becomes null if the page is deleted before the message arrives, and the
        // posted call then does nothing.
        model.postToMessageThread ([page = juce::Component::SafePointer<KSSettingsPanel> (this)] (KSManager&)
                                   { if (page != nullptr) page->midiInputsUpdated(); });
        return;
    }

    // The list exists only in the standalone form.
    if (inputsList != nullptr)
        inputsList->updateContent();
}

void KSSettingsPanel::midiMapUpdated()
{
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // Posted with a SafePointer for the same reason as in midiInputsUpdated: the page may be
        // gone by the time this runs.
        model.postToMessageThread ([page = juce::Component::SafePointer<KSSettingsPanel> (this)] (KSManager&)
                                   { if (page != nullptr) page->midiMapUpdated(); });
        return;
    }

    // Every visible row runs refreshComponentForRow again and shows the new map.
    mappingList->updateContent();
}

void KSSettingsPanel::midiOutputsUpdated()
{
    // A device plugged in or out shows in the output rows at once.
    for (int lane = 0; lane < outputRows->getNumOwned(); ++lane)
        getOutputRow (lane).refresh();
}

void KSSettingsPanel::midiConnectionsUpdated()
{
    // Sent after a state load: the input channel, the output riff and the lanes' devices.
    refreshFromModel();
}

//==============================================================================
void KSSettingsPanel::resized()
{
    // Proportions of the page, as setBoundsRelative rounds them; also for the engine buttons,
    // which are not children of the page.
    const auto place = [this] (juce::Component& c, float x, float y, float w, float h)
    {
        const auto pw = (float) getWidth(), ph = (float) getHeight();
        // On a page 1000 pixels wide the channel box gets x = 40 and a width of 210. Position and
        // size are rounded separately.
        c.setBounds (juce::roundToInt (x * pw), juce::roundToInt (y * ph), juce::roundToInt (w * pw), juce::roundToInt (h * ph));
    };

    closeButton->setBounds (0, 0, 0, 0);
    place (*channelBox, 0.04f, 0.1169792f, 0.21f, 0.05f);
    place (*outputBox, 0.27f, 0.1169792f, 0.21f, 0.05f);
    place (*keyboardMappingStack, 0.04f, 0.2369792f, 0.44f, 0.24f);
    place (*tabbedArea, 0.04f, 0.5069792f, 0.44f, 0.36f);
    // Narrower than the panic button's left edge (0.18), so the two never overlap.
    place (*hintsToggle, 0.04f, 0.8904688f, 0.13f, 0.04f);
    place (*previewToggle, 0.04f, 0.9304687f, 0.24f, 0.04f);
    place (*panicButton, 0.18f, 0.8904688f, 0.065f, 0.04f);
    place (*legacyEngineButton, 0.1365f, 0.9379791f, 0.06f, 0.03f);
    place (*newEngineButton, 0.183f, 0.9379791f, 0.06f, 0.03f);
    place (*fontSizeSelector, 0.81f, 0.8969792f, 0.15f, 0.04f);
    place (*mappingList, 0.52f, 0.1169792f, 0.44f, 0.75f);

    // 4 % of the height in whole pixels, 28 for a page of 720. paint uses the same share unrounded
    // (28.8) for its header bands, so the two should change together.
    const auto h = 4 * getHeight() / 100;

    if (inputsList != nullptr)
    {
        // Follows the placing of the tabbed area, whose new height it needs: 324 pixels give rows
        // of 54. The minimum of 1 keeps the height valid while the page has no size.
        inputsList->setRowHeight (juce::jmax (1, tabbedArea->getHeight() / 6));
        showAudioStatus();
    }

    // Skipped when the depth is unchanged, so the tabs are not laid out again for nothing.
    if (tabbedArea->getTabBarDepth() != h)
        tabbedArea->setTabBarDepth (h);

    // Eighteen rows fill the list: a height of 675 gives rows of 37 pixels.
    mappingList->setRowHeight (juce::jmax (1, mappingList->getHeight() / 18));

    const auto list = mappingList->getBounds();
    const auto split = (int) (list.getWidth() * 80.0 / 100.0);
    // The button covers the right fifth of the header band above the mapping list. For a list 440
    // wide it starts 352 pixels in, is 88 wide and ends at the list's top edge.
    resetButton->setBounds (list.getX() + split, list.getY() - h, juce::jmax (0, list.getWidth() - split), juce::jmax (0, h));
}

void KSSettingsPanel::paint (juce::Graphics& g)
{
    const auto fh = (float) getHeight();
    const auto hh = 4.0f * fh / 100.0f;
    const auto r = hh / 7.0f;

    {
        const auto* top = getTopLevelComponent();
        // The top edge of the window in page coordinates. For a page 60 pixels below the top of a
        // window 900 high, the gradient runs from -60 to 840, so its colours depend on the place
        // in the window and not on the page's own height.
        const auto y = (float) (top != nullptr && top != this ? getLocalPoint (top, juce::Point<int>()).y : 0);
        const auto totalHeight = (float) (top != nullptr ? top->getHeight() : getHeight());
        juce::ColourGradient gradient (juce::Colour (0xff565c77U), 0.0f, y, juce::Colour (0xff323647U), 0.0f, totalHeight + y, false);
        gradient.addColour (0.35, juce::Colour (0xff40455bU));
        gradient.addColour (0.45, juce::Colour (0xff323647U));
        g.setGradientFill (gradient);
        g.fillRect (getLocalBounds());
    }

    // Draws a header band directly above the control and a body behind it. It reads the control's
    // current bounds, so resized must have placed the control first.
    const auto section = [&] (const juce::Component& control, const juce::String& title)
    {
        const auto c = control.getBounds().toFloat();
        const juce::Rectangle<float> band (c.getX(), c.getY() - hh, c.getWidth(), hh);

        g.setColour (KSSettingsPalette::header);
        g.fillRoundedRectangle (band, r);
        // Fills the lower half of the band down to the control, which squares off the bottom
        // corners that the rounded rectangle left open.
        g.fillRect (juce::Rectangle<float> (band.getX(), band.getY() + hh * 50.0f / 100.0f, band.getWidth(), juce::jmax (0.0f, c.getY() - (band.getY() + hh * 50.0f / 100.0f))));

        g.setColour (KSSettingsPalette::text);
        g.setFont (KSFonts::nexaBold (hh * 40.0f / 100.0f, 0.1f));
        g.drawFittedText (title, band.toNearestInt(), juce::Justification::centred, 1);

        g.setColour (KSSettingsPalette::body);
        g.fillRoundedRectangle (c, r);
        // Squares off the top corners of the body in the same way, so that it joins the header
        // without gaps.
        g.fillRect (juce::Rectangle<float> (c.getX(), c.getY(), c.getWidth(), juce::jmax (0.0f, r)));
    };

    section (*channelBox, "MIDI CC Channel");
    section (*outputBox, "Plugin MIDI Output");
    section (*keyboardMappingStack, "Performance Keyboard");
    // The tabbed area has its own tab bar at the top in place of a title band, so it gets just the
    // body.
    g.setColour (KSSettingsPalette::body);
    g.fillRoundedRectangle (tabbedArea->getBounds().toFloat(), r);
    section (*mappingList, "MIDI Mapping");

    const auto s = fontSizeSelector->getBounds();
    const auto lw = juce::jmax (0, (int) (getWidth() * 15.5 / 100.0));
    const auto gap = (int) (getWidth() * 2.0 / 100.0);
    g.setColour (KSSettingsPalette::text);
    g.setFont (KSFonts::nexaBold (fh * 1.2f / 100.0f, 0.1f));
    // The label ends one gap left of the font size selector. At a width of 1000 the selector
    // starts at 810, so the label is 155 wide and runs from 635 to 790.
    g.drawText ("FONT SIZE", juce::Rectangle<int> (s.getX() - (gap + lw), s.getY(), lw, s.getHeight()), juce::Justification::centredRight, true);
}
