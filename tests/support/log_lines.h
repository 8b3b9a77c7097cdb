/*
 * Swaps in a Qt message handler for the lifetime of an object and keeps the text of messages whose
 * category matches. The handler is a plain function, so it finds the object through a static
 * pointer, and one static mutex guards both that pointer and the lines.
 */
#pragma once

// The lines logged in one category while a LogLines lives, from any thread (a worker's read logs
// its refusals where it runs). One at a time.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>

namespace velorin::test {

class LogLines {
public:
    explicit LogLines(const char* category) : category_(category)
    {
        QMutexLocker lock(&mutex());
        current() = this;
        previous_ = qInstallMessageHandler(&LogLines::handle);
    }
    // The handler goes back first; taking the mutex then waits for a call still running on another
    // thread, and a later one finds no capture.
    ~LogLines()
    {
        qInstallMessageHandler(previous_);
        QMutexLocker lock(&mutex());
        current() = nullptr;
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        return lines_;
    }
    void clear()
    {
        QMutexLocker lock(&mutex());
        lines_.clear();
    }

private:
    static QMutex& mutex()
    {
        static QMutex lock;
        return lock;
    }
    static LogLines*& current()
    {
        static LogLines* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        QMutexLocker lock(&mutex());
        LogLines* capture = current();
        if (capture && context.category && std::strcmp(context.category, capture->category_) == 0)
            capture->lines_.append(message);
    }

    // Only the pointer is kept, so the category text must outlive the object.
    const char* category_;
    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

} // namespace velorin::test
