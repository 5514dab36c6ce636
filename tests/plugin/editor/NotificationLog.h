#pragma once

#include <juce_events/juce_events.h>

#include <vector>

// The desktop notifications that reached the fake notification service which
// run_with_display.sh starts on the test's private session bus.
namespace editor_test
{
struct Notification
{
    juce::String appName, summary, body;
};

inline juce::File notificationLogFile()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("MELODRIX_NOTIFICATION_LOG", {}));
}

// Every notification recorded so far, oldest first.
inline std::vector<Notification> recordedNotifications()
{
    std::vector<Notification> notifications;
    juce::StringArray lines;
    notificationLogFile().readLines (lines);
    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;
        const auto record = juce::JSON::parse (line);
        notifications.push_back ({ record["app_name"].toString(), record["summary"].toString(),
                                   record["body"].toString() });
    }
    return notifications;
}

// Pumps the message loop until at least count notifications were recorded,
// or the time is up; returns what was recorded.
inline std::vector<Notification> waitForNotifications (size_t count, int timeoutMilliseconds = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    auto notifications = recordedNotifications();
    while (notifications.size() < count && juce::Time::getMillisecondCounter() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        notifications = recordedNotifications();
    }
    return notifications;
}
} // namespace editor_test
