#include "ui/academic/rule_editor.h"

#include "application/academic/academic_controller.h"
#include "domain/academic/schedule_plan.h"
#include "ui/academic/week_chips.h"
#include "ui/look/theme.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/text_label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velorin {

namespace {

const QStringList kWeekdays{QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                            QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                            QStringLiteral("周日")};

} // namespace

RuleEditor::RuleEditor(AcademicController& academic, QString courseId, std::optional<CourseRule> rule, QWidget* parent)
    : PlanEditor(rule ? QStringLiteral("编辑排课规则") : QStringLiteral("添加排课规则"), academic, parent),
      courseId_(std::move(courseId)), rule_(std::move(rule))
{
    QPointer<AcademicController> guard(&academic);
    setMessageSource([guard]() -> std::optional<QString> { return guard ? guard->message() : std::nullopt; });
    setBodyWidth(560);
    // The preview is no save: the button keeps its name while it is open.
    setSubmitTexts(QStringLiteral("预览课次"), QStringLiteral("预览课次"));

    const std::optional<Course> course = academic.course(courseId_);
    const std::optional<Semester> semester = course ? academic.semester(course->semesterId()) : std::nullopt;
    const QList<SemesterPeriod> periods = semester ? academic.periods(semester->id()) : QList<SemesterPeriod>{};
    weekCount_ = semester ? semester->weekCount() : 0;

    auto* intro = plainLabel(QStringLiteral("一条规则表示每周的一次课。一周上两次课时，分别添加两条规则。"),
                             theme::TextRole::Hint);
    intro->setObjectName(QStringLiteral("rule-intro"));
    body()->addWidget(intro);
    if (periods.isEmpty()) {
        auto* notice = plainLabel(QStringLiteral("请先在“学期与节次设置”中添加上课节次。"), theme::TextRole::Error);
        notice->setObjectName(QStringLiteral("rule-no-periods"));
        body()->addWidget(notice);
    }

    weekday_ = new QComboBox;
    weekday_->setObjectName(QStringLiteral("rule-weekday"));
    for (int day = 1; day <= 7; ++day)
        weekday_->addItem(kWeekdays[day - 1], day);
    const qint64 day = rule_ ? rule_->weekday() : 1;
    weekday_->setCurrentIndex(weekday_->findData(day));
    body()->addWidget(new FormField(QStringLiteral("上课星期"), weekday_));

    QList<ChoiceOption> options;
    for (const SemesterPeriod& period : periods) {
        options.append({QString::number(period.number()),
                        QStringLiteral("第 ") + QString::number(period.number()) + QStringLiteral(" 节 ")
                            + period.startTime() + QStringLiteral("–") + period.endTime(),
                        QString(), QString()});
    }
    startValue_ = rule_ ? rule_->startPeriod() : (periods.isEmpty() ? 0 : periods.first().number());
    endValue_ = rule_ ? rule_->endPeriod() : startValue_;
    const auto periodBox = [&options](const QString& key, qint64 value) {
        auto* box = new ElidedComboBox;
        box->setObjectName(key);
        box->setOptions(options);
        // A number the table lacks shows no selection; the value itself is kept.
        box->setCurrentIndex(-1);
        box->setCurrentKey(QString::number(value));
        return box;
    };
    start_ = periodBox(QStringLiteral("rule-start"), startValue_);
    body()->addWidget(new FormField(QStringLiteral("起始节次"), start_));
    end_ = periodBox(QStringLiteral("rule-end"), endValue_);
    body()->addWidget(new FormField(QStringLiteral("结束节次"), end_));
    // Each bound is set on its own: the other one is never adjusted.
    connect(start_, &ElidedComboBox::chosen, this, [this](const QString& key) { startValue_ = key.toLongLong(); });
    connect(end_, &ElidedComboBox::chosen, this, [this](const QString& key) { endValue_ = key.toLongLong(); });

    type_ = new QComboBox;
    type_->setObjectName(QStringLiteral("rule-type"));
    for (SessionType type : kSessionTypes)
        type_->addItem(label(type), storedText(type));
    type_->setCurrentIndex(type_->findData(storedText(rule_ ? rule_->type() : SessionType::lecture)));
    body()->addWidget(new FormField(QStringLiteral("课型"), type_));

    location_ = new QLineEdit(rule_ ? rule_->location() : QString());
    location_->setObjectName(QStringLiteral("rule-location"));
    location_->setMaxLength(kLocationLimit);
    auto* locationField = new FormField(QStringLiteral("上课地点（可选）"), location_);
    locationField->setLimit(kLocationLimit);
    body()->addWidget(locationField);

    auto* weeksLabel = plainLabel(QStringLiteral("有效教学周"), theme::TextRole::Subtitle);
    weeksLabel->setObjectName(QStringLiteral("rule-weeks-label"));
    body()->addWidget(weeksLabel);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(4);
    const auto preset = [this, presets](const QString& text, const QString& key, int step, int offset) {
        auto* button = new QPushButton(text);
        button->setObjectName(key);
        button->setAutoDefault(false);
        theme::setButtonKind(button, theme::ButtonKind::Text);
        button->setProperty("compact", true);
        presets->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, step, offset] { choosePreset(step, offset); });
    };
    preset(QStringLiteral("全选"), QStringLiteral("week-preset-all"), 1, 1);
    preset(QStringLiteral("单周"), QStringLiteral("week-preset-odd"), 2, 1);
    preset(QStringLiteral("双周"), QStringLiteral("week-preset-even"), 2, 2);
    preset(QStringLiteral("清空"), QStringLiteral("week-preset-clear"), 0, 0);
    presets->addStretch(1);
    body()->addLayout(presets);

    weekChips_ = new WeekChips(weekCount_, rule_ ? std::optional(rule_->weeks()) : std::nullopt,
                               QStringLiteral("week-chip-"), WeekChips::Words::number);
    body()->addWidget(weekChips_);

    enabled_ = new QCheckBox(QStringLiteral("启用这条规则"));
    enabled_->setObjectName(QStringLiteral("rule-enabled"));
    enabled_->setChecked(rule_ ? rule_->enabled() : true);
    body()->addWidget(enabled_);
    auto* enabledNote = plainLabel(QStringLiteral("停用后预览取消基准课次，保留单次修改与历史编号。"), theme::TextRole::Hint);
    enabledNote->setObjectName(QStringLiteral("rule-enabled-note"));
    body()->addWidget(enabledNote);

    if (rule_) {
        QPushButton* remove = addButton(QStringLiteral("删除规则"), QStringLiteral("delete-rule"));
        remove->setIcon(icons::icon(QStringLiteral("delete"), theme::kOnPrimary));
        theme::setButtonKind(remove, theme::ButtonKind::Danger);
        connect(remove, &QPushButton::clicked, this, &RuleEditor::removeRule);
    }
}

RuleEditor::~RuleEditor() = default;

QList<qint64> RuleEditor::weeks() const
{
    return weekChips_->weeks();
}

void RuleEditor::choosePreset(int step, int offset)
{
    // Any preset drops weeks beyond the term that an edited rule carried.
    QSet<qint64> weeks;
    if (step > 0) {
        for (qint64 week = offset; week <= weekCount_; week += step)
            weeks.insert(week);
    }
    weekChips_->setChosen(std::move(weeks));
}

bool RuleEditor::validate()
{
    deleting_ = false;
    if (!academic_)
        return false;
    AcademicController::RuleEdit edit;
    edit.courseId = courseId_;
    edit.enabled = enabled_->isChecked();
    edit.end = endValue_;
    edit.existing = rule_;
    // The controller trims the room.
    edit.location = location_->text();
    edit.start = startValue_;
    edit.type = sessionTypeFromText(type_->currentData().toString()).value_or(SessionType::lecture);
    edit.weekday = weekday_->currentData().toLongLong();
    edit.weeks = weeks();
    return keepPlan(academic_->prepareRule(edit));
}

void RuleEditor::removeRule()
{
    if (!rule_ || !academic_ || isWorking())
        return;
    deleting_ = true;
    if (!keepPlan(academic_->prepareDeleteRule(*rule_)))
        return;
    perform([this] { return submit(); });
}

void RuleEditor::succeeded()
{
    if (deleting_) {
        deleted_ = true;
        Q_EMIT ruleDeleted();
    }
}

} // namespace velorin
