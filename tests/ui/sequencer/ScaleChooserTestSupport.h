#pragma once

#include "model/KSManagerTestSupport.h"
#include "model/KSStorage.h"
#include "model/KSUserScales.h"
#include "ui/look/WidgetTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <string>
#include <vector>

namespace choosertest
{
    /** The framework's mouse callbacks of a component (a button's are protected). */
    inline void mouseDownOn (juce::Component& c, const juce::MouseEvent& e)         { c.mouseDown (e); }
    inline void mouseUpOn (juce::Component& c, const juce::MouseEvent& e)           { c.mouseUp (e); }
    inline void mouseDoubleClickOn (juce::Component& c, const juce::MouseEvent& e)  { c.mouseDoubleClick (e); }

    /** Two presses at one place, as the framework delivers a double click: press, release,
        press and release counted twice, then the double click.
    */
    inline void doubleClick (juce::Component& c, juce::Point<float> at)
    {
        using widgettest::mouseAt;
        mouseDownOn (c, mouseAt (c, at));
        mouseUpOn (c, mouseAt (c, at, juce::ModifierKeys()));
        mouseDownOn (c, mouseAt (c, at, juce::ModifierKeys::leftButtonModifier, 2));
        mouseUpOn (c, mouseAt (c, at, juce::ModifierKeys(), 2));
        mouseDoubleClickOn (c, mouseAt (c, at, juce::ModifierKeys(), 2));
    }

    /** Lets the message loop deliver what components posted (a text field's change, Return
        and Escape callbacks, a button's triggerClick).
    */
    inline void deliverMessages()  { juce::MessageManager::getInstance()->runDispatchLoopUntil (15); }

    inline juce::File userScalesFile()
    {
        return KSStorage::getInstance().applicationDataFolder.getChildFile ("scales.xml");
    }

    /** An empty user-scale list that gives out 68 next, and no scales file (also a folder
        put in its place by a test).
    */
    inline void resetUserScales()
    {
        const auto file = userScalesFile();

        if (file.isDirectory())
            file.deleteRecursively();
        else
            file.deleteFile();

        KSUserScales::getInstance().replaceWith ({});
    }

    /** One lane as the chooser must put it back: key, scale, notes and steps. */
    struct LaneState
    {
        std::uint8_t key = 0;
        std::uint16_t scale = 0;
        KSNoteList notes;
        KSStepArray steps {};

        bool operator== (const LaneState&) const = default;
    };

    inline std::vector<LaneState> captureLanes (KSManager& model)
    {
        std::vector<LaneState> lanes;

        for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
        {
            const auto& lane = *model.getSequencer (i);
            lanes.push_back ({ lane.getScale().getKey(), lane.getScale().getType(), lane.getNotes(), lane.getSteps() });
        }

        return lanes;
    }

    /** Every lane's scale id, lane 0 first. */
    inline std::vector<int> scaleIds (KSManager& model)
    {
        std::vector<int> ids;

        for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
            ids.push_back (model.getSequencer (i)->getScale().getType());

        return ids;
    }

    /** A model (with its playhead and a callback lock) whose user-scale list starts empty;
        the list and the scales file are emptied again at the end.
    */
    struct ModelRig
    {
        ModelRig()   { resetUserScales(); rig = std::make_unique<managertest::Rig>(); }
        ~ModelRig()  { rig.reset(); resetUserScales(); }

        KSManager& model()              { return *rig->model; }
        KSSequencer& lane (int index)   { return rig->lane (index); }

        std::unique_ptr<managertest::Rig> rig;
    };
}
