// The library page's folder tree: its rows, the pack rows' drop target and buttons, and the
// import row.

#include "KSLibraryPanel.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

namespace
{
    // Borrowed from the image store, which keeps the ownership.
    const juce::Drawable* image (const char* name) { return KSImages::images().at (name).get(); }

    /** p % of x, fractions dropped. */
    int percentOf (int x, float p)
    {
        // A width of 599 at 5 percent is 29.95 and gives 29.
        return static_cast<int> (static_cast<double> (static_cast<float> (x) * p) / 100.0);
    }

    /** The preset ids of a drag of preset rows ("p" + id each), or nothing for any other drag. */
    juce::StringArray draggedPresetIds (const juce::var& description)
    {
        juce::StringArray ids;

        // getArray returns null for a description that is not an array, so the list stays empty. A
        // row "p12" gives the id "12"; the first character is cut without being looked at, which
        // is why isInterestedInDragSource has to pass first.
        if (const auto* rows = description.getArray())
            for (const auto& row : *rows)
                ids.add (row.toString().substring (1));

        return ids;
    }
}

//==============================================================================
KSLibraryPanel::BrowserPresetItem::BrowserPresetItem (KSLibraryPanel* page, int k, juce::String t,
                                                      const juce::Drawable* off, const juce::Drawable* on, bool withSubItems)
    : owner (page), kind (k), text (std::move (t)), offImage (off), onImage (on), hasSubItems (withSubItems)
{
}

int KSLibraryPanel::BrowserPresetItem::getItemHeight() const
{
    // The hidden root takes no height: the tree places the first row at minus the root's
    // height as it last measured it, which would be stale for one pass after a resize.
    if (owner != nullptr && this == owner->rootItem.get())
        return 0;

    // A page 600 high gives rows of 30. The minimum of 1 keeps a row from vanishing on a tiny
    // page, and 20 stands in when there is no page.
    return owner != nullptr ? juce::jmax (1, percentOf (owner->getHeight(), 5.0f)) : 20;
}

juce::String KSLibraryPanel::BrowserPresetItem::displayText (const juce::String& text)
{
    // 27 characters pass unchanged; 28 become the first 26 and two dots.
    return text.length() > 27 ? text.substring (0, 26) + ".." : text;
}

void KSLibraryPanel::BrowserPresetItem::paintItem (juce::Graphics& g, int width, int height)
{
    // The margins follow the page's width and the text box the tree's width, not the width passed
    // in, which is used when there is no page or tree.
    const int P = owner != nullptr ? owner->getWidth() : width;
    const int T = owner != nullptr && owner->folderTree != nullptr ? owner->folderTree->getWidth() : width;
    const auto h = static_cast<float> (height);

    if (dropHover)
        g.fillAll (KSColours::presetManagerDarkBackground);

    // With a page 1000 wide and a tree 300 wide, the margin is 30 and the text box runs from 30 to
    // 270.
    const auto m = static_cast<float> (P) * 3.0f / 100.0f;
    auto x = m;
    auto w = juce::jmax (0.0f, static_cast<float> (T) - 2.0f * m);

    if (kind == 5)
    {
        // A pack row is indented by one more percent of the page. With the numbers above the text
        // starts at 40, and in a row 300 wide and 30 high the buttons begin at 225, so 185 remain
        // for the name.
        x += static_cast<float> (P) / 100.0f;
        w = juce::jmax (0.0f, w - static_cast<float> (P) / 100.0f);
        // A long name ends before the export and erase buttons instead of running under them.
        w = juce::jmin (w, juce::jmax (0.0f, PackComponent::buttonsLeft (static_cast<float> (width), h) - x));
    }

    // Rows with children are painted in the active colour whether selected or not.
    const bool active = isSelected() || hasSubItems;
    const auto colour = active ? KSLibraryColours::presetDropdownActiveTextColour : KSLibraryColours::presetDropdownInactiveTextColour;

    g.setColour (colour);
    g.setFont (KSFonts::bold (h * 0.3f, 0.1f));
    g.drawText (displayText (text), juce::Rectangle<float> (x, 0.0f, w, h), juce::Justification::centredLeft, true);

    // An active row without an onImage falls back to offImage, as "Packs" does; rows with neither
    // draw no icon.
    if (const auto* icon = active && onImage != nullptr ? onImage : offImage)
    {
        const auto top = h * 0.37f;
        KSImages::drawColouredImageWithin (g, icon, { x + 0.2f * static_cast<float> (T), top, h, juce::jmax (0.0f, h - 2.0f * top) },
                                           colour, juce::RectanglePlacement::centred);
    }
}

void KSLibraryPanel::BrowserPresetItem::itemSelectionChanged (bool isNowSelected)
{
    // Losing the selection is ignored, so clearing the tree does not change the folder. The import
    // row (kind 19) stands for no folder.
    if (! isNowSelected || owner == nullptr || kind == 19)
        return;

    if (getParentItem() != nullptr)
    {
        using Folder = KSPresetManager::FolderId;
        auto& presets = owner->presetManager;
        // Kind 18, "Create New Pack +", means the pack folder with no pack, so it becomes folder 5
        // with index -1.
        const auto folder = static_cast<Folder> (kind == 18 ? 5 : kind);
        // A pack row's place among its siblings is its index in getPacks(), because packsUpdated
        // adds the pack rows first and in that order. Any row put before them would shift every
        // index.
        const auto pack = static_cast<std::int16_t> (kind == 5 ? getIndexInParent() : -1);

        // Choosing the folder already shown changes nothing: the page selects rows to follow
        // the folder, and a second announcement would clear that selection again.
        if (presets.getBrowserFolder() != folder || presets.getBrowserPackIndex() != pack)
            presets.setBrowserFolder (folder, pack);
    }

    // Runs also when the folder stayed the same. The null check matters during teardown, where the
    // page resets the header before the tree and its rows.
    if (owner->packHeader != nullptr)
        owner->packHeader->refreshImageButtons();
}

std::unique_ptr<juce::Component> KSLibraryPanel::BrowserPresetItem::createItemComponent()
{
    if (owner == nullptr)
        return nullptr;

    // The component carries only what the row needs beyond its painting: the buttons, the press
    // and the drop target. The name is still drawn by paintItem.
    if (kind == 5)
        return std::make_unique<PackComponent> (*this, owner->presetManager);

    if (kind == 19)
        return std::make_unique<ImportButton> (owner);

    return nullptr;
}

//==============================================================================
KSLibraryPanel::BrowserPresetItem::PackComponent::PackComponent (BrowserPresetItem& item, KSPresetManager& presets)
    : row (item), presetManager (&presets)
{
    setComponentID ("pack");

    const auto makeButton = [this] (const char* normal, const char* down) {
        auto button = std::make_unique<KSDrawableButton> ("", juce::DrawableButton::ImageFitted);
        button->setImages (image (normal), nullptr, image (down));
        button->imageMarginPercent = 32;
        addAndMakeVisible (*button);
        return button;
    };

    exportButton = makeButton ("exportinactive", "exportactive");
    eraseButton = makeButton ("eraseinactive", "eraseactive");

    // The pack index is read at the click, not when the button is made. The component passes
    // itself along so that the page can tell, once the user has answered, whether this row still
    // exists.
    exportButton->onClick = [this] {
        if (row.owner != nullptr)
            row.owner->exportPack (static_cast<std::int16_t> (getPackIndex()), this);
    };
    eraseButton->onClick = [this] {
        if (row.owner != nullptr)
            row.owner->deletePack (static_cast<std::int16_t> (getPackIndex()), this);
    };
}

juce::Rectangle<float> KSLibraryPanel::BrowserPresetItem::PackComponent::eraseArea (float width, float h)
{
    // The button is a square of the row's height that ends half a height before the right edge: a
    // row 300 by 30 gives x 255 and width 30. In a row only 30 wide it shrinks to 15, and below
    // half a height it is empty.
    const auto e = juce::jmax (0.0f, width - 0.5f * h);
    const auto w = juce::jmin (e, h);
    return { e - w, 0.0f, w, h };
}

juce::Rectangle<float> KSLibraryPanel::BrowserPresetItem::PackComponent::exportArea (float width, float h)
{
    // Sits directly left of the erase button, at x 225 in the same example, and shrinks to nothing
    // when the erase button already starts at 0.
    const auto erase = eraseArea (width, h);
    const auto w = juce::jmin (h, erase.getX());
    return { erase.getX() - w, 0.0f, w, h };
}

float KSLibraryPanel::BrowserPresetItem::PackComponent::buttonsLeft (float width, float h)
{
    // paintItem ends the name here, so text and buttons follow the same geometry when eraseArea or
    // exportArea changes.
    return exportArea (width, h).getX();
}

void KSLibraryPanel::BrowserPresetItem::PackComponent::resized()
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    eraseButton->setBounds (KSLayout::toPixels (eraseArea (w, h)));
    exportButton->setBounds (KSLayout::toPixels (exportArea (w, h)));
}

void KSLibraryPanel::BrowserPresetItem::PackComponent::mouseDown (const juce::MouseEvent&)
{
    // Selects this row alone and with notification, which runs itemSelectionChanged and so moves
    // the browser to this pack.
    row.setSelected (true, true, juce::sendNotification);
}

bool KSLibraryPanel::BrowserPresetItem::PackComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto* rows = details.description.getArray();

    if (rows == nullptr || rows->isEmpty())
        return false;

    // Presets cannot be dropped onto the pack they are shown from.
    if (presetManager->getBrowserFolder() == KSPresetManager::FolderId::Pack
        && presetManager->getBrowserPackIndex() == getPackIndex())
        return false;

    // The first row decides for the whole drag: its description has to start with 'p', the mark
    // that draggedPresetIds cuts off.
    return rows->getFirst().toString().startsWithChar ('p');
}

void KSLibraryPanel::BrowserPresetItem::PackComponent::itemDragEnter (const SourceDetails&)
{
    setDropHover (true);
}

void KSLibraryPanel::BrowserPresetItem::PackComponent::itemDragExit (const SourceDetails&)
{
    setDropHover (false);
}

void KSLibraryPanel::BrowserPresetItem::PackComponent::itemDropped (const SourceDetails& details)
{
    setDropHover (false);

    // Asked again at the drop, because the answer depends on the folder being shown and not only
    // on what is dragged.
    if (! isInterestedInDragSource (details))
        return;

    // The library moves them and announces it: the page then shows the list anew. Last,
    // since what listens may rebuild the rows.
    presetManager->movePresetsToPack (static_cast<std::int16_t> (getPackIndex()), draggedPresetIds (details.description));
}

void KSLibraryPanel::BrowserPresetItem::PackComponent::setDropHover (bool hover)
{
    // The flag lives in the row, since paintItem fills the highlight behind the name; the row
    // therefore has to be repainted, not this component.
    row.dropHover = hover;
    row.repaintItem();
}

//==============================================================================
KSLibraryPanel::BrowserPresetItem::ImportButton::ImportButton (KSLibraryPanel* page)
    : juce::Button ({}), owner (page)
{
}

void KSLibraryPanel::BrowserPresetItem::ImportButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    if (shouldDrawButtonAsDown)
        g.fillAll (juce::Colour (0xff3c4055));

    // The same 3 percent of the page's width that paintItem uses as its margin, so the caption
    // lines up with the rows above.
    const int x = owner != nullptr ? percentOf (owner->getWidth(), 3.0f) : 0;
    g.setColour (shouldDrawButtonAsDown ? KSLibraryColours::presetDropdownActiveTextColour
                                        : KSLibraryColours::presetDropdownInactiveTextColour);
    g.setFont (KSFonts::bold (static_cast<float> (getHeight()) * 0.3f, 0.1f));
    g.drawText ("Import Pack +", juce::Rectangle<int> (x, 0, juce::jmax (0, getWidth() - x), getHeight()),
                juce::Justification::centredLeft, true);
}

void KSLibraryPanel::BrowserPresetItem::ImportButton::clicked()
{
    if (owner != nullptr)
        owner->importPack();
}
