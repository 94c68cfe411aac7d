#include "ui/editor/KSControlPanel.h"
#include "ui/look/KSMidiMappingPanel.h"
#include "model/KSGlobalSettingsManager.h"
#include "model/sequencer/KSSequencer.h"
#include "model/sequencer/KSSequencerSnapshot.h"
#include "ui/look/KSFonts.h"
#include "ui/look/WidgetTestSupport.h"
#include "support/KSFixtureInstrument.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSScopedImageStore.h"

#include "ui/instrument/KSInstrumentSelector.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
/** A control panel in an editor-sized parent, with the MIDI-learn overlay built first. */
struct PanelRig
{
    explicit PanelRig (int parentW = 2048, int parentH = 1536, int panelH = 280,
                       KSProcessor::Deliverable deliverable = KSProcessor::Deliverable::plugin)
        : processor (deliverable), editor (parentW, parentH)
    {
        overlay = std::make_unique<KSMidiMappingPanel> (processor.model().getMidiManager().getMapping());
        panel = std::make_unique<KSControlPanel> (processor.model());
        editor.addAndMakeVisible (*panel);
        panel->setBounds (0, 0, parentW, panelH);
    }

    ~PanelRig()
    {
        panel.reset();
        overlay.reset();
    }

    KSManager& model() { return processor.model(); }

    kstest::ScopedImageStore images;
    widgettest::ProcessorRig processor;
    kstest::HeadlessDesktopComponent editor;
    std::unique_ptr<KSMidiMappingPanel> overlay;
    std::unique_ptr<KSControlPanel> panel;
};

using Lanes = std::vector<KSSequencerSnapshot>;

Lanes patternsOf (KSManager& model)
{
    Lanes lanes;
    model.forEachSequence ([&lanes] (KSSequencer& lane) { lanes.push_back (captureSequencerSnapshot (lane)); });
    return lanes;
}
} // namespace

TEST (KSControlPanel, laysOutAt2048x280UnderAFullSizeParent)
{
    PanelRig rig;
    auto& p = *rig.panel;

    EXPECT_EQ (p.triggerModeToggle->getBounds(), juce::Rectangle<int> (41, 85, 123, 73));
    EXPECT_EQ (p.diceButton->getBounds(), juce::Rectangle<int> (949, 52, 151, 151));
    EXPECT_EQ (p.createButton->getBounds(), juce::Rectangle<int> (607, 102, 156, 51));
    EXPECT_EQ (p.remixButton->getBounds(), juce::Rectangle<int> (764, 102, 156, 51));
    EXPECT_EQ (p.instantButton->getBounds(), juce::Rectangle<int> (1111, 102, 165, 51));
    EXPECT_EQ (p.editRiffButton->getBounds(), juce::Rectangle<int> (1293, 102, 165, 51));
    ASSERT_NE (p.instrumentSelector, nullptr);
    EXPECT_EQ (p.instrumentSelector->getX(), 1638);
    EXPECT_EQ (p.instrumentSelector->getWidth(), 369);
    EXPECT_EQ (p.instrumentSelector->getHeight(), 50);
}

TEST (KSControlPanel, halfScaleParentShiftsEverythingUpBySixPixels)
{
    PanelRig rig (1024, 768, 140);
    // round (0.35 x 140) = 49, moved by roundToInt (-6.5) = -6 (halves to even).
    EXPECT_EQ (rig.panel->triggerModeToggle->getY(), 43);
    EXPECT_EQ (rig.panel->diceButton->getY(), 70 - 6 - 76 / 2);
}

TEST (KSControlPanel, controlDrawableButtonPublishesItsLayout)
{
    ControlDrawableButton button ("X");
    button.setSize (200, 40);
    button.storeLayoutProperties();
    const auto& p = button.getProperties();

    EXPECT_DOUBLE_EQ ((double) p["ctrlIconX"], 16.0);
    EXPECT_DOUBLE_EQ ((double) p["ctrlIconY"], 10.0);
    EXPECT_DOUBLE_EQ ((double) p["ctrlIconW"], 20.0);
    EXPECT_DOUBLE_EQ ((double) p["ctrlIconH"], 20.0);
    EXPECT_DOUBLE_EQ ((double) p["ctrlTextStartX"], 40.0);
    EXPECT_DOUBLE_EQ ((double) p["ctrlTextWidth"], 96.0);
    EXPECT_DOUBLE_EQ ((double) p["ctrlFontPOH"], 38.0);
    EXPECT_DOUBLE_EQ ((double) p["ctrlTextYOffset"], 0.0);
}

TEST (KSControlPanel, diceModeThumbEasesWithSmoothstepAndIgnoresTheCurrentMode)
{
    PanelRig rig;
    auto& p = *rig.panel;

    // CREATE while the mode already is 0: nothing moves.
    p.createButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_FALSE (p.isDiceModeAnimating());
    EXPECT_EQ (p.getDiceModeTogglePosition(), 0.0f);

    rig.model().setDiceMode (KSDiceMode::remix);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    EXPECT_TRUE (p.remixButton->getToggleState());
    EXPECT_FALSE (p.createButton->getToggleState());

    // Restart it ourselves so that the time bounds are known around one frame.
    p.beginDiceModeToggleAnimation (0.0f);
    p.beginDiceModeToggleAnimation (1.0f);
    ASSERT_TRUE (p.isDiceModeAnimating());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    const auto before = juce::Time::getMillisecondCounterHiRes();
    p.advanceDiceModeAnimation();
    const auto after = juce::Time::getMillisecondCounterHiRes();

    const auto smooth = [] (double t) { t = juce::jlimit (0.0, 1.0, t); return t * t * (3.0 - 2.0 * t); };
    const auto position = (double) p.getDiceModeTogglePosition();
    // The panel started a hair before `start` and reads the clock between before and after.
    EXPECT_GE (position, smooth ((before - start) / 120.0) - 0.02);
    EXPECT_LE (position, smooth ((after - start + 1.0) / 120.0) + 0.02);
    EXPECT_DOUBLE_EQ (smooth (0.5), 0.5);

    std::this_thread::sleep_for (std::chrono::milliseconds (70));
    p.advanceDiceModeAnimation();
    EXPECT_EQ (p.getDiceModeTogglePosition(), 1.0f);
    EXPECT_FALSE (p.isDiceModeAnimating());
}

TEST (KSControlPanel, triggerModeFollowsTheModelBothWays)
{
    PanelRig rig;
    auto& pm = rig.model().getPerformanceManager();

    rig.panel->multiToggleSelectionChanged (rig.panel->triggerModeToggle.get(), 1);
    EXPECT_EQ (pm.getSequencerMode(), KSSequencerMode::keyboard);

    pm.setSequencerMode (KSSequencerMode::playback);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (rig.panel->triggerModeToggle->getSelectedIndex(), 0);
}

TEST (KSControlPanel, instantRandomRestoresExactlyTheLanesItsPressChanged)
{
    PanelRig rig;
    auto& model = rig.model();
    auto& instant = *rig.panel->instantButton;
    const auto stepsBefore = model.getActionManager().getNumUndoSteps();
    const auto before = patternsOf (model);

    // Lane 2 alone is selected at the press, then the selection moves while INSTANT is held;
    // the release lands outside the button.
    model.setSelectedRiff (1);
    // The panel hears the button's mouse events as a mouse listener of it.
    rig.panel->mouseDown (widgettest::mouseAt (instant, { 5.0f, 5.0f }));
    EXPECT_TRUE (rig.panel->isInstantRandomHeld());
    EXPECT_TRUE (model.getSequencer (1)->isTemporarilyRandom());
    EXPECT_FALSE (model.getSequencer (0)->isTemporarilyRandom());

    model.setSelectedRiff (4);
    rig.panel->mouseUp (widgettest::mouseAt (instant, { -300.0f, 400.0f }, juce::ModifierKeys()));

    for (std::uint8_t i = 0; i < 6; ++i)
        EXPECT_FALSE (model.getSequencer (i)->isTemporarilyRandom()) << "lane " << (int) i;

    // The lane the press made random has its own steps and notes back. (Its generation also
    // writes step velocities into the other lanes, which the lane's restore does not undo.)
    const auto after = patternsOf (model);
    const auto count = (std::ptrdiff_t) before[1].stepsCount;
    EXPECT_TRUE (std::equal (before[1].steps.begin(), before[1].steps.begin() + count, after[1].steps.begin()));
    EXPECT_EQ (after[1].notes, before[1].notes);
    EXPECT_EQ (model.getActionManager().getNumUndoSteps(), stepsBefore);
}

TEST (KSControlPanel, globalDiceIsOneUndoStepOverEveryLane)
{
    PanelRig rig;
    auto& model = rig.model();
    const auto before = patternsOf (model);
    const auto stepsBefore = model.getActionManager().getNumUndoSteps();

    rig.panel->diceButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_NE (patternsOf (model), before);
    EXPECT_EQ (model.getActionManager().getNumUndoSteps(), stepsBefore + 1);
    EXPECT_EQ (model.getActionManager().getDepth(), 0);

    model.getActionManager().undo();
    EXPECT_EQ (patternsOf (model), before);
}

namespace
{
/** Counts the dice blinks of every lane and the model's global-lane notifications. */
struct DiceWatch : KSSequencer::Listener, KSManager::Listener
{
    explicit DiceWatch (KSManager& m) : model (m)
    {
        model.forEachSequence ([this] (KSSequencer& lane) { lane.addListener (this); });
        model.addListener (this);
    }

    ~DiceWatch() override
    {
        model.forEachSequence ([this] (KSSequencer& lane) { lane.removeListener (this); });
        model.removeListener (this);
    }

    void patternGenerated (std::uint8_t lane) override { ++blinks[lane]; }
    void globalVolumeChanged() override  { order += "v"; }
    void globalDensityChanged() override { order += "d"; }
    void globalBendsChanged() override   { order += "b"; }

    KSManager& model;
    std::array<int, 6> blinks {};
    std::string order;
};

struct ScopedEngine
{
    explicit ScopedEngine (KSGlobalSettingsManager::RandomizationEngine e)
    {
        EXPECT_TRUE (KSGlobalSettingsManager::getInstance().setRandomizationEngine (e).wasOk());
    }

    ~ScopedEngine()
    {
        KSGlobalSettingsManager::getInstance().setRandomizationEngine (KSGlobalSettingsManager::RandomizationEngine::presetBased);
    }
};

/** A one-note locked pitch range outside the lane's scale: the lane refuses to generate. */
void makeGenerationFail (KSSequencer& lane)
{
    lane.getDice().setPitchRange (61, 61);
    lane.getDice().setPitchRangeLocked (true);
}
} // namespace

TEST (KSControlPanel, globalDiceWithTheDefaultEngineGeneratesTheFirstLaneAndRemixesTheOthers)
{
    PanelRig rig;
    auto& model = rig.model();
    DiceWatch watch (model);
    model.setLinkGategridRandomizationToMainRandom (true);
    model.setLinkRootGhostFillRandomizationToMainRandom (true);

    // Nothing selected explicitly: all six lanes, the first generated, each blinking once.
    rig.panel->runDiceAction();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (watch.blinks, (std::array<int, 6> { 1, 1, 1, 1, 1, 1 }));
    // The generation itself writes velocities into the global volume lane; the density and
    // bend lanes are the legacy engine's alone.
    EXPECT_EQ (watch.order.find_first_of ("db"), std::string::npos) << watch.order;

    // A first generation that fails stops the action: no blink, no remix.
    watch.blinks = {};
    makeGenerationFail (*model.getSequencer (0));
    const auto before = patternsOf (model);
    rig.panel->runDiceAction();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (watch.blinks, (std::array<int, 6> {}));

    for (size_t i = 1; i < 6; ++i)
        EXPECT_EQ (patternsOf (model)[i].steps, before[i].steps) << "lane " << i;
    EXPECT_EQ (model.getActionManager().getDepth(), 0);

    // One lane selected, not linked: only that lane.
    watch.blinks = {};
    model.setSelectedRiff (3);
    rig.panel->runDiceAction();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (watch.blinks, (std::array<int, 6> { 0, 0, 0, 1, 0, 0 }));
}

TEST (KSControlPanel, globalDiceWithTheLegacyEngineGeneratesEveryLaneThenTheGlobalLanes)
{
    PanelRig rig;
    auto& model = rig.model();
    const ScopedEngine legacy (KSGlobalSettingsManager::RandomizationEngine::legacy);
    DiceWatch watch (model);
    makeGenerationFail (*model.getSequencer (0));

    rig.panel->runDiceAction();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // Every lane blinks, the failing one too; then the density and bend lanes, in that order
    // (the volume lane's notification is folded into the generations' own).
    EXPECT_EQ (watch.blinks, (std::array<int, 6> { 1, 1, 1, 1, 1, 1 }));
    EXPECT_TRUE (watch.order.ends_with ("db")) << watch.order;
    EXPECT_EQ (model.getActionManager().getDepth(), 0);
}

TEST (KSControlPanel, aLegacyDicePressIsUndoneAndRedoneStepRecordsIncluded)
{
    PanelRig rig;
    auto& model = rig.model();
    auto& history = model.getActionManager();
    const ScopedEngine legacy (KSGlobalSettingsManager::RandomizationEngine::legacy);

    for (std::uint8_t i = 0; i < 6; ++i)
    {
        model.getSequencer (i)->getRandom().setSeed (100 + i);
        model.getSequencer (i)->getDice().getRandom().setSeed (200 + i);
    }

    // The legacy dice writes notes but leaves the step records past the riff's steps count,
    // whose volumes the notes would give: a note ending on the riff's end marks the step
    // after it. Every press and its undo and redo give the lanes back whole, all 128 step
    // records of each included.
    for (int press = 0; press < 6; ++press)
    {
        const auto before = patternsOf (model);
        rig.panel->runDiceAction();
        const auto after = patternsOf (model);
        ASSERT_NE (after, before) << press;

        history.undo();
        EXPECT_EQ (patternsOf (model), before) << "press " << press << " undone";
        history.redo();
        EXPECT_EQ (patternsOf (model), after) << "press " << press << " redone";
    }
}

TEST (KSControlPanel, pillsAndDiscDarkenWhilePressed)
{
    juce::Image image (juce::Image::ARGB, 100, 40, true);
    {
        juce::Graphics g (image);
        drawModeButtonPill (g, { 0.0f, 0.0f, 100.0f, 40.0f }, 2.0f, 0.04f);
    }
    EXPECT_EQ (image.getPixelAt (50, 20), juce::Colour (0xff585f7bu));

    image.clear (image.getBounds());
    {
        juce::Graphics g (image);
        drawModeButtonPill (g, { 0.0f, 0.0f, 100.0f, 40.0f }, 2.0f, 0.0f);
    }
    EXPECT_EQ (image.getPixelAt (50, 20), juce::Colour (0xff5c6380u));
}

TEST (KSControlPanel, captionsShrinkButNeverBelowTheFloor)
{
    const auto font = fitControlCaption ("A VERY LONG CAPTION INDEED", 38.0f, 28.0f, 10.0f);
    EXPECT_FLOAT_EQ (font.getHeight() / KSFonts::nexaBold (1.0f, 0.1f).getHeight(), 28.0f);
    EXPECT_FLOAT_EQ (fitControlCaption ("A", 38.0f, 28.0f, 1000.0f).getHeight() / KSFonts::nexaBold (1.0f, 0.1f).getHeight(), 38.0f);
}

TEST (KSControlPanel, registersSixMidiLearnBoxesTwoForTheDiceMode)
{
    PanelRig rig;
    const auto boxes = [&] (std::string_view id) { return rig.overlay->getBoxes (findMidiCommandId (id)).size(); };

    EXPECT_EQ (boxes ("dice-mode"), 2u);
    EXPECT_EQ (boxes ("trigger-mode"), 1u);
    EXPECT_EQ (boxes ("instant-random"), 1u);
    EXPECT_EQ (boxes ("edit-seq"), 1u);
    EXPECT_EQ (boxes ("global-dice"), 1u);
}

TEST (KSControlPanel, editRiffCallsTheEditorsCallbackWhenSet)
{
    PanelRig rig;
    rig.panel->editRiffButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    int calls = 0;
    rig.panel->onEditRiff = [&calls] { ++calls; };
    rig.panel->editRiffButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (calls, 1);
}

TEST (KSControlPanel, contactSheet)
{
    PanelRig rig (1024, 768, 140);
    auto& p = *rig.panel;
    kstest::ContactSheet sheet ("KSControlPanel");

    sheet.add ("CREATE, playback mode", p);

    rig.model().setDiceMode (KSDiceMode::remix);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    rig.model().getPerformanceManager().setSequencerMode (KSSequencerMode::keyboard);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    sheet.add ("REMIX, keyboard mode", p);

    p.beginDiceModeToggleAnimation (0.0f);
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    p.advanceDiceModeAnimation();
    sheet.add ("thumb half way back", p);
    p.beginDiceModeToggleAnimation (1.0f);
    std::this_thread::sleep_for (std::chrono::milliseconds (130));
    p.advanceDiceModeAnimation();

    p.instantButton->setState (juce::Button::buttonDown);
    p.diceButton->setState (juce::Button::buttonDown);
    p.editRiffButton->setState (juce::Button::buttonDown);
    sheet.add ("INSTANT, dice and EDIT held", p);

    // Held, INSTANT and EDIT draw their captions in the lit blue.
    const auto image = kstest::ContactSheet::snapshot (p);
    const auto litPixelsIn = [&image] (juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y) == juce::Colour (0xffa1d6ffu) ? 1 : 0;
        return n;
    };
    EXPECT_GT (litPixelsIn (p.instantButton->getBounds()), 0);
    EXPECT_GT (litPixelsIn (p.editRiffButton->getBounds()), 0);
    p.instantButton->setState (juce::Button::buttonNormal);
    p.diceButton->setState (juce::Button::buttonNormal);
    p.editRiffButton->setState (juce::Button::buttonNormal);

    EXPECT_TRUE (sheet.write().existsAsFile());
}

TEST (KSControlPanel, instrumentSlotContactSheet)
{
    // The slot at the panel's right end in its three forms: a built-in instrument, a hosted
    // plug-in, and the Audio Unit's (drawn at 40 %, deaf to the mouse).
    kstest::ContactSheet sheet ("KSControlPanel-instrument");

    {
        PanelRig rig (1024, 768, 140);
        sheet.add ("internal instrument (Basic Saw)", *rig.panel);

        auto& track = rig.model().getAudioTrackManager();
        track.setInstrumentPlugin (fixtureinstrument::fixtureDescription());
        ASSERT_NE (track.getHostedPlugin(), nullptr);
        sheet.add ("hosted plug-in (Ostrel Test Sine)", *rig.panel);
    }

    {
        const widgettest::ScopedWrapperType audioUnit (juce::AudioProcessor::wrapperType_AudioUnit);
        PanelRig rig (1024, 768, 140, KSProcessor::Deliverable::audioUnit);
        sheet.add ("Audio Unit: the slot at 40 %", *rig.panel);
    }

    EXPECT_TRUE (sheet.write().existsAsFile());
}
