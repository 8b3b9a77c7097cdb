#pragma once

#include "application/account/account_services.h"

#include <QString>

#include <functional>

namespace velorin::test {

// The sentence an account call refused with, or empty when it did not refuse.
inline QString refusalOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const AccountAuthException& error) {
        return error.text();
    }
    return QString();
}

} // namespace velorin::test
