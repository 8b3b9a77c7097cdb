/*
 * Drives the course page's rendered text, its editor and the attachment manager against a real
 * controller and a temporary files folder. Picks are queued in the fixture's file dialogs and
 * taken by the editor's add buttons; a good pick becomes a pending file plus a link in the text,
 * and saving turns it into a stored file and a record that the rendered page can resolve. Opening
 * a link ends in the fixture's recorder, a script or the desktop's own opener, and refusals are
 * read from the snack bar. Rows put straight into the database must be there before start(), which
 * loads the controller that the views use.
 */
#include "attachments_fixture.h"

#include "platform/picked_file.h"
#include "support/generic_desktop.h"
#include "support/opener_script.h"
#include "support/printers.h"
#include "support/screenshot.h"
#include "support/non_regular_files.h"
#include "domain/attachments/course_markdown_tree.h"
#include "ui/look/theme.h"
#include "ui/attachments/course_attachment_manager.h"
#include "ui/attachments/course_markdown.h"
#include "ui/attachments/course_page_editor.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/snack_bar_host.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// The helpers work on the controller, so a test calls start() before openEditor().
class CoursePageUiTest : public AttachmentsUiTest {
protected:
    // The editor open over the owner window.
    CoursePageEditor* openEditor()
    {
        // The owner window is the parent, so an editor left open goes with the fixture. Tests that
        // need a fresh editor delete the old one first.
        auto* editor = new CoursePageEditor(*controller, livePage(), &owner);
        editor->open();
        flushEvents();
        return editor;
    }
    // Runs one add through the editor's button and waits for the pick to finish.
    void add(CoursePageEditor* editor, const char* button)
    {
        // A failed assertion here leaves just the helper and the test goes on, so callers check
        // the text, the error or the pending files afterwards.
        ASSERT_TRUE(clickByName(editor, button));
        // The pick runs as a coroutine and may finish after the click returns. Without the wait
        // the text and the pending list could be read too early.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isWorking(); }, 2000));
    }
    QString snack(QWidget* view) const
    {
        // A view may have no host, which counts as no message. An empty string therefore means
        // that nothing was said.
        SnackBarHost* host = SnackBarHost::of(view);
        return host ? host->message() : QString();
    }
};

// The text for the pictures of the page. Its three images cover the three outcomes: a-img is a
// saved attachment, the logo is a remote address and "gone" has no record. The Screenshots test
// counts one of each.
const char* const kEveryBlock = R"(# 高等数学 :books:

本周重点：**极限**、*连续* 与 ~~旧进度~~，颜色 `#2563A6`。
第二行紧接着（软换行显示为换行），参考 www.example.edu.cn/math。

## 清单与列表

- [x] 复习第一章
- [ ] 完成习题 1.3
  - 嵌套：`lim x→0`

1. 预习
2. 上课[^1]

> 课堂引用：先理解定义，再做题。

> [!WARNING]
> 周五前提交作业。

| 周次 | 内容 | 作业 |
|:--|:--:|--:|
| 1 | 极限 | 3 |
| 2 | 导数 | 5 |

```cpp
double f(double x) { return x * x; }
```

---

![板书](attachment:a-img) ![校徽](https://127.0.0.1:9/logo.png) ![已失效](attachment:gone)

[课件.pdf](attachment:a-pdf) <b>原样显示的 HTML</b>

[^1]: 第 3 教学楼 201。
)";

} // namespace

TEST_F(CoursePageUiTest, EditAddAPictureAndAPdfSaveThenSeeThePictureAndOpenThePdf)
{
    start();
    // The order matters: the first pick answers the picture button and the second the file button.
    // They also get the ids new-1 and new-2 in that order.
    dialogs->answers = {pickable("板书.png", png()), pickable("课件.pdf", "%PDF-1.4 lecture")};
    CoursePageEditor* editor = openEditor();
    QPointer<QWidget> guard(editor);

    add(editor, "course-page-add-image");
    add(editor, "course-page-add-file");
    // Each link is inserted with a line break on both sides, so two adds in a row leave one blank
    // line between the links and a break at the end.
    EXPECT_EQ(editor->text(), "旧正文\n![板书.png](attachment:new-1)\n\n[课件.pdf](attachment:new-2)\n");
    ASSERT_EQ(editor->pending().size(), 2);
    EXPECT_TRUE(storedFiles().isEmpty()); // nothing on disk before the save

    // The preview shows the fresh picture from memory; its file link asks to save first.
    ASSERT_TRUE(clickByName(editor, "course-page-preview"));
    ASSERT_NE(editor->preview(), nullptr);
    EXPECT_EQ(editor->preview()->shownImages(), 1);
    // activateLink() takes a position among the page's links, so the target is looked up first.
    editor->preview()->activateLink(editor->preview()->linkTargets().indexOf("attachment:new-2"));
    flushEvents();
    EXPECT_EQ(snack(editor->preview()), "请先保存主页，再打开附件。");
    // A pending file has no place on disk yet, so nothing may reach the opener.
    EXPECT_TRUE(opened.isEmpty());

    ASSERT_TRUE(clickByName(editor, "editor-submit"));
    ASSERT_TRUE(waitUntilClosed(guard));
    // Files are stored under their id with the picked extension, so "板书.png" becomes "new-1.png"
    // and equal names cannot collide.
    EXPECT_EQ(storedFiles(), (QStringList{"new-1.png", "new-2.pdf"}));
    ASSERT_EQ(controller->attachments("p1").size(), 2);

    // A new view built from the saved body and records, apart from the editor, so the picture now
    // has to come from the store.
    CourseMarkdown page(livePage().body(), controller->attachments("p1"), store, {});
    page.resize(700, 400);
    page.show();
    EXPECT_EQ(page.shownImages(), 1);
    EXPECT_EQ(page.missingImages(), 0);
    page.activateLink(page.linkTargets().indexOf("attachment:new-2"));
    flushEvents();
    // The attachment's id has been turned into the full path of the stored file.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(root() + "/attachments/new-2.pdf")});
}

TEST_F(CoursePageUiTest, ARemoteImageIsAButtonAndNeverFetched)
{
    start();
    // The pictures point at this server, so an attempt to fetch one would show up as a pending
    // connection. listen() picks a free port, which is why the address is built afterwards.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString base = "http://127.0.0.1:" + QString::number(server.serverPort());
    // One image for each way to label the button: the alternative text "校徽", the title "楼" when
    // that text is empty, and a fixed phrase when both are missing.
    CourseMarkdown page("![校徽](" + base + "/logo.png) ![](" + base + "/b.png \"楼\") ![](" + base + "/c.png)",
                        {}, store, {});
    page.resize(700, 300);
    page.show();
    // Gives a fetch time to start; checked right after show(), the missing connection would prove
    // nothing.
    for (int i = 0; i < 20; ++i)
        flushEvents();

    EXPECT_EQ(page.remoteImages(), (QStringList{base + "/logo.png", base + "/b.png", base + "/c.png"}));
    EXPECT_EQ(page.shownImages(), 0);
    const QString shown = page.toPlainText();
    for (const char* label : {"网络图片：校徽", "网络图片：楼", "网络图片：在浏览器查看"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(label))) << label;
    EXPECT_FALSE(server.hasPendingConnections());

    // The button opens the address in the browser, still without this program fetching it.
    page.activateLink(0);
    flushEvents();
    // The fixture's recorder takes the address without loading it, so the server must still see no
    // connection.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(base + "/logo.png")});
    EXPECT_FALSE(server.hasPendingConnections());
}

// A web link, the picture button and a saved attachment, each handed to the desktop's opener
// program: one argument, no shell, and each failure with its own sentence.
TEST_F(CoursePageUiTest, EachOpenFailureIsShownWithItsSentence)
{
    start();
    // The record is handed to the view and the bytes go through the store, so this test needs no
    // editor and no database row.
    const LocalAttachment pdf("a-pdf", "p1", "课件.pdf", "attachments/a-pdf.pdf", false, kNow);
    store.write({PendingAttachment{pdf, "%PDF-1.4 lecture"}});
    // A shell would run the command in the address and split it at the semicolon.
    const QString web = "https://example.edu/math;v=2?q=$(id)&r=1";
    const QString picture = "https://example.edu/logo.png";
    CourseMarkdown page("[课程网站](" + web + ") ![校徽](" + picture + ") [课件.pdf](attachment:a-pdf)", {pdf}, store,
                        {});
    page.resize(700, 300);
    page.show();
    ASSERT_TRUE(page.toPlainText().contains("网络图片：校徽"));
    OpenerScript opener(picks.path());
    opener.install();
    const QString link = "无法打开链接或附件，请检查系统默认应用。";
    // What is opened, what the opener must receive and what is shown on failure. Web addresses are
    // passed on unchanged, while the attachment becomes an encoded file address and has its own
    // sentence.
    const struct {
        QString target;
        QString argument;
        QString failure;
    } targets[] = {
        {web, web, link},
        {picture, picture, link},
        {"attachment:a-pdf", QUrl::fromLocalFile(root() + "/attachments/a-pdf.pdf").toString(QUrl::FullyEncoded),
         "无法打开附件，请安装支持此格式的应用。"},
    };
    // The opener's shell lines; none: it cannot be started.
    for (const char* lines : {"exit 0", "exit 3", "exit 4", static_cast<const char*>(nullptr)}) {
        for (const auto& t : targets) {
            SCOPED_TRACE(t.target.toStdString() + ", opener " + (lines ? lines : "cannot start"));
            // A null entry stands for an opener that cannot be started, which has to look the same
            // to the student as one that fails.
            lines ? opener.write(lines) : opener.missing();
            // A message from the round before would still be there, and a successful open, which
            // says nothing, would then look like a failure.
            if (SnackBarHost* host = SnackBarHost::of(&page))
                host->dismiss();
            // Makes sure that the target is a link of the page, since open() below is called with
            // the address and not through a click.
            ASSERT_TRUE(page.linkTargets().contains(t.target));
            await(page.open(t.target));
            // Exit code 0 is the one silent case; 3, 4 and a missing program each give the
            // target's sentence.
            EXPECT_EQ(snack(&page), lines && QByteArray(lines) == "exit 0" ? QString() : t.failure);
            // A list with exactly one entry: "$(id)", ";" and "&" arrive as they were written,
            // neither run nor split. A program that did not start has received nothing.
            EXPECT_EQ(opener.arguments(), lines ? QStringList{t.argument} : QStringList());
        }
    }
}

// Web links, the picture button and a saved attachment through the desktop's real opener: each
// failure says so with its own sentence, and nothing is said when a program took the address.
TEST_F(CoursePageUiTest, TheRealOpenerDecidesWhetherAnOpenFailureIsShown)
{
    // An assertion and not a skip, so a machine without xdg-open fails here with the hint on how
    // to get it.
    ASSERT_TRUE(GenericDesktop::available()) << "xdg-open is not installed (scripts/setup installs it)";
    // Takes away the recorder that SetUp installed; with it in place the desktop's opener would
    // never be asked.
    installUrlOpener(nullptr);
    start();
    const LocalAttachment pdf("a-pdf", "p1", "课件.pdf", "attachments/a-pdf.pdf", false, kNow);
    store.write({PendingAttachment{pdf, "%PDF-1.4 lecture"}});
    CourseMarkdown page("[课程网站](https://example.edu/math?week=1) ![校徽](https://example.edu/logo.png) "
                        "[课件.pdf](attachment:a-pdf)",
                        {pdf}, store, {});
    page.resize(700, 300);
    page.show();
    const QString link = "无法打开链接或附件，请检查系统默认应用。";
    const struct {
        const char* target;
        QString argument;
        QString failure;
    } targets[] = {
        {"https://example.edu/math?week=1", "https://example.edu/math?week=1", link},
        {"https://example.edu/logo.png", "https://example.edu/logo.png", link},
        {"attachment:a-pdf", QUrl::fromLocalFile(root() + "/attachments/a-pdf.pdf").toString(QUrl::FullyEncoded),
         "无法打开附件，请安装支持此格式的应用。"},
    };
    // Here the script plays the browser that xdg-open chooses, not the opener itself, so the real
    // exit code of xdg-open decides what is shown.
    OpenerScript browser(picks.path(), "browser");
    for (const bool installed : {true, false}) {
        for (const auto& t : targets) {
            // The desktop is set up anew in each round, with or without a browser, and its object
            // lasts until the end of the round.
            SCOPED_TRACE(std::string(t.target) + (installed ? " with a browser" : " without any browser"));
            // Without one xdg-open exits 3.
            GenericDesktop desktop(picks.path(), installed ? browser.write("exit 0") : browser.missing());
            if (SnackBarHost* host = SnackBarHost::of(&page))
                host->dismiss();
            await(page.open(t.target));
            EXPECT_EQ(snack(&page), installed ? QString() : t.failure);
            EXPECT_EQ(browser.arguments(), installed ? QStringList{t.argument} : QStringList());
        }
    }
}

TEST_F(CoursePageUiTest, LinksOtherThanWebAndAttachmentsAreRefusedWithTheirSentence)
{
    start();
    const QString unsupported = "此链接格式暂不支持。请使用 http、https 或通过“添加附件”插入本机文件。";
    // The text has no links, because open() is called directly with each target.
    CourseMarkdown page("x", {}, store, {});
    page.show();
    const std::pair<const char*, QString> cases[] = {
        {"javascript:alert(1)", unsupported},
        {"file:///etc/passwd", unsupported},
        {"notes/week1.pdf", unsupported},
        {"mailto:li@qq.com", unsupported},
        {"https://", unsupported},
        {"attachment:unknown", "此附件仅在原设备可用，或引用已失效。请重新添加。"},
    };
    for (const auto& [target, sentence] : cases) {
        await(page.open(target));
        EXPECT_EQ(snack(&page), sentence) << target;
    }
    // The refusal comes before the opener, so no address was handed over.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(CoursePageUiTest, BadPicksAreRefusedAndNothingIsLost)
{
    start();
    // Exactly the limit for one file, which is still accepted; the file "大.pdf" below is one byte
    // larger and is refused.
    const QByteArray twenty(LocalAttachmentStore::kMaxBytes, 'x');
    // Seven picks, used strictly in this order: five for the table, then one for each of the two
    // editors opened later.
    dialogs->answers = {pickable("a.exe", "MZ"), pickable("大.pdf", QByteArray(LocalAttachmentStore::kMaxBytes + 1, 'x')),
                        pickable("one.pdf", twenty), pickable("two.pdf", twenty), pickable("three.pdf", "x"),
                        pickable("长.png", png()), pickable("假图.png", "not a picture")};
    CoursePageEditor* editor = openEditor();
    // An empty error means that the file was accepted, and it also shows that the error of the
    // step before was cleared.
    const struct {
        const char* button;
        QString error;
    } steps[] = {
        {"course-page-add-file", "不支持此文件类型，请选择图片或 PDF、PPT、Word、Excel、文本文件。"},
        {"course-page-add-file", "单个附件最多 20 MB。"},
        {"course-page-add-file", ""},
        {"course-page-add-file", ""}, // exactly 40 MiB in this run
        {"course-page-add-file", "本次新增附件合计最多 40 MB，请先保存后继续添加。"},
    };
    for (const auto& step : steps) {
        add(editor, step.button);
        EXPECT_EQ(editor->error(), step.error) << step.button;
    }
    // Only one.pdf and two.pdf are pending. They fill the total of 40 MiB exactly, so the single
    // byte of three.pdf was too much.
    EXPECT_EQ(editor->pending().size(), 2);

    // A link that would pass 20,000 characters is refused and its file dropped; the text stays.
    delete editor;
    // A new editor starts with nothing pending, so the next refusal comes from the length of the
    // text and not from the total size.
    editor = openEditor();
    // This leaves room for 10 characters, and "attachment:" alone has 11, so no link can fit.
    findByName<QPlainTextEdit>(editor, "course-page-text")->setPlainText(QString(19990, u'字'));
    add(editor, "course-page-add-image");
    EXPECT_EQ(editor->error(), "课程主页最多 20,000 字符，请先缩短内容。");
    // The file is dropped together with its link; otherwise a save would store a file that the
    // text does not mention.
    EXPECT_TRUE(editor->pending().isEmpty());
    EXPECT_EQ(editor->text().size(), 19990);
    delete editor;

    // A picture that is not one shows the missing-image box in the preview.
    editor = openEditor();
    // The pick is accepted by its name. Its bytes are not found to be no picture until the preview
    // tries to show them.
    add(editor, "course-page-add-image");
    ASSERT_TRUE(clickByName(editor, "course-page-preview"));
    EXPECT_EQ(editor->preview()->missingImages(), 1);
    EXPECT_TRUE(editor->preview()->toPlainText().contains(CourseMarkdown::kMissingImage));
    delete editor;
    // No editor here was saved, so the accepted picks must not have reached the disk either.
    EXPECT_TRUE(storedFiles().isEmpty());
}

TEST_F(CoursePageUiTest, APipeFolderOrDeviceNamedLikeAPictureIsRefusedAndTheEditorGoesOn)
{
    start();
    // The names end in "png", so the check of the file type lets them pass and it is the kind of
    // file that has to stop them. Reading a pipe without a writer would otherwise block.
    const std::vector<NonRegularFile> specials = makeNonRegularFiles(picks.file("special"), "png");
    for (const NonRegularFile& special : specials)
        dialogs->answers.push_back(special.path);
    // An ordinary picture comes last, to show that the editor still works after the refusals.
    dialogs->answers.push_back(pickable("板书.png", png()));
    CoursePageEditor* editor = openEditor();
    for (const NonRegularFile& special : specials) {
        add(editor, "course-page-add-image");
        // The sentence comes from PickedFile, so the editor and the file check cannot drift apart
        // in their wording.
        EXPECT_EQ(editor->error(), PickedFile::notRegularText()) << special.what;
        EXPECT_TRUE(editor->pending().isEmpty()) << special.what;
    }
    EXPECT_EQ(editor->text(), "旧正文");
    add(editor, "course-page-add-image");
    // A good pick also clears the error left by the last refusal.
    EXPECT_EQ(editor->error(), "");
    EXPECT_EQ(editor->pending().size(), 1);
    delete editor;
    EXPECT_TRUE(storedFiles().isEmpty());
}

TEST_F(CoursePageUiTest, LinkTextOfAnAwkwardNameStaysOneLink)
{
    // The name holds both square brackets, a backtick, an opening angle bracket, a backslash and a
    // line break, which could end the link or start other markup.
    const LocalAttachment attachment("a1", "p1", "a[1]`<x>\\\r\n.png", "attachments/a1.png", true, kNow);
    // Each awkward character becomes one underscore, so "]`<" turns into three, while ">" stays.
    // The flag decides between a picture and a link and not the attachment's own type, as the next
    // line shows.
    EXPECT_EQ(CoursePageEditor::linkText(attachment, true), "\n![a_1___x>___.png](attachment:a1)\n");
    EXPECT_EQ(CoursePageEditor::linkText(attachment, false), "\n[a_1___x>___.png](attachment:a1)\n");
    // The link is parsed between two characters to show that it stays whole: its line breaks
    // become the two breaks around a single link.
    const QList<MarkdownElement> nodes = courseMarkdownTree("前" + CoursePageEditor::linkText(attachment, false) + "后");
    EXPECT_EQ(debugString(nodes), "p{\"前\" br a[href=attachment:a1]{\"a_1___x>___.png\"} br \"后\"}");
}

TEST_F(CoursePageUiTest, TheManagerDeletesAnUnreferencedFile)
{
    start();
    dialogs->answers = {pickable("板书.png", png()), pickable("旧讲义.pdf", "%PDF old")};
    CoursePageEditor* editor = openEditor();
    QPointer<QWidget> guard(editor);
    // Both files go in through the editor and a save, so the manager finds real files and real
    // records.
    add(editor, "course-page-add-image");
    add(editor, "course-page-add-file");
    ASSERT_TRUE(clickByName(editor, "editor-submit"));
    ASSERT_TRUE(waitUntilClosed(guard));
    // The text drops the PDF's link; the file stays listed.
    ASSERT_TRUE(await(controller->savePage(livePage(), "![板书.png](attachment:new-1)", {})));

    auto* manager = new CourseAttachmentManager(*controller, "c1", &owner);
    manager->open();
    flushEvents();
    // A row is named after the attachment's id. The labels inside are read as a list, and the
    // checks look for their texts.
    QWidget* pdf = findByName(manager, "attachment-new-2");
    ASSERT_NE(pdf, nullptr);
    QStringList texts;
    for (QLabel* label : pdf->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains("文档 · 正文未引用"));
    // "%PDF old" has 8 bytes, and sizes below 1024 are shown in plain bytes.
    EXPECT_TRUE(texts.contains("8 B"));
    QWidget* picture = findByName(manager, "attachment-new-1");
    ASSERT_NE(picture, nullptr);
    texts.clear();
    for (QLabel* label : picture->findChildren<QLabel*>())
        texts.append(label->text());
    // The same list tells the two apart: the picture's link is still in the saved text, while the
    // PDF's was dropped above.
    EXPECT_TRUE(texts.contains("图片 · 正文正在引用"));

    ASSERT_TRUE(clickByName(manager, "delete-attachment-new-2"));
    // The click alone deletes nothing; the manager waits for the answer in this dialog and keeps
    // its close button disabled until then.
    auto* confirm = waitForDialog<ConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->findChildren<QLabel*>().size() > 0);
    EXPECT_FALSE(findByName(manager, "attachment-manager-close")->isEnabled()); // confirming
    clickCentre(confirm->yesButton());
    // The deletion goes on after the dialog closes, so the files and records are read only once
    // the manager is idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->busy(); }, 2000));
    flushEvents();

    // The file, its record and its row must all go, and the picture must keep its own.
    EXPECT_EQ(storedFiles(), QStringList{"new-1.png"});
    EXPECT_EQ(controller->attachments("p1").size(), 1);
    EXPECT_EQ(manager->notice(), "已删除“旧讲义.pdf”。");
    EXPECT_EQ(findByName(manager, "attachment-new-2"), nullptr);
    delete manager;
}

// The unit is chosen from the byte count before rounding: 1048575 bytes are 1023.999 KB, which
// rounds to "1024.0 KB", and one byte more gives "1.0 MB".
TEST(AttachmentSizeLabelTest, Thresholds)
{
    EXPECT_EQ(CourseAttachmentManager::sizeLabel(1023), "1023 B");
    EXPECT_EQ(CourseAttachmentManager::sizeLabel(1024), "1.0 KB");
    EXPECT_EQ(CourseAttachmentManager::sizeLabel(1048575), "1024.0 KB");
    EXPECT_EQ(CourseAttachmentManager::sizeLabel(1048576), "1.0 MB");
}

TEST_F(CoursePageUiTest, Screenshots)
{
    // Saved attachments a-img (a picture) and a-pdf, written through the store.
    put(attachment("a-pdf", "p1"));
    insertRow("local_attachments",
              LocalAttachment("a-img", "p1", "板书.png", "attachments/a-img.png", true, kNow).toMap());
    // The store writes the files and the rows above make them known; the page needs both to show
    // the picture.
    store.write({PendingAttachment{LocalAttachment("a-img", "p1", "板书.png", "attachments/a-img.png", true, kNow),
                                   png(QSize(640, 300))},
                 PendingAttachment{attachment("a-pdf", "p1"), "%PDF"}});
    // The body is replaced in the database itself, which has to happen before start() loads the
    // page.
    db.execute("UPDATE course_pages SET body_markdown=? WHERE id='p1'", {QString::fromUtf8(kEveryBlock)});
    start();

    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(24, 16, 24, 16);
    auto* page = new CourseMarkdown(livePage().body(), controller->attachments("p1"), store, {}, &frame);
    layout->addWidget(page);
    layout->addStretch(1);
    // The page's text on the card's white, as the course page shows it.
    theme::setColour(&frame, QPalette::Window, theme::kSurface);
    frame.setAutoFillBackground(true);
    const QStringList paths = saveScreenshots(frame, "attachments", "course-page", ScreenshotHeight::Content);
    EXPECT_EQ(paths.size(), 2);
    // One image for each outcome in kEveryBlock: a-img is shown, "gone" is missing and the logo is
    // remote.
    EXPECT_EQ(page->shownImages(), 1);
    EXPECT_EQ(page->missingImages(), 1);
    EXPECT_EQ(page->remoteImages().size(), 1);

    auto* editor = openEditor();
    // The editor is opened on the same text, first as source and then with its preview, so both
    // can be compared with the rendered page.
    EXPECT_EQ(saveDialogScreenshots(owner, *editor, "attachments", "course-page-editor").size(), 2);
    ASSERT_TRUE(clickByName(editor, "course-page-preview"));
    EXPECT_EQ(saveDialogScreenshots(owner, *editor, "attachments", "course-page-editor-preview").size(), 2);
    delete editor;

    auto* manager = new CourseAttachmentManager(*controller, "c1", &owner);
    manager->open();
    flushEvents();
    EXPECT_EQ(saveDialogScreenshots(owner, *manager, "attachments", "attachment-manager").size(), 2);
    delete manager;
}

TEST_F(CoursePageUiTest, LinksGoAtTheEndBeforeAnyCaretElseReplaceTheSelectionAndCancelWritesNothing)
{
    start();
    dialogs->answers = {pickable("a.pdf", "%PDF a"), pickable("b.pdf", "%PDF b")};
    CoursePageEditor* editor = openEditor();
    QPointer<QWidget> guard(editor);
    // The caret has not been placed in the field yet, so the link goes after the existing text and
    // not before it.
    add(editor, "course-page-add-file");
    EXPECT_EQ(editor->text(), "旧正文\n[a.pdf](attachment:new-1)\n");

    auto* field = findByName<QPlainTextEdit>(editor, "course-page-text");
    field->setFocus();
    flushEvents();
    QTextCursor cursor = field->textCursor();
    // The first call puts both ends of the selection at 0, and the second moves just the caret, so
    // the three characters of the old text are selected.
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor); // "旧正文"
    field->setTextCursor(cursor);
    add(editor, "course-page-add-file");
    // The selected text is replaced, so b.pdf now stands before a.pdf although it was added later.
    // The two line breaks in the middle belong to one link each.
    EXPECT_EQ(editor->text(), "\n[b.pdf](attachment:new-2)\n\n[a.pdf](attachment:new-1)\n");
    // The caret ends up behind the new link, so further typing does not land inside it.
    EXPECT_EQ(field->textCursor().position(), QString("\n[b.pdf](attachment:new-2)\n").size());

    ASSERT_TRUE(clickByName(editor, "editor-cancel"));
    ASSERT_TRUE(waitUntilClosed(guard));
    // Cancelling must leave no trace in the three places that a save would change: the folder, the
    // table and the page's text.
    EXPECT_TRUE(storedFiles().isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_attachments"), 0);
    EXPECT_EQ(livePage().body(), "旧正文");
}

TEST_F(CoursePageUiTest, AfterAFailedReloadTheListStaysWithTheStaleNoteAndNoDeletion)
{
    // The row alone is enough, without a file, since the list is made from the records.
    put(attachment("a1", "p1"));
    start();
    auto* manager = new CourseAttachmentManager(*controller, "c1", &owner);
    manager->open();
    flushEvents();
    // The state before the failure, so that the disabled button and the note below can only come
    // from the failed reload.
    EXPECT_TRUE(findByName(manager, "delete-attachment-a1")->isEnabled());
    EXPECT_EQ(findByName<QLabel>(manager, "attachment-manager-stale"), nullptr);

    // The next read fails: the list read before stays, deletion waits for a good reload.
    db.execute("DROP TABLE local_attachments");
    ASSERT_TRUE(clickByName(manager, "attachment-manager-reload"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->busy(); }, 2000));
    flushEvents();
    ASSERT_NE(findByName(manager, "attachment-a1"), nullptr);
    ASSERT_NE(findByName<QLabel>(manager, "attachment-manager-stale"), nullptr);
    // The old list may no longer match what is stored, so it can be read but not used to delete.
    EXPECT_FALSE(findByName(manager, "delete-attachment-a1")->isEnabled());
    ASSERT_NE(findByName<QLabel>(manager, "attachment-manager-message"), nullptr);
    // A failed reload must not trap the student in the dialog.
    EXPECT_TRUE(findByName(manager, "attachment-manager-close")->isEnabled());
    delete manager;
}

namespace {

// Line height 1.8 is 1.8 times the font size (not twice the line spacing), and a list's text
// keeps a space's distance from its bullet, also on its wrapped lines.
TEST_F(CoursePageUiTest, ParagraphLinesAreOnePointEightApartAndBulletsKeepTheirDistance)
{
    start();
    CourseMarkdown page(
        QStringLiteral(
            "第一行\n第二行\n第三行\n\n- 甲乙丙丁戊己庚辛壬癸甲乙丙丁戊己庚辛壬癸甲乙丙丁戊己庚辛壬癸\n- 乙"),
        {}, store, {});
    // Narrow enough for the long list item to wrap, yet wide enough for the three short lines to
    // stay whole.
    page.resize(240, 600);
    page.show();
    // The layout has to be finished before its lines are read.
    flushEvents();
    const QTextBlock paragraph = page.document()->firstBlock();
    QTextLayout* lines = paragraph.layout();
    // Soft line breaks stay inside one paragraph, so its three lines are found in a single block.
    ASSERT_EQ(lines->lineCount(), 3);
    // QFontInfo gives the size in pixels that is really used, even when the font was set in
    // points.
    const int pixels = QFontInfo(page.font()).pixelSize();
    EXPECT_NEAR(lines->lineAt(1).y() - lines->lineAt(0).y(), 1.8 * pixels, 1.0);

    // Goes on from the paragraph to the first block that belongs to a list.
    QTextBlock item = paragraph.next();
    while (item.isValid() && !item.textList())
        item = item.next();
    ASSERT_TRUE(item.isValid());
    // The distance from the bullet is an en space at the start of the item's text, so it is part
    // of the first line only.
    EXPECT_EQ(item.text().at(0), QChar(0x2002));
    QTextLayout* wrapped = item.layout();
    // With a single line there would be no wrapped line to compare with.
    ASSERT_GT(wrapped->lineCount(), 1);
    // The first glyph after the en space starts where the wrapped lines start.
    EXPECT_NEAR(wrapped->lineAt(0).cursorToX(1), wrapped->lineAt(1).x(), 1.0);
}

} // namespace
