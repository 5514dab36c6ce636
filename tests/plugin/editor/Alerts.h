#pragma once

#include "DesktopWindows.h"

#include <algorithm>

// The alert windows an editor shows, as a user meets them: modal, on top.
namespace editor_test
{
inline juce::AlertWindow* modalAlert (int index = 0)
{
    return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (index));
}

inline int modalCount() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

// Pumps the message loop until an alert is up, for at most the time given.
inline juce::AlertWindow* waitForAlert (int milliseconds = 5000)
{
    for (int waited = 0; modalAlert() == nullptr && waited < milliseconds; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return modalAlert();
}

// A key pressed while the component has the focus.
inline bool pressKey (juce::Component& component, int keyCode) { return component.keyPressed (juce::KeyPress (keyCode)); }

// The alert's button texts from left to right, as the user reads them.
inline juce::StringArray buttonTexts (juce::AlertWindow& alert)
{
    auto buttons = alertButtons (alert);
    std::sort (buttons.begin(), buttons.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
    juce::StringArray texts;
    for (auto* button : buttons)
        texts.add (button->getButtonText());
    return texts;
}
} // namespace editor_test
