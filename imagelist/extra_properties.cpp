/*
 * Finds extra properties by name, ignoring ASCII case, and registers each one with a filer so the
 * property stream reads and writes its value.
 */
#include "imagelist/extra_properties.h"

#include "base/text.h"
#include "imagelist/property_stream.h"

namespace pixmend {

const ExtraProperty* findExtraProperty(const ExtraProperties& properties, std::string_view name) {
    for (const ExtraProperty& property : properties)
        if (sameTextAscii(property.name, name))
            return &property;
    return nullptr;
}

// The callbacks hold references to the elements, so the container must not be resized or destroyed
// while the filer may call them.
void declareExtraProperties(ExtraProperties& properties, Filer& filer) {
    for (ExtraProperty& property : properties)
        filer.defineProperty(
            property.name,
            [&property](PropertyReader& reader) { property.value = reader.readExtraValue(); },
            [&property](PropertyWriter& writer) { writer.writeExtraValue(property.value); }, true);
}

} // namespace pixmend
