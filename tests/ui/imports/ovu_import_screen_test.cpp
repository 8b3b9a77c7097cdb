// The university import page against a fake "velorin/ovu_courses" on a real space: target choice,
// fetch outcomes, cancel, supersession, course mapping, exam defaults, and the previewed import
// it opens in university mode, committed into SQLite.

#include "imports_fixture.h"
#include "support/fake_school_channel.h"
#include "support/screenshot.h"
#include "ui/academic/course_import_screen.h"
#include "ui/academic/courses_screen.h"
#include "ui/academic/ovu_import_screen.h"
#include "ui/widgets/elided_combo_box.h"

#include <QCheckBox>
#include <QDateTime>
#include <QTimeZone>
#include <QProgressBar>

namespace velorin::test {
namespace {

// The UTC instant of a wall time in Shanghai (UTC+8).
qint64 shanghai(int year, int month, int day, int hour = 0, int minute = 0)
{
    // The zone is a fixed offset of 28800 seconds, so the result depends neither on the machine's
    // own zone nor on its time zone data. For example shanghai(2026, 9, 20, 10) is 02:00 UTC on
    // the same day.
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone(8 * 3600))
        .toMSecsSinceEpoch();
}

// The default "now" of open(): the Sunday that ends the first week of a term starting on Monday
// 2026-09-14, well inside the range in which the page offers a fetch.
const qint64 kInTerm = shanghai(2026, 9, 20, 10);

// One confirmed timetable row of the academic system (autumn half, every week).
QVariantMap schoolRow(const QString& code, const QString& name, const QString& teacher, const QString& weekday,
                      const QString& first, const QString& room)
{
    // Numbers travel as strings, as in the rest of the row. With weekday "1", first "1" and the
    // fixed length "2" a row means Monday, periods 1-2. The last field repeats name, teacher and
    // room in one text, so they must stay equal to the separate fields. The explicit QString gives
    // QVariant a real string even when Qt's string builder makes operator+ return another type.
    return QVariantMap{{"sfqd", "1"},  {"sfyjskc", "0"}, {"kch", code},  {"kcmc", name},  {"xm", teacher},
                       {"cdmc", room}, {"xqj", weekday}, {"djj", first}, {"skcd", "2"},   {"xxq", "秋"},
                       {"dsz", "2"},   {"zcd", ""},
                       {"kcb", QString(name + "<br>第1-8周|2节/周<br>" + teacher + "<br>" + room)}};
}

// Fills in the final exam and leaves the three qz fields empty. The review test therefore finds a
// usable target under the key ending in "/final" and a problem label under the one ending in
// "/midterm".
QVariantMap examEntry(const QString& selection, const QString& name, const QString& time, const QString& room)
{
    return QVariantMap{{"xkkh", selection}, {"kcmc", name}, {"qzkssj", ""}, {"qzjsmc", ""},
                       {"qzzwxh", ""},      {"kssj", time}, {"jsmc", room}, {"zwxh", "12"}};
}

// Two courses (高等数学 on Monday 1-2, 大学物理 on Wednesday 3-4) and their two final exams.
QVariantMap goodReply()
{
    // The two exam times are written in different formats on purpose: a plain "2026-11-20
    // 08:00-10:00" and a Chinese date with a weekday in brackets. Tests that need a bad reply
    // change a copy of this map, so the rest of it has to stay acceptable.
    return QVariantMap{
        {"year", 2026},
        {"term", 3},
        {"rows", QVariantList{schoolRow("MATH101", "高等数学", "张老师", "1", "1", "东1-101"),
                              schoolRow("PHYS102", "大学物理", "李老师", "3", "3", "西2-202")}},
        {"exams", QVariantList{examEntry("(2026-2027-1)-MATH101-01", "高等数学", "2026-11-20 08:00-10:00", "东1-301"),
                               examEntry("(2026-2027-1)-PHYS102-01", "大学物理", "2026年11月21日(周六)14:00-16:00",
                                         "西2-101")}},
        {"examState", "ok"}};
}

// The helpers look widgets up below the current `stack`, so they see the page that open() or the
// courses screen put there. A page in another stack has to be searched through its own pointer.
class OvuImportScreenTest : public ImportScreensTest {
protected:
    // The page over a course list placeholder in a shown stack.
    OvuImportScreen* open(qint64 now = kInTerm, bool configured = true, QSize size = kWideWindow)
    {
        // Assigning a new stack destroys the old one with its pages, so a screen pointer from an
        // earlier open() must not be used after this call. The plain widget pushed first is what
        // remains at depth 1 when the page is left.
        stack = std::make_unique<PageStack>();
        stack->resize(size);
        stack->push(new QWidget());
        // Date and build configuration are passed in, so a test can move the page out of the term
        // without touching the shared clock.
        auto* screen = new OvuImportScreen(*controller, now, configured);
        stack->push(screen);
        stack->show();
        flushEvents();
        return screen;
    }

    // Presses the login button and waits until the fake channel holds the fetch.
    void startFetch(OvuImportScreen* screen)
    {
        // The click only starts the request. Answering before the channel holds it would answer
        // nothing, hence the wait. A failed ASSERT leaves this helper but not the calling test.
        ASSERT_TRUE(clickByName(screen, QStringLiteral("ovu-fetch")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return school.open(); }, 2000));
        flushEvents();
    }

    // Answers the open fetch and waits until the page took it.
    void finishFetch(OvuImportScreen* screen, const std::function<void()>& answer)
    {
        // The answer is a callback so that one helper serves a reply, a null reply and an error.
        // It must run after startFetch(), while the channel has a fetch open.
        answer();
        ASSERT_TRUE(settle(screen));
    }

    // Ends with a draft in place, which the review and preview steps need. If there is none, the
    // page's own message is printed, since it names the reason.
    void fetchGood(OvuImportScreen* screen)
    {
        startFetch(screen);
        finishFetch(screen, [&] { school.answer(goodReply()); });
        ASSERT_TRUE(screen->draft().has_value()) << screen->message().value_or("").toStdString();
    }

    // isVisibleTo() judges the widget relative to the stack, so one inside a hidden section counts
    // as hidden. A widget that does not exist gives false as well.
    bool shown(const QString& name) const
    {
        auto* widget = findByName<QWidget>(stack.get(), name);
        return widget && widget->isVisibleTo(stack.get());
    }
    // Stricter than shown(): the widget must also accept input, and isEnabled() is false too when
    // a parent is disabled.
    bool enabled(const QString& name) const
    {
        auto* widget = findByName<QWidget>(stack.get(), name);
        return widget && widget->isVisibleTo(stack.get()) && widget->isEnabled();
    }
    // Uses click() rather than setChecked(), so the box also emits clicked() as it does for a
    // user. A box already in the wanted state is left alone; a second click would turn it off
    // again.
    void tick(const QString& name, bool on = true)
    {
        auto* box = find<QCheckBox>(name);
        ASSERT_NE(box, nullptr);
        if (box->isChecked() != on)
            box->click();
        flushEvents();
    }
    // Ticks the acknowledgement, presses "预览导入" and waits for the university preview.
    CourseImportScreen* openPreview()
    {
        // Does nothing if the acknowledgement is still set, which lets a test open the preview a
        // second time after coming back from the first.
        tick(QStringLiteral("ovu-acknowledge"));
        EXPECT_TRUE(enabled(QStringLiteral("ovu-preview")));
        clickByName(stack.get(), QStringLiteral("ovu-preview"));
        flushEvents();
        // A refused press leaves the university page on top. The cast then gives null, and callers
        // have to assert on the result before using it.
        auto* page = qobject_cast<CourseImportScreen*>(stack->top());
        if (!page)
            return nullptr;
        // Two ways out: a plan arrived, or the page stopped working without one. Without the
        // second, a refused preview would run into the ten-second limit.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->plan().has_value() || !page->busy(); }, 10'000));
        settle(page);
        return page;
    }
    // Picks by key, so a test does not depend on labels or their order. An unknown key gives index
    // -1 and fails with the key printed.
    void choose(const QString& box, const QString& key)
    {
        auto* combo = find<ElidedComboBox>(box);
        ASSERT_NE(combo, nullptr);
        const int index = combo->findData(key);
        ASSERT_GE(index, 0) << key.toStdString();
        combo->setCurrentIndex(index);
        // The signal is emitted by hand to stand for the user's pick; changing the index from code
        // is not one.
        Q_EMIT combo->chosen(key);
        flushEvents();
    }

    // sem-1 (2026 秋, 16 weeks from 2026-09-14) with the local course 高等数学 under another code,
    // its final exam kept by hand at other times than the school's, and National Day recorded as
    // a normal teaching day (a calendar conflict).
    void seedTermWithMath()
    {
        // Call this before startImports(). Rows stored later need another controller->load(), as
        // in the test of the target defaults.
        putTerm();
        put(day("day-1001", "2026-10-01", CalendarEffect::notice));
        put(course("c1", "M-LOCAL", "高等数学"));
        // The kept exam runs 09:00-11:00 and the school's final 08:00-10:00 on the same day. They
        // overlap without being equal, and this is what makes "skip" the expected default.
        insertRow(QStringLiteral("exams"),
                  Exam(header("exam-kept"), "c1", "高数期末", "自习室", "自己记的", ExamType::finalExam,
                       shanghai(2026, 11, 20, 9), shanghai(2026, 11, 20, 11))
                      .toMap());
    }

    // Records the calls of all pages opened during one test, so call counts add up over several
    // open() calls.
    FakeSchoolChannel school;
};

} // namespace

TEST_F(OvuImportScreenTest, OutsideTheTermOnlyTheHintAndUnconfiguredBuildsSaySo)
{
    putTerm();
    startImports();
    // Both instants lie just outside the term in Shanghai time: one minute before 2026-09-14
    // begins, and the first moment after 2027-01-15 ends. An error of one day or in the zone at
    // either end would show here.
    for (const qint64 now : {shanghai(2026, 9, 13, 23, 59), shanghai(2027, 1, 16)}) {
        open(now);
        EXPECT_TRUE(shown("ovu-no-term"));
        EXPECT_EQ(textOf("ovu-no-term"), "当前日期没有已核对的澜大校历。请继续使用现有手动导入；本次试用支持 2026–2027 学年秋冬学期。");
        EXPECT_FALSE(shown("ovu-fetch"));
        EXPECT_FALSE(shown("ovu-target"));
    }
    // The date is inside the term this time, so the missing fetch button can only come from the
    // configuration.
    open(kInTerm, false);
    EXPECT_EQ(textOf("ovu-unconfigured"), "此版本未配置学校导入，请使用手动导入。");
    EXPECT_FALSE(shown("ovu-fetch"));
    EXPECT_EQ(textOf("page-title"), "从澜大教务获取");
    // Leaving the page still cancels its request id; no fetch was ever sent.
    stack.reset();
    flushEvents();
    EXPECT_TRUE(school.calls("fetch").isEmpty());
    // Three pages were opened: the first two were destroyed by the open() after them, the last by
    // the reset above. The count is right only after that reset and the flush.
    EXPECT_EQ(school.calls("cancel").size(), 3);
}

TEST_F(OvuImportScreenTest, TargetDefaultsFollowTheMatchingSemesters)
{
    // Nothing is stored yet, so no semester can match and "new" is preselected.
    startImports();
    OvuImportScreen* screen = open();
    EXPECT_EQ(screen->target(), "new");
    EXPECT_TRUE(enabled("ovu-fetch"));
    EXPECT_EQ(textOf("ovu-term"),
              "当前学期：2026–2027学年秋冬学期\n学校时区：Asia/Shanghai · 第 1 周周一：2026-09-14\n校历范围：2026-09-14 至 "
              "2027-01-15（含考试周）");

    // Of the four semesters two can be targets. The 16 weeks of sem-1 do not rule it out, but
    // sem-3 starts a week early on 2026-09-07 and sem-4 is archived.
    put(term());
    put(term("sem-2", 1, "2026-09-14", "2027-01-15", 18, "Asia/Shanghai", std::nullopt, "第二个"));
    put(term("sem-3", 1, "2026-09-07", "2027-01-15", 18, "Asia/Shanghai", std::nullopt, "周一不对"));
    put(term("sem-4", 1, "2026-09-14", "2027-01-15", 18, "Asia/Shanghai", 5'000, "已归档"));
    // The rows were written past the controller, so it has to load them before a new page can
    // offer them.
    await(controller->load());
    screen = open();
    // Two candidates leave no obvious default. The page picks neither and holds the fetch back
    // until the user has chosen.
    EXPECT_FALSE(screen->target().has_value());
    EXPECT_FALSE(enabled("ovu-fetch"));
    auto* target = find<ElidedComboBox>("ovu-target");
    QStringList labels;
    for (const ChoiceOption& option : target->options())
        labels.append(option.label);
    EXPECT_EQ(labels, QStringList({"已有学期：2026 秋", "已有学期：第二个", "新建当前学期（确认导入时保存）"}));
    choose("ovu-target", "sem-2");
    EXPECT_EQ(screen->target(), "sem-2");
    EXPECT_TRUE(enabled("ovu-fetch"));
}

TEST_F(OvuImportScreenTest, FetchOutcomesEndInTheirStatusTexts)
{
    putTerm();
    startImports();
    // Compared again at the end: none of the five outcomes may change a stored row.
    const QString before = academicRows();
    OvuImportScreen* screen = open();
    struct Case {
        const char* name;
        std::function<void()> answer;
        QString text;
    };
    // Differs from the good reply in the term number alone, so nothing else can cause the refusal.
    QVariantMap otherTerm = goodReply();
    otherTerm.insert("term", 12);
    // An error with a text shows that text; one with an empty text gets the page's own sentence. A
    // reply that is no map is treated like one for another term. The lambdas hold `otherTerm` by
    // reference, so it must outlive the loop.
    const Case cases[] = {
        {"closed", [&] { school.answerNull(); }, "已取消，未保存任何资料。"},
        {"host error",
         [&] { school.fail(PlatformError("school_script_missing", "教务组件不完整，请重新安装应用。")); },
         "教务组件不完整，请重新安装应用。"},
        {"error without text", [&] { school.fail(PlatformError("school_browser_closed", "")); },
         "学校登录窗口不可用，请重试或使用手动导入。"},
        {"other term", [&] { school.answer(otherTerm); }, "返回的学期与当前学期不一致，请重新获取。"},
        {"not a map", [&] { school.answer(QStringLiteral("<html>")); }, "返回的学期与当前学期不一致，请重新获取。"},
    };
    // All cases run on the same page without reopening it, so each one after the first also proves
    // that the page recovered from the outcome before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startFetch(screen);
        // While the login window is open: the button waits, the target is fixed, a bar runs.
        EXPECT_TRUE(screen->busy());
        EXPECT_EQ(find<QPushButton>("ovu-fetch")->text(), "请在学校网页完成登录…");
        EXPECT_FALSE(find<QPushButton>("ovu-fetch")->isEnabled());
        EXPECT_FALSE(find<ElidedComboBox>("ovu-target")->isEnabled());
        EXPECT_TRUE(shown("ovu-progress"));
        // From the second case on this shows that a new fetch removes the previous message.
        EXPECT_FALSE(shown("ovu-message"));
        finishFetch(screen, c.answer);
        EXPECT_EQ(textOf("ovu-message"), c.text);
        // Failures are in the error colour; the closed window is no failure.
        QLabel* message = find<QLabel>("ovu-message");
        // A widget takes its style when it is polished, so the palette is forced up to date before
        // the colour is read.
        message->ensurePolished();
        EXPECT_EQ(message->palette().color(QPalette::WindowText),
                  c.text == "已取消，未保存任何资料。" ? theme::kPrimary : theme::kError);
        EXPECT_FALSE(screen->draft().has_value());
        EXPECT_FALSE(shown("ovu-review"));
        EXPECT_FALSE(shown("ovu-progress"));
        EXPECT_TRUE(enabled("ovu-fetch"));
        // The choice made by default survives a failed or cancelled fetch, so the user can simply
        // press the button again.
        EXPECT_EQ(screen->target(), "sem-1");
    }
    // Every fetch carried the integers of the term and the page's one request id.
    const QList<FakeSchoolChannel::Call> fetches = school.calls("fetch");
    ASSERT_EQ(fetches.size(), 5);
    for (const FakeSchoolChannel::Call& call : fetches) {
        // The type is checked apart from the value, because toLongLong() would also accept the
        // text "2026" or a double.
        EXPECT_EQ(call.arguments.value("year").metaType().id(), QMetaType::LongLong);
        EXPECT_EQ(call.arguments.value("year").toLongLong(), 2026);
        EXPECT_EQ(call.arguments.value("term").toLongLong(), 3);
        EXPECT_EQ(call.arguments.value("requestId").toString(), screen->requestId());
    }
    EXPECT_EQ(academicRows(), before);
}

TEST_F(OvuImportScreenTest, ClosingThePageCancelsItsWindowAndDropsTheLateReply)
{
    putTerm();
    startImports();
    OvuImportScreen* screen = open();
    // Copied now, because going back may destroy the screen before the cancel call is compared.
    const QString requestId = screen->requestId();
    startFetch(screen);
    // Back is allowed while the login window is open; the page's cancel closes that window.
    ASSERT_TRUE(stack->requestBack());
    flushEvents();
    ASSERT_EQ(school.calls("cancel").size(), 1);
    EXPECT_EQ(school.calls("cancel").first().arguments.value("requestId").toString(), requestId);
    EXPECT_FALSE(school.open());
    // Only the placeholder is left, so leaving was not held up by the running fetch.
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(OvuImportScreenTest, ASecondPageSupersedesTheFirstAndAFetchFromReviewStartsOver)
{
    putTerm();
    startImports();
    OvuImportScreen* first = open();
    startFetch(first);
    const QString firstId = school.openRequestId();
    // A second stack keeps the first page alive. open() would destroy it, and the cancel would
    // then come from its end and not from the newer fetch.
    auto secondStack = std::make_unique<PageStack>();
    auto* second = new OvuImportScreen(*controller, kInTerm, true);
    secondStack->push(second);
    secondStack->show();
    flushEvents();
    // startFetch() would not help here: the first fetch is already open, so its wait would succeed
    // at once.
    ASSERT_TRUE(clickByName(second, "ovu-fetch"));
    flushEvents();
    ASSERT_TRUE(settle(first));
    // The channel now holds the request of the second page, while the first was settled as if its
    // window had been closed.
    EXPECT_NE(school.openRequestId(), firstId);
    EXPECT_EQ(textIn(first, "ovu-message"), "已取消，未保存任何资料。");
    school.answer(goodReply());
    ASSERT_TRUE(settle(second));
    EXPECT_TRUE(second->draft().has_value());
    EXPECT_FALSE(first->draft().has_value());

    // A new fetch from the review drops the draft and the choices until the answer arrives.
    auto* ack = findByName<QCheckBox>(second, "ovu-acknowledge");
    ack->click();
    flushEvents();
    ASSERT_TRUE(second->acknowledged());
    ASSERT_TRUE(clickByName(second, "ovu-fetch"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return school.open(); }, 2000));
    // Checked while the fetch is still open, so the draft was dropped at the start and not by the
    // answer. The null answer below does not bring it back.
    EXPECT_FALSE(second->draft().has_value());
    EXPECT_FALSE(second->acknowledged());
    school.answerNull();
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(textIn(second, "ovu-message"), "已取消，未保存任何资料。");
    // Ends the second page inside the test, so the flush can still deliver what it sends on
    // leaving.
    secondStack.reset();
    flushEvents();
}

TEST_F(OvuImportScreenTest, ReviewMapsCoursesKeepsTheManualExamAndCommitsThroughThePreview)
{
    seedTermWithMath();
    startImports();
    // Through the entry of "我的课程", which selects the imported semester afterwards.
    clock.set(kInTerm);
    // CoursesScreen receives no date, so the clock set above has to be inside the term for the
    // page it opens to offer a fetch.
    auto* courses = new CoursesScreen(*controller, *tasks, *personal);
    courses->setSchoolImportConfigured(true);
    inStack(courses);
    EXPECT_TRUE(enabled("ovu-import"));
    ASSERT_TRUE(clickByName(stack.get(), "ovu-import"));
    flushEvents();
    auto* screen = qobject_cast<OvuImportScreen*>(stack->top());
    ASSERT_NE(screen, nullptr);
    // Only one stored semester matches, so it is preselected without a choice.
    EXPECT_EQ(screen->target(), "sem-1");
    fetchGood(screen);

    EXPECT_EQ(textOf("ovu-draft-summary"), "已读取 2 门课程、2 条规则，尚未保存。");
    EXPECT_FALSE(shown("ovu-draft-issues"));
    // The school's 高等数学 merges into the local course of that name; 大学物理 is new.
    EXPECT_EQ(screen->courseMap().value("MATH101"), "M-LOCAL");
    // A code mapped to itself means a new course; a merge maps it to the code of the local course.
    EXPECT_EQ(screen->courseMap().value("PHYS102"), "PHYS102");
    QStringList mathOptions;
    for (const ChoiceOption& option : find<ElidedComboBox>("ovu-course-map-MATH101")->options())
        mathOptions.append(option.label);
    EXPECT_EQ(mathOptions, QStringList({"新建 · MATH101", "合并 · 高等数学 · M-LOCAL"}));
    // The calendar of the 16-week semester is repaired to the term; the conflicting day stays
    // as stored unless accepted.
    EXPECT_EQ(textOf("ovu-repair-range"), "拟补齐至 18 周，2026-09-14 至 2027-01-15；原节次保留。");
    // The term needs the longer calendar: 16 weeks from 2026-09-14 end on 2027-01-03, while
    // 2027-01-15 falls in week 18.
    auto* conflict = find<QCheckBox>("ovu-conflict-2026-10-01");
    ASSERT_NE(conflict, nullptr);
    EXPECT_FALSE(conflict->isChecked());
    EXPECT_EQ(conflict->accessibleName(), "采用学校安排：2026-10-01 · 停课 · 国庆节");
    EXPECT_EQ(conflict->accessibleDescription(), "冲突，默认保留原安排：2026-10-01 · 正常上课 · ");
    // The hand-kept final at other times is not overwritten by default; physics gets a new exam.
    OvuExamSelection* selection = screen->selection();
    // Keys join the school's selection number with "/final" or "/midterm", so one entry can have
    // two independent targets.
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->targets.value("(2026-2027-1)-MATH101-01/final"), "skip");
    EXPECT_EQ(selection->targets.value("(2026-2027-1)-PHYS102-01/final"), "new");
    // The box is compared as well as the selection behind it, so a default set in one but not the
    // other would show.
    EXPECT_EQ(find<ElidedComboBox>("ovu-exam-target-(2026-2027-1)-MATH101-01/final")->currentKey(), "skip");
    EXPECT_TRUE(shown("ovu-exam-problem-(2026-2027-1)-MATH101-01/midterm"));

    // The preview needs the tick, and any change of a choice clears it.
    EXPECT_FALSE(enabled("ovu-preview"));
    tick("ovu-acknowledge");
    EXPECT_TRUE(enabled("ovu-preview"));
    choose("ovu-exam-target-(2026-2027-1)-PHYS102-01/final", "skip");
    EXPECT_FALSE(screen->acknowledged());
    EXPECT_FALSE(enabled("ovu-preview"));
    // Restores the choice but not the tick, which openPreview() has to set again.
    choose("ovu-exam-target-(2026-2027-1)-PHYS102-01/final", "new");

    CourseImportScreen* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->fromSchool());
    ASSERT_TRUE(preview->plan().has_value()) << textOf("course-import-message").toStdString();
    // The streamed text is evaluated only when the check fails, so first() is not called on an
    // empty list.
    EXPECT_TRUE(preview->plan()->issues.isEmpty()) << preview->plan()->issues.first().text().toStdString();
    EXPECT_EQ(textOf("page-title"), "教务课表导入预览");
    EXPECT_EQ(textOf("course-import-file"), "澜岫大学本科教务");
    EXPECT_EQ(textOf("course-import-school-target"), "合并到已有学期；学期、校历、课次和考试的变化见下方，确认前均未保存。");
    EXPECT_FALSE(shown("course-import-pick"));
    EXPECT_FALSE(shown("course-import-save-template"));
    EXPECT_TRUE(shown("course-import-calendar-changes"));
    EXPECT_TRUE(shown("course-import-notices"));
    EXPECT_TRUE(shown("course-import-exam-changes"));
    EXPECT_TRUE(preview->plan()->notices.contains("校历冲突：保留 2026-10-01 · 正常上课 · 。"));
    // One change and not two: the mathematics final was left at "skip".
    ASSERT_EQ(preview->plan()->examChanges.size(), 1);
    EXPECT_EQ(preview->plan()->examChanges.first().after.title(), "大学物理 · 期末考试");
    EXPECT_TRUE(preview->plan()->changedSemester.has_value());
    // The plan is complete at this point and still nothing is written; the same query gives 2
    // after the confirmation.
    EXPECT_EQ(count("SELECT COUNT(*) FROM course_rules"), 0);

    ASSERT_TRUE(clickByName(stack.get(), "course-import-confirm"));
    ASSERT_TRUE(settle(preview));
    EXPECT_TRUE(shown("course-import-done"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM course_rules"), 2);
    // The merged local course and the new physics course; a failed merge would give 3.
    EXPECT_EQ(count("SELECT COUNT(*) FROM courses"), 2);
    EXPECT_EQ(count("SELECT week_count FROM semesters WHERE id='sem-1'"), 18);
    // The hand-kept exam and the new physics final. The notes checked next show that the kept one
    // was not rewritten.
    EXPECT_EQ(count("SELECT COUNT(*) FROM exams"), 2);
    EXPECT_EQ(db.scalar("SELECT notes FROM exams WHERE id='exam-kept'").toString(), "自己记的");
    EXPECT_EQ(db.scalar("SELECT effect FROM calendar_exceptions WHERE id='day-1001'").toString(), "notice");
    // The same total as for a brand-new semester in the next test. The kept National Day therefore
    // takes the place of the school's entry and does not become a 33rd.
    EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_exceptions"), 32);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches WHERE file_name='澜岫大学本科教务'"), 1);

    // Leaving the completed preview closes the university page too and selects the semester.
    ASSERT_TRUE(stack->requestBack());
    // Two pages have to close one after the other, the preview and the university page, so the
    // depth is awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == 1; }, 2000));
    flushEvents();
    EXPECT_EQ(courses->shownSemester()->id(), "sem-1");
    EXPECT_EQ(courses->listedCourseIds().size(), 2);
}

TEST_F(OvuImportScreenTest, ANewSemesterIsCreatedWithTheImportOnly)
{
    startImports();
    OvuImportScreen* screen = open();
    fetchGood(screen);
    // With a new semester there is no stored calendar to extend, and with no local courses there
    // is nothing to merge into.
    EXPECT_FALSE(shown("ovu-repair"));
    QStringList options;
    for (const ChoiceOption& option : find<ElidedComboBox>("ovu-course-map-MATH101")->options())
        options.append(option.label);
    EXPECT_EQ(options, QStringList({"新建 · MATH101"}));
    CourseImportScreen* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->plan().has_value()) << textOf("course-import-message").toStdString();
    EXPECT_EQ(textOf("course-import-semester"), "目标学期：2026–2027学年秋冬学期");
    EXPECT_EQ(textOf("course-import-school-target"), "确认后同时新建学期、13 个节次、已公布的校历例外及课程；取消不会保存。");
    EXPECT_TRUE(shown("course-import-new-calendar"));
    // The semester announced by the preview exists only in the plan until it is confirmed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM semesters"), 0);

    // Going back without a commit leaves the page as it was.
    ASSERT_TRUE(clickByName(stack.get(), "course-import-cancel"));
    // Waits for the same page object, so the checks below speak about the kept page and not a
    // fresh one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->top() == screen; }, 2000));
    flushEvents();
    EXPECT_TRUE(screen->draft().has_value());
    EXPECT_TRUE(screen->acknowledged());
    EXPECT_EQ(count("SELECT COUNT(*) FROM semesters"), 0);

    preview = openPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(clickByName(stack.get(), "course-import-confirm"));
    ASSERT_TRUE(settle(preview));
    EXPECT_EQ(count("SELECT COUNT(*) FROM semesters"), 1);
    // The 13 periods promised by the preview text above, now stored along with the semester.
    EXPECT_EQ(count("SELECT COUNT(*) FROM semester_periods"), 13);
    EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_exceptions"), 32);
    EXPECT_EQ(count("SELECT COUNT(*) FROM exams"), 2);
}

TEST_F(OvuImportScreenTest, ACourseWithItsOwnScheduleKeepsItUntilTicked)
{
    seedTermWithMath();
    // The local 高等数学 already meets on Tuesday, where the school has no slot.
    put(rule("r-own", "c1", 2, weeks(1, 16), 3, 4));
    // The own rule was stored above, before the controller started, so the page can compare it
    // with the school's Monday slot.
    startImports();
    OvuImportScreen* screen = open();
    fetchGood(screen);
    auto* math = find<QCheckBox>("ovu-course-schedule-MATH101");
    ASSERT_NE(math, nullptr);
    EXPECT_FALSE(math->isChecked());
    EXPECT_TRUE(math->accessibleDescription().startsWith("与已有安排不能完全对应"));
    // A new course has no schedule of its own to protect, so its box starts ticked.
    EXPECT_TRUE(find<QCheckBox>("ovu-course-schedule-PHYS102")->isChecked());

    // Ticked, its school rules are imported beside the existing one.
    tick("ovu-course-schedule-MATH101");
    CourseImportScreen* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->plan().has_value()) << textOf("course-import-message").toStdString();
    // One rule for mathematics, because its box is now ticked, and one for physics.
    EXPECT_EQ(preview->plan()->ruleChanges.size(), 2);
    ASSERT_TRUE(clickByName(stack.get(), "course-import-cancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->top() == screen; }, 2000));
    flushEvents();

    // A changed mapping drops the explicit choice: as a new course it has nothing to keep.
    choose("ovu-course-map-MATH101", "MATH101");
    EXPECT_TRUE(find<QCheckBox>("ovu-course-schedule-MATH101")->isChecked());
    choose("ovu-course-map-MATH101", "M-LOCAL");
    // The box was ticked by hand before the mapping went away and back. It returns to the default
    // of this mapping, so the old tick was not remembered.
    EXPECT_FALSE(find<QCheckBox>("ovu-course-schedule-MATH101")->isChecked());
    preview = openPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->plan().has_value()) << textOf("course-import-message").toStdString();
    // Physics alone; the mathematics rule stays out with its box unticked.
    EXPECT_EQ(preview->plan()->ruleChanges.size(), 1);
}

TEST_F(OvuImportScreenTest, AChangeAfterTheFetchRefusesThePreview)
{
    seedTermWithMath();
    startImports();
    OvuImportScreen* screen = open();
    fetchGood(screen);
    // The added course has nothing to do with the fetched ones. Any difference from the data the
    // draft was made from is to be refused, not just a clash.
    ASSERT_TRUE(run(controller->saveCourse({.semesterId = "sem-1", .code = "ART1", .name = "美术", .color = "#3366CC"})));
    // Taken after the save, so the comparison at the end covers the refused preview alone.
    const QString before = academicRows();
    CourseImportScreen* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    // The preview page does open, but without a plan; its message tells the user to go back and
    // fetch again.
    EXPECT_FALSE(preview->plan().has_value());
    EXPECT_EQ(textOf("course-import-message"), "获取后资料已变化，请返回重新获取并核对。");
    EXPECT_EQ(academicRows(), before);
}

TEST_F(OvuImportScreenTest, RefusalsBeforeThePreview)
{
    seedTermWithMath();
    startImports();
    OvuImportScreen* screen = open();
    fetchGood(screen);
    // Two school courses onto one local course.
    choose("ovu-course-map-PHYS102", "M-LOCAL");
    // MATH101 already points to M-LOCAL by default, so the choice above makes a second course
    // share it. Nothing is reported until the preview is asked for.
    EXPECT_FALSE(screen->acknowledged());
    tick("ovu-acknowledge");
    // Pressed directly and not through openPreview(), because the university page has to stay on
    // top and show the message.
    ASSERT_TRUE(clickByName(stack.get(), "ovu-preview"));
    flushEvents();
    EXPECT_EQ(stack->top(), screen);
    EXPECT_EQ(textOf("ovu-message"), "多个教务课程对应了同一个本机课程，请分别选择。");

    // Changing the target drops the draft.
    choose("ovu-target", "new");
    // Mapping and exam targets refer to the semester they were made for, so a draft does not
    // outlive a change of target.
    EXPECT_FALSE(screen->draft().has_value());
    EXPECT_FALSE(shown("ovu-review"));

    // A draft with an issue lists it and keeps the preview closed even when ticked.
    QVariantMap bad = goodReply();
    // toList() and toMap() return copies, so the changed list has to be put back into the reply
    // below.
    QVariantList rows = bad.value("rows").toList();
    QVariantMap broken = rows.first().toMap();
    broken.insert("xqj", "9");
    // The broken row is added as a third one with weekday "9". The two good rows still give a
    // draft, which now carries an issue.
    rows.append(broken);
    bad.insert("rows", rows);
    startFetch(screen);
    finishFetch(screen, [&] { school.answer(bad); });
    ASSERT_TRUE(screen->draft().has_value());
    EXPECT_TRUE(shown("ovu-draft-issues"));
    EXPECT_TRUE(textOf("ovu-draft-issues").contains("星期或上课节次无法识别。")) << textOf("ovu-draft-issues").toStdString();
    tick("ovu-acknowledge");
    EXPECT_FALSE(enabled("ovu-preview"));
}

TEST_F(OvuImportScreenTest, Screenshots)
{
    seedTermWithMath();
    startImports();
    // The returned page is not needed here; the next open() replaces it.
    open();
    saveScreenshots(*stack, "imports", "ovu-import-idle");
    OvuImportScreen* screen = open();
    startFetch(screen);
    saveScreenshots(*stack, "imports", "ovu-import-busy");
    // Closes the fetch that was open for the picture, so the next startFetch() waits for its own
    // request.
    school.answerNull();
    ASSERT_TRUE(settle(screen));
    startFetch(screen);
    finishFetch(screen, [&] { school.fail(PlatformError("school_script_missing", "教务组件不完整，请重新安装应用。")); });
    saveScreenshots(*stack, "imports", "ovu-import-failed");
    screen = open();
    fetchGood(screen);
    saveScreenshots(*stack, "imports", "ovu-import-review", ScreenshotHeight::Content);
    // Midnight at the start of 2026-09-13, one day before the term.
    open(shanghai(2026, 9, 13));
    saveScreenshots(*stack, "imports", "ovu-import-no-term");
    open(kInTerm, false);
    saveScreenshots(*stack, "imports", "ovu-import-unconfigured");
    // Starts over with a page inside the term, since the one before was unconfigured and could not
    // fetch.
    screen = open();
    fetchGood(screen);
    CourseImportScreen* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    saveScreenshots(*stack, "imports", "course-import-university");
}

} // namespace velorin::test
