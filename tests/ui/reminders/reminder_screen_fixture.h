/*
 * Lets tests open the reminder settings screen, click and type in it by object name, and read back
 * its visible text. A test needs a reminder controller before it calls open, because the screen
 * keeps working on that object. Clicks settle the screen before returning, so the next read sees
 * the finished result.
 */
#pragma once

#include "support/widget_driver.h"
#include "ui/reminders/reminder_settings_screen.h"
#include "ui/look/theme.h"
#include "unit/reminders/reminder_space.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velorin::test {

// The reminder settings screen over a real space and a ReminderController with an in-memory
// notification queue, shown as a window in the program's look.
class ReminderScreenTest : public ReminderSpace {
protected:
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    void TearDown() override
    {
        // The screen was built on *reminders, so it is destroyed before the base tears its own
        // objects down.
        screen.reset();
        flushEvents();
        ReminderSpace::TearDown();
    }

    ReminderSettingsScreen& open(QSize size = {1120, 780})
    {
        screen = std::make_unique<ReminderSettingsScreen>(*reminders);
        screen->setDeviceZone(zone);
        screen->resize(size);
        screen->show();
        flushEvents();
        return *screen;
    }

    // Lets the screen's operation and the controller's passes finish, moving virtual time.
    void settleScreen()
    {
        for (int i = 0; i < 4000; ++i) {
            flushEvents();
            if (!screen->working() && !reminders->busy())
                return;
            // Time moves 50 ms every fourth round, so ready events run first. The 4000 rounds
            // cover at most 50 seconds of virtual time.
            if (i % 4 == 3)
                timers.advance(std::chrono::milliseconds(50));
        }
        FAIL() << "the screen is still working";
    }

    template <typename T = QWidget> T* find(const QString& key) const
    {
        T* widget = findByName<T>(screen.get(), key);
        EXPECT_NE(widget, nullptr) << key.toStdString();
        return widget;
    }
    QString text(const QString& key) const
    {
        auto* label = find<QLabel>(key);
        // A hidden label reads as empty, so an empty result means "not shown".
        return label && label->isVisible() ? label->text() : QString();
    }
    void click(const QString& key)
    {
        ASSERT_TRUE(clickByName(screen.get(), key)) << key.toStdString();
        // Does not suit a click that opens a question: the operation would wait for an answer
        // while this waits for it.
        settleScreen();
    }
    // Replaces what the field holds by typing.
    void type(const QString& key, const QString& value)
    {
        auto* edit = find<QLineEdit>(key);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // Selects the old content so Backspace clears it; an empty value therefore leaves the
        // field empty.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        bool ascii = true;
        // Key clicks are used for plain ASCII; one character from 0x80 up sends the whole value
        // through typeText.
        for (QChar c : value)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(edit, value);
        else
            typeText(edit, value);
        flushEvents();
    }

    std::unique_ptr<ReminderSettingsScreen> screen;
};

} // namespace velorin::test
