#pragma once

#include "PresetListTestSupport.h"

#include "ui/library/KSLibraryPanel.h"

#include <functional>
#include <memory>
#include <vector>

namespace librarytest
{
    /** The library page as a window of its own (1000 x 800 at 40, 40) on the test display,
        showing its presets without the save form, on a library of those presets. prepare,
        when given, sets the library up before the page is made. Mouse input goes through the
        window's peer, as the window system delivers it.
    */
    struct LibraryWindowRig
    {
        LibraryWindowRig (const std::vector<Preset>& factory, const std::vector<Preset>& user,
                          const std::function<void (LibraryRig&)>& prepare = {})
            : library (factory, user)
        {
            if (prepare)
                prepare (library);

            page = std::make_unique<KSLibraryPanel> (library.model());
            page->setBounds (40, 40, 1000, 800);
            page->addToDesktop (0);
            page->setVisible (true);
            page->prepareToShow (KSLibraryPanel::presets);
            page->setSavePresetPanelVisible (false);
            deliverMessages();
        }

        ~LibraryWindowRig()
        {
            page.reset();
            library.library().waitForBackgroundWork();
        }

        void mouse (juce::Point<float> at, bool down)  { mouseThroughPeer (*page, at, down); }

        juce::Point<float> centreOf (juce::Component& c)
        {
            return page->getLocalArea (&c, c.getLocalBounds()).getCentre().toFloat();
        }

        kstest::ScopedImageStore images;
        LibraryRig library;
        std::unique_ptr<KSLibraryPanel> page;
    };
} // namespace librarytest
