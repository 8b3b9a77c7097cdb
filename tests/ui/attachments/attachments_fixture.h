#pragma once

#include "application/academic/academic_controller.h"
#include "data/attachments/local_attachment_store.h"
#include "platform/url_opener.h"
#include "platform/file_dialogs.h"
#include "support/academic/academic_database.h"
#include "support/async.h"
#include "support/widget_driver.h"
#include "ui/look/theme.h"

#include <QApplication>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>
#include <QWidget>

#include <deque>

namespace velorin::test {

// Answers the open dialog from a queue of paths (none = cancelled).
class QueuedFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup>) override
    {
        std::optional<QString> next;
        if (!answers.empty()) {
            next = answers.front();
            answers.pop_front();
        }
        co_return next;
    }
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup>, QString) override { co_return std::nullopt; }

    std::deque<std::optional<QString>> answers;
};

// A real space (database, controller, attachment store on a temporary files root) with course
// c1 and its page p1, a shown owner window for dialogs, a queued file dialog and a recording
// URL opener.
class AttachmentsUiTest : public AcademicDatabaseTest {
protected:
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    void SetUp() override
    {
        AcademicDatabaseTest::SetUp();
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(page("p1", "c1", "旧正文"));
        FileDialogs::install(dialogs);
        installUrlOpener([this](QUrl url) { return recordOpened(&opened, std::move(url)); });
        owner.resize(1120, 780);
        owner.show();
    }
    void TearDown() override
    {
        FileDialogs::install(nullptr);
        installUrlOpener(nullptr);
    }

    // The opener that records every address and opens it.
    static QCoro::Task<bool> recordOpened(QList<QUrl>* into, QUrl url)
    {
        into->append(url);
        co_return true;
    }

    AcademicController& start()
    {
        controller = std::make_unique<AcademicController>(repository, store, kUser, clock, ids);
        await(controller->load());
        return *controller;
    }

    QString root() const { return dir.file("files"); }
    QStringList storedFiles() const { return QDir(root() + "/attachments").entryList(QDir::Files); }

    // A file to pick, outside the space.
    QString pickable(const QString& name, const QByteArray& bytes)
    {
        const QString path = picks.file(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QByteArray png(QSize size = QSize(320, 180), QColor colour = QColor(0x5c, 0x92, 0x73))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    CoursePage livePage() const { return *controller->page("c1"); }

    TempDir picks;
    std::shared_ptr<QueuedFileDialogs> dialogs = std::make_shared<QueuedFileDialogs>();
    QList<QUrl> opened;
    LocalAttachmentStore store{[this] { return root(); }, clock, ids};
    std::unique_ptr<AcademicController> controller;
    QWidget owner;
};

} // namespace velorin::test
