#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velorin {

// The three kinds of reminders, in the order used for indexing and display. The member name is
// part of the source keys ("course:…", "personal:…", "task:start:…", "task:due:…").
enum class ReminderGroup { course, personal, task };

inline constexpr std::array<ReminderGroup, 3> kReminderGroups{ReminderGroup::course, ReminderGroup::personal,
                                                              ReminderGroup::task};

QString name(ReminderGroup group);
// "课程", "个人安排", "任务".
QString label(ReminderGroup group);

// The group of a source key: "course:", "personal:", "task:start:" or "task:due:" followed by a
// character that is not white space and then anything but a line break; none otherwise.
std::optional<ReminderGroup> reminderGroupForKey(const std::optional<QString>& key);

// A key the registrations table accepts: it has a group, is at most 256 UTF-16 code units long
// and has no white space around it.
bool isReminderSourceKey(const QString& key);

} // namespace velorin
