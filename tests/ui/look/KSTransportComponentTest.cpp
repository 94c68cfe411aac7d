#include "WidgetTestSupport.h"

#include "audio/KSPerformanceManager.h"
#include "ui/look/KSLook.h"
#include "ui/look/KSTransportComponent.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSScopedImageStore.h"
#include "ui/support/KSHeadlessDesktop.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using widgettest::mouseAt;

const juce::KeyPress space { 32 };

/** An editor that takes the keyboard focus, as the program's editor does. */
struct FocusEditor : juce::AudioProcessorEditor
{
    explicit FocusEditor (juce::AudioProcessor& p)
        : juce::AudioProcessorEditor (p)
    {
        setWantsKeyboardFocus (true);
        setBounds (0, 0, 400, 100);
        addAndMakeVisible (other);
        other.setWantsKeyboardFocus (true);
    }

    /** Another control of the editor that may hold the focus. */
    juce::Component other;
};

/** A transport 200 x 40 in an editor on screen, on a processor of the given deliverable,
    the framework reporting the matching wrapper type.
*/
struct TransportRig
{
    explicit TransportRig (bool standalone = false)
        : wrapper (standalone ? juce::AudioProcessor::wrapperType_Standalone : juce::AudioProcessor::wrapperType_VST3)
        , rig (standalone ? KSProcessor::Deliverable::standalone : KSProcessor::Deliverable::plugin)
        , editor (rig.processor)
        , transport (std::make_unique<KSTransportComponent> (rig.model()))
    {
        window.addAndMakeVisible (editor);
        editor.addAndMakeVisible (*transport);
        transport->setBounds (0, 0, 200, 40);
    }

    KSTransportComponent::KSTransportSlider& tempo() { return transport->getTempoSlider(); }

    juce::Label* tempoBox()
    {
        for (auto* child : tempo().getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }

    /** A drag of the tempo with the right button, dy pixels upwards, in the given steps. */
    void dragTempo (float dy, int steps)
    {
        const juce::Point<float> start { 50.0f, 20.0f };
        const auto right = juce::ModifierKeys::rightButtonModifier;
        tempo().mouseDown (mouseAt (tempo(), start, right));

        for (int i = 1; i <= steps; ++i)
            tempo().mouseDrag (mouseAt (tempo(), start.translated (0.0f, -dy * (float) i / (float) steps), right, 1, true, start));

        tempo().mouseUp (mouseAt (tempo(), start.translated (0.0f, -dy), juce::ModifierKeys(), 1, true, start));
    }

    kstest::ScopedImageStore images;
    widgettest::ScopedWrapperType wrapper;
    widgettest::ProcessorRig rig;
    kstest::HeadlessDesktopComponent window { 400, 100 };
    FocusEditor editor;
    std::unique_ptr<KSTransportComponent> transport;
};
} // namespace

TEST (KSTransportComponent, inThePlugInsTheSyncSwitchSitsRightOfTheTempoText)
{
    TransportRig t;
    auto& sync = t.transport->getSyncButton();

    EXPECT_EQ (sync.getParentComponent(), t.transport.get());
    EXPECT_TRUE (sync.getToggleState());
    EXPECT_FALSE (t.transport->getPlayButton().isRegisteredForShortcut (space));
    EXPECT_EQ (t.tempo().getTextFromValue (t.tempo().getValue()), "120.00");

    // m = 40; sync width 20; the tempo from 40 - 11 = 29, 200 - 40 - 20 = 140 wide.
    EXPECT_EQ (t.transport->getPlayButton().getBounds(), juce::Rectangle<int> (4, -1, 40, 40));
    EXPECT_EQ (t.tempo().getBounds(), juce::Rectangle<int> (29, 0, 140, 40));
    EXPECT_EQ (sync.getWidth(), 20);
    EXPECT_GT (sync.getX(), 29 + 70);
    EXPECT_LE (sync.getRight(), 200);
}

TEST (KSTransportComponent, theStandaloneApplicationHasNoSyncSwitchAndTheSpaceBarPlays)
{
    TransportRig t (true);

    EXPECT_EQ (t.transport->getSyncButton().getParentComponent(), nullptr);
    EXPECT_TRUE (t.transport->getPlayButton().isRegisteredForShortcut (space));
    EXPECT_EQ (t.tempo().getBounds(), juce::Rectangle<int> (29, 0, 160, 40));

    // A left press only opens the text editor.
    t.tempo().mouseDown (mouseAt (t.tempo(), { 50.0f, 20.0f }));
    ASSERT_NE (t.tempoBox(), nullptr);
    EXPECT_TRUE (t.tempoBox()->isBeingEdited());
    EXPECT_FALSE (t.rig.playhead().syncToHost.load());

    // The editor covers the box, grown by 3 % of its height above and below, centred.
    ASSERT_EQ (t.tempoBox()->getBounds(), juce::Rectangle<int> (0, 0, 160, 40));
    const auto* editor = t.tempoBox()->getCurrentTextEditor();
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, -1, 160, 42));
    EXPECT_EQ (editor->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (editor->getText(), "120.00");
}

TEST (KSTransportComponent, aLeftPressOnTheTempoWhileSyncedSwitchesSyncOffAndOpensTheEditor)
{
    TransportRig t;
    ASSERT_TRUE (t.rig.playhead().syncToHost.load());

    t.tempo().mouseDown (mouseAt (t.tempo(), { 50.0f, 20.0f }));

    EXPECT_FALSE (t.rig.playhead().syncToHost.load());
    EXPECT_FALSE (t.transport->getSyncButton().getToggleState());
    EXPECT_TRUE (t.transport->getPlayButton().isRegisteredForShortcut (space));
    EXPECT_TRUE (t.tempoBox()->isBeingEdited());
    EXPECT_TRUE (t.tempoBox()->getCurrentTextEditor()->hasKeyboardFocus (false)); // the sync change kept off it
    EXPECT_EQ (t.rig.model().getActionManager().getDepth(), 0);                   // no drag, no undo action

    // The next sync change gives the editor the focus back.
    t.editor.other.grabKeyboardFocus();
    t.rig.playhead().setSyncToHost (true, true);
    EXPECT_TRUE (t.editor.hasKeyboardFocus (false));
    t.rig.playhead().setSyncToHost (false, true);

    // The sync switch turns it back on, and the space bar goes again. (The open editor is
    // modal: a click outside it first closes it.)
    t.tempoBox()->hideEditor (true);
    widgettest::click (t.transport->getSyncButton(), { 2.0f, 2.0f });
    EXPECT_TRUE (t.rig.playhead().syncToHost.load());
    EXPECT_FALSE (t.transport->getPlayButton().isRegisteredForShortcut (space));
}

TEST (KSTransportComponent, aDragMovesTheTempoInWholeNumbersInsideOneUndoStep)
{
    TransportRig t;
    t.rig.playhead().setTempo (120.37, true);
    EXPECT_DOUBLE_EQ (t.tempo().getValue(), 120.37);
    auto& history = t.rig.model().getActionManager();
    const auto stepsBefore = history.getNumUndoSteps();

    t.editor.other.grabKeyboardFocus();
    ASSERT_TRUE (t.editor.other.hasKeyboardFocus (false));

    // 3000 pixels span 10-999: 300 pixels up are 98.9 bpm.
    t.dragTempo (300.0f, 7);

    EXPECT_DOUBLE_EQ (t.tempo().getValue(), 219.0);
    EXPECT_DOUBLE_EQ (t.rig.playhead().tempo.load(), 219.0);
    EXPECT_EQ (history.getDepth(), 0);
    EXPECT_EQ (history.getNumUndoSteps(), stepsBefore + 1);
    EXPECT_TRUE (t.editor.hasKeyboardFocus (false)); // handed back at the end of the drag

    // The undo history keeps no tempo: undoing the drag's step leaves it.
    history.undo();
    EXPECT_DOUBLE_EQ (t.rig.playhead().tempo.load(), 219.0);
}

/** Sends the window a mouse event at p (window pixels), as the system would. */
static void mouseInWindow (juce::Component& window, juce::Point<float> p, juce::ModifierKeys buttons)
{
    window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, buttons,
                                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                        juce::Time::currentTimeMillis());
}

// A tempo drag whose mouse-up never comes (the window lost the pointer, the page went) closes
// its undo step as soon as the gesture is lost, so that later edits are steps of their own; a
// real drag through the window keeps its one step until its release.
TEST (KSTransportComponent, aTempoDragThatIsLostClosesItsUndoStep)
{
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto right = juce::ModifierKeys::rightButtonModifier;

    const struct
    {
        const char* name;
        std::function<void (TransportRig&)> lose;
    } cases[] {
        { "the transport is hidden", [] (TransportRig& t) { t.transport->setVisible (false); } },
        { "the editor leaves the window", [] (TransportRig& t) { t.window.removeChildComponent (&t.editor); } },
        { "the window loses the focus", [&] (TransportRig& t) { t.window.getPeer()->handleFocusLoss(); pump(); } },
        { "the mouse moves with no button down", [] (TransportRig& t) { mouseInWindow (t.window, { 300.0f, 80.0f }, {}); } },
        { "another component is pressed", [&] (TransportRig& t)
          {
              mouseInWindow (t.window, { 300.0f, 80.0f }, left);
              mouseInWindow (t.window, { 300.0f, 80.0f }, {});
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TransportRig t;
        t.editor.other.setBounds (250, 50, 100, 50);
        auto& history = t.rig.model().getActionManager();
        t.editor.other.grabKeyboardFocus();
        pump();
        ASSERT_TRUE (t.editor.other.hasKeyboardFocus (false));
        const auto steps = history.getNumUndoSteps();

        const juce::Point<float> start { 50.0f, 20.0f };
        t.tempo().mouseDown (mouseAt (t.tempo(), start, right));
        t.tempo().mouseDrag (mouseAt (t.tempo(), start.translated (0.0f, -30.0f), right, 1, true, start));
        ASSERT_EQ (history.getDepth(), 1);

        c.lose (t);
        EXPECT_EQ (history.getDepth(), 0);
        EXPECT_EQ (history.getNumUndoSteps(), steps + 1);

        // The next edit is a step of its own.
        t.rig.model().getSequencer (0)->setMute (true, true);
        {
            const KSActionManager::ScopedAction step (history);
            t.rig.model().getSequencer (0)->setMute (false, true);
        }
        EXPECT_EQ (history.getNumUndoSteps(), steps + 2);
    }

    {
        SCOPED_TRACE ("a drag through the window");
        TransportRig t;
        auto& history = t.rig.model().getActionManager();
        const auto at = t.window.getLocalPoint (&t.tempo(), juce::Point<float> (50.0f, 20.0f));
        mouseInWindow (t.window, at, right);
        mouseInWindow (t.window, at.translated (0.0f, -10.0f), right);
        EXPECT_EQ (history.getDepth(), 1);
        mouseInWindow (t.window, at.translated (0.0f, -20.0f), right);
        EXPECT_EQ (history.getDepth(), 1) << "the drag's events keep its step";
        mouseInWindow (t.window, at.translated (0.0f, -20.0f), {});
        EXPECT_EQ (history.getDepth(), 0);
        mouseInWindow (t.window, { 390.0f, 90.0f }, {});
    }
}

TEST (KSTransportComponent, aTypedTempoKeepsTwoDecimalsWithinTheRange)
{
    TransportRig t;

    for (const auto& [typed, expected] : { std::pair { "123.456", 123.46 }, { "5", 10.0 }, { "2000", 999.0 }, { "87.5", 87.5 } })
    {
        t.tempoBox()->setText (typed, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (t.tempo().getValue(), expected) << typed;
        EXPECT_NEAR (t.rig.playhead().tempo.load(), expected, 1e-9) << typed;
    }

    t.rig.playhead().setTempo (140.0, true);
    EXPECT_EQ (t.tempo().getTextFromValue (t.tempo().getValue()), "140.00");
}

TEST (KSTransportComponent, playClearsTheKeyboardTriggersOnlyWhenStartingInPlaybackMode)
{
    for (const auto mode : { KSSequencerMode::playback, KSSequencerMode::keyboard })
    {
        TransportRig t;
        auto& performance = t.rig.model().getPerformanceManager();
        performance.setSequencerMode (mode);
        performance.setRiffsHold (true);
        performance.handleMidiMessage (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100)); // riff 1, held
        ASSERT_TRUE (performance.getRiffLaneKeys()[0]);
        t.rig.playhead().setSequencerPlaying (false); // the held key started keyboard playback
        auto& play = t.transport->getPlayButton();
        ASSERT_FALSE (play.getToggleState());

        widgettest::click (play, { 20.0f, 20.0f });

        EXPECT_TRUE (t.rig.playhead().playing.load());
        EXPECT_EQ (performance.getRiffLaneKeys()[0], mode == KSSequencerMode::keyboard) << (int) mode;
        // The button shows the effective flag: the transport's in playback mode, the
        // keyboard's in keyboard mode.
        EXPECT_EQ (play.getToggleState(), mode == KSSequencerMode::playback);
    }

    // Clicking while playing only stops.
    TransportRig t;
    auto& performance = t.rig.model().getPerformanceManager();
    t.rig.playhead().setPlaying (true, true);
    performance.setRiffsHold (true);
    performance.handleMidiMessage (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100));

    widgettest::click (t.transport->getPlayButton(), { 20.0f, 20.0f });

    EXPECT_FALSE (t.rig.playhead().playing.load());
    EXPECT_TRUE (performance.getRiffLaneKeys()[1]);
    EXPECT_FALSE (t.transport->getPlayButton().getToggleState());
}

TEST (KSTransportComponent, thePlayButtonShowsTheEffectivePlayingFlag)
{
    TransportRig t;
    auto& play = t.transport->getPlayButton();
    t.rig.model().getPerformanceManager().setSequencerMode (KSSequencerMode::keyboard);

    t.rig.playhead().setSequencerPlaying (true);
    EXPECT_TRUE (play.getToggleState());
    EXPECT_FALSE (t.rig.playhead().playing.load());

    t.rig.playhead().setSequencerPlaying (false);
    EXPECT_FALSE (play.getToggleState());
}

TEST (KSTransportComponent, aNarrowTransportKeepsEveryWidthAtZeroOrAbove)
{
    TransportRig t;
    t.transport->setBounds (0, 0, 30, 40);

    EXPECT_EQ (t.transport->getPlayButton().getWidth(), 30);
    EXPECT_EQ (t.tempo().getWidth(), 0);
    EXPECT_EQ (t.transport->getSyncButton().getBounds(), juce::Rectangle<int> (10, 0, 20, 40));
}

TEST (KSTransportComponent, contactSheet)
{
    kstest::ContactSheet sheet ("KSTransportComponent");

    const auto addOnHeader = [&sheet] (const juce::String& caption, KSTransportComponent& transport)
    {
        sheet.add (caption, transport.getWidth(), transport.getHeight(), [&transport] (juce::Graphics& g, int w, int h)
                   {
            const auto bounds = transport.getBounds();
            transport.setSize (w, h);
            g.fillAll (KSColours::headerBackground);
            transport.paintEntireComponent (g, false);
            transport.setBounds (bounds); });
    };

    {
        TransportRig plugIn;
        addOnHeader ("plug-in, synced, stopped", *plugIn.transport);
        plugIn.rig.playhead().setSyncToHost (false, true);
        plugIn.rig.playhead().setTempo (98.5, true);
        plugIn.rig.playhead().setPlaying (true, true);
        addOnHeader ("plug-in, not synced, playing at 98.5", *plugIn.transport);
    }

    TransportRig standalone (true);
    addOnHeader ("standalone", *standalone.transport);

    EXPECT_TRUE (sheet.write().existsAsFile());
}
