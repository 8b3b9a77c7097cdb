#pragma once

#include "platform/file_dialogs.h"

#include <deque>
#include <optional>

namespace velorin::test {

// Answers the open and save dialogs from a queue; an empty queue or a none answers cancelled.
class QueuedDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup>) override { co_return next(); }
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup>, QString suggested) override
    {
        suggestedName = suggested;
        co_return next();
    }
    std::optional<QString> next()
    {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<QString>> answers;
    QString suggestedName;
};

} // namespace velorin::test
