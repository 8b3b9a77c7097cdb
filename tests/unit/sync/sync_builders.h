#pragma once

// Small synchronised datasets for the sync tests: rows are given by the columns that matter,
// every other contract column gets a plain default.

#include "models/sync/cloud_sync_tables.h"
#include "models/sync/sync_tables.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "support/printers.h"

#include <QString>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace velorin::test {

using Cells = std::vector<std::pair<QString, JsonValue>>;

inline const QString kOwner = QStringLiteral("user-1");

// A full row of the table: defaults for every column, then the given cells.
inline JsonObject syncRow(const QString& table, const Cells& cells)
{
    const CloudTableSpec& spec = cloudSyncTable(cloudSyncTableIndex(table));
    JsonObject row;
    for (int i = 0; i < int(spec.columns.size()); ++i) {
        const QString& column = spec.columns.at(i);
        JsonValue value;
        if (column == u"user_id")
            value = kOwner;
        else if (column == u"revision")
            value = 1;
        else if (column == u"created_at" || column == u"updated_at")
            value = 1000;
        else if (column == u"category")
            value = "personal";
        else if (spec.nullable[std::size_t(i)])
            value = nullptr;
        else if (spec.integer[std::size_t(i)])
            value = 1;
        else
            value = column;
        row.insert(column, value);
    }
    for (const auto& [column, value] : cells) {
        if (!row.contains(column))
            throw ArgumentError("test row names a column outside the contract");
        row.insert(column, value);
    }
    return row;
}

// A dataset as editable JSON rows.
class Dataset {
public:
    Dataset& add(const QString& table, const Cells& cells)
    {
        rows(table).push_back(syncRow(table, cells));
        return *this;
    }

    // Sets cells of the row with this id (or, for a week list, this parent).
    Dataset& set(const QString& table, const QString& id, const Cells& cells)
    {
        bool found = false;
        for (JsonObject& row : rows(table)) {
            if (identity(table, row) != id)
                continue;
            for (const auto& [column, value] : cells)
                row.insert(column, value);
            found = true;
        }
        if (!found)
            throw ArgumentError("test dataset has no such row");
        return *this;
    }

    // Gives every owned row to another account.
    Dataset& setOwner(const QString& owner)
    {
        for (auto& list : tables_) {
            for (JsonObject& row : list) {
                if (row.contains(QStringLiteral("user_id")))
                    row.insert(QStringLiteral("user_id"), owner);
            }
        }
        return *this;
    }

    Dataset& remove(const QString& table, const QString& id)
    {
        auto& list = rows(table);
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const JsonObject& row) { return identity(table, row) == id; }),
                   list.end());
        return *this;
    }

    std::vector<JsonObject>& rows(const QString& table)
    {
        const int index = cloudSyncTableIndex(table);
        if (index < 0)
            throw ArgumentError("no such synchronised table");
        return tables_[std::size_t(index)];
    }

    JsonValue json() const
    {
        JsonObject object;
        for (const auto& spec : cloudSyncTables()) {
            JsonArray list;
            for (const JsonObject& row : tables_[std::size_t(spec.index)])
                list.push_back(JsonValue(row));
            object.insert(spec.table, JsonValue(std::move(list)));
        }
        return JsonValue(std::move(object));
    }

    SyncTables tables() const { return normalizeSyncTables(json()); }

private:
    static QString identity(const QString& table, const JsonObject& row)
    {
        const CloudTableSpec& spec = cloudSyncTable(cloudSyncTableIndex(table));
        return row.value(spec.columns.at(0)).toString();
    }

    std::array<std::vector<JsonObject>, kCloudSyncTableCount> tables_;
};

// One semester with two courses and a row in every synchronised table, consistent under the
// graph rules:
//   s1 (period p1, exception e1); course c1 "高等数学" (page pg1, rule r1 weeks 1-2, session ss1,
//   content ct1, review ri1, template tp1 week 1, assignment task t2 with instance ai1, review
//   task t3); course c2 "大学物理" (page pg2, exam ex1); task t1 without course; personal rule sr1
//   with event sc1; event sc2 without rule.
inline Dataset sampleDataset()
{
    Dataset d;
    d.add("semesters", {{"id", "s1"}, {"name", "2025 春"}, {"week_count", 16}})
        .add("semester_periods", {{"id", "p1"}, {"semester_id", "s1"}, {"period_number", 1}})
        .add("calendar_exceptions", {{"id", "e1"}, {"semester_id", "s1"}, {"actual_date", "2025-04-05"}})
        .add("courses", {{"id", "c1"}, {"semester_id", "s1"}, {"code", "MATH"}, {"name", "高等数学"}})
        .add("courses", {{"id", "c2"}, {"semester_id", "s1"}, {"code", "PHYS"}, {"name", "大学物理"}})
        .add("course_pages", {{"id", "pg1"}, {"course_id", "c1"}})
        .add("course_pages", {{"id", "pg2"}, {"course_id", "c2"}})
        .add("course_rules", {{"id", "r1"}, {"course_id", "c1"}, {"rule_key", "mon-1"}})
        .add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 1}})
        .add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 2}})
        .add("course_sessions",
             {{"id", "ss1"}, {"course_id", "c1"}, {"rule_id", "r1"}, {"origin_date", "2025-03-03"}})
        .add("course_contents", {{"id", "ct1"}, {"session_id", "ss1"}})
        .add("review_items", {{"id", "ri1"}, {"content_id", "ct1"}})
        .add("assignment_templates", {{"id", "tp1"}, {"course_id", "c1"}})
        .add("assignment_template_weeks", {{"template_id", "tp1"}, {"week_number", 1}})
        .add("tasks", {{"id", "t1"}, {"title", "买书"}})
        .add("tasks", {{"id", "t2"}, {"title", "作业一"}, {"category", "assignment"}, {"course_id", "c1"}})
        .add("tasks", {{"id", "t3"},
                       {"title", "复习"},
                       {"category", "study"},
                       {"course_id", "c1"},
                       {"review_item_id", "ri1"}})
        .add("assignment_instances", {{"id", "ai1"},
                                      {"course_id", "c1"},
                                      {"task_id", "t2"},
                                      {"template_id", "tp1"},
                                      {"source_week", 1}})
        .add("exams", {{"id", "ex1"}, {"course_id", "c2"}})
        .add("schedule_rules", {{"id", "sr1"}, {"rule_key", "gym"}, {"title", "健身"}})
        .add("schedules", {{"id", "sc1"}, {"rule_id", "sr1"}, {"origin_date", "2025-03-04"}})
        .add("schedules", {{"id", "sc2"}, {"base_title", "看牙"}});
    return d;
}

// Messages of a FormatError raised by `run`, or "" when it raised nothing.
template <typename F>
QString formatErrorOf(F&& run)
{
    try {
        run();
    } catch (const FormatError& error) {
        return error.text();
    }
    return QString();
}

} // namespace velorin::test
