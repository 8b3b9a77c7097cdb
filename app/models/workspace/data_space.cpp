/*
 * Answers a space's label and owner from its optional identity; without one, the label is fixed
 * and there is no owner.
 */
#include "models/workspace/data_space.h"

namespace velorin {

QString DataSpace::label() const
{
    if (!identity_)
        return QStringLiteral("仅本机空间");
    return QStringLiteral("账号空间 · ") + identity_->email;
}

std::optional<QString> DataSpace::owner() const
{
    if (!identity_)
        return std::nullopt;
    return identity_->userId;
}

} // namespace velorin
