#pragma once

#include "platform/id_source.h"

#include <QString>
#include <QStringList>

namespace velorin::test {

// Ids "<prefix>1", "<prefix>2", … in call order; remembers what it gave.
class FakeIdSource final : public IdSource {
public:
    explicit FakeIdSource(QString prefix = QStringLiteral("id-")) : prefix_(std::move(prefix)) {}
    QString newId() override
    {
        issued_.append(prefix_ + QString::number(issued_.size() + 1));
        return issued_.last();
    }
    const QStringList& issued() const { return issued_; }

private:
    QString prefix_;
    QStringList issued_;
};

} // namespace velorin::test
