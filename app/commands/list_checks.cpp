/*
 * Runs the image list's checks and renders what they find. The name checks group pictures by exact
 * name bytes and need no pixels. The pattern checks compare each axis's cell and gap with the
 * picture's size, and the transparent check draws the picture and searches its colours. checkList
 * and settingFindings share the same per-setting checks; settingFindings passes a Proposed value
 * that takes the place of one setting. checkReport and checkJson index back into the collection
 * they are given, so it must be the one that was checked.
 */
#include "app/commands/list_checks.h"

#include "app/commands/picture_pixels.h"
#include "app/commands/picture_properties.h"
#include "base/json_writer.h"
#include "imagelist/unknown_graphic.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace pixmend {

namespace {

// Names a few of the other pictures: a name that thousands share would
// otherwise give every one of them a line of thousands of numbers.
constexpr std::size_t kOthersNamed = 3;

// "also picture 2", "also pictures 2 and 4", "also pictures 2, 4 and 7",
// "also pictures 2, 4, 7 and 12 more".
std::string otherPictures(const std::vector<int>& sharing, int index) {
    // sharing holds index itself, so two entries mean one other picture. Trace sharing
    // {0,2,4,7,12,15} with index 0: others is 5, and 2, 4 and 7 are named. Then named reaches
    // kOthersNamed, giving "also pictures 2, 4, 7 and 2 more".
    std::string text = sharing.size() == 2 ? "also picture " : "also pictures ";
    const std::size_t others = sharing.size() - 1;
    std::size_t named = 0;
    for (const int other : sharing) {
        if (other == index)
            continue;
        // This stops after three names even when only one remains, so four others read "2, 4, 7
        // and 1 more".
        if (named == kOthersNamed) {
            text += " and " + std::to_string(others - named) + " more";
            break;
        }
        // The last named other is joined by " and " instead of a comma: with three others the text
        // is "2, 4 and 7".
        if (named > 0)
            text += named + 1 == others ? " and " : ", ";
        text += std::to_string(other);
        ++named;
    }
    return text;
}

// One axis of the pattern: cells of pattern (0 or less: the whole extent)
// followed by gaps of skip fill extent when the last gap hangs over its end.
void checkAxis(std::vector<Finding>& findings, int extent, int pattern, int skip,
               PictureSetting patternSetting, PictureSetting skipSetting, const char* extentName) {
    const std::string patternName(settingName(patternSetting));
    const std::string skipName(settingName(skipSetting));
    // Only the first negative value is reported, pattern before skip. No fit is judged after it,
    // since a negative cell or gap has none.
    for (const auto& [value, name] : {std::pair{pattern, patternName}, std::pair{skip, skipName}})
        if (value < 0) {
            findings.push_back(
                {FindingKind::PatternMisfit, name + " " + std::to_string(value) + " is negative"});
            return;
        }
    // A pattern of 0 makes the cell the whole extent, which with a skip of 0 always fits. The sum
    // is taken in 64 bits so that extent plus skip cannot overflow int.
    const std::int64_t cell = pattern > 0 ? pattern : extent;
    // Cells and gaps fill the extent exactly when extent + skip is a multiple of cell + skip.
    // Width 100, pattern 30, skip 5: 105 % 35 is 0, so it fits. Pattern 30, skip 4: 104 % 34 is 2,
    // a misfit.
    if ((std::int64_t{extent} + skip) % (cell + skip) == 0)
        return;
    findings.push_back({FindingKind::PatternMisfit,
                        patternName + " " + std::to_string(pattern) + " with " + skipName + " " +
                            std::to_string(skip) + " does not divide the " + extentName + " " +
                            std::to_string(extent)});
}

// A value proposed for one setting of a picture, judged in place of the
// one the picture holds.
struct Proposed {
    PictureSetting setting;
    // Held by reference, so the value must outlive every check the Proposed is passed to, as
    // settingFindings' parameter does.
    const SettingValue& value;
};

// The value of the setting the checks judge: the proposed one, or the item's own.
SettingValue judged(const PictureItem& item, PictureSetting setting, const Proposed* proposed) {
    // A proposal for a different setting leaves this one at the item's own value.
    return proposed != nullptr && proposed->setting == setting ? proposed->value
                                                               : settingValue(item, setting);
}

int judgedInteger(const PictureItem& item, PictureSetting setting, const Proposed* proposed) {
    return static_cast<int>(judged(item, setting, proposed).integer);
}

void checkWidth(std::vector<Finding>& findings, const PictureItem& item,
                const Proposed* proposed = nullptr) {
    const int width = item.picture().width();
    // Both sizes must be positive. A width of 0 with pattern 0 and skip 0 would otherwise make the
    // divisor cell + skip zero.
    if (width <= 0 || item.picture().height() <= 0)
        return;
    checkAxis(findings, width, judgedInteger(item, PictureSetting::PatternWidth, proposed),
              judgedInteger(item, PictureSetting::SkipWidth, proposed),
              PictureSetting::PatternWidth, PictureSetting::SkipWidth, "width");
}

void checkHeight(std::vector<Finding>& findings, const PictureItem& item,
                 const Proposed* proposed = nullptr) {
    const int height = item.picture().height();
    if (item.picture().width() <= 0 || height <= 0)
        return;
    checkAxis(findings, height, judgedInteger(item, PictureSetting::PatternHeight, proposed),
              judgedInteger(item, PictureSetting::SkipHeight, proposed),
              PictureSetting::PatternHeight, PictureSetting::SkipHeight, "height");
}

// Colours a pixel cannot have (system colours) and pictures that cannot be
// drawn are not judged.
void checkTransparentColor(std::vector<Finding>& findings, const PictureItem& item,
                           const Proposed* proposed = nullptr) {
    // When Transparent is off nothing is judged, so a proposed off clears this finding.
    if (!judged(item, PictureSetting::Transparent, proposed).on)
        return;
    const auto color =
        static_cast<Color>(judged(item, PictureSetting::TransparentColor, proposed).integer);
    const std::optional<std::uint32_t> rgb = colorAsRgb(color);
    if (!rgb)
        return;
    // Drawing is the costly step, so it comes after the setting and colour tests.
    const PicturePixels pixels = drawPicture(item.picture());
    if (!pixels.shown())
        return;
    // A pixel counts only when its colour equals the RGB value exactly.
    if (std::find(pixels.colors.begin(), pixels.colors.end(), *rgb) != pixels.colors.end())
        return;
    findings.push_back({FindingKind::UnusedTransparent,
                        "transparent colour " + colorText(color) + " is used by no pixel"});
}

// name, held by the pictures at sharing (index among them).
void checkName(std::vector<Finding>& findings, const std::string& name,
               const std::vector<int>& sharing, int index) {
    // Both findings can come together: two pictures with empty names each get an empty-name and a
    // duplicate-name finding.
    if (name.empty())
        findings.push_back({FindingKind::EmptyName, "empty name"});
    if (sharing.size() >= 2)
        findings.push_back(
            {FindingKind::DuplicateName, "duplicate name, " + otherPictures(sharing, index)});
}

bool readable(const PictureItem& item) {
    // A picture with no graphic at all counts as readable, since dynamic_cast of a null pointer
    // gives null.
    return dynamic_cast<const UnknownGraphic*>(item.picture().graphic()) == nullptr;
}

} // namespace

const char* findingKindName(FindingKind kind) {
    switch (kind) {
    case FindingKind::DuplicateName:
        return "duplicate-name";
    case FindingKind::EmptyName:
        return "empty-name";
    case FindingKind::PatternMisfit:
        return "pattern-misfit";
    case FindingKind::UnusedTransparent:
        return "unused-transparent-color";
    case FindingKind::NoReader:
        return "no-reader";
    }
    // This is reached only for a value outside the enumerators.
    return "";
}

std::vector<std::vector<Finding>> nameFindings(const PictureCollection& pictures) {
    // Indices are pushed in ascending order, so the other pictures a finding names come in list
    // order. Names match by exact bytes.
    std::unordered_map<std::string, std::vector<int>> byName;
    for (int i = 0; i < pictures.count(); ++i)
        byName[pictures.items(i).name()].push_back(i);
    std::vector<std::vector<Finding>> found(static_cast<std::size_t>(pictures.count()));
    for (int i = 0; i < pictures.count(); ++i) {
        const std::string& name = pictures.items(i).name();
        checkName(found[static_cast<std::size_t>(i)], name, byName[name], i);
    }
    return found;
}

std::vector<PictureFindings> checkList(const PictureCollection& pictures) {
    std::vector<std::vector<Finding>> names = nameFindings(pictures);
    std::vector<PictureFindings> found;
    for (int i = 0; i < pictures.count(); ++i) {
        const PictureItem& item = pictures.items(i);
        std::vector<Finding> findings = std::move(names[static_cast<std::size_t>(i)]);
        // readable returned false, so the graphic is an UnknownGraphic and the static_cast matches
        // it.
        if (!readable(item)) {
            const auto* unknown = static_cast<const UnknownGraphic*>(item.picture().graphic());
            findings.push_back(
                {FindingKind::NoReader,
                 "no reader for its kind " + unknown->storedClassName() + "; it is kept as it is"});
            // The picture's size is still known, so the pattern fit is judged. It cannot be drawn,
            // so the transparent colour is not.
            checkWidth(findings, item);
            checkHeight(findings, item);
        } else {
            checkWidth(findings, item);
            checkHeight(findings, item);
            checkTransparentColor(findings, item);
        }
        // Pictures without findings are left out, so positions in found are not list indices.
        if (!findings.empty())
            found.push_back({i, std::move(findings)});
    }
    return found;
}

std::vector<Finding> settingFindings(const PictureCollection& pictures, int index,
                                     PictureSetting setting, const SettingValue& value) {
    const PictureItem& item = pictures.items(index);
    const Proposed proposed{setting, value};
    std::vector<Finding> findings;
    switch (setting) {
    case PictureSetting::Name: {
        std::vector<int> sharing;
        // The picture's current name is ignored: it joins sharing by its index, and the others
        // join by matching the proposed text. Proposing for picture 1 a name that picture 3 has
        // gives sharing {1, 3} and a duplicate finding.
        for (int i = 0; i < pictures.count(); ++i)
            if (i == index || pictures.items(i).name() == value.text)
                sharing.push_back(i);
        checkName(findings, value.text, sharing, index);
        break;
    }
    case PictureSetting::PatternWidth:
    case PictureSetting::SkipWidth:
        checkWidth(findings, item, &proposed);
        break;
    case PictureSetting::PatternHeight:
    case PictureSetting::SkipHeight:
        checkHeight(findings, item, &proposed);
        break;
    case PictureSetting::Transparent:
    case PictureSetting::TransparentColor:
        // An unreadable picture cannot be drawn, so this check is skipped for it, as checkList
        // does.
        if (readable(item))
            checkTransparentColor(findings, item, &proposed);
        break;
    // No check judges this setting, so it never has findings.
    case PictureSetting::SystemMemory:
        break;
    }
    return findings;
}

std::string checkReport(const std::vector<PictureFindings>& found,
                        const PictureCollection& pictures, const NameDecoder& names) {
    std::string text;
    std::size_t total = 0;
    for (const PictureFindings& picture : found) {
        const std::string prefix = std::to_string(picture.index) + " \"" +
                                   names.line(pictures.items(picture.index).name()) + "\": ";
        for (const Finding& finding : picture.findings)
            text += prefix + names.line(finding.text) + "\n";
        total += picture.findings.size();
    }
    const std::string checked = "Checked " + std::to_string(pictures.count()) +
                                (pictures.count() == 1 ? " picture: " : " pictures: ");
    // With 3 pictures and one picture holding 2 findings, the last line reads "Checked 3 pictures:
    // 2 findings in 1 picture."
    if (total == 0)
        return text + checked + "no findings.\n";
    return text + checked + std::to_string(total) +
           (total == 1 ? " finding in " : " findings in ") + std::to_string(found.size()) +
           (found.size() == 1 ? " picture.\n" : " pictures.\n");
}

std::string checkJson(const std::optional<std::string>& file,
                      const std::vector<PictureFindings>& found, const PictureCollection& pictures,
                      const NameDecoder& names) {
    JsonWriter json(JsonWriter::Layout::Spaced);
    json.open('{').key("file");
    if (file)
        json.string(names.text(*file));
    else
        json.null();
    json.lineBreak(1).key("pictures").number(pictures.count());
    // clean is true exactly when no picture has a finding.
    json.lineBreak(1).key("clean").boolean(found.empty());
    json.lineBreak(1).key("findings").open('[');
    for (const PictureFindings& picture : found) {
        // Line breaks go before each top-level key and each picture entry, so a picture's problems
        // stay on its line.
        json.lineBreak(2).open('{').key("index").number(picture.index);
        json.key("name").string(names.text(pictures.items(picture.index).name()));
        json.key("problems").open('[');
        for (const Finding& finding : picture.findings) {
            json.open('{').key("kind").string(findingKindName(finding.kind));
            json.key("text").string(names.text(finding.text)).close('}');
        }
        json.close(']').close('}');
    }
    json.close(']').close('}');
    return json.take() + "\n";
}

} // namespace pixmend
