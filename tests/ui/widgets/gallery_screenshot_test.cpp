// A page of every piece of the kit, rendered at both widths so a person can look at them, and
// the dialogs of the kit over it.

#include "kit_fixture.h"

#include "support/async.h"
#include "support/manual_timer_source.h"
#include "support/screenshot.h"
#include "ui/widgets/card.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/choice_chips.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/colour_swatch.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/counter_tile.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/editor_dialog.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/search_field.h"
#include "ui/widgets/segmented_switch.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/time_field.h"
#include "ui/widgets/time_picker_dialog.h"
#include "ui/widgets/web_link_text.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace velorin;
using namespace velorin::test;

namespace {

// The Subtitle role keeps the section titles in one style; the label has no parent until the page
// takes it.
QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    theme::setTextRole(label, theme::TextRole::Subtitle);
    return label;
}

// Puts ready-made widgets into one wrapping row, in list order, with a gap of 8 both ways. The
// widgets come in without a parent and end up in box, so the caller only has to place box. At the
// narrow width the row breaks instead of pushing the page wider.
QWidget* flowOf(const QList<QWidget*>& widgets)
{
    auto* box = new QWidget;
    auto* flow = new FlowLayout(8, 8, box);
    for (QWidget* widget : widgets)
        flow->addWidget(widget);
    return box;
}

// The kind only picks the look. These buttons are not connected to anything, so pressing one in
// the gallery has no effect.
QPushButton* button(const QString& text, theme::ButtonKind kind)
{
    auto* result = new QPushButton(text);
    theme::setButtonKind(result, kind);
    return result;
}

// Background and ink come as a pair from the caller, which keeps each badge's text readable on its
// own ground.
Chip* badge(const QString& text, const QColor& background, const QColor& ink)
{
    auto* chip = new Chip(text, Chip::Style::Badge);
    chip->setColours(background, ink);
    return chip;
}

// A row shaped like a task card: completion button, title, notes, badges, due line, menu.
Card* taskLikeCard(const QString& title, const QString& notes, bool done)
{
    // Built from kit parts in one horizontal row: toggle, stretching text column, menu button. The
    // done flag switches the toggle, the title's role and the due line together, so one function
    // gives both the open and the finished card.
    auto* card = new Card;
    card->setClickable(true);
    card->setAccessibleName(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Icon, tooltip and colour each follow done, and the tooltip names the action the press would
    // take: an open task offers completing, a finished one offers reopening.
    auto* toggle = new IconButton(done ? QStringLiteral("check_circle-fill") : QStringLiteral("radio_button_unchecked"),
                                  done ? QStringLiteral("恢复为待办") : QStringLiteral("标记完成"), nullptr,
                                  done ? theme::kTaskDone : theme::kTaskOpen);
    row->addWidget(toggle, 0, Qt::AlignTop);
    auto* body = new QVBoxLayout;
    body->setSpacing(6);
    auto* name = new QLabel(title);
    // QLabel guesses the format by default, so a title holding something like a tag would be
    // rendered as markup. Plain text shows it as written.
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    theme::setTextRole(name, theme::TextRole::Body);
    // The finished look is set after Body, so Done is the last role the label is given. An open
    // task keeps Body.
    if (done)
        theme::setTextRole(name, theme::TextRole::Done);
    body->addWidget(name);
    // Empty notes add no label at all; an empty one would still take a line and the column's
    // spacing of 6. The second card in the gallery goes this way.
    if (!notes.isEmpty()) {
        auto* note = new QLabel(notes);
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        theme::setTextRole(note, theme::TextRole::Hint);
        body->addWidget(note);
    }
    auto* course = new Chip(QStringLiteral("高等数学（下）"), Chip::Style::Action);
    course->setToolTip(QStringLiteral("高等数学（下） · MATH1002"));
    auto* due = new QLabel(done ? QStringLiteral("完成于 2026-09-13 21:05") : QStringLiteral("已逾期 · 2026-09-12 23:59"));
    due->setStyleSheet(QString());
    // The label is coloured through its own palette: take a copy, change WindowText, which QLabel
    // draws its text with, and set the copy back. Changing the copy alone would leave the label as
    // it was.
    QPalette palette = due->palette();
    palette.setColor(QPalette::WindowText, done ? theme::kDueNormal : theme::kDueOverdue);
    due->setPalette(palette);
    // The due label sits in the same flow as the chips, so on a narrow card it wraps to a new line
    // together with them.
    body->addWidget(flowOf({course, badge(QStringLiteral("作业"), theme::kBadgeCategoryBackground, theme::kBadgeCategoryText),
                            badge(QStringLiteral("复习行动"), theme::kBadgeReviewBackground, theme::kBadgeReviewText),
                            badge(QStringLiteral("进行中"), theme::kBadgeDoingBackground, theme::kBadgeDoingText),
                            due}));
    // Only the text column has a stretch, so it takes all the width the two icon buttons leave.
    // Both buttons are aligned to the top and stay beside the title when the text grows taller.
    row->addLayout(body, 1);
    row->addWidget(new IconButton(QStringLiteral("more_vert"), QStringLiteral("更多操作")), 0, Qt::AlignTop);
    card->contentLayout()->addLayout(row);
    return card;
}

// Draws every icon the kit lists with its name below. Because it walks icons::names(), a newly
// listed icon shows up here without a change to this code.
QWidget* iconGrid()
{
    auto* box = new QWidget;
    auto* flow = new FlowLayout(12, 12, box);
    for (const QString& name : icons::names()) {
        auto* cell = new QWidget;
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* picture = new QLabel;
        picture->setPixmap(icons::pixmap(name, 24, theme::kOnSurface, 1.0));
        picture->setAlignment(Qt::AlignCenter);
        column->addWidget(picture);
        auto* caption = new QLabel(name);
        caption->setAlignment(Qt::AlignCenter);
        theme::setTextRole(caption, theme::TextRole::Hint);
        column->addWidget(caption);
        // One fixed width makes the cells line up in columns, whatever the length of the names.
        // Two cells and their gap take 156 + 12 + 156 = 324 pixels, which is below the narrow
        // window's 390.
        cell->setFixedWidth(156);
        flow->addWidget(cell);
    }
    return box;
}

// Builds the page that both tests use, section by section from top to bottom. The page is returned
// without a parent, so the caller owns it. The timers are passed by reference; both tests declare
// them before the page, so the page is destroyed first.
PageScaffold* gallery(TimerSource& timers)
{
    auto* page = new PageScaffold(QStringLiteral("组件一览"));
    page->setObjectName(QStringLiteral("kit-gallery"));
    // Set before anything else that may need time, such as the snack at the end of this function.
    page->setTimerSource(timers);
    page->addTitleAction(new IconButton(QStringLiteral("filter_list"), QStringLiteral("筛选")));
    // The failure message is put up by hand, so it can be seen above ordinary content without any
    // load having failed.
    page->setMessage(QStringLiteral("读取失败，你的数据没有被清空。请重试。"));

    page->addWidget(heading(QStringLiteral("按钮")));
    page->addWidget(flowOf({button(QStringLiteral("新建任务"), theme::ButtonKind::Filled),
                            button(QStringLiteral("重试"), theme::ButtonKind::Tonal),
                            button(QStringLiteral("已有账号，登录"), theme::ButtonKind::Outlined),
                            button(QStringLiteral("关于 Velorin"), theme::ButtonKind::Text),
                            button(QStringLiteral("删除"), theme::ButtonKind::Danger)}));

    page->addWidget(heading(QStringLiteral("选择")));
    auto* segments = new SegmentedSwitch;
    segments->setOptions({{QStringLiteral("all"), QStringLiteral("全部任务")},
                          {QStringLiteral("completed"), QStringLiteral("已完成")}});
    page->addWidget(segments, 0, Qt::AlignLeft);
    auto* chips = new ChoiceChips;
    chips->setOptions({{QString(), QStringLiteral("全部分类")},
                       {QStringLiteral("study"), QStringLiteral("学习")},
                       {QStringLiteral("assignment"), QStringLiteral("作业")},
                       {QStringLiteral("exam"), QStringLiteral("考试")},
                       {QStringLiteral("campus"), QStringLiteral("校园事务")},
                       {QStringLiteral("life"), QStringLiteral("生活")}});
    // The key must be one of the options set just above; a choice in the middle shows the selected
    // chip with unselected ones on both sides.
    chips->setCurrentKey(QStringLiteral("assignment"));
    page->addWidget(chips);
    // The name is made long on purpose, to show what a chip does with text that is too wide for
    // the narrow page.
    auto* longChip = new Chip(QStringLiteral("一门名字非常非常长的课程：计算机科学导论与程序设计基础（实验班）"),
                              Chip::Style::Action);
    longChip->setIconName(QStringLiteral("school"));
    auto* disabledChip = new Chip(QStringLiteral("无截止时间"), Chip::Style::Filter);
    disabledChip->setEnabled(false);
    page->addWidget(flowOf({longChip, disabledChip,
                            badge(QStringLiteral("已取消"), theme::kBadgeCancelledBackground, theme::kBadgeCancelledText)}));

    page->addWidget(heading(QStringLiteral("计数")));
    auto* tiles = new QWidget;
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(12);
    const QList<std::tuple<QString, QString, int>> counters{
        {QStringLiteral("event"), QStringLiteral("今日事项"), 3},
        {QStringLiteral("warning"), QStringLiteral("已逾期"), 12},
        {QStringLiteral("check_circle"), QStringLiteral("今日完成"), 0}};
    for (const auto& [icon, label, count] : counters) {
        auto* tile = new CounterTile(icon, label);
        tile->setCount(count);
        // A tile that counts nothing is disabled. With 3, 12 and 0 the first two stay enabled and
        // the last does not, so one row shows both states.
        tile->setEnabled(count != 0);
        tileRow->addWidget(tile);
    }
    page->addWidget(tiles);

    page->addWidget(heading(QStringLiteral("输入")));
    auto* search = new SearchField;
    search->setHint(QStringLiteral("搜索任务或备注"));
    search->setClearToolTip(QStringLiteral("清除搜索"));
    search->setText(QStringLiteral("高数"));
    page->addWidget(search);
    auto* title = new QLineEdit(QStringLiteral("完成微积分第一章习题"));
    title->setObjectName(QStringLiteral("task-title"));
    auto* titleRow = new FormField(QStringLiteral("任务名称"), title);
    titleRow->setLimit(120);
    page->addWidget(titleRow);
    auto* date = new DateField;
    // 30 February is no valid QDate, so it can only get in as text through the line edit. The
    // error for it is set by hand on the row below.
    date->lineEdit()->setText(QStringLiteral("2026-02-30"));
    auto* time = new TimeField;
    time->setTime(QTime(23, 59));
    auto* pair = new QWidget;
    auto* pairRow = new QHBoxLayout(pair);
    pairRow->setContentsMargins(0, 0, 0, 0);
    pairRow->setSpacing(12);
    auto* dateRow = new FormField(QStringLiteral("截止日期"), date);
    dateRow->setError(QStringLiteral("请按 YYYY-MM-DD 填写有效日期"));
    // Equal stretches split the width in half. The alignment to the top keeps the two fields
    // level, although the error makes the date's row taller.
    pairRow->addWidget(dateRow, 1, Qt::AlignTop);
    pairRow->addWidget(new FormField(QStringLiteral("截止时间"), time), 1, Qt::AlignTop);
    page->addWidget(pair);
    auto* combo = new ElidedComboBox;
    combo->setOptions({{QString(), QStringLiteral("全部课程与未关联任务")},
                       {QStringLiteral("c1"), QStringLiteral("计算机科学导论与程序设计基础（实验班） · CS1001 · 2026 秋季学期")}});
    combo->setCurrentKey(QStringLiteral("c1"));
    page->addWidget(new FormField(QStringLiteral("按课程筛选"), combo));
    auto* progress = new QProgressBar;
    // A range of 0 to 0 puts QProgressBar in its busy state, with no percentage.
    progress->setRange(0, 0);
    page->addWidget(progress);

    page->addWidget(heading(QStringLiteral("卡片")));
    page->addWidget(taskLikeCard(QStringLiteral("提交数据结构第三次作业"),
                                 QStringLiteral("链表与栈的实现，附实验报告；截止前请再检查一次代码格式和注释。"), false));
    page->addWidget(taskLikeCard(QStringLiteral("英语四级报名"), QString(), true));

    auto* section = new CollapsibleSection(QStringLiteral("知识点说明"), true);
    // The tags in this text are there to be seen: if they vanish and a word turns bold, the label
    // has begun to read markup.
    section->contentLayout()->addWidget(new SelectableLabel(QStringLiteral("可选择复制的纯文本：<b>不会</b>被当作标记。")));
    // Two hard cases for finding links: an address followed directly by a Chinese full stop, and
    // one without a scheme followed by a Chinese comma. The punctuation should stay outside the
    // link.
    section->contentLayout()->addWidget(
        new WebLinkText(QStringLiteral("参考资料见 https://example.edu/course/notes?id=3。\n备用：www.example.org/mirror，谢谢。")));
    page->addWidget(section);
    page->addWidget(new CollapsibleSection(QStringLiteral("已收起的部分"), false));

    auto* swatches = new QWidget;
    auto* swatchRow = new QHBoxLayout(swatches);
    swatchRow->setContentsMargins(0, 0, 0, 0);
    // QColor built from a plain number ignores the alpha byte and is opaque, so six hex digits are
    // enough.
    const QList<QColor> colours{QColor(0x28785D), QColor(0x3B6EA8), QColor(0xB46842), QColor(0x8E5BA8), QColor(0xF2C94C)};
    for (const QColor& colour : colours) {
        auto* swatch = new ColourSwatch(colour);
        // Checks the second and the fifth swatch, a darker blue and a light yellow, so the mark
        // can be judged on both kinds of ground.
        swatch->setChecked(colour == colours[1] || colour == colours[4]);
        swatchRow->addWidget(swatch);
    }
    // Takes up the spare width, which keeps the swatches together at the left.
    swatchRow->addStretch(1);
    page->addWidget(swatches);

    auto* empty = new EmptyState(QStringLiteral("checklist"), QStringLiteral("从你的第一个小目标开始"),
                                 QStringLiteral("一份作业、一次报名，或者一件想做的小事。"));
    empty->setAction(QStringLiteral("添加任务"));
    page->addWidget(empty);

    page->addWidget(heading(QStringLiteral("图标")));
    page->addWidget(iconGrid());
    page->showSnack(QStringLiteral("任务已保存。"));
    return page;
}

// An editor already in its failed state: the constructor sets both the field's error and the
// dialog's error directly, so the picture needs no typing and no submit.
class GalleryEditor : public EditorDialog {
public:
    explicit GalleryEditor(QWidget* parent) : EditorDialog(QStringLiteral("添加一个小目标"), parent)
    {
        auto* intro = new QLabel(QStringLiteral("把要做的事记下来，留点空间给生活。"));
        intro->setWordWrap(true);
        theme::setTextRole(intro, theme::TextRole::Hint);
        body()->addWidget(intro);
        auto* title = new QLineEdit;
        title->setObjectName(QStringLiteral("task-title"));
        title->setPlaceholderText(QStringLiteral("例如：完成微积分第一章习题"));
        auto* titleRow = new FormField(QStringLiteral("任务名称"), title);
        titleRow->setLimit(120);
        titleRow->setError(QStringLiteral("请填写任务名称"));
        body()->addWidget(titleRow);
        auto* due = new DateField;
        due->setDate(QDate(2026, 9, 14));
        body()->addWidget(new FormField(QStringLiteral("截止日期"), due));
        auto* notes = new QPlainTextEdit;
        notes->setFixedHeight(96);
        auto* notesRow = new FormField(QStringLiteral("备注（可选）"), notes);
        notesRow->setLimit(2000);
        body()->addWidget(notesRow);
        setSubmitTexts(QStringLiteral("保存任务"));
        setError(QStringLiteral("暂时无法保存，请重试。"));
    }

protected:
    // The co_return makes this a coroutine, as the Task return type needs. It reports false, and
    // no test here submits the dialog.
    QCoro::Task<bool> submit() override { co_return false; }
};

using GalleryScreenshotTest = KitTest;

// Expects one file for each of the two widths and loads each back; QImage is null when a file is
// absent or can't be decoded. These checks don't stop the caller, so code that indexes the list
// must assert its size itself.
void expectWritten(const QStringList& paths)
{
    EXPECT_EQ(paths.size(), 2);
    for (const QString& path : paths) {
        const QImage image(path);
        EXPECT_FALSE(image.isNull()) << path.toStdString();
    }
}

TEST_F(GalleryScreenshotTest, TheKitAtBothWidths)
{
    ManualTimerSource timers;
    std::unique_ptr<PageScaffold> page(gallery(timers));
    const QStringList paths = saveScreenshots(*page, QStringLiteral("widgets"), QStringLiteral("gallery"),
                                              ScreenshotHeight::Content);
    expectWritten(paths);
    // Stops here on a wrong count, since paths[0] and paths[1] below would otherwise read past the
    // end of the list.
    ASSERT_EQ(paths.size(), 2);
    // The wide picture is expected first and the narrow one second. Height is not checked, as it
    // follows the content.
    EXPECT_EQ(QImage(paths[0]).width(), 1120);
    EXPECT_EQ(QImage(paths[1]).width(), 390);
}

TEST_F(GalleryScreenshotTest, TheDialogsOfTheKit)
{
    ManualTimerSource timers;
    std::unique_ptr<PageScaffold> page(gallery(timers));
    // The page is sized, shown and given its pending events before a dialog opens, so the dialogs
    // come up over a page that is already laid out.
    page->resize(kWideWindow);
    page->show();
    flushEvents();

    {
        // Each dialog has the page as its parent but is deleted at the end of its block, so the
        // next pictures show one dialog only.
        auto* editor = new GalleryEditor(page.get());
        editor->open();
        expectWritten(saveDialogScreenshots(*page, *editor, QStringLiteral("widgets"), QStringLiteral("editor-dialog")));
        delete editor;
    }
    {
        // Designated initialisers must keep the order in which the fields are declared.
        auto* confirm = new ConfirmDialog({.title = QStringLiteral("删除这项任务？"),
                                           .text = QStringLiteral("“提交数据结构第三次作业”将从任务列表移除（当前没有恢复入口）。"
                                                                  "如果只是做完了，可以选择标记完成。"),
                                           .noText = QStringLiteral("保留"),
                                           .yesText = QStringLiteral("删除"),
                                           .destructive = true},
                                          page.get());
        confirm->open();
        expectWritten(saveDialogScreenshots(*page, *confirm, QStringLiteral("widgets"), QStringLiteral("confirm-dialog")));
        delete confirm;
    }
    {
        // The chosen day lies well inside the two limits, so the month shown is not cut off by
        // either.
        auto* picker = new DatePickerDialog(QStringLiteral("选择截止日期"), QDate(2026, 9, 14), QDate(2000, 1, 1),
                                            QDate(2100, 12, 31), page.get());
        picker->open();
        expectWritten(saveDialogScreenshots(*page, *picker, QStringLiteral("widgets"), QStringLiteral("date-picker")));
        delete picker;
    }
    {
        auto* picker = new TimePickerDialog(QStringLiteral("选择截止时间"), QTime(23, 59), page.get());
        picker->open();
        expectWritten(saveDialogScreenshots(*page, *picker, QStringLiteral("widgets"), QStringLiteral("time-picker")));
        delete picker;
    }
}

} // namespace
