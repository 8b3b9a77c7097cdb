#pragma once

#include <QString>

#include <optional>

namespace velorin {

class PersonalSchedule;
class PersonalScheduleRule;

// Each check stops at the first failure; the texts are shown to the user as they are.
// Lengths are UTF-16 code units of the untrimmed text; emptiness is judged after trimming.

// FormatError when one schedule by itself may not be written.
void validatePersonalSchedule(const PersonalSchedule& schedule);
// FormatError when one rule by itself may not be written.
void validatePersonalScheduleRule(const PersonalScheduleRule& rule);
// The schedule checks (FormatError), then StateError when the edit does not follow the stored
// row (none for a new schedule) or the owner of the data space (none in the offline space).
void validatePersonalScheduleEdit(const std::optional<PersonalSchedule>& stored,
                                  const PersonalSchedule& schedule,
                                  const std::optional<QString>& ownerId);

} // namespace velorin
