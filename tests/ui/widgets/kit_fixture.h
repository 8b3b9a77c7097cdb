#pragma once

#include "support/widget_driver.h"
#include "ui/look/theme.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace velorin::test {

// Tests of the kit: the program's look applied once, and a shown window that owns dialogs.
class KitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("test-window"));
        window->resize(1120, 780);
        window->show();
        flushEvents();
    }

    void TearDown() override
    {
        window.reset();
        flushEvents();
    }

    std::unique_ptr<QWidget> window;
};

} // namespace velorin::test
