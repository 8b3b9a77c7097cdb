// The university import end to end, offscreen: the login window (made by the login module the
// program loads, as the program makes it) on the real web engine signs in
// on the fake single-sign-on page, fetches from the fake academic system over HTTPS, and the rows
// are mapped, planned and committed into a real SQLite space; and the ways it must refuse.

#include "school_channel.h"
#include "school_login_module.h"

#include "application/imports/ovu_course_gateway.h"
#include "domain/imports/course_import_planner.h"
#include "domain/imports/ovu_course_import.h"
#include "domain/imports/ovu_exam_import.h"
#include "domain/imports/ovu_exam_selection.h"
#include "domain/imports/ovu_term.h"
#include "models/imports/school_import.h"
#include "support/academic/academic_controller_fixture.h"
#include "support/child_signal.h"
#include "support/school/fake_academic_system.h"
#include "support/screenshot.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

using namespace velorin;
using namespace velorin::host;
using namespace velorin::test;

namespace {

// One fake university for the whole program: the web engine reads its host rules and the
// certificate pin once, when it starts.
FakeAcademicSystem* fake = nullptr;
// A sign-on host whose certificate the web engine has no reason to trust.
LocalTlsServer* impostor = nullptr;
const QString kImpostorHost = QStringLiteral("untrusted.test");

class FakeUniversityEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        fake = new FakeAcademicSystem;
        impostor = new LocalTlsServer(TestCertificates::shared().serverFor("DNS:untrusted.test"));
        fake->installChromiumFlags("MAP " + kImpostorHost.toLatin1() +
                                   " 127.0.0.1:" + QByteArray::number(impostor->port()));
    }
    void TearDown() override
    {
        delete impostor;
        impostor = nullptr;
        delete fake;
        fake = nullptr;
    }
};

[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new FakeUniversityEnvironment);

const QString kWelcome = QStringLiteral("请在澜岫大学官方页面登录。登录成功后自动获取课表和考试。");
const QString kBlocked =
    QStringLiteral("已阻止离开通行证或本科教务官方站点。若学校更改登录方式，请取消后使用手动导入。");
const QString kReading = QStringLiteral("正在读取当前学期课表与考试，请稍候…");
const QString kConnectFailed = QStringLiteral("学校网页连接失败，请检查网络后重新登录。");
const QString kChanged = QStringLiteral("未能读取课表（学校返回格式变化）。可重试或取消后手动导入。");
const QString kUnreadable = QStringLiteral("课表返回格式无法识别，请取消后使用手动导入。");
const QString kScriptFailed = QStringLiteral("课表读取失败，请检查网络后重试，或取消后手动导入。");
const QString kLogin = QStringLiteral("登录已失效或尚未完成，请点「重新登录」。");
const QString kTimeout = QStringLiteral("未能读取课表（连接超时）。可重试或取消后手动导入。");
const QString kCaptcha = QStringLiteral("请在网页上方输入学校验证码，再点「获取课程与考试」。");
const QString kOnSso = QStringLiteral("官方站点：sso.test · 请完成登录或验证码。");
const QString kOnAcademic = QStringLiteral("官方站点：jw.test · 请完成登录或验证码。");

// A confirmed undergraduate timetable row as the academic system sends it.
QVariantMap timetableRow(const QString& code, const QString& name, const QString& weekday, const QString& first,
                         const QString& count, const QString& half, const QString& parity, const QString& weeks,
                         const QString& room)
{
    return {{"sfqd", "1"},
            {"sfyjskc", "0"},
            {"kch", code},
            {"kcmc", name},
            {"xm", "王明"},
            {"cdmc", room},
            {"xqj", weekday},
            {"djj", first},
            {"skcd", count},
            {"xxq", half},
            {"dsz", parity},
            {"zcd", weeks},
            {"kcb", QString(name + "<br>第1-8周|2节/周<br>王明<br>" + room + "zwf23")},
            {"jxbmc", QString("(2026-2027-1)-" + code + "-01")}};
}

// The student's term: mathematics on Monday periods 1-2 and 3-4 all term (one rule once joined),
// English on Wednesday afternoons in the odd weeks of the autumn half; the system sends its
// weekday and periods as numbers, as it sometimes does.
QVariantList termTimetable()
{
    QVariantMap english = timetableRow("ENG1002", "大学英语(一)", "3", "6", "2", "秋", "0", "1-7周", "西2-204");
    english.insert("xqj", 3);
    english.insert("djj", 6);
    english.insert("skcd", 2);
    return {timetableRow("MATH1001", "高等数学Ⅰ(上)", "1", "1", "2", "秋冬", "2", "", "东1-101"),
            timetableRow("MATH1001", "高等数学Ⅰ(上)", "1", "3", "2", "秋冬", "2", "", "东1-101"), english};
}

QVariantMap examRow(const QString& code, const QString& name, const QString& midterm, const QString& final)
{
    return {{"xkkh", QString("(2026-2027-1)-" + code + "-01")},
            {"kcmc", name},
            {"qzkssj", midterm},
            {"qzjsmc", QString(midterm.isEmpty() ? "" : "东1-201")},
            {"qzzwxh", QString(midterm.isEmpty() ? "" : "8")},
            {"kssj", final},
            {"jsmc", "东1-101"},
            {"zwxh", "23"}};
}

// The student's exam list holds every term's exams: this term's two and one of the term before;
// one seat comes as a number.
QVariantList termExams()
{
    QVariantMap english = examRow("ENG1002", "大学英语(一)", "2026年11月20日 14:00-15:40", "");
    english.insert("zwxh", 23);
    QVariantMap earlier = examRow("MATH0901", "微积分预备", "", "2026-06-28 08:00-10:00");
    earlier.insert("xkkh", "(2025-2026-2)-MATH0901-01");
    return {examRow("MATH1001", "高等数学Ⅰ(上)", "", "2027-01-08(周五) 08:00-10:00"), english, earlier};
}

// 2027-01-08 08:00 in Shanghai.
constexpr qint64 kMathFinal = 1799366400000LL;

// The web page of a login window while it is open.
QWebEnginePage* pageOf(const SchoolLoginWindow* window)
{
    QWidget* shown = window ? window->widget() : nullptr;
    auto* view = shown ? shown->findChild<QWebEngineView*>("school-web") : nullptr;
    return view ? view->page() : nullptr;
}

// A login window from the module, as the program's channel makes them.
std::unique_ptr<SchoolLoginWindow> loginWindow(const SchoolLoginSettings& settings, const SchoolFetchRequest& request,
                                               SchoolFetchCompletion completion)
{
    SchoolLoginModule* module = loadSchoolLoginModule();
    EXPECT_NE(module, nullptr);
    return module ? module->createWindow(settings, request, std::move(completion)) : nullptr;
}

// One "fetch" on the channel and its answer.
struct ChannelCall {
    std::optional<QVariant> value;
    QString error;
};

// The app's own fetch, through the registered channel.
QCoro::Task<> callGateway(OvuCourseGateway gateway, std::shared_ptr<ChannelCall> into)
{
    try {
        auto call = gateway.fetch();
        into->value = co_await call;
    } catch (const PlatformError& error) {
        into->error = error.code();
    }
}

QCoro::Task<> callFetch(SchoolChannel& channel, QString requestId, std::shared_ptr<ChannelCall> into)
{
    try {
        auto call =
            channel.handle(QStringLiteral("fetch"), QVariantMap{{"year", 2026}, {"term", 3}, {"requestId", requestId}});
        into->value = co_await call;
    } catch (const PlatformError& error) {
        into->error = error.code();
    }
}

template <typename Predicate> bool waitFor(Predicate done, int milliseconds = 20000)
{
    return QTest::qWaitFor(done, milliseconds);
}

class SchoolLoginFlowTest : public AcademicControllerTest {
protected:
    void SetUp() override
    {
        AcademicControllerTest::SetUp();
        fake->timetable = termTimetable();
        fake->exams = termExams();
        fake->student = FakeAcademicSystem::usualStudent();
        fake->wantsCaptcha = false;
        fake->intercept = nullptr;
        fake->seen.clear();
        fake->timetableQueries = 0;
        fake->examQueries = 0;
    }
    void TearDown() override
    {
        window.reset();
        MethodChannelRegistry::instance().remove(channels::ovuCourses);
        channel.reset();
        fake->intercept = nullptr;
        // Let the closed windows, pages and profiles go before the next test.
        QTest::qWait(50);
        AcademicControllerTest::TearDown();
    }

    static SchoolLoginSettings config()
    {
        SchoolLoginSettings config;
        config.hosts = {FakeAcademicSystem::kSsoHost, FakeAcademicSystem::kAcademicHost};
        config.pollMilliseconds = 10;
        return config;
    }

    void open(SchoolLoginSettings settings = config())
    {
        outcome.reset();
        window = loginWindow(settings, SchoolFetchRequest{2026, 3, "req-1"},
                             [this](SchoolFetchOutcome answer) { outcome = std::move(answer); });
        ASSERT_NE(window, nullptr);
        window->show(nullptr);
    }
    // The program's road instead: the app's gateway asks the host's channel, registered as the
    // program registers it, and the channel opens the window.
    void openThroughChannel(std::shared_ptr<ChannelCall> into)
    {
        channel = std::make_unique<SchoolChannel>(
            nullptr, [](const SchoolFetchRequest& request, SchoolFetchCompletion completion) {
                return loginWindow(config(), request, std::move(completion));
            });
        MethodChannelRegistry::instance().install(
            channels::ovuCourses,
            [target = QPointer<SchoolChannel>(channel.get())](QString method, QVariant arguments) {
                return handleSchoolCall(target, std::move(method), std::move(arguments));
            });
        gatewayCall = callGateway(OvuCourseGateway(ids), std::move(into));
        ASSERT_NE(shown(), nullptr);
    }
    // The window of open() or of the channel.
    SchoolLoginWindow* shown() const { return window ? window.get() : channel ? channel->window() : nullptr; }
    QWebEnginePage* page() const { return pageOf(shown()); }

    QString status() const
    {
        if (!shown() || !shown()->widget())
            return {};
        return shown()->widget()->findChild<QLabel*>("school-status")->text();
    }
    QPushButton* button(const char* name) const { return shown()->widget()->findChild<QPushButton*>(name); }

    bool waitForStatus(const QString& text, int milliseconds = 20000)
    {
        return waitFor([&] { return status() == text; }, milliseconds);
    }

    // Waits for the login form, then signs in on it as the student would.
    void signIn()
    {
        ASSERT_TRUE(waitForStatus(kOnSso)) << status().toStdString();
        submitSignOn(shown());
    }
    // Fills and sends the sign-on form once the window shows it.
    static void submitSignOn(SchoolLoginWindow* on)
    {
        ASSERT_TRUE(waitFor(
            [&] { return pageOf(on) && pageOf(on)->url().path() == "/cas/login" && !pageOf(on)->isLoading(); }));
        pageOf(on)->runJavaScript("document.getElementById('username').value = '20260001';"
                                  "document.getElementById('password').value = 'student-password';"
                                  "document.getElementById('fm1').submit();");
    }
    void runInPage(const QString& script) { page()->runJavaScript(script); }

    // The fetch's one answer, once it came.
    bool answered()
    {
        return waitFor([&] { return outcome.has_value(); });
    }
    QVariantMap resultMap()
    {
        EXPECT_TRUE(answered()) << status().toStdString();
        if (!outcome || !std::holds_alternative<QVariant>(*outcome))
            return {};
        return std::get<QVariant>(*outcome).toMap();
    }
    bool answeredNull()
    {
        return answered() && std::holds_alternative<QVariant>(*outcome) && !std::get<QVariant>(*outcome).isValid();
    }

    // A copy of the shipped fetch script with its time-out shortened, for a query that never
    // answers.
    QString scriptWithTimeout(int milliseconds)
    {
        QFile shipped(QStringLiteral(VELORIN_SOURCE_ROOT "/assets/school/ovu_fetch.js"));
        EXPECT_TRUE(shipped.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(shipped.readAll());
        EXPECT_TRUE(text.contains("const TIMEOUT_MS = 20000;"));
        text.replace("const TIMEOUT_MS = 20000;", "const TIMEOUT_MS = " + QString::number(milliseconds) + ";");
        return writeScript(text);
    }
    QString writeScript(const QString& text)
    {
        const QString path = scripts.filePath(QString::number(++scriptCount) + ".js");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }

    // The screen's mapping for a new semester of the term, then the planner through the real
    // controller; answers the plan.
    CourseImportPlan plan(const QVariantMap& reply)
    {
        const Semester semester = OvuTerm::createSemester(controller->userId(), clock, ids);
        const CourseImportDraft draft = OvuCourseImport::parse(reply, semester);
        const AcademicSnapshot snapshot = controller->snapshot();
        QMap<QString, QString> courseMap;
        QMap<QString, QString> courseNames;
        for (const ImportRow& row : draft.courseRows()) {
            courseMap.insert(row.value("course_code"), row.value("course_code"));
            courseNames.insert(row.value("course_code"), row.value("course_name"));
        }
        OvuExamSelection selection(snapshot, semester.id(), OvuExamImport::parse(reply), courseNames);
        auto supplement = std::make_shared<SchoolImportSupplement>();
        supplement->scheduleFingerprint = snapshot.scheduleFingerprint(semester.id());
        supplement->examFingerprint = snapshot.examFingerprint(semester.id());
        supplement->exams = selection.selected();
        supplement->notices = selection.notices();
        CourseImportRequest request;
        request.targetSemesterId = semester.id();
        request.newSemester = semester;
        request.newPeriods = OvuTerm::periods(semester, clock, ids);
        request.newExceptions = OvuTerm::calendar(semester, clock, ids);
        request.draft = OvuCourseImport::mapCourses(draft, snapshot, semester.id(), courseMap, std::nullopt);
        request.supplement = supplement;
        return await(controller->prepareImport(request));
    }

    std::unique_ptr<SchoolLoginWindow> window;
    std::optional<SchoolFetchOutcome> outcome;
    std::unique_ptr<SchoolChannel> channel;
    std::optional<QCoro::Task<>> gatewayCall;
    QTemporaryDir scripts;
    int scriptCount = 0;
};

TEST_F(SchoolLoginFlowTest, SignInFetchesTheTermAndTheImportIsCommittedIntoTheSpace)
{
    imports = std::make_shared<CourseImportPlanner>(clock, ids);
    start();
    auto call = std::make_shared<ChannelCall>();
    openThroughChannel(call);
    EXPECT_EQ(status(), kWelcome);
    EXPECT_FALSE(button("school-fetch")->isEnabled());
    signIn();

    // The main page's load starts the fetch by itself; the answer reaches the app's gateway.
    ASSERT_TRUE(waitFor([&] { return call->value.has_value() || !call->error.isEmpty(); })) << status().toStdString();
    ASSERT_TRUE(call->value.has_value()) << call->error.toStdString();
    const QVariantMap reply = call->value->toMap();
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_EQ(reply.value("year"), QVariant(qint64(2026)));
    EXPECT_EQ(reply.value("term"), QVariant(qint64(3)));
    EXPECT_EQ(reply.value("examState"), "ok");
    const QVariantList rows = reply.value("rows").toList();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap().value("kcmc"), "高等数学Ⅰ(上)");
    // Numbers of the system arrive as text.
    EXPECT_EQ(rows[2].toMap().value("xqj"), QVariant(QStringLiteral("3")));
    EXPECT_EQ(rows[2].toMap().value("skcd"), QVariant(QStringLiteral("2")));
    // Every term's exams are passed on, in the order the system sorted them.
    const QVariantList exams = reply.value("exams").toList();
    ASSERT_EQ(exams.size(), 3);
    EXPECT_EQ(exams[0].toMap().value("xkkh"), "(2025-2026-2)-MATH0901-01");
    EXPECT_EQ(exams[1].toMap().value("zwxh"), QVariant(QStringLiteral("23")));
    EXPECT_EQ(fake->timetableQueries, 1);
    EXPECT_EQ(fake->examQueries, 1);
    // The queries went with the academic system's session, as its own pages ask them.
    const auto timetableQueries = fake->requestsTo(FakeAcademicSystem::kTimetablePath);
    ASSERT_EQ(timetableQueries.size(), 1);
    EXPECT_TRUE(timetableQueries[0].request.header("Cookie").startsWith("JSESSIONID=S"));
    EXPECT_EQ(timetableQueries[0].request.method, "POST");
    EXPECT_EQ(timetableQueries[0].request.header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(timetableQueries[0].request.body, "xnm=2026&xqm=3");
    const auto examQueries = fake->requestsTo(FakeAcademicSystem::kExamPath);
    ASSERT_EQ(examQueries.size(), 1);
    EXPECT_TRUE(examQueries[0].request.header("Cookie").startsWith("JSESSIONID=S"));
    EXPECT_EQ(examQueries[0].request.header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(examQueries[0].url.query(), "doType=query&gnmkdm=N509070");
    EXPECT_EQ(examQueries[0].request.body, "queryModel.showCount=5000&queryModel.currentPage=1&"
                                           "queryModel.sortName=xkkh&queryModel.sortOrder=asc");
    // The answer closed the window.
    EXPECT_EQ(shown()->widget(), nullptr);
    EXPECT_EQ(page(), nullptr);

    // The import keeps the asked term's exams only.
    const OvuExamResult examRows = OvuExamImport::parse(reply);
    QStringList keys;
    for (const OvuExamRow& row : examRows.rows)
        keys.append(row.key);
    EXPECT_EQ(keys, (QStringList{"(2026-2027-1)-ENG1002-01/midterm", "(2026-2027-1)-ENG1002-01/final",
                                 "(2026-2027-1)-MATH1001-01/midterm", "(2026-2027-1)-MATH1001-01/final"}));
    EXPECT_TRUE(examRows.notices.contains("已忽略 1 条其他学期考试。"));

    const CourseImportPlan planned = plan(reply);
    ASSERT_TRUE(planned.issues.isEmpty()) << planned.issues.first().text().toStdString();
    ASSERT_EQ(planned.courseChanges.size(), 2);
    ASSERT_EQ(planned.ruleChanges.size(), 2);
    ASSERT_TRUE(run(controller->applyImport(planned, QStringLiteral("澜岫大学本科教务"))))
        << controller->message().value_or("").toStdString();

    // Read back from the database file.
    EXPECT_EQ(count("SELECT COUNT(*) FROM semesters WHERE name = ?", {OvuTerm::name()}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM semester_periods"), 13);
    EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_exceptions"), 32);
    EXPECT_EQ(count("SELECT COUNT(*) FROM courses WHERE code IN ('MATH1001', 'ENG1002')"), 2);
    // The two Monday slots were joined into periods 1-4.
    EXPECT_EQ(count("SELECT COUNT(*) FROM course_rules WHERE rule_key = 'ovu-1-1-4-11-2' AND start_period = 1 "
                    "AND end_period = 4"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM course_rule_weeks w JOIN course_rules r ON r.id = w.rule_id "
                    "WHERE r.rule_key = 'ovu-3-6-2-10-0'"),
              4);
    EXPECT_GT(count("SELECT COUNT(*) FROM course_sessions"), 0);
    const qint64 finalStart = db.scalar("SELECT start_at FROM exams WHERE exam_type = 'final'").toLongLong();
    EXPECT_EQ(finalStart, kMathFinal);
    EXPECT_EQ(count("SELECT COUNT(*) FROM exams"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 1);
}

TEST_F(SchoolLoginFlowTest, BadRowsAreRefusedWithTheirSentencesAndNothingIsWritten)
{
    imports = std::make_shared<CourseImportPlanner>(clock, ids);
    start();
    QVariantMap unconfirmed = timetableRow("PHY1003", "大学物理", "2", "1", "2", "秋", "2", "", "东3-301");
    unconfirmed.insert("sfqd", "0");
    QVariantMap nameless = timetableRow("CHEM1004", "", "2", "3", "2", "秋", "2", "", "东3-302");
    nameless.insert("kcb", "");
    QVariantMap evenWeeks = timetableRow("BIO1005", "生物学", "4", "1", "2", "秋冬", "2", "1-16周(双)", "东3-303");
    QVariantMap garbage = timetableRow("ART1006", "艺术史", "4", "3", "2", "秋", "2", "第几周都有", "东3-304");
    // A nested object is never a field value; the fetch script leaves it out.
    QVariantMap nested = timetableRow("HIS1007", "中国近代史", "5", "1", "2", "秋", "2", "", "东3-305");
    nested.insert("xqj", QVariantMap{{"value", "5"}});
    fake->timetable = {unconfirmed, nameless, evenWeeks, garbage, nested};
    const QString before = dump();

    open();
    signIn();
    const QVariantMap reply = resultMap();
    ASSERT_EQ(reply.value("rows").toList().size(), 5);
    EXPECT_EQ(window->widget(), nullptr);

    const CourseImportPlan planned = plan(reply);
    QStringList issues;
    for (const ImportIssue& issue : planned.issues)
        issues.append(issue.text());
    EXPECT_EQ(issues,
              (QStringList{"教务课表 · 第 1 行 · 课程：教务尚未确认这条排课，请在学校确认后重新获取或使用手动导入。",
                           "教务课表 · 第 2 行 · 课程：缺少课程名称，未跳过这条数据。",
                           "教务课表 · 第 3 行 · 课程：具体周次无法识别，请使用手动导入。",
                           "教务课表 · 第 4 行 · 课程：具体周次无法识别，请使用手动导入。",
                           "教务课表 · 第 5 行 · 课程：星期或上课节次无法识别。"}));
    EXPECT_FALSE(run(controller->applyImport(planned, QStringLiteral("澜岫大学本科教务"))));
    EXPECT_EQ(controller->message(), "请先修正导入错误。");
    EXPECT_EQ(dump(), before);
}

TEST_F(SchoolLoginFlowTest, TenThousandRowsAreRefusedInTheWindowUntilTheUserGivesUp)
{
    QVariantList many;
    for (int i = 0; i < 10000; ++i)
        many.append(timetableRow("MATH1001", "高等数学", "1", "1", "2", "秋", "2", "", "东1-101"));
    fake->timetable = many;
    open();
    signIn();
    ASSERT_TRUE(waitForStatus(kChanged)) << status().toStdString();
    EXPECT_FALSE(outcome.has_value());
    // The user may retry; the window stays on the academic system.
    EXPECT_TRUE(button("school-fetch")->isEnabled());

    window->widget()->close();
    EXPECT_TRUE(answeredNull());
    EXPECT_EQ(window->widget(), nullptr);
}

TEST_F(SchoolLoginFlowTest, RedirectsOffTheAllowListAreBlocked)
{
    const char* targets[] = {"https://evil.test/cas/login", "http://jw.test/jwglxt/xtgl/index_initMenu.html",
                             "https://jw.test:8443/jwglxt/", "https://student:pw@jw.test/jwglxt/"};
    open();
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        fake->intercept = [target](const QString& host, const QUrl& url,
                                   const ReceivedRequest& request) -> std::optional<ScriptedResponse> {
            if (host == FakeAcademicSystem::kSsoHost && request.method == "POST" && url.path() == "/cas/login") {
                ScriptedResponse response;
                response.status = 302;
                response.reason = "Found";
                response.headers = {{"Location", target}};
                return response;
            }
            return std::nullopt;
        };
        signIn();
        EXPECT_TRUE(waitForStatus(kBlocked)) << status().toStdString();
        EXPECT_FALSE(outcome.has_value());
        // "重新登录" brings the login form back.
        QTest::mouseClick(button("school-login"), Qt::LeftButton);
    }
    fake->intercept = nullptr;
    // An explicit port 443 on an allowed host is the same site.
    ASSERT_TRUE(waitForStatus(kOnSso));
    page()->load(QUrl("https://sso.test:443/cas/login?service=x"));
    QTest::qWait(20);
    ASSERT_TRUE(waitForStatus(kOnSso));
    EXPECT_EQ(page()->url().port(443), 443);
    window->finishWithNull();
    EXPECT_TRUE(answeredNull());
}

TEST_F(SchoolLoginFlowTest, NewWindowLinksOpenInPlaceOnlyForAllowedAddresses)
{
    open();
    ASSERT_TRUE(waitForStatus(kOnSso));
    const qsizetype before = fake->requestsTo("/cas/login").size();
    runInPage("window.open('https://evil.test/phish', '_blank');");
    QTest::qWait(300);
    // Dropped without a word: no load, no blocking text.
    EXPECT_EQ(page()->url().path(), "/cas/login");
    EXPECT_EQ(fake->requestsTo("/cas/login").size(), before);
    EXPECT_EQ(status(), kOnSso);

    runInPage("window.open('https://jw.test/jwglxt/xtgl/index_initMenu.html', '_blank');");
    // Not signed in: the academic system sends the browser back to the login form, in this view.
    EXPECT_TRUE(waitFor([&] { return !fake->requestsTo(FakeAcademicSystem::kMainPath).isEmpty(); }));
    EXPECT_TRUE(waitForStatus(kOnSso));
    window->finishWithNull();
}

TEST_F(SchoolLoginFlowTest, ClosingTheWindowWhileTheScriptRunsAnswersNull)
{
    fake->intercept = [](const QString&, const QUrl& url, const ReceivedRequest&) -> std::optional<ScriptedResponse> {
        if (url.path() == FakeAcademicSystem::kTimetablePath)
            return FakeAcademicSystem::never();
        return std::nullopt;
    };
    open();
    signIn();
    ASSERT_TRUE(waitForStatus(kReading)) << status().toStdString();
    ASSERT_TRUE(waitFor([&] {
        return fake->timetableQueries == 0 && !fake->requestsTo(FakeAcademicSystem::kTimetablePath).isEmpty();
    }));
    EXPECT_FALSE(button("school-fetch")->isEnabled());
    // "重新登录" does nothing while the script runs.
    const qsizetype logins = fake->requestsTo("/cas/login").size();
    QTest::mouseClick(button("school-login"), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_EQ(fake->requestsTo("/cas/login").size(), logins);

    // The off-the-record profile holds the session's cookies and cache; it goes with the window.
    QPointer<QWebEngineProfile> profile = page()->profile();
    window->widget()->close();
    EXPECT_TRUE(answeredNull());
    EXPECT_EQ(window->widget(), nullptr);
    EXPECT_TRUE(waitFor([&] { return profile.isNull(); }));
}

// With the keyboard alone: Return or Enter on a focused button of the window does what a click
// does, as in the planner's dialogs.
TEST_F(SchoolLoginFlowTest, ReturnOnAFocusedButtonPressesIt)
{
    open();
    ASSERT_TRUE(waitForStatus(kOnSso)) << status().toStdString();
    ASSERT_TRUE(waitFor([&] { return !page()->isLoading(); }));

    // Typed into the page, Return presses no button of the window.
    const qsizetype logins = fake->requestsTo("/cas/login").size();
    auto* web = shown()->widget()->findChild<QWebEngineView*>("school-web");
    web->setFocus();
    QTest::keyClick(shown()->widget()->focusWidget(), Qt::Key_Return);
    QTest::qWait(200);
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(fake->requestsTo("/cas/login").size(), logins);

    button("school-login")->setFocus();
    QTest::keyClick(button("school-login"), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return fake->requestsTo("/cas/login").size() > logins; }));

    button("school-cancel")->setFocus();
    QTest::keyClick(button("school-cancel"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(answeredNull());
}

TEST_F(SchoolLoginFlowTest, ASecondFetchSupersedesTheFirstAndStartsSignedOut)
{
    // The first window signs in and is held in its timetable query.
    bool hold = true;
    fake->intercept = [&hold](const QString&, const QUrl& url,
                              const ReceivedRequest&) -> std::optional<ScriptedResponse> {
        if (hold && url.path() == FakeAcademicSystem::kTimetablePath)
            return FakeAcademicSystem::never();
        return std::nullopt;
    };
    SchoolChannel channel(nullptr, [](const SchoolFetchRequest& request, SchoolFetchCompletion completion) {
        return loginWindow(config(), request, std::move(completion));
    });
    auto first = std::make_shared<ChannelCall>();
    auto second = std::make_shared<ChannelCall>();
    auto firstTask = callFetch(channel, "first", first);
    SchoolLoginWindow* firstWindow = channel.window();
    ASSERT_NE(firstWindow, nullptr);
    QPointer<QWidget> firstWidget = firstWindow->widget();
    submitSignOn(firstWindow);
    ASSERT_TRUE(waitFor([&] { return !fake->requestsTo(FakeAcademicSystem::kTimetablePath).isEmpty(); }));
    EXPECT_EQ(fake->signIns > 0, true);

    hold = false;
    const qsizetype loginsBefore = fake->requestsTo("/cas/login").size();
    auto secondTask = callFetch(channel, "second", second);
    // The first call got null and its window went.
    ASSERT_TRUE(waitFor([&] { return first->value.has_value(); }));
    EXPECT_FALSE(first->value->isValid());
    EXPECT_TRUE(firstWindow != channel.window());
    EXPECT_TRUE(waitFor([&] { return firstWidget.isNull(); }));

    // The new window's off-the-record session knows nothing of the first sign-in: the sign-on
    // page asks again instead of sending it straight back.
    SchoolLoginWindow* secondWindow = channel.window();
    ASSERT_NE(secondWindow, nullptr);
    ASSERT_TRUE(waitFor([&] { return fake->requestsTo("/cas/login").size() > loginsBefore; }));
    EXPECT_TRUE(fake->requestsTo("/cas/login").at(loginsBefore).request.header("Cookie").isEmpty());
    submitSignOn(secondWindow);
    ASSERT_TRUE(waitFor([&] { return second->value.has_value() || !second->error.isEmpty(); }));
    ASSERT_TRUE(second->value.has_value()) << second->error.toStdString();
    EXPECT_EQ(second->value->toMap().value("rows").toList().size(), 3);
}

TEST_F(SchoolLoginFlowTest, ANewNavigationDropsTheRunningScriptAndTheMainPageFetchesByItselfOnlyOnce)
{
    bool hold = true;
    fake->intercept = [&hold](const QString&, const QUrl& url,
                              const ReceivedRequest&) -> std::optional<ScriptedResponse> {
        if (hold && url.path() == FakeAcademicSystem::kTimetablePath)
            return FakeAcademicSystem::never();
        return std::nullopt;
    };
    open();
    signIn();
    ASSERT_TRUE(waitForStatus(kReading)) << status().toStdString();
    ASSERT_TRUE(waitFor([&] { return fake->requestsTo(FakeAcademicSystem::kTimetablePath).size() == 1; }));

    // The main page loads again while the script waits for its query: the run is forgotten, and
    // the page does not start another one by itself.
    runInPage("location.reload();");
    ASSERT_TRUE(waitFor([&] { return fake->requestsTo(FakeAcademicSystem::kMainPath).size() == 2; }));
    ASSERT_TRUE(waitForStatus(kOnAcademic)) << status().toStdString();
    ASSERT_TRUE(waitFor([&] { return button("school-fetch")->isEnabled(); }));
    QTest::qWait(300);
    EXPECT_EQ(fake->requestsTo(FakeAcademicSystem::kTimetablePath).size(), 1);
    EXPECT_EQ(status(), kOnAcademic);
    EXPECT_FALSE(outcome.has_value());

    hold = false;
    QTest::mouseClick(button("school-fetch"), Qt::LeftButton);
    EXPECT_EQ(resultMap().value("rows").toList().size(), 3);
}

// The exam list comes on the one page the system's own page asks for: 4,999 rows are passed on,
// 5,000 are too many and the timetable still comes.
TEST_F(SchoolLoginFlowTest, TheExamListIsOnePageAndFiveThousandRowsAreTooMany)
{
    for (const int size : {4999, 5000}) {
        SCOPED_TRACE(size);
        fake->exams.clear();
        for (int i = 0; i < size; ++i)
            fake->exams.append(examRow("MATH1001", "高等数学Ⅰ(上)", "", "2027-01-08 08:00-10:00"));
        fake->examQueries = 0;
        open();
        signIn();
        const QVariantMap reply = resultMap();
        EXPECT_EQ(fake->examQueries, 1);
        EXPECT_EQ(reply.value("rows").toList().size(), 3);
        EXPECT_EQ(reply.value("exams").toList().size(), size == 4999 ? 4999 : 0);
        EXPECT_EQ(reply.value("examState"), size == 4999 ? "ok" : "size");
        window.reset();
    }
}

// A term without a timetable is the system's bare null: the fetch brings the term with no rows,
// and the import says so without touching the courses kept.
TEST_F(SchoolLoginFlowTest, ATermWithoutTimetableBringsNoRowsAndTheImportKeepsTheCourses)
{
    imports = std::make_shared<CourseImportPlanner>(clock, ids);
    start();
    fake->timetable.clear();
    const QString before = dump();
    open();
    signIn();
    const QVariantMap reply = resultMap();
    ASSERT_FALSE(reply.isEmpty());
    ASSERT_EQ(fake->requestsTo(FakeAcademicSystem::kTimetablePath).size(), 1);
    EXPECT_TRUE(reply.value("rows").toList().isEmpty());
    EXPECT_EQ(reply.value("examState"), "ok");
    EXPECT_EQ(reply.value("exams").toList().size(), 3);

    const CourseImportPlan planned = plan(reply);
    QStringList issues;
    for (const ImportIssue& issue : planned.issues)
        issues.append(issue.text());
    EXPECT_EQ(issues, (QStringList{"教务课表 · 第 1 行 · 课程：当前学期没有返回课程，不会清空已有课表。",
                                   "课程 · 第 2 行 · course_code：没有可导入的课程或规则。"}));
    EXPECT_FALSE(run(controller->applyImport(planned, QStringLiteral("澜岫大学本科教务"))));
    EXPECT_EQ(dump(), before);
}

// The system wants its verification code, then the session ends: each keeps the request open with
// its own sentence, and after the code is entered and the student signed in again the term comes.
TEST_F(SchoolLoginFlowTest, TheVerificationCodeAndAnEndedSessionAskTheStudentFirst)
{
    fake->wantsCaptcha = true;
    open();
    signIn();
    EXPECT_TRUE(waitForStatus(kCaptcha)) << status().toStdString();
    EXPECT_FALSE(outcome.has_value());
    EXPECT_TRUE(button("school-fetch")->isEnabled());

    // The code was entered on the page, but the session ended before the next try.
    fake->wantsCaptcha = false;
    fake->endSessions();
    const qsizetype queriesBefore = fake->requestsTo(FakeAcademicSystem::kTimetablePath).size();
    QTest::mouseClick(button("school-fetch"), Qt::LeftButton);
    EXPECT_TRUE(waitForStatus(kLogin)) << status().toStdString();
    EXPECT_EQ(fake->requestsTo(FakeAcademicSystem::kTimetablePath).size(), queriesBefore + 1);
    EXPECT_FALSE(outcome.has_value());

    // "重新登录": the sign-on host still knows the student and sends the browser back with a ticket;
    // the main page fetches by itself.
    QTest::mouseClick(button("school-login"), Qt::LeftButton);
    EXPECT_EQ(resultMap().value("rows").toList().size(), 3);
}

// The academic system's session times out and its queries are answered with status 901: before the
// timetable query the window asks the student to sign in again and keeps the request open; before
// the exam query the timetable still comes, with the exams marked as not complete.
TEST_F(SchoolLoginFlowTest, ASessionThatTimedOutAsksToSignInAgain)
{
    // The session times out just before the named query reaches the system, once.
    QString timesOutBefore = FakeAcademicSystem::kTimetablePath;
    fake->intercept = [&timesOutBefore](const QString&, const QUrl& url,
                                        const ReceivedRequest&) -> std::optional<ScriptedResponse> {
        if (!timesOutBefore.isEmpty() && url.path() == timesOutBefore) {
            timesOutBefore.clear();
            fake->endSessions();
        }
        return std::nullopt;
    };
    open();
    signIn();
    EXPECT_TRUE(waitForStatus(kLogin)) << status().toStdString();
    EXPECT_EQ(fake->requestsTo(FakeAcademicSystem::kTimetablePath).size(), 1);
    EXPECT_EQ(fake->timetableQueries, 0);
    EXPECT_TRUE(fake->requestsTo(FakeAcademicSystem::kExamPath).isEmpty());
    EXPECT_FALSE(outcome.has_value());
    ASSERT_TRUE(button("school-fetch")->isEnabled());

    // "重新登录": the sign-on host still knows the student and the main page fetches by itself.
    timesOutBefore = FakeAcademicSystem::kExamPath;
    QTest::mouseClick(button("school-login"), Qt::LeftButton);
    const QVariantMap reply = resultMap();
    EXPECT_EQ(reply.value("rows").toList().size(), 3);
    EXPECT_TRUE(reply.value("exams").toList().isEmpty());
    EXPECT_EQ(reply.value("examState"), "login");
    EXPECT_EQ(fake->examQueries, 0);
    EXPECT_EQ(OvuExamImport::parse(reply).notices,
              QStringList{"考试信息未成功获取；本次不变更考试，请稍后重新获取。"});
}

// The shipped script over what the system's two queries may answer, and what it resolves with.
// The script runs unchanged inside a wrapper that sends its outcome back to the fake system, so
// that one window can try every case.
TEST_F(SchoolLoginFlowTest, TheScriptsOutcomeFollowsTheSystemsAnswers)
{
    struct Answer {
        int status;
        QByteArray contentType;
        QByteArray body;
    };
    const Answer none{0, {}, {}};
    const auto jsonAnswer = [](const char* body) { return Answer{200, "application/json;charset=utf-8", body}; };
    const auto textAnswer = [](const char* body) { return Answer{200, "text/plain;charset=utf-8", body}; };
    const Answer signOnPage{
        200, "text/html;charset=utf-8",
        "<!DOCTYPE html><html><body><form id=\"fm1\" action=\"/cas/login\">"
        "<input name=\"username\"><input name=\"password\" type=\"password\"></form></body></html>"};
    const Answer toSignOn{302, "text/html", "https://sso.test/cas/login?service=x"};
    const Answer serverError{500, "text/plain", "error"};
    // The status the system answers a query with once the session timed out.
    const Answer timedOut{901, "text/html;charset=utf-8", {}};
    const char* const noExams = R"({"items":[],"totalResult":0,"currentPage":1,"showCount":5000})";
    const char* const oneRow = R"({"xsxx":{"XH":"20260001"},"kbList":[{"kcmc":"高等数学"}]})";
    // The one row kept, the exams marked as not complete.
    const auto rowWithoutExams = [](const char* examState) -> QByteArray {
        return QByteArray(R"({"state":"ok","rows":[{"kcmc":"高等数学"}],"exams":[],"examState":")") + examState +
               R"("})";
    };
    struct Case {
        const char* what;
        Answer timetable;
        Answer exams;
        // The script's outcome, as JSON.
        QByteArray outcome;
    };
    const Case cases[] = {
        {"rows with numbers, nulls and nested values; a record without the term",
         jsonAnswer(R"({"xsxx":{"XH":"20260001","XM":"林同学","NJDM_ID":2026},)"
                    R"("kbList":[{"kcmc":"高等数学","xqj":1,"skcd":"2","sfqd":true,"jxbzc":null,"kcxx":{"a":1}}],)"
                    R"("sjkList":[]})"),
         jsonAnswer(noExams),
         R"({"state":"ok","rows":[{"kcmc":"高等数学","xqj":"1","skcd":"2","sfqd":"true","jxbzc":""}],)"
         R"("exams":[],"examState":"ok"})"},
        {"a record naming the asked term", jsonAnswer(R"({"xsxx":{"XNM":"2026","XQM":3},"kbList":[]})"),
         jsonAnswer(noExams), R"({"state":"ok","rows":[],"exams":[],"examState":"ok"})"},
        {"a record naming only a year", jsonAnswer(R"({"xsxx":{"XNM":"2025","XQM":""},"kbList":[]})"),
         jsonAnswer(noExams), R"({"state":"ok","rows":[],"exams":[],"examState":"ok"})"},
        {"a record naming another term", jsonAnswer(R"({"xsxx":{"XNM":"2026","XQM":"12"},"kbList":[]})"), none,
         R"({"state":"format"})"},
        {"the bare null of a term without timetable", jsonAnswer("null"), jsonAnswer(noExams),
         R"({"state":"ok","rows":[],"exams":[],"examState":"ok"})"},
        {"the verification code first", textAnswer("captcha_error"), none, R"({"state":"captcha"})"},
        {"the sign-on page", signOnPage, none, R"({"state":"login"})"},
        {"a redirect to the sign-on host", toSignOn, none, R"({"state":"login"})"},
        {"a session that timed out", timedOut, none, R"({"state":"login"})"},
        {"JSON of another shape", jsonAnswer(R"({"error":"系统繁忙"})"), none, R"({"state":"format"})"},
        {"rows that are no list", jsonAnswer(R"({"kbList":null})"), none, R"({"state":"format"})"},
        {"a row that is no object", jsonAnswer(R"({"kbList":["高等数学"]})"), none, R"({"state":"format"})"},
        {"a JSON list", jsonAnswer(R"([{"kcmc":"高等数学"}])"), none, R"({"state":"format"})"},
        {"text that is not JSON", textAnswer("kbList=none"), none, R"({"state":"format"})"},
        {"a server error", serverError, none, R"({"state":"format"})"},

        {"exams of two terms, with a number", jsonAnswer(oneRow),
         jsonAnswer(R"({"items":[{"xkkh":"(2025-2026-2)-MATH0901-01","kcmc":"微积分预备","zwxh":7},)"
                    R"({"xkkh":"(2026-2027-1)-MATH1001-01","kcmc":"高等数学","kssj":"2027-01-08 08:00-10:00"}],)"
                    R"("totalResult":2,"currentPage":1,"showCount":5000})"),
         R"({"state":"ok","rows":[{"kcmc":"高等数学"}],"exams":[{"xkkh":"(2025-2026-2)-MATH0901-01",)"
         R"("kcmc":"微积分预备","zwxh":"7"},{"xkkh":"(2026-2027-1)-MATH1001-01","kcmc":"高等数学",)"
         R"("kssj":"2027-01-08 08:00-10:00"}],"examState":"ok"})"},
        {"a count given as text", jsonAnswer(oneRow),
         jsonAnswer(R"({"items":[{"kcmc":"高等数学"}],"totalResult":"1"})"),
         R"({"state":"ok","rows":[{"kcmc":"高等数学"}],"exams":[{"kcmc":"高等数学"}],"examState":"ok"})"},
        {"5,000 exams or more counted", jsonAnswer(oneRow),
         jsonAnswer(R"({"items":[{"kcmc":"高等数学"}],"totalResult":5000})"), rowWithoutExams("size")},
        {"fewer exams than counted", jsonAnswer(oneRow),
         jsonAnswer(R"({"items":[{"kcmc":"高等数学"}],"totalResult":2})"), rowWithoutExams("format")},
        {"exams without a count", jsonAnswer(oneRow), jsonAnswer(R"({"items":[]})"), rowWithoutExams("format")},
        {"exams of another shape", jsonAnswer(oneRow), jsonAnswer(R"({"error":"系统繁忙"})"),
         rowWithoutExams("format")},
        {"a bare null for the exams", jsonAnswer(oneRow), jsonAnswer("null"), rowWithoutExams("format")},
        {"the verification code before the exams", jsonAnswer(oneRow), textAnswer("captcha_error"),
         rowWithoutExams("captcha")},
        {"a session that ended before the exams", jsonAnswer(oneRow), toSignOn, rowWithoutExams("login")},
        {"a session that timed out before the exams", jsonAnswer(oneRow), timedOut, rowWithoutExams("login")},
        {"a server error for the exams", jsonAnswer(oneRow), serverError, rowWithoutExams("format")},
    };
    const Case* current = nullptr;
    const auto respond = [](const Answer& answer) {
        ScriptedResponse response;
        response.status = answer.status;
        response.reason = answer.status == 200 ? "OK" : answer.status == 302 ? "Found" : "Error";
        if (answer.status == 302)
            response.headers = {{"Location", answer.body}};
        else
            response.headers = {{"Content-Type", answer.contentType}};
        response.body = answer.status == 302 ? QByteArray() : answer.body;
        return response;
    };
    fake->intercept = [&](const QString&, const QUrl& url, const ReceivedRequest&) -> std::optional<ScriptedResponse> {
        if (!current)
            return std::nullopt;
        if (url.path() == FakeAcademicSystem::kTimetablePath && current->timetable.status)
            return respond(current->timetable);
        if (url.path() == FakeAcademicSystem::kExamPath && current->exams.status)
            return respond(current->exams);
        return std::nullopt;
    };
    QFile shipped(QStringLiteral(VELORIN_SOURCE_ROOT "/assets/school/ovu_fetch.js"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    SchoolLoginSettings settings = config();
    settings.scriptPath =
        writeScript("const outcome = await (async function (year, term) {\n" + QString::fromUtf8(shipped.readAll()) +
                    "\n})(year, term);\n"
                    "await fetch('/jwglxt/test-outcome', { method: 'POST', credentials: 'same-origin',\n"
                    "  body: JSON.stringify(outcome) });\n"
                    "return { state: 'reported' };\n");
    open(settings);
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current = &c;
        const qsizetype reported = fake->requestsTo("/jwglxt/test-outcome").size();
        if (first) {
            signIn();
            first = false;
        } else {
            ASSERT_TRUE(waitFor([&] { return button("school-fetch")->isEnabled(); }));
            QTest::mouseClick(button("school-fetch"), Qt::LeftButton);
        }
        ASSERT_TRUE(waitFor([&] { return fake->requestsTo("/jwglxt/test-outcome").size() > reported; }))
            << status().toStdString();
        const QByteArray sent = fake->requestsTo("/jwglxt/test-outcome").last().request.body;
        // Compared as compact JSON, whose objects list their keys in order.
        const QJsonDocument expected = QJsonDocument::fromJson(c.outcome);
        ASSERT_FALSE(expected.isNull()) << c.outcome.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(sent).toJson(QJsonDocument::Compact).toStdString(),
                  expected.toJson(QJsonDocument::Compact).toStdString());
        // The wrapper's own word is no state the window knows.
        EXPECT_TRUE(waitForStatus(kChanged)) << status().toStdString();
    }
    EXPECT_FALSE(outcome.has_value());
    window->finishWithNull();
}

TEST_F(SchoolLoginFlowTest, AnEndedRendererAnswersTheBrowserClosedError)
{
    open();
    ASSERT_TRUE(waitForStatus(kOnSso));
    const qint64 pid = page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::signalProcessById(pid, SIGKILL));
    ASSERT_TRUE(answered());
    const auto* error = std::get_if<PlatformError>(&*outcome);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), "school_browser_closed");
    EXPECT_EQ(error->message(), "学校网页已关闭，请重新获取。");
    EXPECT_EQ(window->widget(), nullptr);
}

TEST_F(SchoolLoginFlowTest, AnUntrustedCertificateIsRefused)
{
    impostor->handler = [](const ReceivedRequest&) { return ScriptedResponse{}; };
    SchoolLoginSettings settings = config();
    settings.hosts.sso = kImpostorHost;
    open(settings);
    ASSERT_TRUE(waitForStatus(kConnectFailed)) << status().toStdString();
    EXPECT_TRUE(impostor->requests.isEmpty());
    EXPECT_FALSE(outcome.has_value());
    window->finishWithNull();
}

TEST_F(SchoolLoginFlowTest, ALoginPageThatNeverFinishesCountsAsAFailedConnection)
{
    fake->intercept = [](const QString& host, const QUrl&, const ReceivedRequest&) -> std::optional<ScriptedResponse> {
        if (host == FakeAcademicSystem::kSsoHost)
            return FakeAcademicSystem::never();
        return std::nullopt;
    };
    SchoolLoginSettings settings = config();
    settings.loginTimeoutMilliseconds = 300;
    open(settings);
    ASSERT_TRUE(waitForStatus(kConnectFailed)) << status().toStdString();
    EXPECT_FALSE(outcome.has_value());
    QTest::mouseClick(button("school-cancel"), Qt::LeftButton);
    EXPECT_TRUE(answeredNull());
}

TEST_F(SchoolLoginFlowTest, AQueryThatNeverAnswersTimesOutAndTheUserCanRetry)
{
    bool hold = true;
    fake->intercept = [&hold](const QString&, const QUrl& url,
                              const ReceivedRequest&) -> std::optional<ScriptedResponse> {
        if (hold && url.path() == FakeAcademicSystem::kTimetablePath)
            return FakeAcademicSystem::never();
        return std::nullopt;
    };
    SchoolLoginSettings settings = config();
    settings.scriptPath = scriptWithTimeout(1000);
    open(settings);
    signIn();
    ASSERT_TRUE(waitForStatus(kTimeout)) << status().toStdString();
    EXPECT_FALSE(outcome.has_value());
    ASSERT_TRUE(button("school-fetch")->isEnabled());

    hold = false;
    QTest::mouseClick(button("school-fetch"), Qt::LeftButton);
    EXPECT_EQ(resultMap().value("rows").toList().size(), 3);
}

// What the system gives back instead of the term's rows, and the window's status line; the
// request stays open after each, and the user can try again with the fetch button.
TEST_F(SchoolLoginFlowTest, SystemAnswersThatAreNotUsableRowsKeepTheRequestOpen)
{
    struct Case {
        const char* what;
        // The timetable query's answer; empty for a server error.
        QByteArray answer;
        QByteArray contentType;
        QString status;
    };
    const Case cases[] = {
        {"an HTML page instead of JSON", "<html><body><form>统一身份认证</form></body></html>", "text/html", kLogin},
        {"JSON of another shape", R"({"error":"系统繁忙"})", "application/json", kChanged},
        {"text that is not JSON", "kbList=none", "text/plain", kChanged},
        {"rows of another term", R"({"xsxx":{"XNM":"2025","XQM":"12"},"kbList":[]})", "application/json", kChanged},
        {"a server error", "", "text/plain", kChanged},
    };
    open();
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake->intercept = [c](const QString&, const QUrl& url,
                              const ReceivedRequest&) -> std::optional<ScriptedResponse> {
            if (url.path() != FakeAcademicSystem::kTimetablePath)
                return std::nullopt;
            ScriptedResponse response;
            if (c.answer.isEmpty()) {
                response.status = 500;
                response.reason = "Internal Server Error";
            }
            response.headers = {{"Content-Type", c.contentType}};
            response.body = c.answer;
            return response;
        };
        if (first) {
            // The automatic fetch after signing in.
            signIn();
            first = false;
        } else {
            ASSERT_TRUE(waitFor([&] { return button("school-fetch")->isEnabled(); }));
            QTest::mouseClick(button("school-fetch"), Qt::LeftButton);
            EXPECT_EQ(status(), kReading);
        }
        EXPECT_TRUE(waitForStatus(c.status)) << status().toStdString();
        EXPECT_FALSE(outcome.has_value());
    }
    window->widget()->close();
    EXPECT_TRUE(answeredNull());
}

// What a fetch script may resolve with, read strictly by the window; a run of the shipped
// script stands in for the school changing its pages. The script below runs the body the fake
// system serves for the case.
TEST_F(SchoolLoginFlowTest, ScriptResultsAreReadStrictly)
{
    struct Case {
        const char* body;
        QString status;
    };
    const Case cases[] = {
        {"return 'ok';", kUnreadable},
        {"return undefined;", kUnreadable},
        {"return [1, 2];", kUnreadable},
        {"return { state: 1 };", kUnreadable},
        {"throw new Error('broken');", kScriptFailed},
        {"return { state: 'ok' };", kChanged},
        {"return { state: 'ok', rows: [{ kcmc: 1 }] };", kChanged},
        {"return { state: 'ok', rows: [{ kcmc: null }] };", kChanged},
        {"return { state: 'ok', rows: [{ kcmc: { a: '1' } }] };", kChanged},
        {"return { state: 'ok', rows: 'kcmc' };", kChanged},
        {"return { state: 'captcha' };", kCaptcha},
        {"return { state: 'login' };", kLogin},
        {"return { state: 'timeout' };", kTimeout},
        {"return { state: 'maintenance' };", kChanged},
    };
    QByteArray body;
    fake->intercept = [&body](const QString&, const QUrl& url,
                              const ReceivedRequest&) -> std::optional<ScriptedResponse> {
        if (url.path() != "/jwglxt/test-case")
            return std::nullopt;
        ScriptedResponse response;
        response.headers = {{"Content-Type", "text/plain;charset=utf-8"}};
        response.body = body;
        return response;
    };
    SchoolLoginSettings settings = config();
    settings.scriptPath =
        writeScript("const answer = await fetch('/jwglxt/test-case', { method: 'POST', credentials: 'same-origin' });\n"
                    "return new Function(await answer.text())();\n");
    open(settings);
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        body = c.body;
        if (first) {
            signIn();
            first = false;
        } else {
            ASSERT_TRUE(waitFor([&] { return button("school-fetch")->isEnabled(); }));
            QTest::mouseClick(button("school-fetch"), Qt::LeftButton);
        }
        EXPECT_TRUE(waitForStatus(c.status)) << status().toStdString();
        EXPECT_FALSE(outcome.has_value());
    }

    // Rows without exams: the exam list is empty and marked as not given.
    body = "return { state: 'ok', rows: [], exams: [{ kcmc: 5 }] };";
    QTest::mouseClick(button("school-fetch"), Qt::LeftButton);
    const QVariantMap reply = resultMap();
    EXPECT_EQ(reply.value("rows").toList().size(), 0);
    EXPECT_EQ(reply.value("exams").toList().size(), 0);
    EXPECT_EQ(reply.value("examState"), "format");
}

// The login window over the fake sign-on page, at both sizes (the narrow one is held at the
// window's minimum width).
TEST_F(SchoolLoginFlowTest, LoginWindowScreenshots)
{
    open();
    ASSERT_TRUE(waitForStatus(kOnSso));
    for (const QSize size : {kWideWindow, kNarrowWindow}) {
        // The page lays itself out again for the new size in its own process; give it that time.
        window->widget()->resize(size);
        QTest::qWait(500);
        const QImage image = renderWidget(*window->widget(), size);
        EXPECT_TRUE(image.save(screenshotPath("school", "login-window", size.width())));
    }
    window->finishWithNull();
}

} // namespace
