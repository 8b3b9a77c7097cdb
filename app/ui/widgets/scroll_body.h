#pragma once

#include <QString>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velorin {

// A borderless area that scrolls its body up and down, with the surface below it (a dialog's)
// showing through, and the body's layout to fill.
struct ScrollBody {
    QScrollArea* area = nullptr;
    QWidget* widget = nullptr;
    QVBoxLayout* layout = nullptr;
};

ScrollBody makeScrollBody(QWidget* parent, const QString& areaKey = QString(), const QString& bodyKey = QString());

} // namespace velorin
