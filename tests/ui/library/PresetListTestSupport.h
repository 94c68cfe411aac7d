#pragma once

#include "model/KSManagerTestSupport.h"
#include "model/KSStorage.h"
#include "presets/KSPresetManager.h"
#include "ui/library/KSPresetComponent.h"
#include "ui/library/KSPresetList.h"
#include "ui/look/KSLook.h"
#include "ui/look/WidgetTestSupport.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSScopedImageStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace librarytest
{
    inline juce::File presetsFolder()  { return KSStorage::getInstance().presetsFolder; }

    struct Preset
    {
        juce::String name;
        KSPresetManager::GenreTags tags {};
    };

    /** Writes the presets into a fresh presets folder (factory ones straight into "Factory",
        as the installed library has them) and builds a model on it.
    */
    class LibraryRig
    {
    public:
        LibraryRig (const std::vector<Preset>& factory, const std::vector<Preset>& user)
        {
            presetsFolder().deleteRecursively();

            {
                managertest::Rig seed;
                auto& library = seed.model->getPresetManager();

                for (const auto& p : factory)
                {
                    library.savePreset ("U" + p.name, p.tags);
                    const auto file = library.getPresetFile ("U" + p.name);
                    file.moveFileTo (library.getFactoryFolder().getChildFile (file.getFileName()));
                }

                for (const auto& p : user)
                    library.savePreset ("U" + p.name, p.tags);

                library.waitForBackgroundWork();
            }

            rig = std::make_unique<managertest::Rig>();
            library().loadPreset (KSPresetManager::zeroStateId, KSPresetManager::LoadingMode::Normal);
            popups().clear();
        }

        ~LibraryRig()
        {
            library().waitForBackgroundWork();
        }

        KSManager& model()            { return *rig->model; }
        KSPresetManager& library()    { return rig->model->getPresetManager(); }
        std::deque<KSPopupController::Message>& popups()  { return model().getPopupController().messages; }

        std::unique_ptr<managertest::Rig> rig;
    };

    /** The ids of the list's rows, in order. */
    inline std::vector<std::string> rowIds (KSPresetList& list)
    {
        std::vector<std::string> ids;

        if (auto* root = list.getRootItem())
            for (int i = 0; i < root->getNumSubItems(); ++i)
                ids.push_back (static_cast<KSPresetList::PresetItem*> (root->getSubItem (i))->presetId.toStdString());

        return ids;
    }

    /** The row component the tree shows for an item (the tree wraps it in a component of
        its own), or null while the item is out of view.
    */
    inline KSPresetList::PresetItem::PresetComponent* rowOf (KSPresetList& list, KSPresetList::PresetItem& item)
    {
        using Row = KSPresetList::PresetItem::PresetComponent;
        auto* shown = list.getItemComponent (&item);

        if (shown == nullptr)
            return nullptr;

        if (auto* row = dynamic_cast<Row*> (shown))
            return row;

        for (auto* child : shown->getChildren())
            if (auto* row = dynamic_cast<Row*> (child))
                return row;

        return nullptr;
    }

    /** A list on a window-like top-level component, rows of a 1000-pixel base (70 px closed). */
    struct ListOnDesktop
    {
        explicit ListOnDesktop (KSManager& model, int width = 600, int height = 700)
            : desktop (1200, 900)
            , list (model)
        {
            desktop.addAndMakeVisible (list);
            list.setBounds (0, 0, width, height);
            list.rowBaseHeight = 1000;
            list.updateContent (false);
        }

        ~ListOnDesktop()  { desktop.removeChildComponent (&list); }

        KSPresetList::PresetItem::PresetComponent* row (const juce::String& id)
        {
            auto* item = list.findItem (id);

            if (item == nullptr)
                return nullptr;

            list.scrollToKeepItemVisible (item);
            return rowOf (list, *item);
        }

        kstest::HeadlessDesktopComponent desktop;
        KSPresetList list;
    };

    inline void deliverMessages()  { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    /** Left-button mouse input at a point of window (a component on the desktop), through its
        peer, as the window system delivers it.
    */
    inline void mouseThroughPeer (juce::Component& window, juce::Point<float> at, bool down)
    {
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                            down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                            juce::Time::currentTimeMillis());
    }
} // namespace librarytest
