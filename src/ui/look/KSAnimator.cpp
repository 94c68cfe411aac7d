/*
 * Both fades give the desktop's shared animator the component's current bounds as the target, so
 * only the opacity changes.
 */
#include "ui/look/KSAnimator.h"

void KSAnimator::fadeIn (juce::Component* component, int ms, bool useProxy)
{
    if (component == nullptr || (component->isVisible() && component->getAlpha() == 1.0f))
        return;

    if (component->getAlpha() != 0.0f)
        component->setAlpha (0.0f);

    component->setVisible (true);
    juce::Desktop::getInstance().getAnimator().animateComponent (component, component->getBounds(), 1.0f, ms, useProxy, 1.0, 1.0);
}

void KSAnimator::fadeOut (juce::Component* component, int ms, bool useProxy)
{
    if (component == nullptr)
        return;

    // Has to come before the hide below, since isShowing() is false once the component is
    // invisible.
    if (ms > 0 && component->isShowing())
        juce::Desktop::getInstance().getAnimator().animateComponent (component, component->getBounds(), 0.0f, ms, useProxy, 1.0, 1.0);

    component->setVisible (false);
}
