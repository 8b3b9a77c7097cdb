/*
 * Holds the fixed catalogue of business tables and the display names of the groups they fall into.
 * Each entry pairs a table name with its label, its group, its sync scope and three flags for the
 * columns the table needs. Callers read it through one shared constant array, so they all see the
 * same order and content.
 */
#include "models/sync/sync_table_definitions.h"

namespace velorin {

QString syncTableGroupLabel(SyncTableGroup group)
{
    switch (group) {
    case SyncTableGroup::tasks:
        return QStringLiteral("任务");
    case SyncTableGroup::academic:
        return QStringLiteral("学期、课程与课表");
    case SyncTableGroup::learning:
        return QStringLiteral("课程学习");
    case SyncTableGroup::personal:
        return QStringLiteral("个人安排");
    case SyncTableGroup::local:
        return QStringLiteral("仅保存在本机");
    }
    // Reached only by a value outside the enum, such as a bad cast, and yields a null QString.
    // With no default label above, a compiler can warn when a new group has no case.
    return {};
}

const std::array<SyncTableDefinition, kSyncTableDefinitionCount>& syncTableDefinitions()
{
    using G = SyncTableGroup;
    constexpr auto sync = SyncDataScope::futureSyncCandidate;
    constexpr auto local = SyncDataScope::localOnly;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. One entry too many fails to compile, but one too few leaves a last entry with a null
    // table pointer, so kSyncTableDefinitionCount has to change with the list. The closing flags
    // are user id, deleted-at and archived-at; the two week lists and the local tables need none.
    static const std::array<SyncTableDefinition, kSyncTableDefinitionCount> definitions{{
        {"tasks", QStringLiteral("任务"), G::tasks, sync, true, true, false},
        {"semesters", QStringLiteral("学期"), G::academic, sync, true, true, true},
        {"semester_periods", QStringLiteral("上课节次"), G::academic, sync, true, true, false},
        {"courses", QStringLiteral("课程"), G::academic, sync, true, true, true},
        {"course_pages", QStringLiteral("课程主页"), G::academic, sync, true, true, false},
        {"course_rules", QStringLiteral("排课规则"), G::academic, sync, true, true, false},
        {"course_rule_weeks", QStringLiteral("排课规则周次"), G::academic, sync, false, false, false},
        {"calendar_exceptions", QStringLiteral("校历调整"), G::academic, sync, true, true, false},
        {"course_sessions", QStringLiteral("课次"), G::academic, sync, true, true, false},
        {"course_contents", QStringLiteral("课次知识点"), G::learning, sync, true, true, false},
        {"review_items", QStringLiteral("复习记录"), G::learning, sync, true, true, false},
        {"assignment_templates", QStringLiteral("作业模板"), G::learning, sync, true, true, false},
        {"assignment_template_weeks", QStringLiteral("作业模板周次"), G::learning, sync, false, false, false},
        {"assignment_instances", QStringLiteral("作业实例"), G::learning, sync, true, true, false},
        {"exams", QStringLiteral("考试"), G::learning, sync, true, true, false},
        {"schedule_rules", QStringLiteral("个人安排规则"), G::personal, sync, true, true, false},
        {"schedules", QStringLiteral("个人安排"), G::personal, sync, true, true, false},
        {"import_batches", QStringLiteral("课表导入记录"), G::local, local, false, false, false},
        {"personal_import_batches", QStringLiteral("个人安排导入记录"), G::local, local, false, false, false},
        {"local_attachments", QStringLiteral("本机附件记录"), G::local, local, false, false, false},
        {"reminder_settings", QStringLiteral("本机提醒设置"), G::local, local, false, false, false},
        {"reminder_registrations", QStringLiteral("系统通知编号"), G::local, local, false, false, false},
        {"cloud_sync_state", QStringLiteral("本机同步状态"), G::local, local, false, false, false},
        {"cloud_sync_resolutions", QStringLiteral("本机同步恢复历史"), G::local, local, false, false, false},
        {"cloud_sync_generation", QStringLiteral("本机同步变更计数"), G::local, local, false, false, false},
    }};
    return definitions;
}

} // namespace velorin
