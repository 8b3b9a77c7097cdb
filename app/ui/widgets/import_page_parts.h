#pragma once

// Pieces the workbook import pages (courses, personal schedules) share: the file actions, the
// busy bar, the cancel / confirm footer, the done mark and the day bounds of their timetable
// previews.

#include "ui/look/theme.h"

#include <QString>

#include <optional>
#include <utility>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace velorin::importpage {

// A button of the given kind that Enter does not press.
QPushButton* actionButton(const QString& text, const QString& key, theme::ButtonKind kind, QWidget* parent);

// "保存模板", "选择 xlsx 文件" and "重新读取并预览" in one wrapping row; the buttons are handed
// back through the last three arguments.
QWidget* fileActions(const QString& templateKey, const QString& pickKey, const QString& reloadKey, QWidget* parent,
                     QPushButton*& saveTemplate, QPushButton*& pick, QPushButton*& reload);

// The pick button's words: "重新选择文件" once a file was picked.
QString pickText(bool picked);

// A thin bar that runs while the page works ("正在处理").
QProgressBar* busyBar(const QString& key, QWidget* parent);

// "取消导入" and "确认导入" at the right end of a row.
struct Footer {
    QWidget* bar = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* confirm = nullptr;
};
Footer footer(const QString& cancelKey, const QString& confirmKey, QWidget* parent);

// The 48 px tick above "…导入完成".
QLabel* doneMark(QWidget* parent);

// 00:00 of the date and of the next day in the zone, or none for an unknown zone.
std::optional<std::pair<qint64, qint64>> dayBounds(const QString& date, const QString& zone);

} // namespace velorin::importpage
