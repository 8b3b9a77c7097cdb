#pragma once

#include "platform/errors.h"

namespace velorin {

// A failure of an assistant turn whose text is shown to the user as it is.
class AiRequestException : public VelorinError {
public:
    using VelorinError::VelorinError;
    const char* typeName() const noexcept override { return "AiRequestException"; }
};

} // namespace velorin
