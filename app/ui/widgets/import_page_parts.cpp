/*
 * Makes the widgets that import pages share and works out the time span of a day for their
 * previews. The buttons of the file row and of the footer all come from actionButton(), which
 * gives each its key and look. The builders connect no signals: they hand the buttons back for the
 * caller to wire up.
 */
#include "ui/widgets/import_page_parts.h"

#include "domain/agenda/schedule_query.h"
#include "platform/device_zone.h"
#include "platform/errors.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace velorin::importpage {

namespace {

std::optional<qint64> midnight(const QString& date, const QString& zone)
{
    try {
        // The device zone is not read: the previews always give a zone.
        return ScheduleQuery::boundary(date, zone, SystemDeviceZone::instance());
    } catch (const VelorinError&) {
        // A date or zone refused with a VelorinError becomes an empty result; other exceptions
        // pass through.
        return std::nullopt;
    }
}

} // namespace

QPushButton* actionButton(const QString& text, const QString& key, theme::ButtonKind kind, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    // Inside a dialog a push button is auto-default, and Enter in a field could then press it.
    button->setAutoDefault(false);
    theme::setButtonKind(button, kind);
    return button;
}

// The row is returned and its three buttons come back through the reference parameters; the row
// owns them, so the pointers last only as long as it does.
QWidget* fileActions(const QString& templateKey, const QString& pickKey, const QString& reloadKey, QWidget* parent,
                     QPushButton*& saveTemplate, QPushButton*& pick, QPushButton*& reload)
{
    auto* row = new QWidget(parent);
    auto* flow = new FlowLayout(8, 8, row);
    saveTemplate = actionButton(QStringLiteral("保存模板"), templateKey, theme::ButtonKind::Outlined, row);
    pick = actionButton(pickText(false), pickKey, theme::ButtonKind::Filled, row);
    reload = actionButton(QStringLiteral("重新读取并预览"), reloadKey, theme::ButtonKind::Text, row);
    flow->addWidget(saveTemplate);
    flow->addWidget(pick);
    flow->addWidget(reload);
    return row;
}

QString pickText(bool picked)
{
    return picked ? QStringLiteral("重新选择文件") : QStringLiteral("选择 xlsx 文件");
}

QProgressBar* busyBar(const QString& key, QWidget* parent)
{
    auto* progress = new QProgressBar(parent);
    progress->setObjectName(key);
    progress->setAccessibleName(QStringLiteral("正在处理"));
    // An equal minimum and maximum of 0 makes Qt show a moving busy indicator instead of a
    // percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(4);
    return progress;
}

Footer footer(const QString& cancelKey, const QString& confirmKey, QWidget* parent)
{
    Footer footer;
    footer.bar = new QWidget(parent);
    auto* layout = new QHBoxLayout(footer.bar);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addStretch(1);
    footer.cancel = actionButton(QStringLiteral("取消导入"), cancelKey, theme::ButtonKind::Text, footer.bar);
    footer.confirm = actionButton(QStringLiteral("确认导入"), confirmKey, theme::ButtonKind::Filled, footer.bar);
    layout->addWidget(footer.cancel);
    layout->addWidget(footer.confirm);
    return footer;
}

QLabel* doneMark(QWidget* parent)
{
    auto* check = new QLabel(parent);
    check->setPixmap(icons::icon(QStringLiteral("check_circle"), theme::kPrimary).pixmap(48, 48));
    check->setAlignment(Qt::AlignCenter);
    // The label holds only a picture, so this name is what a screen reader can say for it.
    check->setAccessibleName(QStringLiteral("完成"));
    return check;
}

std::optional<std::pair<qint64, qint64>> dayBounds(const QString& date, const QString& zone)
{
    const std::optional<qint64> from = midnight(date, zone);
    // The end is looked up as the next date's midnight, not as the start plus 24 hours, since a
    // day with a clock change may last 23 or 25. For 2024-03-09 the pair runs from that midnight
    // to the one of 2024-03-10.
    const std::optional<qint64> to = midnight(ScheduleQuery::shift(date, 1), zone);
    if (!from || !to)
        return std::nullopt;
    return std::pair{*from, *to};
}

} // namespace velorin::importpage
