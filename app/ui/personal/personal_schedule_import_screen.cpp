/*
 * Guides a workbook of personal schedules from file to applied plan. A picked file is parsed into
 * draft_, previewNow() has the personal controller turn that into plan_, and commit() applies a
 * copy of it. These fields, with message_, doneSummary_ and timetableView_, decide what the page
 * shows. Steps that change the body's content bump generation_; rebuild() then brings buttons and
 * labels in line with the state, and redraws the body when the counter has moved. Each coroutine
 * step takes a QPointer to the page and tests it again after a co_await, because the page may be
 * gone by then.
 */
#include "ui/personal/personal_schedule_import_screen.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/agenda/schedule_query.h"
#include "domain/imports/personal_schedule_import_planner.h"
#include "application/imports/workbook_parsing.h"
#include "models/imports/personal_schedule_import.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "ui/personal/personal_schedule_import_timetable.h"
#include "ui/look/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/import_page_parts.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/segmented_switch.h"
#include "ui/widgets/selectable_label.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

// Keys shared by the switch options, setCurrentKey() and the chosen handler. The handler compares
// with kTimetable alone, so any other key means the details view.
const QString kDetails = QStringLiteral("details");
const QString kTimetable = QStringLiteral("timetable");

QLabel* plain(const QString& text, QWidget* parent, const QString& name = QString(),
              theme::TextRole role = theme::TextRole::Body)
{
    return personal::textLabel(text, parent, role, name);
}

using importpage::actionButton;

// Builds the multi-line text of a rule for the "before" and "after" lines of a rule card. For
// example, weekday 3 from 22:00 to 06:00 with endDayOffset 1 reads "每周三 · 22:00–次日 06:00".
QString ruleText(const PersonalScheduleRule& rule)
{
    // Indexed with weekday - 1, so the order must stay Monday to Sunday with Monday as 1.
    // QStringList::value() yields an empty string for an index outside the list instead of
    // asserting.
    static const QStringList days{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                                  QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("日")};
    QString text = rule.title() + QStringLiteral(" · 每周") + days.value(int(rule.weekday()) - 1) + QStringLiteral(" · ")
                   + rule.startTime() + QStringLiteral("–") + (rule.endDayOffset() == 1 ? QStringLiteral("次日 ") : QString())
                   + rule.endTime() + QLatin1Char('\n') + rule.validFrom() + QStringLiteral(" → ") + rule.validUntil()
                   + QStringLiteral(" · ") + rule.timezone();
    // A rule that is switched off stays so after the import; the suffix tells the user that
    // updating it will not bring it back into use.
    if (!rule.enabled())
        text += QStringLiteral(" · 保持停用");
    return text + QStringLiteral("\n备注：") + (rule.notes().isEmpty() ? QStringLiteral("无") : rule.notes());
}

QString stateText(const PersonalSchedule& schedule)
{
    return schedule.active() ? QStringLiteral("有效") : QStringLiteral("已取消");
}

// "start → end" of an overlapping entry in the occurrence's zone.
QString entryTime(const ScheduleEntry& entry, const QString& zone)
{
    QString text = personal::formatInstant(entry.start(), zone);
    // An entry may have no end; then the start stands alone, without an arrow.
    if (entry.end())
        text += QStringLiteral(" → ") + personal::formatInstant(*entry.end(), zone);
    return text;
}

} // namespace

// Falls back to Asia/Shanghai for an empty zone, which here decides the zone written into the
// template. build() has to come before the signal connections and the first rebuild(), since
// rebuild() dereferences the widgets without null checks. A change in any of the three controllers
// refreshes the button states, but does not by itself redraw the body, because generation_ stays
// the same.
PersonalScheduleImportScreen::PersonalScheduleImportScreen(PersonalScheduleController& personal,
                                                           AcademicController& academic, TaskController& tasks,
                                                           QString timeZone, PersonalScheduleImportFiles files,
                                                           PersonalEnvironment environment, QWidget* parent)
    : ImportPage(QStringLiteral("导入个人安排"), parent), personal_(&personal), academic_(&academic), tasks_(&tasks),
      timeZone_(timeZone.isEmpty() ? QStringLiteral("Asia/Shanghai") : std::move(timeZone)), files_(files),
      environment_(environment)
{
    setObjectName(QStringLiteral("personal-import-screen"));
    build();
    connect(&personal, &PersonalScheduleController::changed, this, &PersonalScheduleImportScreen::rebuild);
    connect(&academic, &AcademicController::changed, this, &PersonalScheduleImportScreen::rebuild);
    connect(&tasks, &TaskController::changed, this, &PersonalScheduleImportScreen::rebuild);
    rebuild();
}

PersonalScheduleImportScreen::~PersonalScheduleImportScreen() = default;

// True once all three controllers exist and have loaded. Picking and confirming both depend on it:
// the personal data feeds the plan, while the academic and task data feed the overlap check in
// changeCard().
bool PersonalScheduleImportScreen::ready() const
{
    return personal_ && academic_ && tasks_ && personal_->loaded() && academic_->loaded() && tasks_->loaded();
}

// Covers the page's own running step as well as work that a controller does for someone else. A
// controller that no longer exists does not count as busy; ready() is what turns false in that
// case.
bool PersonalScheduleImportScreen::anyBusy() const
{
    return busy_ || (personal_ && personal_->busy()) || (academic_ && academic_->busy()) || (tasks_ && tasks_->busy());
}

// Creates the permanent widgets once, in the order they appear in the column. Texts, visibility
// and enabled states are left to rebuild(), so a new state-dependent widget needs its handling
// there too.
void PersonalScheduleImportScreen::build()
{
    QWidget* host = column();
    addWidget(importpage::fileActions(QStringLiteral("personal-import-template"),
                                      QStringLiteral("personal-import-pick"), QStringLiteral("personal-import-reload"),
                                      host, template_, pick_, reload_));

    progress_ = importpage::busyBar(QStringLiteral("personal-import-progress"), host);
    addWidget(progress_);
    messageLabel_ = plain(QString(), host, QStringLiteral("personal-import-message"));
    theme::setTextRole(messageLabel_, theme::TextRole::Accent);
    addWidget(messageLabel_);
    file_ = plain(QString(), host, QStringLiteral("personal-import-file"), theme::TextRole::Hint);
    // The name is kept on one line because rebuild() shortens it to the column width; wrapping
    // would defeat that.
    file_->setWordWrap(false);
    addWidget(file_);

    view_ = new SegmentedSwitch(host);
    view_->setObjectName(QStringLiteral("personal-import-view"));
    view_->setOptions({{kDetails, QStringLiteral("校验与变化"), QStringLiteral("personal-import-view-details"), {}},
                       {kTimetable, QStringLiteral("日/周预览"), QStringLiteral("personal-import-view-timetable"), {}}});
    addWidget(view_);
    addWidget(theme::divider(host));

    // body_ and its layout live as long as the page. rebuildBody() replaces just the content
    // widget inside, so the header, the switch and the footer keep their state and focus when the
    // preview changes.
    body_ = new QWidget(host);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(10);
    addWidget(body_);

    const importpage::Footer bar =
        importpage::footer(QStringLiteral("personal-import-cancel"), QStringLiteral("confirm-personal-import"), host);
    cancel_ = bar.cancel;
    confirm_ = bar.confirm;
    addWidget(bar.bar);

    connect(template_, &QPushButton::clicked, this,
            [this] { start(&PersonalScheduleImportScreen::saveTemplate, "Saving the personal template"); });
    connect(pick_, &QPushButton::clicked, this,
            [this] { start(&PersonalScheduleImportScreen::pick, "Picking a personal workbook"); });
    connect(reload_, &QPushButton::clicked, this,
            [this] { start(&PersonalScheduleImportScreen::reload, "Reloading a personal import"); });
    connect(confirm_, &QPushButton::clicked, this,
            [this] { start(&PersonalScheduleImportScreen::commit, "Committing a personal import"); });
    backOnClick(cancel_);
    // Both views draw from the same plan_, so switching needs no new preview, just a bumped
    // generation_ to make rebuild() replace the body.
    connect(view_, &SegmentedSwitch::chosen, this, [this](const QString& key) {
        timetableView_ = key == kTimetable;
        ++generation_;
        rebuild();
    });
}

// Turns the exception being handled into a line for the user. The bare throw rethrows the current
// exception, so this must be called from inside a catch handler; with none active, the language
// ends the program through std::terminate. A VelorinError shows its own text, everything else the
// general line.
QString PersonalScheduleImportScreen::failureText() const
{
    try {
        throw;
    } catch (const VelorinError& error) {
        return error.text();
    } catch (...) {
        return QStringLiteral("操作失败，请重新读取并预览，或检查文件与保存位置。");
    }
}

// Saves a template for the page's zone, dated by the environment's clock so that a replaced clock
// also governs the example dates. When saving answers false, message_ keeps its old value.
// generation_ is not bumped: the message sits outside the body, and a preview already on screen
// stays as it is.
QCoro::Task<> PersonalScheduleImportScreen::saveTemplate(QPointer<PersonalScheduleImportScreen> self)
{
    const QString zone = self->timeZone_;
    auto saving = self->files_.saveTemplate(zone, self->environment_.clockOrSystem().now());
    const bool saved = co_await saving;
    if (self && saved)
        self->message_ = QStringLiteral("模板已保存，已填入 ") + zone
                         + QStringLiteral(" 时区及下周一开始的四周示例。请替换或删除示例后再导入。");
}

// Runs in two stages: choosing the file, then parsing and previewing it. self is dereferenced
// before the first co_await without a test, so the caller must pass a live page.
QCoro::Task<> PersonalScheduleImportScreen::pick(QPointer<PersonalScheduleImportScreen> self)
{
    if (!self->ready())
        co_return;
    auto picking = self->files_.pick();
    // An empty result means no file was chosen. Returning here, before anything is reset, keeps
    // the earlier draft and preview usable.
    std::optional<PickedPersonalWorkbook> picked = co_await picking;
    if (!self || !picked)
        co_return;
    // The old draft and plan go before parsing starts. If parsing throws, the page is left with
    // the new file name and no plan, so the previous file's plan cannot be confirmed under the new
    // name. The explicit rebuild() shows this state while the parser runs.
    self->draft_.reset();
    self->plan_.reset();
    self->doneSummary_.reset();
    self->fileName_ = picked->name;
    self->timetableView_ = false;
    ++self->generation_;
    self->rebuild();
    auto parsing = parsePersonalWorkbook(picked->bytes);
    PersonalScheduleImportDraft draft = co_await parsing;
    if (!self)
        co_return;
    self->draft_ = std::make_shared<const PersonalScheduleImportDraft>(std::move(draft));
    self->previewNow();
}

// Plans the current draft against the personal controller's data. Without a plan, the controller's
// message becomes the page's message; with one, any earlier message is cleared. Removal choices
// are not passed on, so a fresh preview starts without the ones made before. Paging also returns
// to its first step. The body is not redrawn here, only marked as outdated.
void PersonalScheduleImportScreen::previewNow()
{
    plan_.reset();
    if (personal_ && draft_)
        plan_ = personal_->previewImport(draft_, fileName_.value_or(QString()));
    message_ = plan_ || !personal_ ? std::nullopt : personal_->message();
    doneSummary_.reset();
    shown_ = kPageEntries;
    ++generation_;
}

// Loads all three controllers again and plans the kept draft_ anew. The workbook itself is not
// read a second time, so edits made to the file since then need a new pick.
QCoro::Task<> PersonalScheduleImportScreen::reload(QPointer<PersonalScheduleImportScreen> self)
{
    // Dropped first, because a plan made from the old data must not be confirmable while the
    // controllers load, nor afterwards if loading fails.
    self->plan_.reset();
    ++self->generation_;
    if (!self->personal_ || !self->academic_ || !self->tasks_)
        co_return;
    self->personal_->load();
    // Both loads are started before either is awaited, so the second does not have to wait for the
    // first to finish.
    auto academic = self->academic_->load();
    auto tasks = self->tasks_->load();
    co_await academic;
    co_await tasks;
    if (!self)
        co_return;
    // The controllers are tested again because they may have been destroyed during the awaits. A
    // message on any of them counts as a failed read, even if its loaded() still answers true.
    const bool failed = !self->personal_ || !self->academic_ || !self->tasks_ || self->personal_->message()
                        || self->academic_->message() || self->tasks_->message();
    if (self->ready() && !failed)
        self->previewNow();
    else
        self->message_ = QStringLiteral("读取失败，请检查后重试。");
}

// Applies the plan without suspending, so self needs no second test. Success drops draft_ and
// plan_ and leads to the done view. Failure drops the plan but keeps draft_, so the reload button
// stays visible and can produce a new plan, while confirm stays disabled until then.
QCoro::Task<> PersonalScheduleImportScreen::commit(QPointer<PersonalScheduleImportScreen> self)
{
    if (!self->personal_ || !self->plan_)
        co_return;
    // A copy, so that the call and the summary read after it do not depend on plan_, whatever
    // slots run while the controller applies the plan.
    const PersonalScheduleImportPlan plan = *self->plan_;
    const bool applied = self->personal_->applyImportPlan(plan);
    if (applied) {
        self->doneSummary_ = plan.summary();
        self->draft_.reset();
        self->plan_.reset();
    } else {
        self->message_ = self->personal_->message().value_or(
            QStringLiteral("保存失败，未提交任何安排。请重新读取并预览。"));
        self->plan_.reset();
    }
    ++self->generation_;
    co_return;
}

// Records keep or cancel for one pending schedule by preparing the whole plan again with the
// extended choices. It starts from the plan's own base snapshot, draft, time and ids rather than
// from live data, so what the user has already looked at does not shift under them. Ignored while
// anything is busy.
void PersonalScheduleImportScreen::choose(const QString& scheduleId, PersonalRemovalChoice choice)
{
    if (!plan_ || !personal_ || anyBusy())
        return;
    const PersonalScheduleImportPlan current = *plan_;
    PersonalRemovalChoices choices = current.removalChoices;
    choices.insert(scheduleId, choice);
    try {
        qsizetype next = 0;
        const QStringList ids = current.generatedIds;
        const qint64 preparedAt = current.preparedAt;
        // The planner gets a fixed clock and replays the ids of the current plan in their original
        // order, so a new entry keeps its identity from one choice to the next. With 5 stored ids,
        // a sixth request throws instead of inventing one. The lambda refers to ids and next by
        // reference, so both must outlive planner.
        PersonalScheduleImportPlanner planner([preparedAt] { return preparedAt; },
                                              [&ids, &next]() -> QString {
                                                  if (next >= ids.size())
                                                      throw StateError(QStringLiteral("预览身份不完整"));
                                                  return ids.at(next++);
                                              },
                                              personal_->ownerId());
        // Assigned after prepare() has returned. If it throws a VelorinError, the former plan and
        // its choices remain, and the redraw below sets the chips back to them.
        plan_ = planner.prepare(current.baseSnapshot, current.importDraft, current.fileName, choices);
        message_.reset();
    } catch (const VelorinError& error) {
        message_ = error.text();
    }
    ++generation_;
    rebuild();
}

// Cheap to call at any time: it derives every button and label from the current state and rebuilds
// the body only for a new generation_. Without that check, each controller signal would recreate
// all cards.
void PersonalScheduleImportScreen::rebuild()
{
    const bool blocked = anyBusy();
    blockBackWhileBusy();
    template_->setEnabled(!blocked);
    pick_->setText(importpage::pickText(fileName_.has_value()));
    pick_->setEnabled(!blocked && ready());
    reload_->setVisible(draft_ != nullptr);
    reload_->setEnabled(!blocked);
    progress_->setVisible(busy_);
    messageLabel_->setVisible(message_.has_value());
    messageLabel_->setText(message_.value_or(QString()));
    file_->setVisible(fileName_.has_value());
    if (fileName_) {
        // Keeps at least 120 pixels for the name, for instance while the column has no real width
        // yet; a column of 600 leaves 592. The full name remains in the tooltip.
        file_->setText(file_->fontMetrics().elidedText(*fileName_, Qt::ElideRight, std::max(120, column()->width() - 8)));
        file_->setToolTip(*fileName_);
    }
    // The timetable is offered only for a plan without issues. The done and intro views have no
    // plan to switch between, so the switch is hidden there as well.
    const bool switchable = plan_ && plan_->issues.isEmpty() && !doneSummary_;
    view_->setVisible(switchable);
    view_->setCurrentKey(timetableView_ ? kTimetable : kDetails);
    cancel_->setText(doneSummary_ ? QStringLiteral("完成") : QStringLiteral("取消导入"));
    // Depends on busy_ alone, unlike the other buttons: a controller working for another part of
    // the program does not keep the user from leaving.
    cancel_->setEnabled(!busy_);
    confirm_->setVisible(!doneSummary_);
    confirm_->setText(busy_ ? QStringLiteral("处理中…") : QStringLiteral("确认导入"));
    confirm_->setEnabled(!blocked && ready() && plan_ && plan_->valid() && plan_->hasChanges());
    // Needed when busy changes without a new generation_: the chips then stay the same widgets and
    // must follow the state here. This runs before rebuildBody(), while the stored pointers still
    // belong to the shown cards.
    for (QPushButton* button : std::as_const(choiceButtons_))
        button->setEnabled(!blocked);
    if (shownGeneration_ != generation_) {
        // Marked as shown before the redraw, so a nested rebuild() would not start the same redraw
        // again.
        shownGeneration_ = generation_;
        rebuildBody();
    }
}

// Picks one of four bodies, and the order of the tests matters: a finished import first, then the
// introduction when there is no plan, then the timetable, then the details. The last two
// dereference plan_ and rely on the earlier return.
void PersonalScheduleImportScreen::rebuildBody()
{
    clearLayout(bodyLayout_);
    // The chips went with the old content, so their pointers must be forgotten before rebuild()
    // walks the list again.
    choiceButtons_.clear();
    auto* content = new QWidget(body_);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    bodyLayout_->addWidget(content);
    if (doneSummary_) {
        content->setObjectName(QStringLiteral("personal-import-done"));
        layout->addWidget(importpage::doneMark(content));
        for (auto [text, name, role] : {std::tuple{QStringLiteral("个人安排导入完成"), QString(), theme::TextRole::Title},
                                        std::tuple{*doneSummary_, QStringLiteral("personal-import-done-summary"),
                                                   theme::TextRole::Body},
                                        std::tuple{QStringLiteral("返回个人安排查看；在今日的日/周视图打开“显示个人安排”可叠加查看。"),
                                                   QString(), theme::TextRole::Hint}}) {
            QLabel* label = plain(text, content, name, role);
            label->setAlignment(Qt::AlignCenter);
            layout->addWidget(label);
        }
        return;
    }
    if (!plan_) {
        content->setObjectName(QStringLiteral("personal-import-intro"));
        for (const QString& paragraph :
             {QStringLiteral("先保存模板，再替换示例并选择文件。预览不会写入任何安排。"),
              QStringLiteral("每行表示一个星期的周期规则；不同星期各占一行。时区在“模板信息”中填写，不依赖学期。"
                             "固定日期的单次活动请用“新增安排”。"),
              QStringLiteral("相同 rule_key 更新同一条规则；名称相同但编号不同会新建。更新界面创建的规则，"
                             "可在“周期规则”中复制规则编号。"),
              QStringLiteral("文件中缺少的旧规则会保留；已停用规则保持停用；已删除规则跳过，已删除安排不会重新生成。"
                             "取消和单次修改也会保留。"),
              QStringLiteral("日期和时间用文本 YYYY-MM-DD / HH:mm；不支持公式、宏或合并单元格。"
                             "最多 10 MB、2,000 行、每条规则 10 年、整批 10,000 次候选。")})
            layout->addWidget(plain(paragraph, content));
        return;
    }
    // The issues are tested again because timetableView_ may still be set. Such a plan falls
    // through to the details, where the issues are listed.
    if (timetableView_ && plan_->issues.isEmpty()) {
        layout->addWidget(new PersonalScheduleImportTimetable(*plan_, content));
        return;
    }
    content->setObjectName(QStringLiteral("personal-import-details"));
    buildDetails(layout, content);
}

// Lists what the plan would do: summary and problems first, then the removals that need a
// decision, the rule changes and the schedule changes. Requires plan_ to be set. shown_ limits
// each of the three lists separately.
void PersonalScheduleImportScreen::buildDetails(QVBoxLayout* layout, QWidget* host)
{
    const PersonalScheduleImportPlan& plan = *plan_;
    layout->addWidget(plain(plan.summary(), host, QStringLiteral("personal-import-summary"), theme::TextRole::Subtitle));
    layout->addWidget(plain(QStringLiteral("候选安排 ") + QString::number(plan.candidateCount)
                                + QStringLiteral(" 次。未列出的旧规则保持原样；已开始、单次修改、取消和删除记录会保留。"),
                            host, QString(), theme::TextRole::Hint));
    if (!plan.issues.isEmpty()) {
        auto* issues = new SelectableLabel(plan.issues.join(QLatin1Char('\n')), host);
        issues->setObjectName(QStringLiteral("personal-import-issues"));
        theme::setTextRole(issues, theme::TextRole::Error);
        layout->addWidget(issues);
    }
    if (!plan.warnings.isEmpty())
        layout->addWidget(plain(plan.warnings.join(QLatin1Char('\n')), host, QStringLiteral("personal-import-warnings")));
    if (plan.valid() && !plan.hasChanges())
        layout->addWidget(plain(QStringLiteral("内容与现有安排一致，无需导入。"), host,
                                QStringLiteral("personal-import-no-changes")));

    const bool blocked = anyBusy();
    if (!plan.pendingRemovals.isEmpty()) {
        layout->addWidget(theme::divider(host));
        layout->addWidget(plain(QStringLiteral("请选择如何处理 ") + QString::number(plan.pendingRemovals.size())
                                    + QStringLiteral(" 次未来安排"),
                                host, QString(), theme::TextRole::Subtitle));
        layout->addWidget(plain(QStringLiteral("这些安排不再符合新规则。保留会固定本次全部设置；取消会退出正常日历，"
                                               "同时保留记录及其他单次修改。请逐项选择后再确认。"),
                                host, QString(), theme::TextRole::Hint));
        // The heading above counts all pending removals, while cards appear for the first shown_
        // of them; the rest follow with the "more" button.
        for (const PersonalSchedule& pending : plan.pendingRemovals.mid(0, shown_)) {
            auto* card = new Card(host);
            card->setObjectName(QStringLiteral("personal-import-removal-") + pending.id());
            card->contentLayout()->addWidget(plain(pending.title(), card));
            card->contentLayout()->addWidget(plain(personal::timeLine(pending), card, QString(), theme::TextRole::Hint));
            auto* chips = new QHBoxLayout();
            // No entry in removalChoices means undecided, and then neither chip is checked. There
            // is no default choice.
            const auto chosen = plan.removalChoices.constFind(pending.id());
            for (auto [choice, text, name] :
                 {std::tuple{PersonalRemovalChoice::keep, QStringLiteral("保留这次"), QStringLiteral("keep")},
                  std::tuple{PersonalRemovalChoice::cancel, QStringLiteral("取消这次"), QStringLiteral("cancel")}}) {
                auto* chip = actionButton(text, QStringLiteral("import-removal-") + name + QLatin1Char('-') + pending.id(),
                                          theme::ButtonKind::Outlined, card);
                chip->setCheckable(true);
                // Set before toggled is connected, otherwise restoring a stored choice would call
                // choose() while the cards are still being built. Clicking the checked chip
                // unchecks it and fires toggled too, which stores the same choice again; a
                // decision can be swapped but not withdrawn.
                chip->setChecked(chosen != plan.removalChoices.constEnd() && *chosen == choice);
                if (chip->isChecked())
                    theme::setButtonKind(chip, theme::ButtonKind::Tonal);
                chip->setEnabled(!blocked);
                // Copied for the lambda, which runs long after the loop and leads to plan_ being
                // replaced; a reference into the plan would dangle.
                const QString id = pending.id();
                const PersonalRemovalChoice value = choice;
                // Toggled by a click, the keyboard or a screen reader alike.
                connect(chip, &QPushButton::toggled, this, [this, id, value] { choose(id, value); });
                choiceButtons_.append(chip);
                chips->addWidget(chip);
            }
            chips->addStretch(1);
            card->contentLayout()->addLayout(chips);
            layout->addWidget(card);
        }
    }

    layout->addWidget(theme::divider(host));
    layout->addWidget(plain(QStringLiteral("规则变化"), host, QString(), theme::TextRole::Subtitle));
    for (const ImportChange<PersonalScheduleRule>& change : plan.ruleChanges.mid(0, shown_)) {
        auto* card = new Card(host);
        card->setObjectName(QStringLiteral("personal-import-rule-change"));
        card->contentLayout()->addWidget(new SelectableLabel(
            (change.before ? QStringLiteral("更新") : QStringLiteral("新增")) + QStringLiteral(" · rule_key：")
                + change.after.ruleKey(),
            card));
        if (change.before)
            card->contentLayout()->addWidget(plain(QStringLiteral("原规则：") + ruleText(*change.before), card));
        card->contentLayout()->addWidget(plain(QStringLiteral("导入后：") + ruleText(change.after), card));
        layout->addWidget(card);
    }
    layout->addWidget(plain(QStringLiteral("实际安排与冲突核对"), host, QString(), theme::TextRole::Subtitle));
    for (const PersonalScheduleChange& change : plan.scheduleChanges.mid(0, shown_))
        layout->addWidget(changeCard(change, host));
    // One button extends all three lists. With shown_ at 20 and lists of 5, 12 and 45 entries, the
    // first two are complete and the button appears because 20 < 45. choose() leaves shown_ alone,
    // so the opened length survives a decision.
    if (shown_ < plan.pendingRemovals.size() || shown_ < plan.ruleChanges.size() || shown_ < plan.scheduleChanges.size()) {
        auto* more = actionButton(QStringLiteral("显示更多变化"), QStringLiteral("personal-import-more"),
                                  theme::ButtonKind::Text, host);
        connect(more, &QPushButton::clicked, this, [this] {
            shown_ += kPageEntries;
            ++generation_;
            rebuild();
        });
        layout->addWidget(more, 0, Qt::AlignLeft);
    }
}

// Shows one schedule before and after the import, with its overlaps. change.before is empty for a
// new schedule, which switches the labels and leaves out the "before" lines.
QWidget* PersonalScheduleImportScreen::changeCard(const PersonalScheduleChange& change, QWidget* parent)
{
    const PersonalSchedule& after = change.after;
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("personal-import-change"));
    QVBoxLayout* layout = card->contentLayout();
    auto* heading = plain((change.before ? QStringLiteral("更新") : QStringLiteral("新增")) + QStringLiteral(" · ")
                              + after.title(),
                          card, QString(), theme::TextRole::Subtitle);
    layout->addWidget(heading);
    if (change.before) {
        layout->addWidget(plain(QStringLiteral("原安排：") + change.before->title() + QStringLiteral(" · ")
                                    + stateText(*change.before) + QStringLiteral(" · ") + personal::timeLine(*change.before),
                                card));
        // The old notes appear only if they differ. When an import clears them, the card shows the
        // old text and no new notes line, since empty notes are skipped below.
        if (change.before->notes() != after.notes())
            layout->addWidget(plain(QStringLiteral("原备注：")
                                        + (change.before->notes().isEmpty() ? QStringLiteral("无") : change.before->notes()),
                                    card));
    }
    layout->addWidget(plain((change.before ? QStringLiteral("更新后") : QStringLiteral("安排")) + QStringLiteral("：")
                                + stateText(after) + QStringLiteral(" · ") + personal::timeLine(after),
                            card));
    if (!after.notes().isEmpty())
        layout->addWidget(plain(QStringLiteral("备注：") + after.notes(), card));
    if (after.originDate())
        layout->addWidget(plain(QStringLiteral("来源日期：") + *after.originDate(), card, QString(), theme::TextRole::Hint));
    if (!after.overridePatch().isEmpty())
        layout->addWidget(plain(QStringLiteral("保留单次设置"), card, QString(), theme::TextRole::Hint));

    // A cancelled schedule takes no time, so it is not checked. Overlaps are sought in the plan's
    // resulting schedules rather than the present ones, so two entries of the same import can be
    // reported against each other. They are a warning and do not affect the confirm button.
    if (after.active() && academic_ && tasks_ && plan_) {
        const QList<ScheduleEntry> overlaps = ScheduleQuery::personalConflicts(
            academic_->snapshot(), tasks_->tasks(), after, plan_->resultSnapshot.schedules());
        if (!overlaps.isEmpty()) {
            auto* warning = plain(QStringLiteral("时间重叠（仍可确认导入）："), card);
            theme::setTextRole(warning, theme::TextRole::Warning);
            layout->addWidget(warning);
            const QString zone = after.timezone();
            QStringList all;
            // Collects every overlap for the dialog, in a two-line form, but puts only the first
            // kShownOverlaps on the card. With a limit of 3 and 7 overlaps, the card shows 3 lines
            // and the button offers all 7.
            for (qsizetype i = 0; i < overlaps.size(); ++i) {
                const QString line = overlaps.at(i).title() + QStringLiteral(" · ") + entryTime(overlaps.at(i), zone);
                all.append(overlaps.at(i).title() + QLatin1Char('\n') + entryTime(overlaps.at(i), zone));
                if (i < kShownOverlaps)
                    layout->addWidget(plain(line, card, QStringLiteral("personal-import-overlap")));
            }
            if (overlaps.size() > kShownOverlaps) {
                auto* button = actionButton(QStringLiteral("查看全部 ") + QString::number(overlaps.size())
                                                + QStringLiteral(" 项重叠"),
                                            QStringLiteral("personal-import-overlaps-all"), theme::ButtonKind::Text, card);
                // The texts are captured by value, so the dialog can open without consulting the
                // plan again.
                connect(button, &QPushButton::clicked, this, [this, all] {
                    startDetached(showAllOverlaps(QPointer<PersonalScheduleImportScreen>(this), all),
                                  "Showing personal import overlaps");
                });
                layout->addWidget(button, 0, Qt::AlignLeft);
            }
        }
    }
    return card;
}

// Shows the full list in a dialog of its own, where it can scroll without stretching the page. The
// lines are taken by value because the coroutine's frame must own them across the co_await.
QCoro::Task<> PersonalScheduleImportScreen::showAllOverlaps(QPointer<PersonalScheduleImportScreen> self,
                                                            QStringList lines)
{
    if (!self)
        co_return;
    auto* dialog = new QDialog(self);
    dialog->setObjectName(QStringLiteral("personal-import-overlaps"));
    dialog->setWindowTitle(QStringLiteral("共 ") + QString::number(lines.size()) + QStringLiteral(" 项时间重叠"));
    // The dialog deletes itself on closing, so the pointer must not be used after the co_await
    // below. Being a child of the page, it is also destroyed along with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* title = plain(dialog->windowTitle(), dialog, QString(), theme::TextRole::Subtitle);
    layout->addWidget(title);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("personal-import-overlaps-list"));
    list->setAccessibleName(dialog->windowTitle());
    list->setFixedSize(600, 400);
    list->setWordWrap(true);
    list->addItems(lines);
    layout->addWidget(list);
    auto* close = actionButton(QStringLiteral("关闭"), QStringLiteral("personal-import-overlaps-close"),
                               theme::ButtonKind::Text, dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    auto opened = openDialog(dialog);
    co_await opened;
}

} // namespace velorin
