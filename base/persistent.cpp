/*
 * Default copying: assign hands the work to the source's assignTo, whose base version throws, so a
 * copy works only when a subclass overrides one side.
 */
#include "base/persistent.h"

#include "base/errors.h"
#include "base/format.h"

namespace pixmend {

void Persistent::assign(const Persistent* source) {
    // assignError never returns, so a null source never reaches the call below.
    if (source == nullptr)
        assignError(nullptr);
    source->assignTo(*this);
}

void Persistent::assignTo(Persistent& dest) const {
    dest.assignError(this);
}

void Persistent::defineProperties(Filer&) {}

void Persistent::assignError(const Persistent* source) const {
    throw EConvertError(
        formatMessage(kCannotAssign, source ? source->className() : "nil", className()));
}

} // namespace pixmend
