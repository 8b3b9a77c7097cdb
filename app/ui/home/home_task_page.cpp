#include "ui/home/home_task_page.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "platform/detached.h"
#include "ui/agenda/day_schedule.h"
#include "ui/home/home_placeholders.h"
#include "ui/sync/auto_sync_panel.h"
#include "ui/look/theme.h"
#include "ui/tasks/task_card_list.h"
#include "ui/updates/app_update_notice.h"
#include "ui/widgets/choice_chips.h"
#include "ui/widgets/counter_tile.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/search_field.h"
#include "ui/widgets/segmented_switch.h"
#include "ui/widgets/shown.h"
#include "ui/widgets/stacking_row.h"
#include "ui/widgets/wrap_label.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace velorin {

namespace {

const QString kAllCategories = QStringLiteral("all");
const QString kOpenStatuses = QStringLiteral("open");

struct Link {
    const char* key;
    QString label;
};

// The links of the today view, in their documented order.
const QList<Link>& links()
{
    static const QList<Link> all{
        {"about-velorin", QStringLiteral("关于 Velorin")},
        {"account-space", QStringLiteral("账号与数据空间")},
        {"cloud-sync", QStringLiteral("云同步")},
        {"reminder-settings", QStringLiteral("提醒设置")},
        {"sync-preparation", QStringLiteral("同步准备")},
    };
    return all;
}

QLabel* makeLabel(const QString& objectName, theme::TextRole role, QWidget* parent, bool wrap = true)
{
    auto* result = new WrapLabel(parent);
    result->setObjectName(objectName);
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(wrap);
    theme::setTextRole(result, role);
    return result;
}

void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

QString guidance(TaskView view)
{
    switch (view) {
    case TaskView::today:
        return QStringLiteral("在日历中安排一天，也可以切换周视图看看这一周。");
    case TaskView::all:
        return QStringLiteral("课程作业、学校事务和生活琐事，都可以放在这里。");
    case TaskView::completed:
        return QStringLiteral("每一次完成都值得留下。需要继续时，可以恢复为待办。");
    }
    return QString();
}

QString listTitle(TaskView view)
{
    switch (view) {
    case TaskView::today:
        return QStringLiteral("今日待办与逾期");
    case TaskView::all:
        return QStringLiteral("全部任务");
    case TaskView::completed:
        return QStringLiteral("已完成");
    }
    return QString();
}

std::optional<TaskFilter> dueFilterFromName(const QString& key)
{
    for (TaskFilter filter : {TaskFilter::all, TaskFilter::week, TaskFilter::overdue, TaskFilter::noDue}) {
        if (name(filter) == key)
            return filter;
    }
    return std::nullopt;
}

// The headline, the explanation and the icon of an empty list.
struct EmptyContent {
    QString icon;
    QString headline;
    QString explanation;
};

EmptyContent emptyContent(const HomeTaskFilters& filters)
{
    if (filters.filtered())
        return {QStringLiteral("search"), QStringLiteral("没有找到符合条件的任务"),
                QStringLiteral("试试调整搜索词或筛选条件。")};
    switch (filters.view) {
    case TaskView::today:
        return {QStringLiteral("light_mode"), QStringLiteral("今天暂时没有待办截止事项"),
                QStringLiteral("普通任务可在「任务」查看；窗口外的复习行动在「复习」中保留。")};
    case TaskView::completed:
        return {QStringLiteral("check_circle"), QStringLiteral("完成的事情，会收集在这里"),
                QStringLiteral("点击任务左侧的圆圈，就能记录一次完成。")};
    case TaskView::all:
        break;
    }
    return {QStringLiteral("flag"), QStringLiteral("从你的第一个小目标开始"),
            QStringLiteral("一份作业、一次报名，或者一件想做的小事。")};
}

} // namespace

bool HomeTaskFilters::filtered() const
{
    return !search.isEmpty() || category || courseId || due != TaskFilter::all;
}

HomeTaskPage::HomeTaskPage(TaskController& tasks, AcademicController& academic, PersonalScheduleController& personal,
                           AccountWorkspaceController& workspace, QWidget* parent)
    : PageScaffold(QString(), parent), tasks_(&tasks), academic_(&academic), personal_(&personal),
      workspace_(&workspace)
{
    setObjectName(QStringLiteral("home-task-page"));
    setTitleBarVisible(false);
    setMaxContentWidth(kMaxWidth);
    buildHeader();
    buildTodayExtras();
    // The parts below the agenda follow the page's first frame (the canvas paints in every frame
    // of the page, which itself may be covered whole), or come before it when the column is laid
    // out short enough to show them.
    scrollArea()->widget()->installEventFilter(this);
    column()->installEventFilter(this);
}

HomeTaskPage::~HomeTaskPage() = default;

// Asked for from outside, the parts below the agenda are made now (a const page makes them too:
// they are the page's own, only late).
TaskCardList* HomeTaskPage::list() const
{
    const_cast<HomeTaskPage*>(this)->makeLowerParts();
    return list_;
}

EmptyState* HomeTaskPage::emptyState() const
{
    const_cast<HomeTaskPage*>(this)->makeLowerParts();
    return empty_;
}

SearchField* HomeTaskPage::searchField() const
{
    const_cast<HomeTaskPage*>(this)->makeLowerParts();
    return search_;
}

CounterTile* HomeTaskPage::counter(TaskStatistic statistic) const
{
    const_cast<HomeTaskPage*>(this)->makeLowerParts();
    switch (statistic) {
    case TaskStatistic::today:
        return today_;
    case TaskStatistic::overdue:
        return overdue_;
    case TaskStatistic::completedToday:
        return completedToday_;
    }
    return nullptr;
}

void HomeTaskPage::reset(TaskView view)
{
    filters_ = HomeTaskFilters{};
    filters_.view = view;
    if (search_ && !search_->text().isEmpty()) {
        const QSignalBlocker blocker(search_);
        search_->clear();
        search_->clearButton()->hide();
    }
    // A fresh section starts at the top.
    scrollArea()->verticalScrollBar()->setValue(0);
}

bool HomeTaskPage::tasksWritable() const
{
    return tasks_ && tasks_->loaded() && !tasks_->busy();
}

// ---- building (once) ----

void HomeTaskPage::buildHeader()
{
    // The button goes below the date and the title when they cannot be read beside it.
    auto* header = new StackingRow(column());
    header->setObjectName(QStringLiteral("home-header"));
    header->setContentsMargins(0, 16, 0, 4);
    header->setSpacing(16, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    date_ = makeLabel(QStringLiteral("home-date"), theme::TextRole::Hint, header);
    title_ = makeLabel(QStringLiteral("home-title"), theme::TextRole::Headline, header);
    texts->addWidget(date_);
    texts->addWidget(title_);
    header->addLayout(texts, 1, StackingRow::Need::Natural);
    newTask_ = new QPushButton(header);
    newTask_->setObjectName(QStringLiteral("home-new-task"));
    newTask_->setIcon(icons::icon(QStringLiteral("add"), theme::kOnPrimary));
    newTask_->setAutoDefault(false);
    theme::setButtonKind(newTask_, theme::ButtonKind::Filled);
    connect(newTask_, &QPushButton::clicked, this, &HomeTaskPage::newTaskRequested);
    header->addWidget(newTask_, 0, Qt::AlignBottom, StackingRow::Need::Least, Qt::AlignLeft);
    addWidget(header);
}

void HomeTaskPage::buildTodayExtras()
{
    // The automatic sync row and the 任务 view's switch are made the first time they show (an
    // account space with automatic sync; the 任务 section).
    cloudNotice_ = makeLabel(QStringLiteral("home-cloud-sync-notice"), theme::TextRole::Body, column());
    addWidget(cloudNotice_);
    spaceLabel_ = makeLabel(QStringLiteral("home-space-label"), theme::TextRole::Hint, column());
    addWidget(spaceLabel_);

    links_ = new QWidget(column());
    links_->setObjectName(QStringLiteral("home-links"));
    auto* flow = new FlowLayout(4, 0, links_);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Link& link : links()) {
        auto* button = new QPushButton(link.label, links_);
        const QString key = QLatin1String(link.key);
        button->setObjectName(key);
        button->setAccessibleName(link.label);
        button->setAutoDefault(false);
        theme::setButtonKind(button, theme::ButtonKind::Text);
        connect(button, &QPushButton::clicked, this, [this, key] { Q_EMIT linkActivated(key); });
        flow->addWidget(button);
        if (key == QLatin1String("cloud-sync"))
            cloudLink_ = button;
    }
    addWidget(links_);

    updateNotice_ = new AppUpdateNotice(nullptr, column());
    updateNotice_->setObjectName(QStringLiteral("home-update-notice"));
    addWidget(updateNotice_);

    guidance_ = makeLabel(QStringLiteral("home-guidance"), theme::TextRole::Hint, column());
    addWidget(guidance_);
}

void HomeTaskPage::insertPart(QWidget* part, QWidget* before)
{
    contentLayout()->insertWidget(before ? contentLayout()->indexOf(before) : -1, part);
    // Made under a shown page, a part shows at once: at the size the column will give it, so that
    // it is laid out once, not first at the size of a widget nothing has placed yet.
    if (column()->isVisible())
        sizeForWidth(part, partWidth());
}

void HomeTaskPage::addAutoSync()
{
    autoSync_ = new AutoSyncPanel(*workspace_, true, column());
    autoSync_->setObjectName(QStringLiteral("home-auto-sync"));
    insertPart(autoSync_, cloudNotice_);
}

void HomeTaskPage::addViewSwitch()
{
    viewSwitch_ = new SegmentedSwitch(column());
    viewSwitch_->setObjectName(QStringLiteral("home-view-switch"));
    viewSwitch_->setOptions({{name(TaskView::all), QStringLiteral("全部任务"), QStringLiteral("view-all")},
                             {name(TaskView::completed), QStringLiteral("已完成"), QStringLiteral("view-completed")}});
    connect(viewSwitch_, &SegmentedSwitch::chosen, this, [this](const QString& key) {
        filters_.view = key == name(TaskView::completed) ? TaskView::completed : TaskView::all;
        filters_.status.reset();
        filters_.due = TaskFilter::all;
        Q_EMIT filtersChanged();
    });
    insertPart(viewSwitch_, guidance_);
}

void HomeTaskPage::addDaySchedule()
{
    schedule_ = new DaySchedule(*academic_, *tasks_, *personal_, column());
    schedule_->setObjectName(QStringLiteral("home-day-schedule"));
    // Above the parts that follow the agenda, when they are made.
    insertPart(schedule_, localNote_);
}

bool HomeTaskPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scrollArea()->widget() && event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // After the paint events of this frame the backing store is flushed; then the parts come.
        QTimer::singleShot(0, this, [this] { makeLowerParts(); });
    } else if (watched == column() && event->type() == QEvent::Resize && !counters_ && rebuiltAt_ &&
               isVisible() && lowerPartsInView()) {
        // Laid out by the layout pass now running, before anything is painted.
        makeLowerParts(false);
    }
    return PageScaffold::eventFilter(watched, event);
}

namespace {

// The height a layout takes at that width.
int heightAt(const QLayout& layout, int width)
{
    return layout.hasHeightForWidth() ? layout.totalHeightForWidth(width) : layout.totalSizeHint().height();
}

} // namespace

int HomeTaskPage::partWidth() const
{
    const QRect room = contentLayout()->contentsRect();
    return room.isValid() ? room.width() : column()->width();
}

bool HomeTaskPage::lowerPartsInView() const
{
    // Where the parts would begin: below what the column holds, at the column's width.
    const int held = heightAt(*contentLayout(), column()->width());
    const int top = column()->mapTo(scrollArea()->viewport(), QPoint(0, 0)).y();
    return top + held < scrollArea()->viewport()->height();
}

void HomeTaskPage::makeLowerParts(bool layOutNow)
{
    if (counters_)
        return;
    scrollArea()->widget()->removeEventFilter(this);
    column()->removeEventFilter(this);
    // Under a shown page, every part that shows would lay the column out again at the height it
    // has, squeezing what is above into less room, and a column or canvas that grows is drawn
    // anew whole: the column grows first and is laid out once, and only the room it gains is
    // drawn. What is above keeps its place and size, and is not drawn again.
    QLayout* columnLayout = column()->layout();
    QWidget* canvas = scrollArea()->widget();
    const bool shown = isVisible();
    if (shown) {
        columnLayout->setEnabled(false);
        canvas->setAttribute(Qt::WA_StaticContents);
        column()->setAttribute(Qt::WA_StaticContents);
    }
    const int before = contentLayout()->count();
    // The note says what the counters and the list below it count.
    localNote_ = makeLabel(QStringLiteral("home-local-note"), theme::TextRole::Hint, column());
    localNote_->setText(QStringLiteral("以下统计和任务列表按设备本地今天计算，不随上方日历日期切换。"));
    addWidget(localNote_);
    buildCounters();
    buildFilters();
    buildList();
    // Below what is in view: a part is drawn where it stands when it shows.
    if (shown) {
        for (int i = before; i < contentLayout()->count(); ++i) {
            if (QWidget* part = contentLayout()->itemAt(i)->widget())
                part->move(0, column()->height());
        }
    }
    // Filled before they show, so that a part the view hides (the 任务 filters under 今日, the
    // empty state beside a list, the progress line) is never shown, laid out and hidden again.
    if (rebuiltAt_ && tasks_ && academic_ && personal_ && workspace_) {
        rebuildCounters(*rebuiltAt_);
        rebuildFilters();
        rebuildList(*rebuiltAt_);
    }
    if (shown) {
        // Each at the width the column gives it, so that it is laid out once as it shows.
        const int width = partWidth();
        for (int i = before; i < contentLayout()->count(); ++i) {
            QWidget* part = contentLayout()->itemAt(i)->widget();
            if (!part || part->testAttribute(Qt::WA_WState_ExplicitShowHide))
                continue;
            sizeForWidth(part, width);
            part->show();
        }
    }
    if (shown) {
        const int needed = heightAt(*columnLayout, column()->width());
        if (needed > column()->height())
            canvas->resize(canvas->width(), canvas->height() + needed - column()->height());
        columnLayout->setEnabled(true);
        columnLayout->activate();
    }
    // Laid out at once, as the parts of a first frame are, so that whoever uses them next finds
    // them in place.
    if (layOutNow && shown)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (shown) {
        canvas->setAttribute(Qt::WA_StaticContents, false);
        column()->setAttribute(Qt::WA_StaticContents, false);
    }
}

void HomeTaskPage::setSection(int section)
{
    section_ = section;
    // The agenda is made when 今日 is first shown, so that a page opened on another section never
    // builds it.
    if (section != 0 && schedule_) {
        contentLayout()->removeWidget(schedule_);
        schedule_->hide();
        schedule_->deleteLater();
        schedule_ = nullptr;
    }
}

void HomeTaskPage::buildCounters()
{
    // One below the other when the three cannot show their labels side by side.
    counters_ = new StackingRow(column());
    counters_->setObjectName(QStringLiteral("home-counters"));
    counters_->setSpacing(8, 8);
    const struct {
        TaskStatistic statistic;
        const char* icon;
        QString label;
        CounterTile** tile;
    } tiles[] = {
        {TaskStatistic::today, "calendar_today", QStringLiteral("今日事项"), &today_},
        {TaskStatistic::overdue, "warning", QStringLiteral("已逾期"), &overdue_},
        {TaskStatistic::completedToday, "check_circle", QStringLiteral("今日完成"), &completedToday_},
    };
    for (const auto& entry : tiles) {
        auto* tile = new CounterTile(QLatin1String(entry.icon), entry.label, counters_);
        tile->setObjectName(QStringLiteral("statistic-") + name(entry.statistic));
        const TaskStatistic statistic = entry.statistic;
        connect(tile, &CounterTile::clicked, this, [this, statistic] { Q_EMIT statisticRequested(statistic); });
        counters_->addWidget(tile, 1);
        *entry.tile = tile;
    }
    addWidget(counters_);
}

void HomeTaskPage::buildFilters()
{
    search_ = new SearchField(column());
    search_->setObjectName(QStringLiteral("home-search"));
    search_->setHint(QStringLiteral("搜索任务或备注"));
    search_->setClearToolTip(QStringLiteral("清除搜索"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filters_.search = text;
        Q_EMIT filtersChanged();
    });
    addWidget(search_);

    categories_ = new ChoiceChips(column());
    categories_->setObjectName(QStringLiteral("home-category-filter"));
    categories_->setAccessibleName(QStringLiteral("分类"));
    QList<ChoiceOption> categories{{kAllCategories, QStringLiteral("全部分类"), QStringLiteral("category-all")}};
    for (TaskCategory category : kTaskCategories)
        categories.append({name(category), label(category), QStringLiteral("category-") + name(category)});
    categories_->setOptions(categories);
    connect(categories_, &ChoiceChips::chosen, this, [this](const QString& key) {
        filters_.category = key == kAllCategories ? std::nullopt : taskCategoryFromName(key);
        Q_EMIT filtersChanged();
    });
    addWidget(categories_);

    courseField_ = FormField::withField(QStringLiteral("按课程筛选"), column(), [this](QWidget* row) {
        courses_ = new ElidedComboBox(row);
        courses_->setObjectName(QStringLiteral("home-course-filter"));
        return courses_;
    });
    connect(courses_, &ElidedComboBox::chosen, this, [this](const QString& key) {
        filters_.courseId = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
        Q_EMIT filtersChanged();
    });
    addWidget(courseField_);
}

void HomeTaskPage::buildViewFilters()
{
    // Only the 任务 view filters by status and due time: made the first time it shows, below the
    // course filter (drawn where they stand when they show, as the other late parts).
    statuses_ = new ChoiceChips(column());
    statuses_->setObjectName(QStringLiteral("home-status-filter"));
    statuses_->setAccessibleName(QStringLiteral("状态"));
    QList<ChoiceOption> statuses{{kOpenStatuses, QStringLiteral("待办与进行中"), QStringLiteral("status-open")}};
    for (TaskStatus status : {TaskStatus::todo, TaskStatus::doing, TaskStatus::cancelled})
        statuses.append({name(status), label(status), QStringLiteral("status-") + name(status)});
    statuses_->setOptions(statuses);
    connect(statuses_, &ChoiceChips::chosen, this, [this](const QString& key) {
        filters_.status = key == kOpenStatuses ? std::nullopt : taskStatusFromName(key);
        Q_EMIT filtersChanged();
    });
    contentLayout()->insertWidget(contentLayout()->indexOf(courseField_) + 1, statuses_);

    dues_ = new ChoiceChips(column());
    dues_->setObjectName(QStringLiteral("home-due-filter"));
    dues_->setAccessibleName(QStringLiteral("截止时间"));
    dues_->setOptions({{name(TaskFilter::all), QStringLiteral("全部时间"), QStringLiteral("due-all")},
                       {name(TaskFilter::week), QStringLiteral("本周截止"), QStringLiteral("due-week")},
                       {name(TaskFilter::overdue), QStringLiteral("已逾期"), QStringLiteral("due-overdue")},
                       {name(TaskFilter::noDue), QStringLiteral("无截止时间"), QStringLiteral("due-noDue")}});
    connect(dues_, &ChoiceChips::chosen, this, [this](const QString& key) {
        filters_.due = dueFilterFromName(key).value_or(TaskFilter::all);
        Q_EMIT filtersChanged();
    });
    contentLayout()->insertWidget(contentLayout()->indexOf(statuses_) + 1, dues_);
    statuses_->move(0, column()->height());
    dues_->move(0, column()->height());
}

void HomeTaskPage::buildList()
{
    // The title wraps when a large desktop font leaves no room for one line, and the order goes
    // below it when they do not fit side by side.
    auto* header = new StackingRow(column());
    header->setObjectName(QStringLiteral("home-list-header"));
    header->setContentsMargins(0, 12, 0, 0);
    header->setSpacing(8, 4);
    listTitle_ = makeLabel(QStringLiteral("home-list-title"), theme::TextRole::Subtitle, header);
    listCount_ = makeLabel(QStringLiteral("home-list-count"), theme::TextRole::Hint, header, false);
    listOrder_ = makeLabel(QStringLiteral("home-list-order"), theme::TextRole::Hint, header, false);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(listTitle_);
    title->addWidget(listCount_);
    title->addStretch(1);
    header->addLayout(title, 1, StackingRow::Need::Least);
    header->addWidget(listOrder_, 0, {}, StackingRow::Need::Least, Qt::AlignLeft);
    addWidget(header);

    messageRow_ = new QWidget(column());
    auto* messageLine = new QHBoxLayout(messageRow_);
    messageLine->setContentsMargins(0, 0, 0, 0);
    messageLine->setSpacing(12);
    message_ = makeLabel(QStringLiteral("home-task-message"), theme::TextRole::Error, messageRow_);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    retry_ = new QPushButton(QStringLiteral("重试"), messageRow_);
    retry_->setObjectName(QStringLiteral("home-task-retry"));
    retry_->setAccessibleName(QStringLiteral("重试"));
    retry_->setAutoDefault(false);
    theme::setButtonKind(retry_, theme::ButtonKind::Outlined);
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (tasks_ && !tasks_->busy())
            startDetached(tasks_->load(), "Reloading the tasks");
    });
    messageLine->addWidget(message_, 1);
    messageLine->addWidget(retry_, 0, Qt::AlignVCenter);
    addWidget(messageRow_);

    progress_ = new QProgressBar(column());
    progress_->setObjectName(QStringLiteral("home-task-progress"));
    progress_->setAccessibleName(QStringLiteral("正在读取任务"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    addWidget(progress_);

    list_ = new TaskCardList(*tasks_, *academic_, *personal_, column());
    list_->setObjectName(QStringLiteral("home-task-list"));
    list_->setHeading(listTitle_);
    addWidget(list_);

    empty_ = new EmptyState(QString(), QString(), QString(), column());
    empty_->setObjectName(QStringLiteral("home-empty"));
    connect(empty_, &EmptyState::actionClicked, this, &HomeTaskPage::newTaskRequested);
    addWidget(empty_);
}

// ---- rebuilding ----

void HomeTaskPage::rebuild(qint64 now, const QDateTime& localNow, bool wide)
{
    if (!tasks_ || !academic_ || !personal_ || !workspace_)
        return;
    repairCourseFilter();
    rebuildHeader(localNow, wide);
    rebuildTodayExtras(wide);
    rebuiltAt_ = now;
    if (!counters_) {
        // Off 今日 the filters are the top of the page; on it, a column too short to fill the
        // screen shows them in its first frame. Made now, they are filled as they are made.
        if (filters_.view != TaskView::today || section_ != 0)
            makeLowerParts();
        else if (isVisible() && lowerPartsInView())
            makeLowerParts(false);
        return;
    }
    rebuildCounters(now);
    rebuildFilters();
    rebuildList(now);
}

void HomeTaskPage::repairCourseFilter()
{
    // A course that went away while the list was filtered by it: once the academic data is
    // settled, the filter lets go so the list is not empty for no visible reason.
    if (!filters_.courseId || !academic_->loaded() || academic_->busy() || academic_->message())
        return;
    for (const Course& course : academic_->snapshot().courses()) {
        if (course.id() == *filters_.courseId)
            return;
    }
    filters_.courseId.reset();
}

void HomeTaskPage::rebuildHeader(const QDateTime& localNow, bool wide)
{
    const QDate date = localNow.date();
    setText(date_, QStringLiteral("%1年%2月%3日 · ").arg(date.year()).arg(date.month()).arg(date.day())
                       + weekday(localNow));
    setText(title_, filters_.view == TaskView::today ? QStringLiteral("今天，也慢慢来。") : QStringLiteral("任务"));
    const QString newText = wide ? QStringLiteral("新建任务") : QStringLiteral("新建");
    if (newTask_->text() != newText) {
        newTask_->setText(newText);
        newTask_->setAccessibleName(newText);
    }
    newTask_->setEnabled(tasksWritable());
}

void HomeTaskPage::rebuildTodayExtras(bool wide)
{
    const bool today = filters_.view == TaskView::today;
    const WorkspaceBundle* bundle = workspace_->bundle();
    const CloudSyncControl* cloud = bundle ? bundle->cloudSync.get() : nullptr;

    const bool autoSync = today && workspace_->autoSync();
    if (autoSync && !autoSync_)
        addAutoSync();
    if (autoSync_)
        setShown(autoSync_, autoSync);

    std::optional<QString> cloudText;
    bool cloudError = false;
    if (today && cloud) {
        if (const auto error = cloud->message(); error && !error->isEmpty()) {
            cloudText = error;
            cloudError = true;
        } else if (const auto notice = cloud->notice(); notice && !notice->isEmpty()) {
            cloudText = notice;
        }
    }
    if (cloudText) {
        setText(cloudNotice_, *cloudText);
        theme::setTextRole(cloudNotice_, cloudError ? theme::TextRole::Error : theme::TextRole::Body);
    }
    setShown(cloudNotice_, cloudText.has_value());

    setText(spaceLabel_, workspace_->spaceLabel());
    setShown(spaceLabel_, !wide);

    setShown(links_, today);
    setShown(cloudLink_, cloud != nullptr);
    updateNotice_->setAllowed(today);

    if (section_ == 1 && !viewSwitch_)
        addViewSwitch();
    if (viewSwitch_)
        setShown(viewSwitch_, section_ == 1);
    if (section_ == 1)
        viewSwitch_->setCurrentKey(name(filters_.view == TaskView::completed ? TaskView::completed : TaskView::all));
    setText(guidance_, guidance(filters_.view));

    if (today && section_ == 0 && !schedule_ && academic_ && tasks_ && personal_)
        addDaySchedule();
    if (schedule_) {
        setShown(schedule_, today);
        if (today)
            schedule_->followClock();
    }
}

void HomeTaskPage::rebuildCounters(qint64 now)
{
    const bool today = filters_.view == TaskView::today;
    setShown(localNote_, today);
    setShown(counters_, today);
    if (!today)
        return;
    // Counters answer taps only while the list can be trusted: loaded, idle and read well.
    const bool usable = tasks_->loaded() && !tasks_->busy() && !tasks_->disposed() && !tasks_->loadFailed();
    const TaskController::StatisticCounts counts = tasks_->statisticCounts(academic_, now);
    for (TaskStatistic statistic : {TaskStatistic::today, TaskStatistic::overdue, TaskStatistic::completedToday}) {
        CounterTile* tile = counter(statistic);
        const int count = counts.of(statistic);
        tile->setCount(count);
        tile->setAccessibleDescription(tile->label() + QStringLiteral("，") + QString::number(count)
                                       + QStringLiteral(" 条，查看明细"));
        tile->setEnabled(usable);
    }
}

void HomeTaskPage::rebuildFilters()
{
    categories_->setCurrentKey(filters_.category ? name(*filters_.category) : kAllCategories);

    QList<ChoiceOption> courses;
    for (const Course& course : academic_->snapshot().courses())
        courses.append({course.id(), academic_->courseLabel(course)});
    setShown(courseField_, !courses.isEmpty());
    if (!courses.isEmpty()) {
        courses.prepend({QString(), QStringLiteral("全部课程与未关联任务")});
        courses_->setOptions(courses);
        courses_->setCurrentKey(filters_.courseId.value_or(QString()));
    }

    const bool all = filters_.view == TaskView::all;
    if (all && !statuses_)
        buildViewFilters();
    if (!statuses_)
        return;
    setShown(statuses_, all);
    setShown(dues_, all);
    if (all) {
        statuses_->setCurrentKey(filters_.status ? name(*filters_.status) : kOpenStatuses);
        dues_->setCurrentKey(name(filters_.due));
    }
}

void HomeTaskPage::rebuildList(qint64 now)
{
    const QList<VeloTask> shown = tasks_->visible(filters_.view, academic_, filters_.category, filters_.courseId,
                                                  filters_.due, filters_.search, filters_.status);
    setText(listTitle_, listTitle(filters_.view));
    setText(listCount_, QString::number(shown.size()));
    listCount_->setAccessibleName(QString::number(shown.size()) + QStringLiteral(" 项"));
    setText(listOrder_, filters_.view == TaskView::completed ? QStringLiteral("最近完成优先")
                                                              : QStringLiteral("按截止时间排序"));

    const std::optional<QString>& message = tasks_->message();
    setShown(messageRow_, message.has_value() && !message->isEmpty());
    if (message) {
        setText(message_, *message);
        message_->setAccessibleName(*message);
    }
    setShown(retry_, !tasks_->loaded());
    retry_->setEnabled(!tasks_->busy());
    setShown(progress_, tasks_->busy());

    list_->setTasks(shown, now);
    setShown(list_, !shown.isEmpty());
    setShown(empty_, shown.isEmpty());
    if (shown.isEmpty()) {
        const EmptyContent content = emptyContent(filters_);
        empty_->setContent(content.icon, content.headline, content.explanation);
        const bool offerAdd = !filters_.filtered() && filters_.view != TaskView::completed;
        QPushButton* add = empty_->setAction(offerAdd ? QStringLiteral("添加任务") : QString());
        add->setAccessibleName(add->text());
        add->setEnabled(tasksWritable());
    }
}

} // namespace velorin
