#pragma once

#include <QCoroTask>
#include <QDate>
#include <QString>

#include <memory>
#include <optional>

namespace velorin {

class AccountWorkspaceController;
class Database;
class Transaction;
class TaskController;
class WorkspaceBundle;

namespace bench {

// A student's full term around now: one semester of 20 weeks (now in its eighth) with 10
// periods, 20 courses with 3 weekly rules each (1,200 class sessions generated and stored as the
// app does), and 2,000 tasks: 1,400 plain tasks, 400 course assignments and 200 review actions
// whose review chains hang on 200 of the sessions. Due times spread over four weeks around now.
void seedFullTerm(Database& db, qint64 now);

// The term's semester "sem-1" of 20 weeks from firstDay, its 10 periods, 20 courses and their 60
// weekly rules, without sessions; owner is every record's owner.
void writeTermWithoutSessions(Transaction& tx, const QDate& firstDay, const std::optional<QString>& owner);

// Runs a task that finishes without outside events to its end.
void runToEnd(QCoro::Task<> task);

// The offline space of a real workspace over the folders of root (the application-support folder
// of a home), with reminders unsupported and quiet. seed() fills it with the full term.
class FullTermSpace {
public:
    explicit FullTermSpace(const QString& root);
    ~FullTermSpace();
    FullTermSpace(const FullTermSpace&) = delete;
    FullTermSpace& operator=(const FullTermSpace&) = delete;

    void seed();
    // Marks the welcome as done, as a returning student's registry has it.
    void completeWelcome();
    // Loads the controllers again after a seed.
    void reload();

    WorkspaceBundle& bundle() const;
    TaskController& tasks() const;
    AccountWorkspaceController& workspace() const { return *workspace_; }

private:
    std::unique_ptr<AccountWorkspaceController> workspace_;
};

} // namespace bench
} // namespace velorin
