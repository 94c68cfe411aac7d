#pragma once

#include "ui/look/KSDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/**
    The library page's search field: a rounded outline, a text editor (only letters, digits
    and " -_()" can be typed) and a clear button. Every change of the text calls
    onSearchTextChanged once with the whole text; clearing an empty box calls nothing; the
    placeholder "Search.." shows while the box is empty and not focused. Message thread.
*/
class KSSearchBox : public juce::Component
{
public:
    KSSearchBox();
    ~KSSearchBox() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (juce::String)> onSearchTextChanged;
    std::unique_ptr<juce::TextEditor> editor;
    std::unique_ptr<KSDrawableButton> clearButton;
};

//==============================================================================
/** The "Genre/Style" button that opens the genre filter popup: a label and a down arrow, in
    the active colour while a filter is set.
*/
class GenreFilterButton : public juce::Button
{
public:
    GenreFilterButton();

    juce::String text { "Genre/Style" };
    bool filterActive = false;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** One genre of the filter popup; clicking toggles it. */
class GenreFilterTagButton : public juce::Button
{
public:
    GenreFilterTagButton (const juce::String& name, std::uint8_t tagNumber);

    std::uint8_t tag;
    juce::String text;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/**
    The grid of the 67 genres (tags 1-67) of which up to three filter the preset list. A tag
    chosen goes into the first empty slot; a fourth is refused (its button springs back);
    removing a tag leaves a gap. Every change calls onSelectionChanged with the three slots.
*/
class KSPresetGenreFilterPopup : public juce::Component
{
public:
    KSPresetGenreFilterPopup();
    ~KSPresetGenreFilterPopup() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Sets every button's toggle state (no notification) from selectedTags and repaints. */
    void showSelection();

    std::function<void (const std::array<std::uint8_t, 3>&)> onSelectionChanged;
    std::function<void()> onClose;
    std::array<std::uint8_t, 3> selectedTags {};
    KSDrawableButton closeButton;
    std::vector<std::unique_ptr<GenreFilterTagButton>> buttons;

private:
    void tagClicked (GenreFilterTagButton& button);
};

namespace KSLibraryPopupLook
{
    /** The frame of the library's tag popups: border, inner box and a centred title. */
    void paintFrame (juce::Graphics&, juce::Rectangle<int> bounds, juce::Colour border, juce::Colour inner,
                     juce::Colour titleColour, const juce::String& title);
    /** Places the close button and lays the buttons out in an 8-column grid below the title. */
    void layout (juce::Component& popup, juce::Component& closeButton, const std::vector<juce::Component*>& buttons);
    /** A tag button: a filled rounded box when on (or hovered), the name centred and whole: at
        33 % of the button's height when it fits its width, otherwise as large as fits. */
    void paintTagButton (juce::Graphics&, juce::Button&, const juce::String& text, bool highlighted,
                         juce::Colour onFill, juce::Colour hoverFill, juce::Colour onText, juce::Colour offText);
}
