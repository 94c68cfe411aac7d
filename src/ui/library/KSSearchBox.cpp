/*
 * Provides the library's search field, its genre filter button and the popup in which the filter
 * tags are picked, along with the popup drawing and layout that the save form uses too. The search
 * box passes each text change on through onSearchTextChanged. In the filter popup selectedTags is
 * the truth and the buttons only mirror it: a click edits a copy, which is stored, shown and then
 * reported through onSelectionChanged. A 0 in selectedTags is a free slot, so no button carries
 * that tag.
 */
#include "KSSearchBox.h"

#include "ui/library/KSFileNameFilter.h"
#include "ui/library/KSLibraryButtons.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

namespace
{
    const juce::Drawable* image (const char* name) { return KSImages::images().at (name).get(); }
    const juce::Colour outlineColour { 0xffa2a7c5U };
    const juce::Colour textColour { 0xffc9ccdbU };
}

//==============================================================================
KSSearchBox::KSSearchBox()
{
    editor = std::make_unique<juce::TextEditor>();
    editor->setJustification (juce::Justification::centredLeft);
    // With border and indents gone, the text's place depends only on the bounds set in resized().
    editor->setBorder ({});
    editor->setIndents (0, 0);
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::textColourId, textColour);
    editor->setColour (juce::TextEditor::highlightColourId, KSColours::greyText);
    editor->setColour (juce::CaretComponent::caretColourId, textColour);
    // The editor owns the filter and deletes it, as the true says.
    editor->setInputFilter (new KSFileNameFilter (" -_()"), true);
    editor->onTextChange = [this] {
        if (onSearchTextChanged)
            onSearchTextChanged (editor->getText());
    };
    // The "Search.." hint is painted by this box, not by the editor, and depends on the focus, so
    // the box has to be redrawn when the focus goes.
    editor->onFocusLost = [this] { repaint(); };
    addAndMakeVisible (*editor);

    clearButton = std::make_unique<KSDrawableButton> ("", juce::DrawableButton::ImageFitted);
    clearButton->setImages (image ("closeGrey"), nullptr, image ("closedown"));
    clearButton->imageMarginPercent = 35;
    // The true sends the change notification, so clearing reaches onSearchTextChanged with an
    // empty text just as typing does.
    clearButton->onClick = [this] { editor->setText ({}, true); };
    addAndMakeVisible (*clearButton);
}

KSSearchBox::~KSSearchBox() = default;

void KSSearchBox::resized()
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // The clear button is a square at the right end. At 200 x 30 it takes x = 170 to 200, and the
    // editor runs from 13.5 with a width of 156.5, clear of the rounded left end.
    const auto s = juce::jmin (w, h);
    clearButton->setBounds (juce::Rectangle<float> (w - s, 0.0f, s, h).toNearestInt());
    editor->setBounds (juce::Rectangle<float> (h * 0.45f, 0.0f, juce::jmax (0.0f, w - s - h * 0.45f), h).toNearestInt());
    editor->applyFontToAllText (KSFonts::semibold (h * 0.5f, 0.1f));
}

void KSSearchBox::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // Both the line's thickness and its inset. JUCE strokes along the middle of the line, so at a
    // height of 30 the 1.5 pixel outline stays 0.75 inside the edge and is not cut off.
    const auto c = h * 0.05f;

    g.setColour (outlineColour);
    g.drawRoundedRectangle (c, c, juce::jmax (0.0f, w - 2.0f * c), juce::jmax (0.0f, h - 2.0f * c), h * 0.46f, c);

    // The hint gives way as soon as the editor has the focus, even before anything is typed.
    if (! editor->hasKeyboardFocus (true) && editor->isEmpty())
    {
        g.setFont (KSFonts::semibold (h * 0.45f, 0.1f));
        g.drawText ("Search..", juce::Rectangle<float> (h * 0.5f, 0.0f, juce::jmax (0.0f, w - h * 0.5f), h),
                    juce::Justification::centredLeft, true);
    }
}

//==============================================================================
GenreFilterButton::GenreFilterButton() : juce::Button ("genreFilter") {}

void GenreFilterButton::paintButton (juce::Graphics& g, bool, bool down)
{
    using namespace KSLibraryColours;
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.setColour (down ? scaled (presetDropdownBorderColour, 25.0f / 28.0f) : presetDropdownBorderColour);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 0.12f);

    // A tenth of the width is left free at each side. At 100 x 30 the content runs from 10 to 90,
    // the arrow takes the last 21 pixels and the text the 59 before them.
    const auto content = juce::Rectangle<float> (w * 0.1f, 0.0f, juce::jmax (0.0f, w - 0.2f * w), h);
    const auto arrowWidth = juce::jmin (content.getWidth(), h * 0.7f);
    const auto arrowArea = content.withLeft (content.getRight() - arrowWidth);
    const auto textArea = content.withRight (arrowArea.getX());
    // Text and arrow share this colour, so an active filter shows in both.
    const auto colour = filterActive ? presetDropdownActiveTextColour : presetDropdownInactiveTextColour;

    g.setColour (colour);
    g.setFont (KSFonts::semibold (h * 0.46f, 0.1f));
    g.drawFittedText (text, textArea.toNearestInt(), juce::Justification::centred, 1, 1.0f);
    KSImages::drawColouredImageWithin (g, KSImages::images().at ("arrowDownInactive").get(), arrowArea.reduced (h * 0.24f),
                                       colour, juce::RectanglePlacement::centred);
}

//==============================================================================
GenreFilterTagButton::GenreFilterTagButton (const juce::String& name, std::uint8_t tagNumber)
    : juce::Button (name), tag (tagNumber), text (name)
{
    // tagClicked() relies on this: when onClick runs, the toggle state already holds what the user
    // wants.
    setClickingTogglesState (true);
}

void GenreFilterTagButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    using namespace KSLibraryColours;
    KSLibraryPopupLook::paintTagButton (g, *this, text, highlighted, presetDropdownBorderColour, presetDropdownHoverColour,
                                        presetDropdownActiveTextColour, presetDropdownInactiveTextColour);
}

//==============================================================================
void KSLibraryPopupLook::paintFrame (juce::Graphics& g, juce::Rectangle<int> bounds, juce::Colour border, juce::Colour inner,
                                     juce::Colour titleColour, const juce::String& title)
{
    // Only the border follows the position of bounds; the panel and title are placed from (0, 0).
    // Callers must therefore pass local bounds, as both popups do.
    const auto wp = static_cast<float> (bounds.getWidth());
    const auto hp = static_cast<float> (bounds.getHeight());

    g.setColour (border);
    g.fillRoundedRectangle (bounds.toFloat(), hp * 0.015f);

    const auto t = juce::jmin (juce::jmax (0.0f, hp - 8.0f), hp * 0.07f);
    // The panel starts below the title strip and ends 4 pixels above the bottom. With a height of
    // 400, t is 28 and y is 4.8 + 28 + 4 = 36.8, which leaves a panel 359.2 high.
    const auto y = hp * 0.012f + t + 4.0f;
    g.setColour (inner);
    g.fillRoundedRectangle (4.0f, y, juce::jmax (0.0f, wp - 8.0f), juce::jmax (0.0f, hp - 4.0f - y), juce::jmax (0.0f, hp * 0.015f - 4.0f));

    g.setColour (titleColour);
    g.setFont (KSFonts::nexaBold (t * 0.26f, 0.1f));
    g.drawFittedText (title, juce::Rectangle<float> (4.0f, 4.0f, juce::jmax (0.0f, wp - 8.0f), t).toNearestInt(),
                      juce::Justification::centred, 1, 1.0f);
}

void KSLibraryPopupLook::layout (juce::Component& popup, juce::Component& closeButton, const std::vector<juce::Component*>& buttons)
{
    const int wp = popup.getWidth(), hp = popup.getHeight();
    // The strip that holds the close button. With a height of 500, t is 46, b 67 and s 64, so the
    // button starts at y = -9: it is larger than the strip and centred on it.
    const int t = juce::jmin (hp, static_cast<int> (hp * 9.3 / 100.0));
    const int b = juce::jmin (wp, juce::roundToInt (1.45 * t));
    const int s = juce::roundToInt (1.4 * t);
    closeButton.setBounds ((wp - b) + (b - s) / 2, (t - s) / 2, s, s);

    const int mx = static_cast<int> (4.0 * wp / 100.0);
    const int my = static_cast<int> (3.0 * hp / 100.0);
    const juce::Rectangle<int> area (mx, t + my, juce::jmax (0, wp - 2 * mx), juce::jmax (0, hp - (t + 2 * my)));

    juce::Grid grid;
    using Track = juce::Grid::TrackInfo;
    // Eight columns are always laid out, so the buttons keep their width even when there are too
    // few to fill a row.
    for (int c = 0; c < 8; ++c)
        grid.templateColumns.add (Track (juce::Grid::Fr (1)));
    grid.autoColumns = Track (juce::Grid::Fr (1));
    grid.autoRows = Track (juce::Grid::Px (hp * 0.08f));
    grid.columnGap = juce::Grid::Px (wp * 0.02f);
    grid.rowGap = juce::Grid::Px (hp * 0.012f);

    // Rows and columns count from one: k = 7 ends the first row in column 8, and k = 9 lands in
    // row 2, column 2. The pointers are dereferenced, so none may be null.
    for (std::size_t k = 0; k < buttons.size(); ++k)
        grid.items.add (juce::GridItem (*buttons[k]).withArea (static_cast<int> (k / 8 + 1), static_cast<int> (k % 8 + 1)));

    grid.performLayout (area);
}

void KSLibraryPopupLook::paintTagButton (juce::Graphics& g, juce::Button& button, const juce::String& text, bool highlighted,
                                         juce::Colour onFill, juce::Colour hoverFill, juce::Colour onText, juce::Colour offText)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const bool on = button.getToggleState();

    // Being on wins over the mouse being over the button; with neither, nothing is filled and the
    // popup's panel shows through.
    if (on || highlighted)
    {
        g.setColour (on ? onFill : hoverFill);
        g.fillRoundedRectangle (bounds, bounds.getHeight() * 0.18f);
    }

    // Every name whole: at a third of the button's height when it fits, else as large as fits.
    g.setColour (on ? onText : offText);
    g.setFont (KSFonts::nexaBold (KSFonts::heightFitting (KSFonts::nexaBold, text, bounds.getHeight() * 0.33f, 0.1f, bounds.getWidth()), 0.1f));
    g.drawFittedText (text, button.getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

//==============================================================================
KSPresetGenreFilterPopup::KSPresetGenreFilterPopup() : closeButton ("", juce::DrawableButton::ImageFitted)
{
    closeButton.setImages (image ("close"), nullptr, image ("closedown"));
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    // Starts at 1 because 0 marks a free slot in selectedTags; a tag is taken out by clicking it
    // again, not through a "-" button.
    for (int i = 1; i < KSLook::presetTags.size(); ++i)
    {
        auto button = std::make_unique<GenreFilterTagButton> (KSLook::presetTags[i], static_cast<std::uint8_t> (i));
        // The unique_ptr is moved into the vector below, but the button itself stays where it is.
        // The pointer is used only by the button's own onClick, so it cannot outlive the button.
        auto* raw = button.get();
        button->onClick = [this, raw] { tagClicked (*raw); };
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }
}

KSPresetGenreFilterPopup::~KSPresetGenreFilterPopup() = default;

// Brings the buttons in line with selectedTags, so it has to be called after that has been
// changed. Free slots match no button, as the buttons' tags start at 1.
void KSPresetGenreFilterPopup::showSelection()
{
    // Without notification, since these changes would otherwise run onClick and come back into
    // tagClicked().
    for (auto& b : buttons)
        b->setToggleState (std::find (selectedTags.begin(), selectedTags.end(), b->tag) != selectedTags.end(),
                           juce::dontSendNotification);
    repaint();
}

void KSPresetGenreFilterPopup::tagClicked (GenreFilterTagButton& button)
{
    // Works on a copy, so a click that is turned down leaves the selection alone. From 3, 0, 7 a
    // click on tag 5 gives 3, 5, 7; switching 3 off then gives 0, 5, 7. The other tags keep their
    // slots.
    auto tags = selectedTags;

    if (! button.getToggleState())
    {
        // Clears each slot with this tag, so a tag held twice goes completely.
        for (auto& t : tags)
            if (t == button.tag)
                t = 0;
    }
    else
    {
        const auto gap = std::find (tags.begin(), tags.end(), std::uint8_t (0));

        // All slots are taken: the flip JUCE has already made is undone, and nothing is reported
        // because nothing has changed.
        if (gap == tags.end())
        {
            button.setToggleState (false, juce::dontSendNotification);
            return;
        }

        *gap = button.tag;
    }

    // Stored and shown before the callback, so a listener that reads selectedTags finds the new
    // selection.
    selectedTags = tags;
    showSelection();

    if (onSelectionChanged)
        onSelectionChanged (selectedTags);
}

void KSPresetGenreFilterPopup::paint (juce::Graphics& g)
{
    using namespace KSLibraryColours;
    KSLibraryPopupLook::paintFrame (g, getLocalBounds(), presetDropdownBorderColour, presetDropdownBackgroundColour,
                                    presetDropdownActiveTextColour, "Select up to 3 genre tags");
}

void KSPresetGenreFilterPopup::resized()
{
    // The buttons were made in tag order, so tag 1 takes the first cell of the grid.
    std::vector<juce::Component*> list;
    for (auto& b : buttons)
        list.push_back (b.get());
    KSLibraryPopupLook::layout (*this, closeButton, list);
}
