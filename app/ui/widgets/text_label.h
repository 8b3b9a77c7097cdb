#pragma once

#include "ui/look/theme.h"

#include <QString>

class QLabel;
class QWidget;

namespace velorin {

// A wrapping label of plain text (outside text is never read as markup; long words break too,
// see WrapLabel) in a text role, with its view key when one is given.
QLabel* plainLabel(const QString& text, theme::TextRole role, QWidget* parent = nullptr,
                   const QString& key = QString());

} // namespace velorin
