/*
 * Gives each reminder group its name and label, and finds the group of a source key by its prefix.
 * reminderGroupForKey does the matching with validAfter; isReminderSourceKey builds on it and adds
 * limits on length and outer white space, so it accepts fewer keys.
 */
#include "models/reminders/reminder_group.h"

#include "platform/text.h"

namespace velorin {

namespace {

constexpr qsizetype kMaxKeyLength = 256;

// White space as the key patterns' \S sees it.
bool isPatternSpace(char16_t c)
{
    // U+0085 counts as an ordinary character here, whatever isTrimSpace says of it.
    return c != u'\u0085' && isTrimSpace(c);
}

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029';
}

// The prefix is followed by one character that is not white space, then by no line break.
bool validAfter(const QString& key, qsizetype prefixLength)
{
    // The size test comes first because at() needs an index inside the string: "course:" alone has
    // size 7 and prefix length 7 and is refused.
    if (key.size() <= prefixLength || isPatternSpace(key.at(prefixLength).unicode()))
        return false;
    for (qsizetype i = prefixLength; i < key.size(); ++i) {
        if (isLineBreak(key.at(i).unicode()))
            return false;
    }
    return true;
}

} // namespace

QString name(ReminderGroup group)
{
    switch (group) {
    case ReminderGroup::course:
        return QStringLiteral("course");
    case ReminderGroup::personal:
        return QStringLiteral("personal");
    case ReminderGroup::task:
        return QStringLiteral("task");
    }
    return QString();
}

QString label(ReminderGroup group)
{
    switch (group) {
    case ReminderGroup::course:
        return QStringLiteral("课程");
    case ReminderGroup::personal:
        return QStringLiteral("个人安排");
    case ReminderGroup::task:
        return QStringLiteral("任务");
    }
    return QString();
}

std::optional<ReminderGroup> reminderGroupForKey(const std::optional<QString>& key)
{
    if (!key)
        return std::nullopt;
    static const struct {
        QLatin1String prefix;
        ReminderGroup group;
    } patterns[] = {{QLatin1String("course:"), ReminderGroup::course},
                    {QLatin1String("personal:"), ReminderGroup::personal},
                    {QLatin1String("task:start:"), ReminderGroup::task},
                    {QLatin1String("task:due:"), ReminderGroup::task}};
    // No prefix begins another, so the order of the table does not affect the result.
    for (const auto& pattern : patterns) {
        if (key->startsWith(pattern.prefix) && validAfter(*key, pattern.prefix.size()))
            return pattern.group;
    }
    return std::nullopt;
}

bool isReminderSourceKey(const QString& key)
{
    // "course:a " with a trailing space still has a group; the comparison with the trimmed text is
    // what refuses it.
    return key.size() <= kMaxKeyLength && trimText(key) == key && reminderGroupForKey(key).has_value();
}

} // namespace velorin
