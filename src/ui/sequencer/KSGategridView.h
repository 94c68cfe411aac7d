#pragma once

#include "model/KSGlobalSettingsManager.h"
#include "model/sequencer/KSSequencer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <optional>

class KSManager;

/**
    The gategrid row of one lane on the sequencer page: the lane's riff divided into the
    model's gategrid blocks, drawn as one pill of blocks that shows which blocks play, which
    are locked, how far playback has come and a miniature of the lane's notes in each block;
    the part outside the lane's playback range is dimmed.

    A click switches a block on or off (or locks and unlocks it in block lock mode); a drag
    carries a block onto another block of any lane's view ("gategrid:<lane>:<block>"), which
    copies or exchanges it; a riff selector ("rs<lane>") or library riff lane ("rd<lane>")
    dropped on the view exchanges or copies whole riffs; a dropped ".mid"/".midi" file is
    imported into the lane after the user chose how. The drags run in the nearest parent that
    is a juce::DragAndDropContainer (the page).

    The view follows the playhead on every display frame (juce::VBlankAttachment); the page
    detaches that while panels cover it (setPlaybackPaintingSuspended). Notes are copied
    under the lane lock before painting; the play position, the active flag and the playhead
    are single atomic values.

    Message thread only.
*/
class KSGategridView : public juce::Component,
                       public KSSequencer::Listener,
                       public KSGlobalSettingsManager::Listener,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::Timer
{
public:
    /** The block geometry every part of the view shares (painting, hit tests, repaints). */
    struct Layout
    {
        int numBlocks = 0;
        float width = 0.0f, height = 0.0f;
        float gap = 0.0f;         ///< margin at both ends and between blocks
        float inset = 0.0f;       ///< top of the block area
        float blockHeight = 0.0f;
        float blockWidth = 0.0f;
        float cornerRadius = 0.0f;

        float blockX (int block) const noexcept { return gap + (float) block * (blockWidth + gap); }
        juce::Rectangle<float> plainBlock (int block) const noexcept { return { blockX (block), inset, blockWidth, blockHeight }; }
        /** The block widened by half a gap into each neighbouring gap. */
        juce::Rectangle<float> joinedBlock (int block) const noexcept;
        /** The block's integer rectangle (repaints, drag images). */
        juce::Rectangle<int> blockBounds (int block) const noexcept;
        /** The block under a point, if any. */
        std::optional<std::uint8_t> hitTest (juce::Point<int> point) const noexcept;
        /** The x of the playhead for a progress value in blocks. */
        float playheadX (float progress) const noexcept;
    };

    KSGategridView (std::uint8_t laneIndex, KSManager& manager);
    ~KSGategridView() override;

    /** Detaches (true) or re-attaches (false) the per-frame play-progress refresh; resuming
        refreshes at once and repaints. Nothing for an unchanged value.
    */
    void setPlaybackPaintingSuspended (bool suspended);
    bool isPlaybackPaintingSuspended() const noexcept { return playbackPaintingSuspended; }

    /** Recomputes the play progress and the held-key highlight and repaints what changed. */
    void updatePlayProgress();

    Layout getLayout() const noexcept;
    std::uint8_t getLaneIndex() const noexcept { return laneIndex; }
    float getPlayProgress() const noexcept { return playProgress; }
    bool isHeldKeyHighlighted() const noexcept { return heldKeyHighlight; }
    bool isLaneDropHighlighted() const noexcept { return laneDropHighlight; }
    std::optional<std::uint8_t> getDropTargetBlock() const noexcept { return dropTargetBlock; }
    /** The child shown while a MIDI file is dragged over the view. */
    juce::Component& getMidiDropOverlay() const noexcept { return *midiDropOverlay; }
    /** The picture of the block of the last drag started (may be empty). */
    const juce::Image& getDragImage() const noexcept { return dragImage; }

    /** A click locks and unlocks blocks instead of switching them; written by the page. */
    bool blockLockMode = false;
    /** Gap between blocks in pixels; negative: 0.2 % of the width. The page sets 1.0. */
    float blockGap = -1.0f;

    //==============================================================================
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void stepChanged (std::uint8_t step) override;
    void stepPatternUpdated() override;
    void notePatternUpdated() override;
    void stepsCountChanged (std::uint8_t lane, std::uint8_t count) override;
    void rangeChanged (std::uint8_t lane, const KSSequencerRange& range) override;
    void gategridStateChanged (std::uint8_t lane) override;

    void gategridPreviewNotesAsDotsChanged (bool asDots) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void timerCallback() override;

    /** The lane number of an "rs"/"rd" description: its trailing decimal number (a '-'
        before the digits makes it negative); none without trailing digits.
    */
    static std::optional<int> trailingLaneNumber (const juce::String& description);

private:
    void fillBlockShape (juce::Graphics&, juce::Rectangle<float> rect, int block, const Layout&) const;
    void paintNotePreview (juce::Graphics&, const Layout&, const std::array<bool, KSSequencerBase::maxGategridBlocks>& active) const;
    float computePlayProgress() const;
    bool computeHeldKeyHighlight (bool playing) const;
    void hideMidiDropOverlay();

    const std::uint8_t laneIndex;
    KSManager& manager;
    KSSequencer* const sequencer;

    float playProgress = -1.0f;
    bool heldKeyHighlight = false;
    bool playbackPaintingSuspended = false;
    bool laneDropHighlight = false;
    juce::VBlankAttachment vblankAttachment;
    std::optional<std::uint8_t> dragSourceBlock;
    std::optional<std::uint8_t> dropTargetBlock;
    bool dragStarted = false;

    juce::Image dragImage;
    std::unique_ptr<juce::Component> midiDropOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSGategridView)
};
