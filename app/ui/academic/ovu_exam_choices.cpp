/*
 * Draws one card per fetched exam and writes the user's choices straight into the selection it was
 * given, which it neither owns nor copies. setSelection empties the view and calls buildRow for
 * each row; a usable row gets a course box and a target box, and showTarget fills the second from
 * what the first one holds. Both boxes store their choice in the selection before changed() is
 * emitted, so a listener reads the new state. Cards are found again by row key through views_,
 * which must therefore match the cards on show.
 */
#include "ui/academic/ovu_exam_choices.h"

#include "domain/imports/ovu_exam_selection.h"
#include "platform/civil_date.h"
#include "ui/look/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/text_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr qint64 kShanghaiOffset = 8 * 3'600'000LL;

// "YYYY-MM-DD HH:mm" of an instant in UTC+8, the school's fixed zone.
QString schoolTime(qint64 instant)
{
    const qint64 local = instant + kShanghaiOffset;
    // Division in C++ truncates toward zero, so a negative local time needs rounding down by hand.
    // With local = -1 the plain quotient would be day 0; this gives day -1 and leaves ms =
    // 86,399,999, which prints as 23:59. Instant 0 gives day 0 and 08:00.
    const qint64 days = local >= 0 ? local / kMsPerDay : (local - kMsPerDay + 1) / kMsPerDay;
    const qint64 ms = local - days * kMsPerDay;
    const CivilDate date = civilFromDays(days);
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(date.year, 4, 10, QLatin1Char('0'))
        .arg(date.month, 2, 10, QLatin1Char('0'))
        .arg(date.day, 2, 10, QLatin1Char('0'))
        .arg(ms / 3'600'000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

OvuExamChoices::OvuExamChoices(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ovu-exam-choices"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(QStringLiteral("期中、期末考试"), theme::TextRole::Subtitle, this,
                                 QStringLiteral("ovu-exam-heading")));
    layout->addWidget(plainLabel(QStringLiteral("只导入明确日期与起止时间。未公布、相对日期或无法对应的条目保留原文供核对；"
                                                "已有考试不会因教务缺失而删除。手动考试有不同时间时，请明确选择合并或另建。"),
                                 theme::TextRole::Hint, this));
    notices_ = plainLabel(QString(), theme::TextRole::Body, this, QStringLiteral("ovu-exam-notices"));
    layout->addWidget(notices_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    layout->addLayout(rows_);
}

void OvuExamChoices::setSelection(OvuExamSelection* selection)
{
    selection_ = selection;
    // views_ holds bare pointers into the cards, so it is emptied together with the layout. With
    // no selection the notice list is empty too, which hides the notices label.
    views_.clear();
    clearLayout(rows_);
    QLabel* notices = notices_;
    const QStringList lines = selection ? selection->result().notices : QStringList();
    notices->setText(lines.join(QLatin1Char('\n')));
    notices->setVisible(!lines.isEmpty());
    if (!selection)
        return;
    for (const OvuExamRow& row : selection->result().rows)
        buildRow(row);
}

void OvuExamChoices::buildRow(const OvuExamRow& row)
{
    RowView view;
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("ovu-exam-") + row.key);
    const QString title = row.courseName + QStringLiteral(" · ") + label(row.type);
    card->setAccessibleName(title);
    QLabel* heading = plainLabel(title, theme::TextRole::Subtitle, card);
    theme::setTextRole(heading, theme::TextRole::Subtitle, QFont::Bold);
    card->contentLayout()->addWidget(heading);
    card->contentLayout()->addWidget(new SelectableLabel(
        (row.timeText.isEmpty() ? QStringLiteral("时间未公布") : row.timeText) + QLatin1Char('\n')
            + (row.room.isEmpty() ? QStringLiteral("地点未公布") : row.room) + QStringLiteral(" · 座位")
            + (row.seat.isEmpty() ? QStringLiteral("未公布") : row.seat),
        card));
    view.card = card;
    // A row without a definite date and times is still shown with its raw text, but without boxes.
    // Its view keeps a null target, which is what showTarget tests before touching anything.
    if (!row.usable()) {
        card->contentLayout()->addWidget(plainLabel(row.problem.value_or(QStringLiteral("日期或起止时间未明确，不生成考试"))
                                                        + QStringLiteral("；本次不生成考试。"),
                                                    theme::TextRole::Error, card, QStringLiteral("ovu-exam-problem-") + row.key));
        rows_->addWidget(card);
        views_.insert(row.key, view);
        return;
    }
    view.course = new ElidedComboBox(card);
    view.course->setObjectName(QStringLiteral("ovu-exam-course-") + row.key);
    QList<ChoiceOption> courses{{QString(), QStringLiteral("暂不导入"), {}, {}}};
    const QMap<QString, QString>& names = selection_->courseNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        courses.append({it.key(), it.value() + QStringLiteral(" · ") + it.key(), {}, {}});
    view.course->setOptions(courses);
    view.course->setCurrentKey(selection_->courses.value(row.key));
    card->contentLayout()->addWidget(new FormField(QStringLiteral("考试所属课程"), view.course, card));
    view.target = new ElidedComboBox(card);
    view.target->setObjectName(QStringLiteral("ovu-exam-target-") + row.key);
    view.targetField = new FormField(QStringLiteral("处理方式"), view.target, card);
    card->contentLayout()->addWidget(view.targetField);
    view.deleted = plainLabel(QStringLiteral("存在已删除考试，默认保留删除，不自动恢复。"), theme::TextRole::Hint, card,
                              QStringLiteral("ovu-exam-deleted-") + row.key);
    card->contentLayout()->addWidget(view.deleted);
    rows_->addWidget(card);
    views_.insert(row.key, view);

    // The handlers capture the key by value, because row is a reference into the selection's
    // result and a handler may run long after this call.
    const QString key = row.key;
    connect(view.course, &ElidedComboBox::chosen, this, [this, key](const QString& code) {
        if (!selection_)
            return;
        for (const OvuExamRow& each : selection_->result().rows) {
            if (each.key != key)
                continue;
            // The course goes in first: resetTarget and showTarget work from the selection, and
            // showTarget decides by the stored course whether a target can be chosen.
            selection_->courses.insert(key, code);
            selection_->resetTarget(each);
            showTarget(each);
            Q_EMIT changed();
            return;
        }
    });
    connect(view.target, &ElidedComboBox::chosen, this, [this, key](const QString& target) {
        if (!selection_)
            return;
        selection_->targets.insert(key, target);
        Q_EMIT changed();
    });
    showTarget(row);
}

void OvuExamChoices::showTarget(const OvuExamRow& row)
{
    const RowView view = views_.value(row.key);
    if (!view.target)
        return;
    const bool hasCourse = !selection_->courses.value(row.key).isEmpty();
    view.targetField->setVisible(hasCourse);
    if (!hasCourse) {
        view.deleted->setVisible(false);
        return;
    }
    QList<ChoiceOption> options{{OvuExamSelection::kSkip, QStringLiteral("保留已有考试，本次不导入"), {}, {}}};
    if (selection_->canCreate(row))
        options.append({OvuExamSelection::kNew, QStringLiteral("新建考试"), {}, {}});
    bool deleted = false;
    for (const Exam& exam : selection_->existing(row)) {
        // The flag is taken before the compatibility test, so a deleted exam that cannot be merged
        // with this row still brings up the hint.
        deleted = deleted || !exam.meta().isLive();
        if (selection_->compatible(exam, row))
            options.append({exam.id(), QStringLiteral("合并 · ") + exam.title() + QStringLiteral(" · ") + schoolTime(exam.startAt()),
                            {}, {}});
    }
    view.target->setOptions(options);
    // A row with no stored target shows the skip option, so leaving the box alone keeps the
    // existing exams.
    view.target->setCurrentKey(selection_->targets.value(row.key, OvuExamSelection::kSkip));
    view.deleted->setVisible(deleted);
}

} // namespace velorin
