#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

/**
    A soft shadow around one component that floats over the editor (the popup menus of the
    combo looks), made of four pieces placed around it: the framework's drop shadower with three
    differences.
    - The shadow is cast by a rounded rectangle whose corner the owner's corner-size function
      gives at every paint (a rectangle, as the framework draws, while no function is set).
    - The pieces are always children of the followed component's parent, never desktop windows;
      a component without a parent gets no shadow.
    - Nothing ever hides the shadow for being on another virtual desktop, and nothing polls.

    The shadow follows the component's bounds, stacking, visibility (and its ancestors'), parent
    changes and deletion: the pieces are deleted when it stops showing, gets an empty size, goes
    away, and with the shadower. Message thread only.
*/
class KSDropShadower : private juce::ComponentListener
{
public:
    explicit KSDropShadower (const juce::DropShadow& shadowToUse);
    ~KSDropShadower() override;

    /** Follows the component (not null) with the given corner size in pixels. Giving the
        component already followed changes nothing, not even the corner function.
    */
    void setOwner (juce::Component* componentToFollow, std::function<float()> cornerSizeFunction);

    /** The four pieces while a shadow is shown (left, right, top, bottom), else none. For tests. */
    juce::Array<juce::Component*> getShadowPieces() const;

private:
    class ShadowWindow;
    class ParentVisibilityChangedListener;
    class VirtualDesktopWatcher;

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBroughtToFront (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentChildrenChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    void updateShadows();
    void updateParent();

    juce::WeakReference<juce::Component> owner;
    std::function<float()> cornerSize;
    juce::OwnedArray<juce::Component> windows;
    const juce::DropShadow shadow;
    bool updating = false;
    juce::WeakReference<juce::Component> lastParent;
    std::unique_ptr<ParentVisibilityChangedListener> visibilityListener;
    std::unique_ptr<VirtualDesktopWatcher> desktopWatcher;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KSDropShadower)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSDropShadower)
};
