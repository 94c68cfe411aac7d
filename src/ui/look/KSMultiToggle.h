#pragma once

#include "ui/look/TarnRelSize.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <variant>
#include <vector>

/**
    The segmented switch of the editor: a row of text or image items of which at most one is
    selected, shown by a highlight shape that slides from the old item to the new one (or
    jumps, while the highlight colour is transparent).

    Owners add every item before the toggle gets its bounds, set colours and sizes, and learn
    of a new selection through the listeners and then onSelectionChange. The item widths are
    flex-grow weights of the row; every size is a tarn::RelSize of the shape it belongs to,
    so the toggle scales with its bounds.

    Message thread only: mouse, paint, layout, the slide timer and every notification run
    there, and listeners are called synchronously.
*/
class KSMultiToggle : public juce::Component,
                      public juce::SettableTooltipClient,
                      private juce::Timer
{
public:
    using Painter = std::function<void (juce::Graphics&, juce::Rectangle<float>, bool)>;

    struct ImageItem
    {
        /** Drawn for the item at all times; not owned (usually from the image store). */
        const juce::Drawable* normalImage = nullptr;
        /** Drawn over it inside the highlight; not owned. */
        const juce::Drawable* selectedImage = nullptr;
        /** Margin between the item's rectangle and the image area, of the item's rectangle. */
        tarn::RelSize margin {};
        float weight = 1.0f;
        float gapWeight = 0.0f;
        bool notifyOnReclick = false;
        juce::String tooltip;
        juce::Point<float> imageOffset;
        std::vector<Painter> painters;
    };

    struct TextItem
    {
        juce::String text;
        /** The font height, of the item's rectangle. */
        tarn::RelSize fontSize {};
        juce::Colour textColour;
        juce::Colour selectedTextColour;
        float weight = 1.0f;
        float gapWeight = 0.0f;
        bool notifyOnReclick = false;
        juce::String tooltip;
        std::vector<Painter> painters;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void multiToggleSelectionChanged (KSMultiToggle* toggle, int index) = 0;
    };

    KSMultiToggle();
    ~KSMultiToggle() override;

    //==============================================================================
    /** Appends an item; neither relayouts nor repaints. */
    void addTextItem (const juce::String& text, tarn::RelSize fontSize, juce::Colour textColour, juce::Colour selectedTextColour, float weight, float gapWeight, bool notifyOnReclick, const juce::String& tooltip);

    void addImageItem (const juce::Drawable* normalImage, const juce::Drawable* selectedImage, tarn::RelSize margin, float weight, float gapWeight, bool notifyOnReclick, const juce::String& tooltip, juce::Point<float> imageOffset);

    /** Sets the background fill and the corner size of every shape, then repaints. */
    void setBackground (juce::Colour colour, tarn::RelSize newCornerSize);

    /** Sets the highlight and item colours and the row inset (used from the next layout),
        then repaints. A transparent highlight makes selections jump instead of sliding.
    */
    void setSelectionStyle (juce::Colour newHighlightColour, juce::Colour newItemBackgroundColour, tarn::RelSize newRowInset);

    /** Shows a selection at once, without a slide and without notification (owners show the
        model's state with it). A running slide is completed by its next timer step.
    */
    void setSelectedItem (int index);

    /** The selection change of a click: slides (or jumps) to index (-1: none) and, unless
        notification is dontSendNotification, tells the listeners and then onSelectionChange.
    */
    void slideToSelectedItem (int index, juce::NotificationType notification);

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** The item a slide is heading to (-1: none) and the item it comes from; equal at rest. */
    int getTargetIndex() const noexcept { return targetIndex; }
    int getSelectedIndex() const noexcept { return selectedIndex; }
    float getSlideProgress() const noexcept { return slideProgress; }
    bool isSliding() const noexcept { return isTimerRunning(); }

    int getNumItems() const noexcept { return (int) items.size(); }

    /** Item index's rectangle after the last layout; empty for an index without one. */
    juce::Rectangle<float> getItemBounds (int index) const;

    /** The highlight rectangle as the next paint draws it (empty when nothing is selected). */
    juce::Rectangle<float> getHighlightBounds() const;

    /** The tooltip of the first item whose rectangle holds the point, else the toggle's own. */
    juce::String getTooltipAt (juce::Point<int> position);

    /** One slide step, as the 15 ms timer runs it. */
    void advanceSlide() { timerCallback(); }

    //==============================================================================
    std::function<void (int)> onSelectionChange;

    bool deselectOnReclick = false;
    bool cycleOnReclick = false;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;

private:
    using Item = std::variant<ImageItem, TextItem>;

    void timerCallback() override;
    /** Selects index at once; false (nothing changes) when it already is the selection or the
        target of a running slide.
    */
    bool jumpTo (int index);

    float getHighlightAlpha() const noexcept;
    juce::Path itemShape (juce::Rectangle<float> r, bool first, bool last) const;
    void paintText (juce::Graphics&, const TextItem&, juce::Rectangle<float> r, juce::Rectangle<float> h, float alpha, bool first, bool last) const;
    void paintImage (juce::Graphics&, const ImageItem&, juce::Rectangle<float> r, juce::Rectangle<float> h, float alpha, bool first, bool last) const;

    juce::Colour backgroundColour;
    tarn::RelSize cornerSize { 1, 0.0f };
    juce::Colour highlightColour;
    juce::Colour itemBackgroundColour;
    tarn::RelSize rowInset { 1, 0.0f };
    std::vector<Item> items;
    juce::FlexBox flexBox;
    int targetIndex = -1;
    int selectedIndex = -1;
    float slideProgress = 0.0f;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSMultiToggle)
};
