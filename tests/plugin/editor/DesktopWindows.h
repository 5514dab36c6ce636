#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The alert windows and pop-up menus open on the desktop, as a user sees them.
namespace editor_test
{
inline std::vector<juce::AlertWindow*> alertWindows()
{
    std::vector<juce::AlertWindow*> alerts;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            alerts.push_back (alert);
    return alerts;
}

// An alert's buttons, in the order the window holds them.
inline std::vector<juce::TextButton*> alertButtons (juce::AlertWindow& alert)
{
    std::vector<juce::TextButton*> buttons;
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.push_back (button);
    return buttons;
}

// Presses every open alert's first button and lets the windows go.
inline void dismissAlerts()
{
    for (auto* alert : alertWindows())
        if (auto buttons = alertButtons (*alert); ! buttons.empty())
            alert->triggerButtonClick (buttons.front()->getButtonText());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// The items of the open pop-up menus, as accessibility presents them: the
// handler's title is the item's text, and it can be pressed when the item
// is enabled and has an id.
inline std::vector<juce::AccessibilityHandler*> openMenuItems()
{
    std::vector<juce::AccessibilityHandler*> items;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        for (auto* child : desktop.getComponent (i)->getChildren())
            if (auto* handler = child->getAccessibilityHandler();
                handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
                items.push_back (handler);
    return items;
}
} // namespace editor_test
