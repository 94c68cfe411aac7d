#pragma once

#include "audio/KSAudioTrackManager.h"
#include "model/KSPopupController.h"
#include "ui/browser/KSPluginBrowserSettings.h"
#include "ui/look/KSDefaultLAF.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSDropShadower.h"
#include "ui/look/KSFileChooser.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/**
    The instrument browser: a modal overlay of three columns under a title bar — the sections
    ("None", "Basic Sounds", "Favourites", "All Plug-ins", "Categories", "Manufacturers" and,
    while a failed instrument file exists, "Failed to Scan"), the filters of the chosen section
    and the rows they select (the four basic sounds, instrument plug-ins of the known list, or
    failed files), with a "Manage" button and a close button.

    It lists only instruments of the process-wide known list (KSPluginManager), which it
    listens to; every refresh works on one copy of the list taken at its start, so a scan that
    changes the list meanwhile shows up at the next change message, never half. Rows name
    their plug-in by its identifier (fileOrIdentifier) and resolve it against the list when
    used (getPluginForRow), so a scan that reorders the list cannot make a row act on another
    plug-in.

    Favourites and the folder-scan paths live in the process-wide KSPluginBrowserSettings.
    The row actions, the menus and the folder scan hook in through activatePluginRow,
    toggleFavourite, showMenuForRow, onManageClicked and onCloseClicked.

    Message thread only.
*/
class KSPluginBrowserPanel : public juce::Component,
                             public juce::FileDragAndDropTarget,
                             public juce::ChangeListener
{
public:
    //==============================================================================
    /** A row of the section column. */
    struct SectionItem
    {
        int id = 0;
        juce::String title;
        juce::String subtitle;
    };

    /** A row of the filter column; the id is compared ignoring case. */
    struct FilterItem
    {
        juce::String id;
        juce::String label;
        int count = 0;
    };

    /** A row of the plug-in column. pluginIndex is where the plug-in stood in the copy of the
        types the rows were built from; use getPluginForRow, which goes by identifier.
    */
    struct VisibleItem
    {
        bool isBuiltInSound = false;
        int pluginIndex = -1;
        int internalInstrument = 0;
        juce::String title;
        juce::String subtitle;
        juce::String identifier;
    };

    enum SectionId
    {
        sectionNone = 0,
        sectionBasicSounds = 1,
        sectionFavourites = 2,
        sectionAllPlugins = 3,
        sectionCategories = 4,
        sectionManufacturers = 5,
        sectionFailed = 6
    };

    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 520;
    static constexpr int rowHeight = 48;

    static constexpr const char* basicSoundIdentifiers[4] = { "internal:basic_sine", "internal:basic_square", "internal:basic_saw", "internal:basic_triangle" };

    //==============================================================================
    /** The process's shared settings; the plug-in manager is the track's. */
    explicit KSPluginBrowserPanel (KSAudioTrackManager& track);
    /** With settings of the caller's (tests); they must outlive the panel. */
    KSPluginBrowserPanel (KSAudioTrackManager& track, KSPluginBrowserSettings& settings);
    ~KSPluginBrowserPanel() override;

    //==============================================================================
    /** Set by the opener; posted after a plug-in was loaded from a row. */
    std::function<void()> onPluginLoaded;
    /** Hooks of the row actions and buttons (set by their owner; each called only when set). */
    std::function<void (int row)> onRowActivated;
    std::function<void (int row, juce::Component& target)> onRowMenuRequested;
    std::function<void()> onManageClicked;
    std::function<void()> onCloseClicked;
    std::function<void()> onClearSelectionRequested;
    /** Opens the folder of a plug-in's file for the menus' "Show folder" entries (the file
        manager; the tests record the file instead).
    */
    std::function<void (const juce::File&)> revealFile = [] (const juce::File& file)
    { file.revealToUser(); };

    /** Re-reads the known list and rebuilds the three columns, keeping the chosen filter and
        the current instrument.
    */
    void updateList();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The selected plug-in row's identifier, else the track's instrument's, else empty. */
    juce::String getCurrentPluginIdentifier() const;
    /** The category a plug-in is grouped under ("Instrument|Synth" gives "Synth"). */
    static juce::String getDisplayCategory (const juce::PluginDescription& description);
    /** The maker a plug-in is grouped under (trimmed, "Unknown maker" when blank). */
    static juce::String getDisplayMaker (const juce::PluginDescription& description);

    /** Takes a copy of the known list and rebuilds instrumentTypeIndices from it. */
    void filterAllTypes();
    int getFavouriteCount() const;
    bool isFavouriteIdentifier (const juce::String& identifier) const;
    /** Adds or removes the row's identifier as a favourite and refreshes the columns. */
    void toggleFavourite (int row);

    /** Rebuilds sections, filters and rows for currentSection and selects the filter with the
        given id and the row with the given identifier (the first rows when they match none).
    */
    void refreshBrowser (const juce::String& filterIdToSelect, const juce::String& identifierToSelect);

    /** The row's record, or the default one for a row outside the list. */
    VisibleItem getVisibleItem (int row) const;
    /** The plug-in a row stands for, looked up by its identifier in the known list as it is
        now; none for a basic sound, a failed file or a plug-in no longer known.
    */
    std::optional<juce::PluginDescription> getPluginForRow (int row) const;

    /** Scans for plug-ins of one format: the folders the user chooses, or exactly the given
        files (no folder chooser). A scan already running is replaced.
    */
    void scanFor (juce::AudioPluginFormat& format, const juce::StringArray& filesOrIdentifiers);
    /** Takes a failed file off the failed list and scans it again with the first format that
        may hold it (none: it only leaves the list).
    */
    void rescanBlacklistedFile (const juce::String& file);

    //==============================================================================
    /** Loads the row: a basic sound or a plug-in becomes the instrument and the browser
        closes (onPluginLoaded is posted after a plug-in); a failed file is scanned again with
        the browser left open. A plug-in that is no longer on this system is not loaded: the
        popup says so and the instrument stays as it was.
    */
    void activatePluginRow (int row);
    /** Unloads the instrument and closes the browser. */
    void clearCurrentSelection();
    /** Removes the known list's type at index, or, past the types, that failed file. */
    void removePluginItem (int index);
    /** Reveals the file of the known list's type at index (revealFile) when it exists. */
    void showFolderForPlugin (int index);
    /** The "Manage" button's menu and a row's context menu (their items carry their actions,
        which find their plug-in again in the known list when they run: nothing when it has
        gone).
    */
    juce::PopupMenu createOptionsMenu();
    juce::PopupMenu createMenuForRow (int row);
    /** Leaves the modal state (when foremost) and hides the browser. */
    void closeBrowser();
    /** Where the browser's questions and messages go (the program's popup); set by the
        opener. Without one, questions are answered No and messages are dropped.
    */
    KSPopupController* popupController = nullptr;
    /** Where the folder chooser's list asks for a folder to add or change: the system's
        dialog unless the opener (or a test) puts in another.
    */
    std::unique_ptr<KSFileChooser> folderChooser { KSFileChooser::createNative() };

    /** Whether a failed file is an instrument (a VST3 bundle whose module info names an
        instrument or synth sub-category); answers are cached per path for the process.
    */
    static bool blacklistedFileIsInstrument (const juce::String& file);
    /** Whether an Audio Unit bundle's Info.plist lists a component of type "aumu" (an
        instrument). Only the macOS builds ask it; it reads any bundle.
    */
    static bool audioUnitBundleIsInstrument (const juce::File& bundle);

    void paint (juce::Graphics&) override;
    void resized() override;
    void inputAttemptWhenModal() override;
    /** Where the message of an empty plug-in column is drawn. */
    juce::Rectangle<int> getEmptyMessageArea() const;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    /** Scans the dropped files of the first format that may hold some of them, on the scan
        job with the progress dialog (files of no format are ignored).
    */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    /** The "Manage" button's look. */
    class ButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    };

    /** The look of the browser's menus. */
    class PopupMenuLookAndFeel : public KSDefaultLAF
    {
    public:
        PopupMenuLookAndFeel();
        void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
        void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
        void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth, int& idealHeight) override;
        void preparePopupMenuWindow (juce::Component& window) override;
        int getPopupMenuBorderSize() override { return 0; }

    private:
        juce::DropShadow shadow { juce::Colours::black.withAlpha ((juce::uint8) 0x66), 3, { 3, 3 } };
        KSDropShadower shadower { shadow };
    };

    /** Paints one section or filter row into area (the row's full size at 0, 0). */
    static void drawTwoLineRow (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title, const juce::String& detail, bool isSelected, bool isSectionRow);

    class TwoLineListModel;
    class PluginListModel;
    class PluginRowComponent;

private:
    friend struct KSPluginBrowserPanelTestAccess;

    /** Points the row, menu and button hooks at this browser's own actions. */
    void installDefaultActions();
    void rebuildFilterItems (int failedCount);
    void rebuildVisibleItems (const juce::Array<juce::PluginDescription>& types, const juce::StringArray& failed);
    juce::StringArray getFailedInstrumentFiles() const;
    void selectRowQuietly (juce::ListBox& list, int row);

    juce::AudioPluginFormatManager& formatManager;
    juce::KnownPluginList& knownPluginList;
    KSPluginBrowserSettings& settings;

    juce::ListBox sectionListBox, filterListBox, pluginListBox;
    juce::TextButton manageButton;
    KSDrawableButton closeButton;

    KSSharedPropertiesFile* properties = nullptr;
    juce::String dialogTitle, dialogText;
    bool allowAsync = true;
    int numThreads = 1;

    /** The types of the known list as filterAllTypes last copied them, and the indices of
        the instruments among them.
    */
    juce::Array<juce::PluginDescription> knownTypes;
    std::vector<int> instrumentTypeIndices;

    /** An instrument of knownTypes with its display category and maker (and their upper-case
        forms, which compare as the names do ignoring case), worked out once per copy.
    */
    struct InstrumentEntry
    {
        int index;
        juce::String category, maker, categoryKey, makerKey;
    };
    std::vector<InstrumentEntry> instruments;

    std::unique_ptr<ButtonLookAndFeel> buttonLookAndFeel;
    std::unique_ptr<PopupMenuLookAndFeel> popupMenuLookAndFeel;
    std::unique_ptr<TwoLineListModel> sectionListModel, filterListModel;
    std::unique_ptr<PluginListModel> pluginListModel;

public:
    /** The chosen section; the opener sets it before each opening. */
    int currentSection = sectionAllPlugins;
    /** True while refreshBrowser runs: the list models ignore the selections it makes. */
    bool isRefreshing = false;
    /** Set while a folder scan runs: clicks outside the panel are ignored meanwhile. */
    class Scanner;
    std::unique_ptr<Scanner> currentScanner;

    const std::vector<SectionItem>& getSectionItems() const noexcept { return sectionItems; }
    const std::vector<FilterItem>& getFilterItems() const noexcept { return filterItems; }
    const std::vector<VisibleItem>& getVisibleItems() const noexcept { return visibleItems; }
    juce::ListBox& getSectionListBox() noexcept { return sectionListBox; }
    juce::ListBox& getFilterListBox() noexcept { return filterListBox; }
    juce::ListBox& getPluginListBox() noexcept { return pluginListBox; }
    juce::TextButton& getManageButton() noexcept { return manageButton; }
    juce::Button& getCloseButton() noexcept { return closeButton; }
    PopupMenuLookAndFeel& getPopupMenuLookAndFeel() noexcept { return *popupMenuLookAndFeel; }
    KSSharedPropertiesFile& getProperties() noexcept { return *properties; }

private:
    std::vector<SectionItem> sectionItems;
    std::vector<FilterItem> filterItems;
    std::vector<VisibleItem> visibleItems;

    KSAudioTrackManager& audioTrackManager;
    juce::Image shadowImage;

public:
    juce::Rectangle<int> panelArea, headerArea, bodyArea, footerArea, sectionArea, filterArea, pluginArea;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (KSPluginBrowserPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPluginBrowserPanel)
};

//==============================================================================
/** The section column or the filter column: two-line rows from the panel's section or filter
    items; choosing a row chooses that section (or unloads, for "None") or that filter.
*/
class KSPluginBrowserPanel::TwoLineListModel : public juce::ListBoxModel
{
public:
    enum class Column
    {
        sections,
        filters
    };

    TwoLineListModel (KSPluginBrowserPanel& p, Column c)
        : panel (p)
        , column (c)
    {
    }
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

private:
    void sectionChosen (int row);
    void filterChosen();

    KSPluginBrowserPanel& panel;
    const Column column;
};

class KSPluginBrowserPanel::PluginListModel : public juce::ListBoxModel
{
public:
    explicit PluginListModel (KSPluginBrowserPanel& p)
        : panel (p)
    {
    }
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;
    void selectedRowsChanged (int lastRowSelected) override;

private:
    KSPluginBrowserPanel& panel;
};

/** One row of the plug-in column: title, detail line and the favourite heart. */
class KSPluginBrowserPanel::PluginRowComponent : public juce::Component
{
public:
    explicit PluginRowComponent (KSPluginBrowserPanel& owner);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    KSPluginBrowserPanel& panel;
    KSDrawableButton favouriteButton;
    int rowNumber = -1;
    bool isRowSelected = false;
};
