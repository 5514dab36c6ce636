// The notification-area icon as a user meets it: its tooltip, its menu, the
// About box and the ethics statement, and the desktop notifications it sends.
#include "DesktopWindows.h"
#include "EditorTestSupport.h"
#include "NotificationLog.h"

#include "editor/LookAndFeels.h"
#include "editor/OmbrelSystemTrayIconComponent.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>

using namespace editor_test;

namespace
{
constexpr juce::uint32 alertBackground = 0xff141c21;

const juce::String ethicsText =
    "We can reassure you that no copyrighted material was used to train our data model. We have no intention to "
    "undermine or replace human artistry. On the contrary, we aspire to foster human creativity with our tools.";

const juce::String successText = "Your audio file was successfully converted and a MIDI file has been created. "
                                 "It can now be imported into your favourite DAW.";

// Builds a single click without drag or modifiers at the component's origin. It is handed straight
// to mouseDown, so no real pointer has to be over the icon.
juce::MouseEvent clickOn (juce::Component& component)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys(), 0.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &component, &component, now, {}, now, 1, false);
}

// Finds an item of the open menu by its title, or returns null. The handler belongs to the item's
// component, so it must not be kept once the menu has closed.
juce::AccessibilityHandler* menuItem (const juce::String& text)
{
    for (auto* item : openMenuItems())
        if (item->getTitle() == text)
            return item;
    return nullptr;
}

// Sets an environment variable for the child processes started meanwhile.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const juce::String& value) : name (variableName)
    {
        // Copied into a string, because the pointer from getenv may become invalid with the setenv
        // that follows.
        if (const char* old = std::getenv (name))
            previous = old;
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        // A variable that was unset before is removed again; setting it to an empty text would not
        // be the same to a child process.
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Only the pointer is kept, so the name has to outlive this object; the test passes string
    // literals.
    const char* name;
    std::optional<std::string> previous;
};

// A stand-in for the desktop's notification area: a window of another
// client owning the tray selection of the default screen.
class FakeNotificationArea
{
public:
    // Opens a connection of its own, which makes it a different client from JUCE to the X server.
    // If that fails, display stays null and the test has to check it.
    FakeNotificationArea() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        // The window is never mapped; it exists because a selection needs a window as its owner.
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        // The selection's name ends in the screen number, for example _NET_SYSTEM_TRAY_S0 for
        // screen 0.
        const auto selection = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display));
        XSetSelectionOwner (display, XInternAtom (display, selection.c_str(), False), window, CurrentTime);
        // Waits until the server has handled the requests. Otherwise they could still sit in this
        // connection's buffer when the icon asks for the owner over another one.
        XSync (display, False);
    }
    ~FakeNotificationArea()
    {
        if (display == nullptr)
            return;
        // The selection loses its owner together with the window, so the notification area is gone
        // after this.
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    ::Display* display;
    ::Window window = 0;
};
} // namespace

// The icon as an editor makes it, with the product's default look installed
// as an editor installs it.
class EditorTray : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look.get());
        // Typefaces found under the previous look would otherwise still be handed out.
        juce::Typeface::clearTypefaceCache();

        // A click on the icon makes the program the active one; a menu opened
        // while another program is active closes at once. The window that
        // holds the focus here stands in for that click.
        focusHolder.setWantsKeyboardFocus (true);
        focusHolder.setBounds (600, 600, 20, 20);
        focusHolder.addToDesktop (0);
        focusHolder.setVisible (true);
        // The focus arrives asynchronously and a request may come to nothing, so it is asked for
        // again every 20 ms, for 2 s at most.
        for (int waited = 0; ! focusHolder.hasKeyboardFocus (false) && waited < 2000; waited += 20)
        {
            focusHolder.grabKeyboardFocus();
            pump (20);
        }
        // A fatal failure here skips the test body, which could not keep a menu open without the
        // focus.
        ASSERT_TRUE (juce::Process::isForegroundProcess());

        // Taken after the focus window was added, and with the tray icon already made by its
        // member initialiser, so the count includes both.
        desktopComponentsBefore = juce::Desktop::getInstance().getNumComponents();
    }

    void TearDown() override
    {
        // Menus and boxes are closed before counting, so only a window that survives this is
        // reported as left behind.
        juce::PopupMenu::dismissAllActiveMenus();
        dismissAlerts();
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponentsBefore)
            << "a window was left on the desktop";
        // Brings the stock look back before the shared one can be deleted with this fixture; later
        // tests rely on starting from it.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Returns even if no menu has appeared in time, so callers check the items themselves.
    void openMenu()
    {
        // The click only starts the timer. The two checks after it hold because no message is
        // handled before the first pump.
        tray->mouseDown (clickOn (*tray));
        EXPECT_TRUE (tray->isTimerRunning());
        EXPECT_TRUE (openMenuItems().empty()) << "the menu opens from the timer, not inside the click";
        // The timer fires after 50 ms, later on a busy machine.
        pump (OmbrelSystemTrayIconComponent::menuDelayMilliseconds + 10);
        for (int waited = 0; openMenuItems().empty() && waited < 2000; waited += 20)
            pump (20);
    }

    // Declared before the icon and so destroyed after it.
    juce::SharedResourcePointer<CustomDefaultLookAndFeel> look;
    juce::Component focusHolder;
    std::unique_ptr<OmbrelSystemTrayIconComponent> tray = std::make_unique<OmbrelSystemTrayIconComponent>();
    int desktopComponentsBefore = 0;
};

TEST_F (EditorTray, AboutBoxHasItsFourLinesAndOneButton)
{
    // Calls the menu's result handler directly, so the box is tested without opening a menu.
    OmbrelSystemTrayIconComponent::menuItemChosen (OmbrelSystemTrayIconComponent::aboutItem, tray.get());
    const auto alerts = alertWindows();
    ASSERT_EQ (alerts.size(), 1u);
    auto& about = *alerts.front();
    EXPECT_EQ (about.getName(), "About");
    EXPECT_EQ (about.getAlertType(), juce::MessageBoxIconType::InfoIcon);
    EXPECT_TRUE (about.isCurrentlyModal());

    const auto description = about.getDescription();
    ASSERT_TRUE (description.startsWith ("About. ")) << description;
    // The description is the title, a full stop and the message. With the title cut off, the
    // message splits into its lines.
    const auto lines = juce::StringArray::fromLines (description.fromFirstOccurrenceOf ("About. ", false, false));
    ASSERT_EQ (lines.size(), 4) << description;
    EXPECT_TRUE (lines[0].startsWith ("Melodrix - ")) << lines[0];
    // The prefix check alone would also accept a line that ends after the dash.
    EXPECT_GT (lines[0].length(), juce::String ("Melodrix - ").length()) << "no tagline";
    EXPECT_EQ (lines[1], "Version 1.5");
    EXPECT_EQ (lines[2], "Library 2.7.58 20250721");
    EXPECT_TRUE (lines[3].isNotEmpty()) << "no copyright line";

    const auto buttons = alertButtons (about);
    ASSERT_EQ (buttons.size(), 1u);
    EXPECT_EQ (buttons.front()->getButtonText(), "OK");
    EXPECT_EQ (about.getNumButtons(), 1);

    // The click is posted and not run on the spot, so the box closes during the pump.
    about.triggerButtonClick ("OK");
    pump (50);
    EXPECT_TRUE (alertWindows().empty());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponentsBefore);
}

TEST_F (EditorTray, EthicsStatementHasItsTextAndButton)
{
    OmbrelSystemTrayIconComponent::menuItemChosen (OmbrelSystemTrayIconComponent::ethicsItem, tray.get());
    const auto alerts = alertWindows();
    ASSERT_EQ (alerts.size(), 1u);
    auto& ethics = *alerts.front();
    EXPECT_EQ (ethics.getName(), "Ethics Statement");
    EXPECT_EQ (ethics.getAlertType(), juce::MessageBoxIconType::InfoIcon);
    // Compared as a whole, so any change to the wording has to be repeated in ethicsText.
    EXPECT_EQ (ethics.getDescription(), "Ethics Statement. " + ethicsText);

    const auto buttons = alertButtons (ethics);
    ASSERT_EQ (buttons.size(), 1u);
    EXPECT_EQ (buttons.front()->getButtonText(), "Great, thanks!");

    ethics.triggerButtonClick ("Great, thanks!");
    pump (50);
    EXPECT_TRUE (alertWindows().empty());
}

// Both boxes come from the default look's factory: the product's colours and
// the pointing hand over their buttons.
TEST_F (EditorTray, BoxesTakeTheDefaultLook)
{
    for (const int item : { (int) OmbrelSystemTrayIconComponent::aboutItem,
                            (int) OmbrelSystemTrayIconComponent::ethicsItem })
    {
        SCOPED_TRACE (item);
        OmbrelSystemTrayIconComponent::menuItemChosen (item, tray.get());
        const auto alerts = alertWindows();
        ASSERT_EQ (alerts.size(), 1u);
        auto& alert = *alerts.front();
        // Compares addresses: the box has to use the very look object installed in SetUp, not an
        // equal one.
        EXPECT_EQ (&alert.getLookAndFeel(), &look.get());
        for (auto* button : alertButtons (alert))
            EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor::PointingHandCursor);

        // Right of the text, below the top edge's rounding.
        const auto image = snapshot (alert);
        EXPECT_EQ (hex (pixel (image, alert.getWidth() - 12, 12)), hex (alertBackground));
        // The next round expects exactly one box, so this one has to be gone by then.
        dismissAlerts();
    }
}

TEST_F (EditorTray, OtherChoicesAndAGoneIconShowNothing)
{
    struct Case
    {
        int item;
        bool withIcon;
    };
    // 0 is what JUCE reports for a menu dismissed without a choice, while 3 and -1 belong to no
    // item. Without an icon, 1 and 2 must do nothing either.
    for (const auto& c : { Case { 0, true }, Case { 3, true }, Case { -1, true }, Case { 1, false },
                           Case { 2, false } })
    {
        SCOPED_TRACE (juce::String (c.item) + (c.withIcon ? " with the icon" : " without the icon"));
        OmbrelSystemTrayIconComponent::menuItemChosen (c.item, c.withIcon ? tray.get() : nullptr);
        pump (20);
        EXPECT_TRUE (alertWindows().empty());
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponentsBefore);
    }
}

TEST_F (EditorTray, ClickOpensTheMenuWhoseItemsOpenTheBoxes)
{
    struct Case
    {
        const char* item;
        const char* title;
    };
    // Each round opens the menu anew and chooses the other item, since a choice closes the menu.
    for (const auto& c : { Case { "About Melodrix", "About" }, Case { "Ethics Statement", "Ethics Statement" } })
    {
        SCOPED_TRACE (c.item);
        openMenu();
        EXPECT_FALSE (tray->isTimerRunning()) << "the timer fires once per click";

        const auto items = openMenuItems();
        ASSERT_EQ (items.size(), 2u);
        EXPECT_EQ (items[0]->getTitle(), "About Melodrix");
        EXPECT_EQ (items[1]->getTitle(), "Ethics Statement");
        for (auto* item : items)
        {
            EXPECT_FALSE (item->getCurrentState().isChecked()) << item->getTitle();
            EXPECT_FALSE (item->getCurrentState().isCheckable()) << item->getTitle();
            // Only an enabled item with an id can be pressed.
            EXPECT_TRUE (item->getActions().contains (juce::AccessibilityActionType::press)) << item->getTitle();
        }

        // The menu takes the default look's colours; rows 1 and 2 of every
        // three are the plain background.
        auto* window = items[0]->getComponent().getParentComponent();
        ASSERT_NE (window, nullptr);
        const auto image = snapshot (*window);
        // Rounds the centre down to a multiple of three and adds 1, so the row is always a plain
        // one: a centre of 14 gives 14 / 3 * 3 + 1 = 13.
        const int y = items[0]->getComponent().getBounds().getCentreY() / 3 * 3 + 1;
        EXPECT_EQ (hex (pixel (image, window->getWidth() - 6, y)), hex (0xff495d67));

        // Looked up by title and checked first, as the next line goes through the pointer.
        ASSERT_NE (menuItem (c.item), nullptr);
        // Pressing through the accessibility action chooses the item without needing a mouse
        // position.
        menuItem (c.item)->getActions().invoke (juce::AccessibilityActionType::press);
        pump (50);
        EXPECT_TRUE (openMenuItems().empty());
        const auto alerts = alertWindows();
        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts.front()->getName(), c.title);
        dismissAlerts();
    }
}

TEST_F (EditorTray, MenuDismissedShowsNothing)
{
    openMenu();
    ASSERT_EQ (openMenuItems().size(), 2u);
    // Returns true only if there was a menu to dismiss; it closes during the pump that follows.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pump (50);
    EXPECT_TRUE (openMenuItems().empty());
    EXPECT_TRUE (alertWindows().empty());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponentsBefore);
}

// The editor, and its icon with it, closes while the icon's menu is open.
TEST_F (EditorTray, MenuOutlivingItsIconDoesNothing)
{
    for (const bool chooseAnItem : { true, false })
    {
        SCOPED_TRACE (chooseAnItem ? "an item chosen" : "the menu dismissed");
        openMenu();
        ASSERT_EQ (openMenuItems().size(), 2u);
        // Deletes the icon while its menu is still open. The menu's answer comes later and must
        // not reach the deleted object.
        tray.reset();

        if (chooseAnItem)
            menuItem ("About Melodrix")->getActions().invoke (juce::AccessibilityActionType::press);
        else
            juce::PopupMenu::dismissAllActiveMenus();
        pump (50);
        EXPECT_TRUE (openMenuItems().empty());
        EXPECT_TRUE (alertWindows().empty());
        // The icon's own window went with it.
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponentsBefore - 1);
        // A new icon brings the window count back to the recorded value, which the next round and
        // TearDown both compare with.
        tray = std::make_unique<OmbrelSystemTrayIconComponent>();
    }
}

TEST_F (EditorTray, CarriesTheProductsTooltip)
{
    EXPECT_EQ (tray->getTooltip(), "Melodrix");
    // The same question through the interface that JUCE's tooltip window uses.
    juce::TooltipClient* client = tray.get();
    EXPECT_EQ (client->getTooltip(), "Melodrix");
}

TEST_F (EditorTray, NotificationReachesTheDesktop)
{
    ASSERT_NE (notificationLogFile(), juce::File()) << "not run under run_with_display.sh";
    // The log also holds what earlier tests sent, so the checks count from here.
    const auto before = recordedNotifications().size();

    struct Case
    {
        const char* title;
        juce::String text;
    };
    // Texts that look like options stay texts.
    const Case cases[] { { "Success", successText }, { "-5 dB", "--help" } };
    // The index is part of the expected count: each round adds one entry, so the second waits for
    // before + 2.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        tray->showNotification (cases[i].title, cases[i].text);
        // The notification travels through another process and arrives some time after the call
        // has returned.
        const auto notifications = waitForNotifications (before + i + 1);
        ASSERT_EQ (notifications.size(), before + i + 1) << cases[i].title;
        const auto& arrived = notifications.back();
        EXPECT_EQ (arrived.appName, "Melodrix");
        EXPECT_EQ (arrived.summary, cases[i].title);
        EXPECT_EQ (arrived.body, cases[i].text);
    }
}

// No notification service on the bus, or no notifier program: the call
// returns and nothing is shown. A notification sent afterwards still arrives,
// alone.
TEST_F (EditorTray, NotificationWithoutTheDesktopsServiceIsDropped)
{
    const juce::TemporaryFile nowhere;
    // An empty directory serves both cases: it holds neither a socket named bus nor a program that
    // could be found through PATH.
    ASSERT_TRUE (nowhere.getFile().createDirectory());
    struct Case
    {
        const char* variable;
        juce::String value;
    };
    for (const auto& c : { Case { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere.getFile().getFullPathName() + "/bus" },
                           Case { "PATH", nowhere.getFile().getFullPathName() } })
    {
        SCOPED_TRACE (c.variable);
        const auto before = recordedNotifications().size();
        {
            // The inner scope ends before the next notification, which therefore goes out with the
            // environment restored.
            const ScopedEnvironment environment (c.variable, c.value);
            tray->showNotification ("Cancelled by user", "Lost on the way");
        }
        tray->showNotification ("Success", successText);
        auto notifications = waitForNotifications (before + 1);
        // Gives the lost notification time to turn up late. Reading the log only at the first
        // arrival could miss a second entry.
        pump (500);
        notifications = recordedNotifications();
        ASSERT_EQ (notifications.size(), before + 1);
        // Together with the count this shows that the one entry is the later notification.
        EXPECT_EQ (notifications.back().summary, "Success");
    }
}

// The editor's icon shows only where a notification area takes it in, and
// notifies either way.
TEST_F (EditorTray, EditorsIconShowsOnlyWithANotificationArea)
{
    for (const bool withArea : { false, true })
    {
        SCOPED_TRACE (withArea ? "with a notification area" : "without one");
        // Lives for one round and is declared before the editor, so the notification area stays
        // until the editor has closed.
        std::optional<FakeNotificationArea> area;
        if (withArea)
        {
            area.emplace();
            ASSERT_NE (area->display, nullptr);
        }
        EXPECT_EQ (OmbrelSystemTrayIconComponent::hasNotificationArea(), withArea);

        ProcessorHarness h;
        auto editor = openEditor (*h.processor);
        ASSERT_NE (editor, nullptr);
        ASSERT_NE (editor->trayIcon, nullptr);
        auto& icon = *editor->trayIcon;
        EXPECT_EQ (icon.isVisible(), withArea);
        EXPECT_EQ (icon.isShowing(), withArea);

        // What the editors' tooltip window asks the component under the mouse.
        auto* client = dynamic_cast<juce::TooltipClient*> (static_cast<juce::Component*> (&icon));
        ASSERT_NE (client, nullptr);
        EXPECT_EQ (client->getTooltip(), "Melodrix");

        // Counted anew in each round, since both send the same notification.
        const auto before = recordedNotifications().size();
        icon.showNotification ("Cancelled by user", "Your audio file was not converted. The conversion has been cancelled.");
        const auto notifications = waitForNotifications (before + 1);
        ASSERT_EQ (notifications.size(), before + 1);
        EXPECT_EQ (notifications.back().summary, "Cancelled by user");
        editor.reset();
    }
}
