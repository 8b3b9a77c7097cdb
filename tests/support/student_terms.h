#pragma once

// The synchronised data of a student who keeps using the planner, for the sync tests that need
// its size and the sync benchmarks: `terms` terms, each a semester of 20 weeks with 10 periods,
// 20 courses with their pages, 3 weekly rules each (1,200 class sessions), 20 exams, 400
// knowledge points with their reviews, 4,000 tasks (400 of them review actions) and 17 personal
// weekly rules with 80 events each. Ids are UUID-like, as the program's are. Two terms are the
// "×4" data: 8,000 tasks in 16,456 rows.

#include "platform/json_value.h"

#include <QString>

#include <vector>

namespace velorin {
class Database;
}

namespace velorin::test {

JsonValue studentTerms(const QString& owner, int terms);

// One edit of a text column of a row, as a device makes it: the revision goes up by one and the
// update time moves to `at`.
struct TermEdit {
    QString table;
    QString id;
    QString column;
    QString text;
};

// Edits that two devices made to the same terms since they last agreed: `conflicting` tasks
// without course changed on both sides (each a conflict group), plus tasks retitled on this
// device only and personal events changed in the cloud only, which merge on their own.
struct TermEdits {
    std::vector<TermEdit> local;
    std::vector<TermEdit> remote;
};
TermEdits diverging(int conflicting);

// The dataset with the edits applied.
JsonValue edited(const JsonValue& terms, const std::vector<TermEdit>& edits, qint64 at);
// The same edits written to a space's database, one UPDATE each in one transaction (as if made
// one by one: the change generation rises with each).
void applyEdits(Database& db, const std::vector<TermEdit>& edits, qint64 at);

} // namespace velorin::test
