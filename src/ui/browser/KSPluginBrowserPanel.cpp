/*
 * Shows the known instruments in three linked lists, where a section decides the filters and a
 * filter decides the plug-in rows. A change of the known list runs updateList, which first copies
 * the types and then rebuilds sections, filters and rows from that one copy. Choosing a section or
 * filter, or toggling a favourite, enters at refreshBrowser and reuses the copy. Selections are
 * carried across a rebuild by filter id and plug-in identifier, not by row number. While a rebuild
 * selects rows, isRefreshing keeps the list models from starting another one.
 */
#include "KSPluginBrowserPanel.h"

#include "standalone/KSPluginManager.h"
#include "ui/browser/KSPluginBrowserScanner.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace
{
// The order is fixed: title i goes with basicSoundIdentifiers[i] and with internal instrument i +
// 1.
constexpr const char* basicSoundTitles[4] = { "Basic Sine", "Basic Square", "Basic Saw", "Basic Triangle" };

/** The first item whose name equals the given one ignoring case, or end. */
template <typename Items, typename Name>
auto findIgnoringCase (Items& items, const juce::String& name, Name nameOf)
{
    return std::find_if (items.begin(), items.end(), [&] (const auto& item)
                         { return nameOf (item).equalsIgnoreCase (name); });
}

// The suffix brings its own leading space and is translated without the number: 4 and " available"
// give "4 available".
juce::String countText (int count, const char* suffix)
{
    return juce::String (count) + juce::translate (suffix);
}

juce::Colour rowBackground (bool selected)
{
    return selected ? KSColours::editorBackground.darker (0.55f) : KSColours::editorBackground;
}

/** Maker, format, category and version (when set), joined by four spaces. */
juce::String pluginSubtitle (const juce::PluginDescription& d, const juce::String& maker, const juce::String& category)
{
    const auto format = d.pluginFormatName.trim();
    juce::String text;
    text.preallocateBytes (128);

    for (const auto* part : { &maker, &format, &category, &d.version })
    {
        // A missing format is named, while a missing version is simply left out. Maker and
        // category arrive with their fallback text already in place, as in "Unknown maker    VST3
        // Uncategorised    1.0.2".
        const auto& value = part == &format && format.isEmpty() ? juce::String ("Unknown format") : *part;

        if (value.trim().isEmpty())
            continue;

        if (text.isNotEmpty())
            text << "    ";
        text << value;
    }

    return text;
}
} // namespace

//==============================================================================
KSPluginBrowserPanel::KSPluginBrowserPanel (KSAudioTrackManager& track)
    : KSPluginBrowserPanel (track, KSPluginBrowserSettings::getShared())
{
}

// The format manager and the known list are the track's own, held by reference, so the track has
// to outlive the panel.
KSPluginBrowserPanel::KSPluginBrowserPanel (KSAudioTrackManager& track, KSPluginBrowserSettings& settingsToUse)
    : formatManager (track.getPluginManager().formatManager)
    , knownPluginList (track.getPluginManager().knownPluginList)
    , settings (settingsToUse)
    , manageButton (juce::translate ("Manage"))
    , closeButton ("closeBrowser", juce::DrawableButton::ImageFitted)
    , properties (&settingsToUse.getProperties())
    , audioTrackManager (track)
{
    buttonLookAndFeel = std::make_unique<ButtonLookAndFeel>();
    popupMenuLookAndFeel = std::make_unique<PopupMenuLookAndFeel>();
    sectionListModel = std::make_unique<TwoLineListModel> (*this, TwoLineListModel::Column::sections);
    filterListModel = std::make_unique<TwoLineListModel> (*this, TwoLineListModel::Column::filters);
    pluginListModel = std::make_unique<PluginListModel> (*this);

    // The list boxes take plain pointers to the models, so the models are made first and stay
    // owned by the panel.
    const std::pair<juce::ListBox*, juce::ListBoxModel*> lists[] = { { &sectionListBox, sectionListModel.get() },
                                                                     { &filterListBox, filterListModel.get() },
                                                                     { &pluginListBox, pluginListModel.get() } };

    for (auto [list, model] : lists)
    {
        list->setModel (model);
        list->setRowHeight (rowHeight);
        list->setMultipleSelectionEnabled (false);
        list->setOutlineThickness (0);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        list->setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
        auto& bar = list->getVerticalScrollBar();
        bar.setColour (juce::ScrollBar::thumbColourId, KSColours::presetManagerScrollBarDefault);
        bar.setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
        bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
        list->getViewport()->setScrollBarsShown (true, false);
        // Lets the lists be scrolled by dragging their content, with a mouse as well as by touch.
        list->getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    }

    for (auto [list, model] : lists)
        addAndMakeVisible (*list);

    manageButton.setLookAndFeel (buttonLookAndFeel.get());
    addAndMakeVisible (manageButton);

    const auto& images = KSImages::images();
    closeButton.setImages (images.at ("close").get(), nullptr, images.at ("closedown").get());
    closeButton.imageMarginPercent = 30;
    addAndMakeVisible (closeButton);

    // Both buttons look up their callback at the moment of the click, so an owner may replace the
    // defaults at any time after construction.
    manageButton.onClick = [this]
    {
        if (onManageClicked)
            onManageClicked();
    };
    closeButton.onClick = [this]
    {
        if (onCloseClicked)
            onCloseClicked();
    };
    // Escape triggers the button itself and so takes the same path as a click on it.
    closeButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));

    setWantsKeyboardFocus (true);
    setSize (defaultWidth, defaultHeight);

    // From here a scan's additions reach updateList. The first updateList comes last, because it
    // fills the lists through the models set above.
    knownPluginList.addChangeListener (this);
    installDefaultActions();
    updateList();
}

KSPluginBrowserPanel::~KSPluginBrowserPanel()
{
    // Open menus draw with popupMenuLookAndFeel, so they have to go before it is released.
    juce::PopupMenu::dismissAllActiveMenus();
    manageButton.setLookAndFeel (nullptr);
    popupMenuLookAndFeel.reset();
    // Stops list changes from calling updateList on a panel that is being taken apart.
    knownPluginList.removeChangeListener (this);
    // The scanner goes while the lists and their models are still whole.
    currentScanner.reset();
    // The list boxes hold plain pointers to the models; clearing them makes the order in which the
    // members are destroyed irrelevant.
    for (auto* list : { &sectionListBox, &filterListBox, &pluginListBox })
        list->setModel (nullptr);
}

//==============================================================================
void KSPluginBrowserPanel::updateList()
{
    // Both selections are read before anything is rebuilt, because afterwards the same row numbers
    // may stand for other items.
    const auto filterRow = filterListBox.getSelectedRow();
    const auto filterId = juce::isPositiveAndBelow (filterRow, (int) filterItems.size()) ? filterItems[(size_t) filterRow].id
                                                                                         : juce::String();
    const auto identifier = getCurrentPluginIdentifier();
    // Has to come before refreshBrowser, which builds from knownTypes and instruments as they
    // stand.
    filterAllTypes();
    refreshBrowser (filterId, identifier);
    repaint();
}

// JUCE delivers change messages asynchronously and merges those that are pending, so a burst of
// additions during a scan may cost a single rebuild.
void KSPluginBrowserPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateList();
}

// Answers with the selected row first, then the hosted plug-in, then the basic sound in use. So a
// rebuild keeps the user's selection, and a newly opened browser starts on the loaded instrument
// when its section lists it.
juce::String KSPluginBrowserPanel::getCurrentPluginIdentifier() const
{
    const auto row = pluginListBox.getSelectedRow();

    if (juce::isPositiveAndBelow (row, (int) visibleItems.size()) && visibleItems[(size_t) row].identifier.isNotEmpty())
        return visibleItems[(size_t) row].identifier;

    if (auto* hosted = audioTrackManager.getHostedPlugin())
        return hosted->getPluginDescription().fileOrIdentifier;

    const auto internal = (int) audioTrackManager.getInternalInstrument();

    // Values 1 to 4 are the basic sounds; anything else gives no identifier, and refreshBrowser
    // then selects the first row.
    if (internal >= 1 && internal <= 4)
        return basicSoundIdentifiers[internal - 1];

    return {};
}

// Makes the category readable by dropping a leading "Instrument" with its separator:
// "Instrument|Synth" becomes "Synth". A plain "Instrument" has no separator and stays as it is,
// while "Instrument|" leaves nothing and becomes "Uncategorised".
juce::String KSPluginBrowserPanel::getDisplayCategory (const juce::PluginDescription& description)
{
    auto category = description.category.trim();

    if (category.isEmpty())
        return "Uncategorised";

    for (const char* prefix : { "Instrument|", "Instrument/", "Instrument - ", "Instrument: ", "Instrument > " })
    {
        if (category.startsWithIgnoreCase (prefix))
        {
            category = category.fromFirstOccurrenceOf (prefix, false, true).trim();
            // One prefix is removed at most, so "Instrument|Instrument/Pad" becomes
            // "Instrument/Pad".
            break;
        }
    }

    return category.isEmpty() ? juce::String ("Uncategorised") : category;
}

juce::String KSPluginBrowserPanel::getDisplayMaker (const juce::PluginDescription& description)
{
    const auto maker = description.manufacturerName.trim();
    return maker.isEmpty() ? juce::String ("Unknown maker") : maker;
}

void KSPluginBrowserPanel::filterAllTypes()
{
    // The copy that the rest of the panel works from until the next call. The indices gathered
    // below are positions in it, so the three containers have to be rebuilt together.
    knownTypes = knownPluginList.getTypes();
    instrumentTypeIndices.clear();
    instruments.clear();

    for (int i = 0; i < knownTypes.size(); ++i)
    {
        const auto& type = knownTypes.getReference (i);

        if (! type.isInstrument)
            continue;

        instrumentTypeIndices.push_back (i);
        auto category = getDisplayCategory (type);
        auto maker = getDisplayMaker (type);
        // The upper-case keys are made once here, so grouping and filtering later compare plain
        // strings. They have to be made before category and maker are moved from below.
        auto categoryKey = category.toUpperCase();
        auto makerKey = maker.toUpperCase();
        instruments.push_back ({ i, std::move (category), std::move (maker), std::move (categoryKey), std::move (makerKey) });
    }
}

// Counts favourites among the known instruments. A saved favourite whose plug-in is not in the
// list is left out, so the number agrees with the rows of the Favourites section.
int KSPluginBrowserPanel::getFavouriteCount() const
{
    int count = 0;

    for (auto index : instrumentTypeIndices)
        if (juce::isPositiveAndBelow (index, knownTypes.size()) && isFavouriteIdentifier (knownTypes.getReference (index).fileOrIdentifier))
            ++count;

    return count;
}

bool KSPluginBrowserPanel::isFavouriteIdentifier (const juce::String& identifier) const
{
    return settings.isFavourite (identifier);
}

void KSPluginBrowserPanel::toggleFavourite (int row)
{
    const auto item = getVisibleItem (row);

    if (item.identifier.isEmpty() || item.isBuiltInSound)
        return;

    // The stored setting decides the new state, not the button's own toggle.
    settings.setFavourite (item.identifier, ! isFavouriteIdentifier (item.identifier));

    const auto filterRow = filterListBox.getSelectedRow();
    const auto filterId = juce::isPositiveAndBelow (filterRow, (int) filterItems.size()) ? filterItems[(size_t) filterRow].id
                                                                                         : juce::String();
    // The known list has not changed, so filterAllTypes is not needed. In Favourites a plug-in
    // just removed is no longer found, and the selection falls back to the first row.
    refreshBrowser (filterId, item.identifier);
    repaint();
}

// A row outside the list gives an empty item, so callers test the identifier instead of the row's
// range.
KSPluginBrowserPanel::VisibleItem KSPluginBrowserPanel::getVisibleItem (int row) const
{
    return juce::isPositiveAndBelow (row, (int) visibleItems.size()) ? visibleItems[(size_t) row] : VisibleItem {};
}

// Returns the description from the known list as it is now. The item's pluginIndex merely tells
// that the row is a plug-in; its position may be out of date, so the search goes by identifier.
std::optional<juce::PluginDescription> KSPluginBrowserPanel::getPluginForRow (int row) const
{
    const auto item = getVisibleItem (row);

    if (item.isBuiltInSound || item.identifier.isEmpty() || item.pluginIndex < 0)
        return std::nullopt;

    for (const auto& type : knownPluginList.getTypes())
        if (type.fileOrIdentifier == item.identifier)
            return type;

    return std::nullopt;
}

//==============================================================================
bool KSPluginBrowserPanel::blacklistedFileIsInstrument (const juce::String& file)
{
    // Every refresh asks about each blacklisted file, so the answer is kept to avoid reading the
    // disk again. The map is shared by all panels, lasts as long as the process and has no lock,
    // so calls have to stay on one thread.
    static std::unordered_map<std::string, bool> cache;
    const auto key = file.toStdString();

    if (auto found = cache.find (key); found != cache.end())
        return found->second;

    // A file that gives no evidence of being an instrument stays false and is not listed as
    // failed.
    bool answer = false;
    const juce::File bundle (file);

    if (bundle.getFileExtension().toLowerCase() == ".vst3")
    {
        const auto info = bundle.getChildFile ("Contents/moduleinfo.json");
        // Without a moduleinfo.json there is no Classes array, and the loops below are skipped.
        const auto json = juce::JSON::parse (info.existsAsFile() ? info.loadFileAsString() : juce::String());

        // One class with a matching sub-category is enough, since a VST3 module can hold several
        // classes.
        if (auto* classes = json.getProperty ("Classes", {}).getArray())
            for (const auto& c : *classes)
                if (auto* subCategories = c.getProperty ("Sub Categories", {}).getArray())
                    for (const auto& sub : *subCategories)
                        if (sub.toString().containsIgnoreCase ("Instrument") || sub.toString().containsIgnoreCase ("Synth"))
                            answer = true;
    }

#if JUCE_MAC
    if (bundle.getFileExtension().toLowerCase() == ".component")
        answer = audioUnitBundleIsInstrument (bundle);
#endif

    cache[key] = answer;
    return answer;
}

// Reads the bundle's property list and looks for a component of the instrument type. A missing or
// unreadable file, or one without AudioComponents, gives false.
bool KSPluginBrowserPanel::audioUnitBundleIsInstrument (const juce::File& bundle)
{
    const auto plist = bundle.getChildFile ("Contents/Info.plist");

    if (! plist.existsAsFile())
        return false;

    const auto xml = juce::parseXML (plist);
    auto* dictionary = xml != nullptr ? xml->getFirstChildElement() : nullptr;

    if (dictionary == nullptr)
        return false;

    // The tag is compared ignoring case, the key's text exactly.
    const auto isKey = [] (const juce::XmlElement* e, const char* text)
    { return e->getTagName().equalsIgnoreCase ("key") && e->getAllSubText().trim() == text; };

    // A property list stores a key and its value as neighbouring elements, so a value is reached
    // as the next element after its key, here and for the type below.
    for (auto* e = dictionary->getFirstChildElement(); e != nullptr; e = e->getNextElement())
    {
        if (! isKey (e, "AudioComponents"))
            continue;

        auto* components = e->getNextElement();

        if (components == nullptr)
            return false;

        for (auto* component = components->getFirstChildElement(); component != nullptr; component = component->getNextElement())
        {
            for (auto* entry = component->getFirstChildElement(); entry != nullptr; entry = entry->getNextElement())
            {
                if (! isKey (entry, "type"))
                    continue;

                auto* value = entry->getNextElement();

                // A type key without a value ends the search in this component; the next component
                // is still examined.
                if (value == nullptr)
                    break;

                // "aumu" is the Audio Unit type code of instruments. One such component makes the
                // whole bundle count.
                if (value->getAllSubText().trim() == "aumu")
                    return true;
            }
        }

        // The first AudioComponents key decides; later keys are not searched.
        return false;
    }

    return false;
}

// Blacklisted files not recognised as instruments are left out here but remain in the blacklist,
// so the section's count can be lower than the blacklist's size.
juce::StringArray KSPluginBrowserPanel::getFailedInstrumentFiles() const
{
    juce::StringArray failed;

    for (const auto& file : knownPluginList.getBlacklistedFiles())
        if (blacklistedFileIsInstrument (file))
            failed.add (file);

    return failed;
}

//==============================================================================
void KSPluginBrowserPanel::refreshBrowser (const juce::String& filterIdToSelect, const juce::String& identifierToSelect)
{
    // One copy of the list for the whole refresh (filterAllTypes's): counts, filters and rows
    // always agree.
    const auto& types = knownTypes;
    const auto failed = getFailedInstrumentFiles();

    // The sets hold upper-case keys, so "Synth" and "SYNTH" count as one group, just as
    // rebuildFilterItems merges them.
    std::unordered_set<juce::String> categoryKeys, makerKeys;

    for (const auto& entry : instruments)
    {
        categoryKeys.insert (entry.categoryKey);
        makerKeys.insert (entry.makerKey);
    }

    const auto numInstruments = (int) instruments.size();

    sectionItems.clear();
    sectionItems.push_back ({ sectionNone, juce::translate ("None"), juce::translate ("Unload current instrument") });
    sectionItems.push_back ({ sectionBasicSounds, juce::translate ("Basic Sounds"), countText (4, " available") });
    sectionItems.push_back ({ sectionFavourites, juce::translate ("Favourites"), countText (getFavouriteCount(), " saved") });
    sectionItems.push_back ({ sectionAllPlugins, juce::translate ("All Plug-ins"), countText (numInstruments, " available") });
    sectionItems.push_back ({ sectionCategories, juce::translate ("Categories"), countText ((int) categoryKeys.size(), " groups") });
    sectionItems.push_back ({ sectionManufacturers, juce::translate ("Manufacturers"), countText ((int) makerKeys.size(), " makers") });

    // This section comes and goes with its content, while the six above are present even when
    // empty.
    if (! failed.isEmpty())
        sectionItems.push_back ({ sectionFailed, juce::translate ("Failed to Scan"), countText (failed.size(), " failed") });

    // The current section may have vanished, for example Failed to Scan after its last file was
    // removed. The choice then falls back to None, before the filters are built for it.
    if (std::none_of (sectionItems.begin(), sectionItems.end(), [this] (const SectionItem& s)
                      { return s.id == currentSection; }))
        currentSection = sectionItems.front().id;

    rebuildFilterItems (failed.size());

    // The list boxes must learn their new row counts before rows are selected in them.
    sectionListBox.updateContent();
    filterListBox.updateContent();

    // The selections below make the list boxes call their models, and the models would answer with
    // another refreshBrowser. The flag stops that, and the setter restores its old value when the
    // method ends.
    const juce::ScopedValueSetter<bool> refreshing (isRefreshing, true);

    const auto sectionRow = std::find_if (sectionItems.begin(), sectionItems.end(), [this] (const SectionItem& s)
                                          { return s.id == currentSection; });
    selectRowQuietly (sectionListBox, sectionRow == sectionItems.end() ? 0 : (int) (sectionRow - sectionItems.begin()));

    // Happens in Categories and Manufacturers when no instrument is known; the other sections have
    // one fixed filter.
    if (filterItems.empty())
    {
        filterListBox.deselectAllRows();
    }
    else
    {
        // An id from another section, or a group that no longer exists, is not found and gives the
        // first filter.
        auto found = filterIdToSelect.isEmpty() ? filterItems.end()
                                                : findIgnoringCase (filterItems, filterIdToSelect, [] (const FilterItem& f)
                                                                    { return f.id; });
        selectRowQuietly (filterListBox, found == filterItems.end() ? 0 : (int) (found - filterItems.begin()));
    }

    // Reads the selected row of filterListBox, so the filter has to be selected before this call.
    rebuildVisibleItems (types, failed);
    pluginListBox.updateContent();

    if (visibleItems.empty())
    {
        pluginListBox.deselectAllRows();
    }
    else
    {
        // The identifier must match exactly, unlike the filter's id. When the wanted plug-in is
        // not among the rows, the first row is selected.
        auto found = identifierToSelect.isEmpty()
                         ? visibleItems.end()
                         : std::find_if (visibleItems.begin(), visibleItems.end(), [&] (const VisibleItem& v)
                                         { return v.identifier == identifierToSelect; });
        selectRowQuietly (pluginListBox, found == visibleItems.end() ? 0 : (int) (found - visibleItems.begin()));
    }
}

// The first true keeps the list from scrolling to the row, the second drops the previous
// selection. The model still hears of a change, so refreshBrowser sets isRefreshing before calling
// this.
void KSPluginBrowserPanel::selectRowQuietly (juce::ListBox& list, int row)
{
    list.selectRow (row, true, true);
}

// Gives the sections with a fixed content one filter, and Categories and Manufacturers one filter
// for each distinct name with its number of instruments.
void KSPluginBrowserPanel::rebuildFilterItems (int failedCount)
{
    filterItems.clear();

    switch (currentSection)
    {
        case sectionNone:
            // The ids are fixed words while the labels are translated, so a selection can be found
            // again whatever the language.
            filterItems.push_back ({ "none", juce::translate ("No Selection"), 0 });
            return;
        case sectionBasicSounds:
            filterItems.push_back ({ "basic", juce::translate ("Basic Sounds"), 4 });
            return;
        case sectionFavourites:
            filterItems.push_back ({ "favourites", juce::translate ("All Favourites"), getFavouriteCount() });
            return;
        case sectionFailed:
            filterItems.push_back ({ "blacklisted", juce::translate ("All"), failedCount });
            return;
        case sectionAllPlugins:
            filterItems.push_back ({ "all", juce::translate ("All"), (int) instruments.size() });
            return;
        default:
            break;
    }

    const bool byCategory = currentSection == sectionCategories;
    // Filter positions by upper-case name: names that differ in case only are one filter,
    // labelled as first met.
    std::unordered_map<juce::String, size_t> positions;

    for (const auto& entry : instruments)
    {
        const auto& key = byCategory ? entry.categoryKey : entry.makerKey;

        if (auto found = positions.find (key); found != positions.end())
        {
            // Instruments in "Synth" and "SYNTH" raise the count of one filter to 2, labelled by
            // whichever came first.
            ++filterItems[found->second].count;
        }
        else
        {
            // The size before the push is the new item's position. These positions hold until the
            // sort below, after which the map is no longer used.
            positions.emplace (key, filterItems.size());
            const auto& name = byCategory ? entry.category : entry.maker;
            filterItems.push_back ({ name, name, 1 });
        }
    }

    std::sort (filterItems.begin(), filterItems.end(), [] (const FilterItem& a, const FilterItem& b)
               { return a.label.compareIgnoreCase (b.label) < 0; });
}

// Fills the rows for the current section. The types must be the array that filterAllTypes indexed,
// because entry.index is used on it without a range check.
void KSPluginBrowserPanel::rebuildVisibleItems (const juce::Array<juce::PluginDescription>& types, const juce::StringArray& failed)
{
    visibleItems.clear();

    if (currentSection == sectionNone)
        return;

    if (currentSection == sectionBasicSounds)
    {
        // Index -1 marks a row without a known type, and i + 1 is the internal instrument that
        // activatePluginRow sets.
        for (int i = 0; i < 4; ++i)
            visibleItems.push_back ({ true, -1, i + 1, juce::translate (basicSoundTitles[i]), juce::translate ("Built-in preview sound"), basicSoundIdentifiers[i] });
        return;
    }

    if (currentSection == sectionFailed)
    {
        for (const auto& entry : failed)
        {
            // A blacklist entry need not be a path, and such an entry is its own title.
            // "/plugins/Example.vst3" shows as "Example", with the full entry as subtitle and as
            // the identifier that re-scanning and removal work with.
            auto title = juce::File::isAbsolutePath (entry) ? juce::File (entry).getFileNameWithoutExtension() : juce::String();
            visibleItems.push_back ({ false, -1, 0, title.isEmpty() ? entry : title, entry, entry });
        }

        std::sort (visibleItems.begin(), visibleItems.end(), [] (const VisibleItem& a, const VisibleItem& b)
                   { return a.title.compareIgnoreCase (b.title) < 0; });
        return;
    }

    const auto filterRow = filterListBox.getSelectedRow();
    // In the grouped sections the filter's id is a name as shown, and in upper case it equals the
    // entries' keys: "Synth" finds "SYNTH". Without a key the group tests below let every
    // instrument through.
    const auto filterKey = juce::isPositiveAndBelow (filterRow, (int) filterItems.size()) ? filterItems[(size_t) filterRow].id.toUpperCase()
                                                                                          : juce::String();

    // Rows with their upper-case sort keys: comparing those is comparing ignoring case, without
    // folding every character again at each of the sort's comparisons.
    struct Keyed
    {
        std::string title, subtitle; // UTF-8: byte order is code-point order
        VisibleItem item;
    };
    std::vector<Keyed> rows;
    rows.reserve (instruments.size());

    for (const auto& entry : instruments)
    {
        const auto& type = types.getReference (entry.index);

        if (currentSection == sectionFavourites && ! isFavouriteIdentifier (type.fileOrIdentifier))
            continue;

        if (currentSection == sectionCategories && filterKey.isNotEmpty() && entry.categoryKey != filterKey)
            continue;

        if (currentSection == sectionManufacturers && filterKey.isNotEmpty() && entry.makerKey != filterKey)
            continue;

        auto subtitle = pluginSubtitle (type, entry.maker, entry.category);
        // The sort key is made before the subtitle itself is moved into the row.
        auto subtitleKey = subtitle.toUpperCase().toStdString();
        rows.push_back ({ type.name.toUpperCase().toStdString(), std::move (subtitleKey), { false, entry.index, 0, type.name, std::move (subtitle), type.fileOrIdentifier } });
    }

    // Rows with the same title are ordered by subtitle, which starts with the maker and then the
    // format. One maker's plug-in known in two formats therefore gets a fixed order, AudioUnit
    // before VST3.
    std::sort (rows.begin(), rows.end(), [] (const Keyed& a, const Keyed& b)
               {
        if (const auto byTitle = a.title.compare (b.title); byTitle != 0)
            return byTitle < 0;
        return a.subtitle.compare (b.subtitle) < 0; });

    visibleItems.reserve (rows.size());
    for (auto& row : rows)
        visibleItems.push_back (std::move (row.item));
}

//==============================================================================
void KSPluginBrowserPanel::resized()
{
    // Keeps sizes from going negative when the panel is smaller than its margins.
    const auto clampRect = [] (juce::Rectangle<int> r)
    { return r.withWidth (std::max (0, r.getWidth())).withHeight (std::max (0, r.getHeight())); };

    // At 800 by 600 the panel is 780 by 580 and the inside 778 by 578: a 52-pixel header, a
    // 44-pixel footer and lists 482 high between them.
    panelArea = clampRect (getLocalBounds().reduced (10));
    auto inner = clampRect (panelArea.reduced (1));
    headerArea = inner.removeFromTop (52);
    bodyArea = inner;

    auto body = bodyArea;
    auto footer = body.removeFromBottom (44);
    footerArea = clampRect (footer.reduced (10, 4));

    // With a body 778 wide the first two columns get 233 each, and the plug-in column gets the
    // remaining 310 after two one-pixel gaps.
    const auto columnWidth = juce::roundToInt ((float) bodyArea.getWidth() * 0.3f);
    auto columns = body;
    sectionArea = columns.removeFromLeft (columnWidth);
    // The gap is left free for the divider that paint draws at the section column's right edge.
    columns.removeFromLeft (1);
    filterArea = columns.removeFromLeft (columnWidth);
    columns.removeFromLeft (1);
    pluginArea = columns;

    sectionListBox.setBounds (sectionArea);
    filterListBox.setBounds (filterArea);
    pluginListBox.setBounds (pluginArea);

    closeButton.setBounds (clampRect (headerArea.reduced (8)).removeFromRight (32));
    manageButton.setBounds (footerArea.withWidth (std::min (140, footerArea.getWidth()))
                                .withHeight (std::max (0, footerArea.getHeight() - 4)));
    // Done after the button is placed: footerArea now means the space to the right of it.
    footerArea.removeFromLeft (140);
}

void KSPluginBrowserPanel::paint (juce::Graphics& g)
{
    if (panelArea.isEmpty())
        return;

    const auto panel = panelArea.toFloat();

    // The shadow's blur is costly: it is drawn once per size, not on every frame of a scroll.
    if (shadowImage.getBounds() != getLocalBounds())
    {
        // An image needs at least one pixel in each direction. Both rectangles compared above
        // start at 0, 0, so the comparison is one of sizes.
        shadowImage = juce::Image (juce::Image::ARGB, std::max (1, getWidth()), std::max (1, getHeight()), true);
        juce::Graphics sg (shadowImage);
        juce::Path outline;
        outline.addRoundedRectangle (panel, 8.0f);
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x66), 8, { 3, 3 }).drawForPath (sg, outline);
    }

    g.drawImageAt (shadowImage, 0, 0);

    const auto header = headerArea.toFloat();
    juce::Path headerPath;
    // Just the two upper corners are rounded, and the body below rounds its two lower ones, so
    // together they fill the panel one pixel inside its outline.
    headerPath.addRoundedRectangle (header.getX(), header.getY(), header.getWidth(), header.getHeight(), 7.0f, 7.0f, true, true, false, false);
    g.setColour (KSColours::sequencerModeControlBackground);
    g.fillPath (headerPath);

    const auto body = bodyArea.toFloat();
    juce::Path bodyPath;
    bodyPath.addRoundedRectangle (body.getX(), body.getY(), body.getWidth(), body.getHeight(), 7.0f, 7.0f, false, false, true, true);
    g.setColour (KSColours::editorBackground);
    g.fillPath (bodyPath);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.drawRoundedRectangle (panel, 8.0f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
    // The dividers lie in the one-pixel gaps that resized leaves between the columns.
    g.fillRect (sectionArea.getRight(), sectionArea.getY(), 1, sectionArea.getHeight());
    g.fillRect (filterArea.getRight(), filterArea.getY(), 1, filterArea.getHeight());

    g.setColour (KSColours::whiteText);
    g.setFont (KSFonts::bold (17.0f, 0.05f));
    g.drawText (juce::translate ("Plugins"), headerArea, juce::Justification::centred, false);

    // The message is drawn by the panel behind the empty plug-in list, whose transparent
    // background lets it show.
    if (visibleItems.empty())
    {
        g.setColour (KSColours::greyTextGenres.withAlpha ((juce::uint8) 0xbf));
        g.setFont (KSFonts::nexaBold (12.0f, 0.1f));
        const auto text = currentSection == sectionFailed ? juce::translate ("No plug-ins failed to scan")
                                                          : juce::translate ("No plug-ins match this view.");
        g.drawText (text, getEmptyMessageArea(), juce::Justification::centredTop, true);
    }
}

juce::Rectangle<int> KSPluginBrowserPanel::getEmptyMessageArea() const
{
    auto area = pluginArea.reduced (18);
    area.removeFromTop (18);
    return area;
}

// JUCE calls this when the user clicks elsewhere while the browser is modal, which closes it as
// closeBrowser does. As long as a scanner exists the click is ignored, so the browser stays up
// during the scan.
void KSPluginBrowserPanel::inputAttemptWhenModal()
{
    if (currentScanner != nullptr)
        return;

    if (isCurrentlyModal (true))
        exitModalState (0);

    setVisible (false);
}

//==============================================================================
void KSPluginBrowserPanel::drawTwoLineRow (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, const juce::String& detail, bool isSelected, bool isSectionRow)
{
    // Draws a title above a detail line with margins of 16 at the sides and 8 above and below. A
    // row 56 high leaves 40: the detail takes 16 and the title 24. In a low row the detail keeps
    // its height first and the title shrinks to nothing.
    const auto w = area.getWidth(), h = area.getHeight();
    g.setColour (rowBackground (isSelected));
    g.fillRect (area);

    const auto tw = std::max (0, w - 32);
    const auto ih = std::max (0, h - 16);
    const auto d = std::min (ih, 16);
    const auto t = ih - d;

    g.setColour (isSelected     ? KSColours::whiteText
                 : isSectionRow ? KSColours::whiteText.withAlpha ((juce::uint8) 0xf5)
                                : KSColours::controlPanelGreyText.withAlpha ((juce::uint8) 0xf2));
    g.setFont (KSFonts::nexaBold (isSectionRow ? 15.0f : 13.5f, 0.1f));
    g.drawText (title, 16, 8, tw, t, juce::Justification::centredLeft, true);

    g.setColour (isSelected ? KSColours::whiteText.withAlpha ((juce::uint8) 0xb8) : KSColours::greyText.withAlpha ((juce::uint8) 0xf2));
    g.setFont (KSFonts::nexaBold (11.5f, 0.04f));
    g.drawText (detail, 16, t + 8, tw, d, juce::Justification::centredLeft, true);
}

//==============================================================================
int KSPluginBrowserPanel::TwoLineListModel::getNumRows()
{
    return (int) (column == Column::sections ? panel.sectionItems.size() : panel.filterItems.size());
}

void KSPluginBrowserPanel::TwoLineListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask to paint a row past the last one, which has no item behind it.
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;

    if (column == Column::sections)
    {
        const auto& item = panel.sectionItems[(size_t) row];
        drawTwoLineRow (g, { width, height }, item.title, item.subtitle, selected, true);
    }
    else
    {
        const auto& item = panel.filterItems[(size_t) row];
        drawTwoLineRow (g, { width, height }, item.label, juce::String (item.count) + juce::translate (" available"), selected, false);
    }
}

void KSPluginBrowserPanel::TwoLineListModel::selectedRowsChanged (int lastRowSelected)
{
    // This selection was made by refreshBrowser itself, not by the user.
    if (panel.isRefreshing)
        return;

    if (column == Column::sections)
        sectionChosen (lastRowSelected);
    else
        filterChosen();
}

void KSPluginBrowserPanel::TwoLineListModel::sectionChosen (int row)
{
    // A cleared selection arrives as row -1.
    if (! juce::isPositiveAndBelow (row, (int) panel.sectionItems.size()))
        return;

    const auto id = panel.sectionItems[(size_t) row].id;

    // None acts as a command: it unloads the instrument and leaves currentSection as it was.
    if (id == sectionNone)
    {
        if (panel.onClearSelectionRequested)
            panel.onClearSelectionRequested();
        return;
    }

    panel.currentSection = id;
    // The previous section's filter id means nothing in the new one, so none is passed and the
    // first filter is selected. The identifier keeps the plug-in selected if the new section shows
    // it.
    panel.refreshBrowser ({}, panel.getCurrentPluginIdentifier());
    panel.repaint();
}

void KSPluginBrowserPanel::TwoLineListModel::filterChosen()
{
    const auto row = panel.filterListBox.getSelectedRow();
    // A copy of the id, because refreshBrowser clears filterItems before it looks the id up.
    const auto id = juce::isPositiveAndBelow (row, (int) panel.filterItems.size()) ? panel.filterItems[(size_t) row].id : juce::String();
    panel.refreshBrowser (id, panel.getCurrentPluginIdentifier());
    panel.repaint();
}

int KSPluginBrowserPanel::PluginListModel::getNumRows()
{
    return (int) panel.visibleItems.size();
}

// The list box owns the component returned and passes it back later, possibly for another row. One
// of the wrong kind is deleted here, since the list box gives it up with this call.
juce::Component* KSPluginBrowserPanel::PluginListModel::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    auto* rowComponent = dynamic_cast<PluginRowComponent*> (existing);

    if (rowComponent == nullptr)
    {
        delete existing;
        rowComponent = new PluginRowComponent (panel);
    }

    const auto item = panel.getVisibleItem (row);
    // A reused component still carries its former row's state, so the number, selection and heart
    // are all set again. Basic sounds and empty rows have no heart.
    rowComponent->rowNumber = row;
    rowComponent->isRowSelected = selected;
    rowComponent->favouriteButton.setVisible (! item.isBuiltInSound && item.identifier.isNotEmpty());
    // Sent without notification, so showing a row's state does not run onClick and toggle the
    // favourite.
    rowComponent->favouriteButton.setToggleState (panel.isFavouriteIdentifier (item.identifier), juce::dontSendNotification);
    rowComponent->repaint();
    return rowComponent;
}

// Row components receive the clicks made on them, so this serves clicks that reach the list box's
// own rows, and the menu is placed at the list.
void KSPluginBrowserPanel::PluginListModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && panel.onRowMenuRequested)
        panel.onRowMenuRequested (row, panel.pluginListBox);
}

void KSPluginBrowserPanel::PluginListModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (panel.onRowActivated)
        panel.onRowActivated (row);
}

// Return on the selected row does the same as a double click.
void KSPluginBrowserPanel::PluginListModel::returnKeyPressed (int row)
{
    if (panel.onRowActivated)
        panel.onRowActivated (row);
}

void KSPluginBrowserPanel::PluginListModel::selectedRowsChanged (int)
{
    if (! panel.isRefreshing)
        panel.repaint();
}

//==============================================================================
KSPluginBrowserPanel::PluginRowComponent::PluginRowComponent (KSPluginBrowserPanel& owner)
    : panel (owner)
    , favouriteButton ({}, juce::DrawableButton::ImageFitted)
{
    const auto& images = KSImages::images();
    // The last image is shown while the button is toggled on. The null ones make it use the normal
    // image for the mouse-over, pressed and disabled states.
    favouriteButton.setImages (images.at ("loveInactive").get(), nullptr, nullptr, nullptr, images.at ("loveActive").get());
    favouriteButton.imageMarginPercent = 30;
    favouriteButton.setClickingTogglesState (true);
    // The row is read at the click, because the component may have been given another row since it
    // was made.
    favouriteButton.onClick = [this]
    { panel.toggleFavourite (rowNumber); };
    addAndMakeVisible (favouriteButton);
}

void KSPluginBrowserPanel::PluginRowComponent::paint (juce::Graphics& g)
{
    const auto item = panel.getVisibleItem (rowNumber);

    // The list box may hold components for rows past the end; they stay unpainted.
    if (item.identifier.isEmpty())
        return;

    const auto w = getWidth(), h = getHeight();
    g.fillAll (rowBackground (isRowSelected));

    auto tw = std::max (0, w - 32);
    // Reserves 42 pixels at the right for the heart: a row 400 wide has 368 between the margins
    // and 326 for text, which ends at 342.
    tw = tw >= 42 ? tw - 42 : 0;
    const auto ih = std::max (0, h - 16);
    const auto d = std::min (ih, 14);
    const auto t = ih - d;

    g.setColour (isRowSelected ? KSColours::whiteText : KSColours::greyTextGenres.interpolatedWith (KSColours::whiteText, 0.2f));
    g.setFont (KSFonts::bold (14.0f, 0.1f));
    g.drawText (item.title, 16, 8, tw, t, juce::Justification::centredLeft, true);

    g.setColour (isRowSelected ? KSColours::whiteText.withAlpha ((juce::uint8) 0xa6) : KSColours::greyText.withAlpha ((juce::uint8) 0xf2));
    g.setFont (KSFonts::nexaBold (11.5f, 0.1f));
    g.drawText (item.subtitle, 16, t + 8, tw, d, juce::Justification::centredLeft, true);
}

void KSPluginBrowserPanel::PluginRowComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto tw = std::max (0, w - 32);
    // The heart is square in width terms, at most 34, and ends at the right margin. In a row 400
    // wide it runs from 350 to 384, 8 pixels after the text.
    const auto s = std::min (tw, std::min (h, 44) - 10);
    favouriteButton.setBounds (16 + tw - s, 7, s, std::max (0, h - 14));
}

void KSPluginBrowserPanel::PluginRowComponent::mouseDown (const juce::MouseEvent& e)
{
    // The heart's area neither selects the row nor opens its menu.
    if (favouriteButton.getBounds().contains (e.getPosition()))
        return;

    // The row component takes the mouse event, so the list box does not select the row by itself.
    // Selecting first also means that an opened menu belongs to the highlighted row.
    panel.pluginListBox.selectRow (rowNumber, true, true);

    if (e.mods.isPopupMenu() && panel.onRowMenuRequested)
        panel.onRowMenuRequested (rowNumber, *this);
}

void KSPluginBrowserPanel::PluginRowComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Two quick clicks on the heart toggle it twice and must not load the plug-in.
    if (favouriteButton.getBounds().contains (e.getPosition()))
        return;

    if (panel.onRowActivated)
        panel.onRowActivated (rowNumber);
}

//==============================================================================
void KSPluginBrowserPanel::ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    auto fill = KSColours::controlBackground;

    // A disabled button ignores the mouse, and the pressed shade wins over the mouse-over shade.
    if (! button.isEnabled())
        fill = fill.withAlpha ((juce::uint8) 0x73);
    else if (down)
        fill = fill.brighter (0.18f);
    else if (highlighted)
        fill = fill.brighter (0.08f);

    // Half a pixel inwards puts the one-pixel outline on whole pixels, which keeps it sharp and
    // inside the button.
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (fill);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (button.isEnabled() ? 0x29 : 0x14)));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

juce::Font KSPluginBrowserPanel::ButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return KSFonts::nexaBold (12.0f, 0.1f);
}

void KSPluginBrowserPanel::ButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.isEnabled() ? KSColours::whiteText : KSColours::whiteText.withAlpha ((juce::uint8) 0x61));
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
KSPluginBrowserPanel::PopupMenuLookAndFeel::PopupMenuLookAndFeel()
{
    // With a transparent background colour JUCE can make the menu window non-opaque, so the
    // corners outside the rounded box stay clear.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
}

void KSPluginBrowserPanel::PopupMenuLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options&)
{
    juce::Path box;
    box.addRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    shadow.drawForPath (g, box);
    g.setColour (KSColours::sequencerModeControlBackground);
    g.fillPath (box);
    g.setColour (KSColours::controlBackground);
    // The smaller box covers all but a one-pixel rim of the one beneath, which remains visible as
    // the border.
    g.fillRoundedRectangle (1.0f, 1.0f, (float) std::max (0, width - 2), (float) std::max (0, height - 2), 3.0f);
}

void KSPluginBrowserPanel::PopupMenuLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool, const juce::String& text, const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillRect (area.getX() + 12, area.getCentreY(), std::max (0, area.getWidth() - 24), 1);
        return;
    }

    // A disabled entry gets no highlight, even under the mouse.
    if (isActive && isHighlighted)
    {
        g.setColour (KSColours::clearControlBackground);
        g.fillRoundedRectangle (area.reduced (4, 2).toFloat(), 3.0f);
    }

    // Disabled is tested before ticked, so a ticked entry that is disabled is drawn grey.
    g.setColour (! isActive ? KSColours::greyText.withAlpha ((juce::uint8) 0x73)
                 : isTicked ? KSColours::blueControl
                            : KSColours::whiteText);
    g.setFont (KSFonts::nexaBold (12.0f, 0.1f));
    g.drawFittedText (text, area.reduced (14, 0), juce::Justification::centredLeft, 1);
}

void KSPluginBrowserPanel::PopupMenuLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool, int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    idealHeight = std::max (standardMenuItemHeight, 28);
    const auto textWidth = (int) std::ceil (KSFonts::nexaBold (12.0f, 0.1f).getStringWidthFloat (text));
    // The text is drawn 14 pixels in from both sides, so 28 of the 48 are margin. A 200-pixel text
    // asks for 248, and short texts for at least 180.
    idealWidth = std::max (132, textWidth) + 48;
}

void KSPluginBrowserPanel::PopupMenuLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // JUCE makes the menu opaque wherever the window system cannot blend windows (an X server
    // without a compositor), and an opaque menu leaves the corners outside its rounded box
    // unpainted. A menu inside the browser is a child component, painted over the browser,
    // so it can always let the browser show through there.
    if (window.getParentComponent() != nullptr)
        window.setOpaque (false);

    shadower.setOwner (&window, []
                       { return 8.0f; });
}
