#pragma once

#include "model/KSManagerTestSupport.h"
#include "ui/look/WidgetTestSupport.h"
#include "ui/sequencer/ScaleChooserTestSupport.h"
#include "ui/styles/KSGenrePanel.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSScopedImageStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace genretest
{
    /** The framework's mouse callbacks of a component (a button's are protected). */
    inline void mouseDownOn (juce::Component& c, const juce::MouseEvent& e)  { c.mouseDown (e); }
    inline void mouseUpOn (juce::Component& c, const juce::MouseEvent& e)    { c.mouseUp (e); }

    /** A press in the middle of a component and a release offset from it by (dx, dy). */
    inline void press (juce::Component& c, float dx = 0.0f, float dy = 0.0f)
    {
        using widgettest::mouseAt;
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        mouseDownOn (c, mouseAt (c, centre));
        mouseUpOn (c, mouseAt (c, centre + juce::Point<float> (dx, dy), juce::ModifierKeys(), 1, dx != 0.0f || dy != 0.0f, centre));
    }

    inline void deliverMessages (int ms = 15)  { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** A model with a processor side (callback lock, host-state counter) and an empty
        user-scale list, the image store, and the panel at the size the editor gives it at
        1024 x 768, showing on a headless window.
    */
    struct PanelRig
    {
        explicit PanelRig (int width = 1004, int height = 705)
        {
            panel = std::make_unique<KSGenrePanel> (model());
            window = std::make_unique<kstest::HeadlessDesktopComponent> (width, height);
            window->addAndMakeVisible (*panel);
            panel->setBounds (0, 0, width, height);
        }

        ~PanelRig()
        {
            panel.reset();
            window.reset();
        }

        KSManager& model()             { return models.model(); }
        KSSequencer& lane (int index)  { return models.lane (index); }
        int hostUpdates()              { return models.rig->owner.hostStateUpdates.load(); }

        /** The cards in list order, as their labels. */
        std::vector<juce::String> labels()
        {
            std::vector<juce::String> texts;

            for (auto& card : panel->getCards().getCards())
                texts.push_back (card.label);

            return texts;
        }

        StyleCardButton* card (int row)
        {
            for (auto& c : panel->getCards().getCards())
                if (c.getComponentID() == juce::String (row))
                    return &c;

            return nullptr;
        }

        void search (const juce::String& text)
        {
            panel->getSearchBox().setText (text, true);
            deliverMessages();
        }

        kstest::ScopedImageStore images;
        choosertest::ModelRig models;
        std::unique_ptr<kstest::HeadlessDesktopComponent> window;
        std::unique_ptr<KSGenrePanel> panel;
    };
}
