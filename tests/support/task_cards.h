#pragma once

// Finding task cards from what has the focus. Only for tests that link the ui layer.

#include "ui/tasks/task_card.h"

#include <QString>
#include <QWidget>

namespace velorin::test {

// The id of the task whose card holds widget; empty outside every card.
inline QString taskOfCardAround(QWidget* widget)
{
    for (QWidget* up = widget; up; up = up->parentWidget()) {
        if (auto* card = qobject_cast<TaskCard*>(up))
            return card->task().id();
    }
    return QString();
}

} // namespace velorin::test
