#pragma once

#include "audio/KSPerformanceManager.h"
#include "audio/KSPlayhead.h"
#include "model/KSManager.h"
#include "ui/look/KSMultiToggle.h"
#include "ui/look/KSPerformanceKeyboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>
#include <string_view>

// The performance strip: three blocks, each a header over an on-screen keyboard. Only
// KSBottomPanel and KSReorderableKeyboard are meant for the editor; the blocks, headers and
// keyboards are declared here so that tests can reach them.

//==============================================================================
/** A block the panel orders by root note and sizes by key count. */
class KSReorderableKeyboard : public juce::Component
{
public:
    virtual int getWidthInKeys() const = 0;
    virtual void setRoot (int root) = 0;
    virtual int getRoot() const = 0;
    virtual juce::Rectangle<int> getHeaderBounds() const = 0;
    virtual void hidePopups() = 0;
};

//==============================================================================
/** Header base: the block's title, left-aligned after a square the height of the header. */
class KeyboardHeader : public juce::Component
{
public:
    KeyboardHeader (const juce::String& imageName, const juce::String& title);

    virtual void hidePopups() {}
    void paint (juce::Graphics&) override;

    /** Looked up in the image store; not drawn. */
    const juce::Drawable* image = nullptr;
    juce::String title;
    juce::Colour titleColour;
};

/** Sets a HOLD switch up as all three headers show it. */
void setUpHoldToggle (KSMultiToggle& toggle, bool held);

/** The riffs and sequencer headers: the title and a HOLD switch in the right quarter that
    writes the block's hold through setHold and shows it from the manager.
*/
class HoldHeader : public KeyboardHeader,
                   public KSPerformanceManager::Listener,
                   public KSMultiToggle::Listener
{
public:
    using HoldSetter = void (KSPerformanceManager::*) (bool);

    HoldHeader (KSPerformanceManager& performanceManager, const juce::String& title, bool held,
                HoldSetter setHold, std::string_view midiCommand);
    ~HoldHeader() override;

    void resized() override;
    void multiToggleSelectionChanged (KSMultiToggle*, int index) override;

    KSPerformanceManager& performanceManager;
    KSMultiToggle holdToggle;

protected:
    void showHold (bool hold)  { holdToggle.setSelectedItem (hold ? 0 : -1); }

private:
    HoldSetter setHold;
};

class RiffsHeader : public HoldHeader
{
public:
    explicit RiffsHeader (KSPerformanceManager& pm);
    void riffsHoldChanged (bool hold) override  { showHold (hold); }
};

class SequencerHeader : public HoldHeader
{
public:
    explicit SequencerHeader (KSPerformanceManager& pm);
    void sequencerHoldChanged (bool hold) override  { showHold (hold); }
};

/** The remix tool buttons: a rounded fill and a centred caption, lit while on (toggling
    buttons) or held down (the others).
*/
class KeyboardHeaderButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
};

/** The remixes header: GENERATE, the exclusive MOVE / LOCK / CLEAR modes, CLEAR ALL, Q and
    HOLD.
*/
class RemixesHeader : public KeyboardHeader,
                      public KSPerformanceManager::Listener,
                      public KSMultiToggle::Listener
{
public:
    explicit RemixesHeader (KSPerformanceManager& performanceManager);
    ~RemixesHeader() override;

    void resized() override;
    void remixesHoldChanged (bool hold) override;
    void quantizeRemixesChanged (bool quantize) override;
    void multiToggleSelectionChanged (KSMultiToggle*, int index) override;

    KSPerformanceManager& performanceManager;
    KeyboardHeaderButtonLAF buttonLook;
    KSMultiToggle holdToggle;
    juce::TextButton generateButton { "GENERATE" };
    juce::TextButton moveButton { "MOVE" };
    juce::TextButton lockButton { "LOCK" };
    juce::TextButton eraseButton { "CLEAR" };
    juce::TextButton clearAllButton { "CLEAR ALL" };
    juce::TextButton quantizeButton { "Q" };
};

//==============================================================================
/** The riffs and sequencer keyboards: 12 keys pressed into the performance manager's key
    state (channel 1), lit from its key flags.
*/
class TriggerKeyboard : public KSPerformanceKeyboard,
                        public KSPlayhead::Listener,
                        public KSPerformanceManager::Listener
{
public:
    TriggerKeyboard (KSPerformanceManager& performanceManager, KSPlayhead& playhead);
    ~TriggerKeyboard() override;

    void transportChanged (bool) override            { repaint(); }
    void sequencerModeChanged (KSSequencerMode) override { repaint(); }
    void triggerHoldChanged (bool) override          { repaint(); }
    void keyboardTriggerStateChanged() override      { repaint(); }

    KSPlayhead& playhead;
    KSPerformanceManager& performanceManager;
    /** The block's root note. */
    int root = 24;

protected:
    /** Fill, bar and digit of a lane key (D-B: lanes 1-6); false for other keys. */
    bool drawLaneKey (int note, juce::Graphics&, juce::Rectangle<float> area, bool isOver, bool laneKeyDown);
    void drawKeyText (juce::Graphics&, juce::Rectangle<float> area, float bandHeight, const juce::String& text, juce::Colour colour);
};

class RiffsKeyboard : public TriggerKeyboard
{
public:
    using TriggerKeyboard::TriggerKeyboard;

    void drawNoteOverlay (int note, juce::Graphics&, juce::Rectangle<float> area, bool isOver, bool isDown) override;
    bool mouseDownOnKey (int note, const juce::MouseEvent&) override;
    bool mouseDraggedToKey (int note, const juce::MouseEvent&) override;
};

class SequencerKeyboard : public TriggerKeyboard
{
public:
    using TriggerKeyboard::TriggerKeyboard;

    void drawNoteOverlay (int note, juce::Graphics&, juce::Rectangle<float> area, bool isOver, bool isDown) override;
};

/** The 24 remix slots: presses load or store remixes, or lock, erase and move them in the
    header's modes; stored and removed remixes flash.
*/
class RemixesKeyboard : public KSPerformanceKeyboard,
                        public KSManager::Listener,
                        public KSPlayhead::Listener,
                        public KSPerformanceManager::Listener
{
public:
    /** Fades the flash levels every 10 ms. */
    class BlinkDispatcher : public juce::Timer
    {
    public:
        explicit BlinkDispatcher (RemixesKeyboard& k) : keyboard (k) {}
        void timerCallback() override;

        RemixesKeyboard& keyboard;
    };

    RemixesKeyboard (RemixesHeader& header, KSManager& manager, KSPlayhead& playhead, KSPerformanceManager& performanceManager);
    ~RemixesKeyboard() override;

    /** One remix key as a note message to the performance manager (velocity 100 / 0). */
    void dispatchRemixKey (int note, bool isDown);

    int slotOf (int note) const noexcept;

    void drawNoteOverlay (int note, juce::Graphics&, juce::Rectangle<float> area, bool isOver, bool isDown) override;
    bool mouseDownOnKey (int note, const juce::MouseEvent&) override;
    bool mouseDraggedToKey (int note, const juce::MouseEvent&) override;
    void mouseUpOnKey (int note, const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void selectedRiffChanged (std::uint8_t) override  { repaint(); }
    void transportChanged (bool) override             { repaint(); }
    void remixAdded (std::uint8_t riff, int slot) override    { flash (riff, slot); }
    void remixRemoved (std::uint8_t riff, int slot) override  { flash (riff, slot); }
    void remixesChanged (std::uint8_t riff) override;

    RemixesHeader& header;
    KSManager& manager;
    KSPlayhead& playhead;
    KSPerformanceManager& performanceManager;
    std::map<int, float> flashLevels;
    BlinkDispatcher blinkDispatcher { *this };
    bool moving = false;
    int heldKey = -1;
    int moveSourceKey = -1;
    int moveTargetKey = -1;

private:
    enum class Mode { none, lock, erase, move };
    Mode currentMode() const;
    void flash (std::uint8_t riff, int slot);
    void release();
    void repaintKey (int note);
};

//==============================================================================
/** One block: a header above its keyboard. */
template <typename HeaderType, typename KeyboardType>
class KeyboardWithHeader : public KSReorderableKeyboard
{
public:
    KeyboardWithHeader (KSManager& manager, int rootNote);

    int getWidthInKeys() const override                 { return keyboard.getNumKeys(); }
    void setRoot (int root) override;
    int getRoot() const override;
    juce::Rectangle<int> getHeaderBounds() const override  { return header.getBounds(); }
    void hidePopups() override {}
    void resized() override;

    HeaderType header;
    KeyboardType keyboard;
};

using RiffsBlock = KeyboardWithHeader<RiffsHeader, RiffsKeyboard>;
using SequencerBlock = KeyboardWithHeader<SequencerHeader, SequencerKeyboard>;
using RemixesBlock = KeyboardWithHeader<RemixesHeader, RemixesKeyboard>;

//==============================================================================
/**
    The performance strip at the bottom of the editor: the riffs ("TRACKS 1-6"), sequencer
    and remixes blocks side by side, ordered by their features' root notes and sharing the
    width in proportion to their key counts; all shown in playback and keyboard mode.

    The on-screen riffs and sequencer keys go through the performance manager's key state,
    which the processor merges into its next block; the remix keys are sent to the
    performance manager on the message thread. Nine controls register for MIDI learn.

    Message thread only.
*/
class KSBottomPanel : public juce::Component,
                      public KSPerformanceManager::Listener
{
public:
    explicit KSBottomPanel (KSManager& model);
    ~KSBottomPanel() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    /** Shows the model's trigger mode, feature positions, remix holds and slots again (after
        notifications were lost).
    */
    void showModelState();

    void sequencerModeChanged (KSSequencerMode mode) override;
    void performanceFeaturePositionChanged() override;

    RiffsBlock& getRiffsBlock() const              { return static_cast<RiffsBlock&> (*keyboards[0]); }
    SequencerBlock& getSequencerBlock() const      { return static_cast<SequencerBlock&> (*keyboards[1]); }
    RemixesBlock& getRemixesBlock() const          { return static_cast<RemixesBlock&> (*keyboards[2]); }

private:
    KSManager& manager;
    /** 0 riffs, 1 sequencer, 2 remixes. */
    std::array<std::unique_ptr<KSReorderableKeyboard>, 3> keyboards;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSBottomPanel)
};
