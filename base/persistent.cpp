#include "base/persistent.h"

#include "base/errors.h"
#include "base/format.h"

namespace pixmend {

void TPersistent::assign(const TPersistent* source) {
    if (source == nullptr)
        assignError(nullptr);
    source->assignTo(*this);
}

void TPersistent::assignTo(TPersistent& dest) const {
    dest.assignError(this);
}

void TPersistent::defineProperties(TFiler&) {}

void TPersistent::assignError(const TPersistent* source) const {
    throw EConvertError(
        formatMessage(kCannotAssign, source ? source->className() : "nil", className()));
}

} // namespace pixmend
