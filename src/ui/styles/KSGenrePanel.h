#pragma once

#include "model/sequencer/KSNote.h"
#include "model/sequencer/KSStep.h"
#include "ui/look/KSAggregateComponent.h"
#include "ui/look/KSMultiToggle.h"
#include "ui/look/KSStyleRowLooks.h"
#include "ui/styles/KSGenreScalePopup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

class KSManager;

/** The search box's look: a pill in 0xff3c4055, no outline. */
class SearchLAF : public juce::LookAndFeel_V4
{
public:
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
};

//==============================================================================
/** One style card: the card picture (which carries the style's title) in a rounded frame
    with a drop shadow, outlined while chosen. A release far from its press is a drag that
    scrolled the cards and chooses nothing.
*/
class StyleCardButton : public juce::TextButton
{
public:
    /** The button text is the label, the component ID the table index; image may be null. */
    StyleCardButton (int index, const juce::String& label, const juce::Drawable* image);

    const juce::String label;
    /** From the image store (not owned); null: a card without a picture. */
    const juce::Drawable* const image;

    /** A card is this many times as wide as high. */
    static constexpr float aspectRatio = 3.6036036f;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    /** Ignored (no click) when it lands more than 10 % of the card's height from the press. */
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleCardButton)
};

//==============================================================================
/** The cards inside the panel's viewport, two to a row, buffered to an image so that
    scrolling moves a cached picture.
*/
class ViewportComponent : public juce::Component
{
public:
    ViewportComponent();
    ~ViewportComponent() override;

    /** Called with (card index, toggle state after the click); empty: nothing. */
    std::function<void (int, bool)> onCardClicked;

    /** Appends a card for the style (its image from KSImages::getStyleCard by name), toggling
        on click, with the toggle state set without notification; visible.
    */
    void addButton (int index, const juce::String& label, const juce::String& cardImageName, bool toggleState);
    /** Deletes every card. */
    void clearButtons();

    std::list<StyleCardButton>& getCards() noexcept  { return cards; }
    int getNumCards() const noexcept                 { return (int) cards.size(); }

    /** The height of one card for a container of width w. */
    static float getCardHeight (float w) noexcept;

    void resized() override;

private:
    std::list<StyleCardButton> cards;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewportComponent)
};

//==============================================================================
/**
    The styles page of the editor: a title, a help text, a search box and the eight style
    cards; a card writes its style name into the model at once (the generators read it when
    they next generate). Under the cards: PREVIEW (also the space bar while the page is
    shown), MAKE NEW RIFF, the row with the key-and-scale lock, the root key and the scale
    of the selected lane (with its scale chooser above the row), USE THIS and CANCEL.

    The editor opens it with prepareToShow(), closes it with prepareToHide(), and handles
    USE THIS and CANCEL (unstashModifiedOptions(), then closing). prepareToShow() keeps a
    copy of the six lanes' key, scale, steps and notes; CANCEL puts back the style, and those
    of every lane the page changed (the root combo's lane; all six once the scale chooser
    previewed a scale), in one undo step.

    Threads: message thread. The preview writes the playhead's atomics under the processor's
    callback lock, so a block sees position and lane together; CANCEL restores the lanes
    under the callback lock and their own; the lane copy is read under each lane's lock.
    Nothing waits on the audio thread longer than those operations.
*/
class KSGenrePanel : public juce::Component,
                     public juce::TextEditor::Listener
{
public:
    struct Style
    {
        const char* label;
        const char* styleName;
        const char* cardImage;
    };

    static constexpr int numStyles = 8;
    static constexpr int hybridRow = 7;
    static const std::array<Style, numStyles> fixedStyles;

    /** The row of a style name: the first whose style name or label equals it, ignoring case;
        Hybrid when none does or the name is empty.
    */
    static int findStyleRow (const juce::String& styleName);

    explicit KSGenrePanel (KSManager& manager);
    /** Ends a running preview first (prepareToHide). */
    ~KSGenrePanel() override;

    void prepareToShow();
    /** Shows the model's style, key-and-scale lock, and the selected lane's root and scale
        again (the open page after notifications were dropped). What CANCEL puts back, the
        search text and USE THIS stay as they are.
    */
    void showModelState();
    /** Removes the space-bar shortcut, ends the preview and closes the scale chooser. */
    void prepareToHide();
    /** Takes back what the open page changed (see the class comment). */
    void unstashModifiedOptions();
    /** Rebuilds the cards from the table and the search text, keeping the scroll position. */
    void populateGenresList();
    /** The scale button shows the selected lane's scale name. */
    void updateScaleText();

    /** The chosen row, -1 when none. */
    int getSelectedRow() const noexcept;
    /** Bit i: lane i is put back by CANCEL. */
    std::uint8_t getLanesToRestore() const noexcept  { return lanesToRestore; }
    bool isPopulated() const noexcept                { return populated; }

    juce::TextEditor& getSearchBox() noexcept           { return searchBox; }
    juce::Viewport& getViewport() noexcept              { return viewport; }
    ViewportComponent& getCards() noexcept              { return *viewportComponent; }
    juce::TextButton& getPreviewButton() noexcept       { return previewButton; }
    juce::TextButton& getMakeNewRiffButton() noexcept   { return makeNewRiffButton; }
    KSMultiToggle& getLockToggle() noexcept             { return *keyRow.get<0>(); }
    juce::ComboBox& getRootCombo() noexcept             { return *keyRow.get<1>(); }
    juce::Button& getScaleButton() noexcept             { return *keyRow.get<2>(); }
    juce::Component& getKeyRow() noexcept               { return keyRow; }
    KSGenreScalePopup& getScaleChooser() noexcept       { return *scaleChooser; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;

    std::unique_ptr<juce::TextButton> useThisButton, cancelButton;

    /** The texts the panel draws. */
    static constexpr const char* titleText = "Pick a Style";
    static constexpr const char* helpText = "Select a style profile to configure the generation engine.\r\n"
                                            "Ostrel will use your selection to generate new riffs and sequences.";

private:
    /** One lane as the page found it. */
    struct LaneCopy
    {
        std::uint8_t key = 0;
        std::uint16_t scaleType = 0;
        KSStepArray steps {};
        KSNoteList notes;
    };

    void cardClicked (int index, bool toggleState);
    void previewClicked();
    void scaleButtonClicked();
    void scaleChooserClosed();
    void rootChanged();
    /** Writes the row's style name into the model and tells the host, when it differs. */
    void applyStyleName (int row);
    void placeScaleChooser();
    void copyLanes();
    void restoreLanes();

    std::array<bool, numStyles> flags {};
    std::array<bool, numStyles> stashedFlags {};
    KSManager& manager;

    SearchLAF searchLAF;
    PreviewLAF previewLAF;
    ButtonLAF buttonLAF;
    RootScaleLAF rootScaleLAF;

    juce::TextEditor searchBox;
    juce::Viewport viewport;
    ViewportComponent* viewportComponent = nullptr; // owned by the viewport
    juce::TextButton previewButton;
    juce::TextButton makeNewRiffButton { "MAKE NEW RIFF" };
    KSAggregateComponent<KSMultiToggle, juce::ComboBox, juce::Button> keyRow;
    std::unique_ptr<KSGenreScalePopup> scaleChooser;

    bool populated = false;
    juce::ColourGradient backgroundGradient;

    std::array<LaneCopy, 6> laneCopies;
    std::uint8_t lanesToRestore = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSGenrePanel)
};
