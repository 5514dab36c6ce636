#pragma once

#include "editor/OmbrelAudioProcessorEditor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <memory>

// Editors on a recording processor, as a host opens them; the tests run
// under a virtual X display with the message loop pumped by hand.
namespace editor_test
{
inline void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

inline std::unique_ptr<OmbrelAudioProcessorEditor> openEditor (OmbrelAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> made (processor.createEditor());
    auto* editor = dynamic_cast<OmbrelAudioProcessorEditor*> (made.get());
    EXPECT_NE (editor, nullptr) << "createEditor makes another kind of editor";
    if (editor != nullptr)
        made.release();
    return std::unique_ptr<OmbrelAudioProcessorEditor> (editor);
}

// The direct child of parent with the given component id.
template <typename ComponentType = juce::Component>
ComponentType* child (juce::Component& parent, const juce::String& name)
{
    for (auto* component : parent.getChildren())
        if (component->getName() == name)
            return dynamic_cast<ComponentType*> (component);
    return nullptr;
}

// Paints the whole editor once, which also lays out its children.
inline juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds());
}

inline juce::uint32 pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

inline std::string hex (juce::uint32 argb) { return juce::String::toHexString ((juce::int64) argb).toStdString(); }
} // namespace editor_test
