/*
 * Builds the shared frame of a picker dialog in steps. pickerColumn() comes first and returns the
 * layout that the picker's content and then addPickerButtons() extend. placePicker() comes last,
 * as it measures the finished content. The ok button is returned unconnected, so the caller
 * decides when it accepts.
 */
#include "ui/widgets/picker_frame.h"

#include "ui/look/theme.h"
#include "ui/widgets/popup_placement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

QVBoxLayout* pickerColumn(QDialog* picker, const QString& key, const QString& title)
{
    picker->setObjectName(key);
    picker->setWindowTitle(title);
    // After the title is set: a picker inside a window takes its accessible name from it.
    makePicker(picker);
    auto* layout = new QVBoxLayout(picker);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(8);
    auto* heading = new QLabel(title, picker);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    theme::setTextRole(heading, theme::TextRole::Subtitle);
    layout->addWidget(heading);
    return layout;
}

PickerButtons addPickerButtons(QDialog* picker, QVBoxLayout* column, const QString& key)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    const auto add = [&](const QString& text, const QString& part, theme::ButtonKind kind) {
        auto* button = new QPushButton(text, picker);
        button->setObjectName(key + part);
        // Push buttons in a dialog are auto-default otherwise and would take Return from the
        // picker's other controls.
        button->setAutoDefault(false);
        theme::setButtonKind(button, kind);
        row->addWidget(button);
        return button;
    };
    // The kit's one rule for a dialog's buttons: a text "取消" beside the filled confirmation.
    QPushButton* cancel = add(QStringLiteral("取消"), QStringLiteral("-cancel"), theme::ButtonKind::Text);
    QPushButton* ok = add(QStringLiteral("确定"), QStringLiteral("-ok"), theme::ButtonKind::Filled);
    ok->setProperty("compact", true);
    column->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, picker, &QDialog::reject);
    return {cancel, ok};
}

void placePicker(QDialog* picker, const QSize& least, const QWidget* anchor)
{
    const QSize wanted = picker->sizeHint().expandedTo(least);
    // Resized before placing, which reads the size. A wanted width of 500 over a 400 wide window
    // becomes 400 - 2 * 16 = 368.
    picker->resize(fittedWidth(picker, wanted.width()), fittedHeight(picker, wanted.height()));
    if (anchor)
        placeBelow(picker, anchor);
    else
        centreOnWindow(picker);
}

} // namespace velorin
