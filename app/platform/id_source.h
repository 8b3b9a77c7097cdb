#pragma once

#include <QString>

namespace velorin {

// Source of new record ids; injected so that tests get predictable ids.
class IdSource {
public:
    virtual ~IdSource() = default;
    virtual QString newId() = 0;
};

// UUID v4, lower case, without braces.
class RandomIdSource final : public IdSource {
public:
    QString newId() override;
    static RandomIdSource& instance();
};

} // namespace velorin
