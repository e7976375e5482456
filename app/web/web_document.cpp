// The browser page's document: one Workbench in the WebAssembly core, driven
// by the page's worker through Emscripten's bindings. Files pass through the
// module's in-memory file system: the worker writes the user's file there,
// the commands read and write paths in it as on a disc, and the worker reads
// the written files back out. Every call answers one JSON document: what the
// page shows next (the log lines the call appended, and the error as the
// command line prints it when the call failed).
#include "app/commands/code_pages.h"
#include "app/commands/command_arguments.h"
#include "app/commands/command_catalog.h"
#include "app/commands/document_history.h"
#include "app/commands/dump_set.h"
#include "app/commands/edit_commands.h"
#include "app/commands/file_rules.h"
#include "app/commands/info_report.h"
#include "app/commands/list_checks.h"
#include "app/commands/malformed_argument.h"
#include "app/commands/modules.h"
#include "app/commands/pattern_grid.h"
#include "app/commands/picture_edits.h"
#include "app/commands/picture_palette.h"
#include "app/commands/picture_pixels.h"
#include "app/commands/picture_properties.h"
#include "app/commands/remembered_names.h"
#include "app/commands/workbench.h"
#include "base/errors.h"
#include "base/json_writer.h"
#include "base/mapped_file.h"
#include "base/name_text.h"
#include "dib/pixel_view.h"

#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pixmend::web {

namespace {

// The modules' set-up, for as long as the module runs.
const ModuleLifetime& modules() {
    static const ModuleLifetime lifetime;
    return lifetime;
}

// The log lines a call appended, kept until the call answers.
class CollectedLog : public LogSink {
  public:
    void lineAppended(LogKind, const std::string& line) override { lines_.push_back(line); }
    std::vector<std::string> take() { return std::exchange(lines_, {}); }

  private:
    std::vector<std::string> lines_;
};

// What a command prints (names, info, check, about), kept until the call
// answers.
class CollectedOutput : public CommandOutput {
  public:
    void write(std::string_view text) override { text_ += text; }
    std::string take() { return std::exchange(text_, {}); }

  private:
    std::string text_;
};

const char* argumentKindName(ArgumentKind kind) {
    switch (kind) {
    case ArgumentKind::FileToRead:
        return "fileToRead";
    case ArgumentKind::FileToWrite:
        return "fileToWrite";
    case ArgumentKind::DumpFile:
        return "dumpFile";
    case ArgumentKind::Folder:
        return "folder";
    case ArgumentKind::IndexOrName:
        return "indexOrName";
    case ArgumentKind::Index:
        return "index";
    case ArgumentKind::NameText:
        return "name";
    case ArgumentKind::Setting:
        return "setting";
    case ArgumentKind::Number:
        return "number";
    case ArgumentKind::Option:
        return "option";
    case ArgumentKind::Action:
        return "action";
    case ArgumentKind::ActionValue:
        return "actionValue";
    case ArgumentKind::PaletteFile:
        return "paletteFile";
    case ArgumentKind::PaletteEntry:
        return "paletteEntry";
    }
    return "other";
}

const char* changeName(ListChange change) {
    switch (change) {
    case ListChange::None:
        return "none";
    case ListChange::Pictures:
        return "pictures";
    case ListChange::WholeList:
        return "wholeList";
    }
    return "none";
}

// Progress goes to a function the worker gives (it posts it to the page);
// Cancel is asked through the same function, which answers whether the
// page has asked to stop. A command on thousands of pictures advances and
// asks thousands of times: the page hears of an advance every 50 ms at
// most, and the words are made into JS strings once.
class CallbackProgress : public Progress {
  public:
    void setReporter(emscripten::val reporter) { reporter_ = std::move(reporter); }
    void started(const std::string& task, int total, bool cancellable) override {
        report(started_, emscripten::val(task), emscripten::val(total),
               emscripten::val(cancellable));
    }
    void advanced(int done) override {
        const double now = emscripten_get_now();
        if (now - lastAdvance_ < 50)
            return;
        lastAdvance_ = now;
        report(advanced_, emscripten::val(done), emscripten::val::undefined(),
               emscripten::val::undefined());
    }
    void finished() override {
        report(finished_, emscripten::val::undefined(), emscripten::val::undefined(),
               emscripten::val::undefined());
    }
    bool cancelRequested() override {
        if (reporter_.isUndefined())
            return false;
        return reporter_(cancelled_).as<bool>();
    }

  private:
    void report(const emscripten::val& what, const emscripten::val& a, const emscripten::val& b,
                const emscripten::val& c) {
        if (!reporter_.isUndefined())
            reporter_(what, a, b, c);
    }

    emscripten::val reporter_ = emscripten::val::undefined();
    const emscripten::val started_ = emscripten::val("started");
    const emscripten::val advanced_ = emscripten::val("advanced");
    const emscripten::val finished_ = emscripten::val("finished");
    const emscripten::val cancelled_ = emscripten::val("cancelled?");
    double lastAdvance_ = -1e9;
};

} // namespace

class WebDocument {
  public:
    WebDocument() : bench_(log_) {
        modules();
        bench_.setProgress(progress_);
    }

    void setProgressReporter(emscripten::val reporter) { progress_.setReporter(reporter); }

    std::string load(const std::string& path) {
        return run([&] { bench_.load(path); });
    }
    // Room in the module's memory for a file of size bytes that the worker
    // reads itself, for loadPrepared; its address. 0 when the memory cannot
    // be had (the worker then loads the file through the file system, whose
    // load says so as the command line does), and for size 0, which lets go
    // of room prepared before.
    double prepareFile(double size) {
        prepared_ = {};
        if (!(size > 0 && size <= static_cast<double>(std::numeric_limits<std::size_t>::max())))
            return 0;
        try {
            // Filled by the worker before loadPrepared reads it.
            prepared_ = SharedBytes::releasingPagesFilledBy(static_cast<std::size_t>(size),
                                                            [](std::uint8_t*) {});
        } catch (const std::bad_alloc&) {
            return 0;
        }
        return static_cast<double>(reinterpret_cast<std::uintptr_t>(prepared_.data()));
    }
    // Load of the prepared room as the file path, once the worker has filled
    // it (or has stopped filling it for Cancel, which the load then tells).
    std::string loadPrepared(const std::string& path) {
        return run([&] { bench_.loadBytes(path, std::exchange(prepared_, {})); });
    }
    std::string save(const std::string& path) {
        return run([&] { bench_.save(path); });
    }
    std::string dump(const std::string& dumpName) {
        return run([&] { bench_.dump(dumpName); });
    }
    std::string undump(const std::string& pickedName) {
        return run([&] { bench_.undump(pickedName); });
    }
    std::string compress(bool convertTo8Bit) {
        return run([&] { bench_.compress({.convertTo8Bit = convertTo8Bit}); });
    }
    std::string rename(int index, const std::string& name) {
        return run([&] { renamePicture(bench_, index, name); }, index);
    }
    std::string setSetting(int index, const std::string& name, const std::string& text) {
        return run(
            [&] {
                if (const std::optional<PictureSetting> setting = findSetting(name))
                    setPictureSetting(bench_, index, *setting, text);
                else
                    setPictureExtraSetting(bench_, index, name, text);
            },
            index);
    }
    std::string add(const std::string& path) {
        int row = -1;
        return run([&] { row = addPicture(bench_, path); }, std::ref(row));
    }
    std::string replace(int index, const std::string& path) {
        return run([&] { replacePicture(bench_, index, path); }, index);
    }
    std::string remove(int index) {
        int row = -1;
        return run(
            [&] {
                removePicture(bench_, index);
                row = std::min(index, bench_.imageList().items().count() - 1);
            },
            std::ref(row));
    }
    std::string move(int from, int to) {
        return run([&] { movePicture(bench_, from, to); }, to);
    }
    std::string exportPicture(int index, const std::string& path) {
        return run([&] { pixmend::exportPicture(bench_, index, path); }, index);
    }
    std::string undo() {
        int row = -1;
        return run(
            [&] {
                if (bench_.history().canUndo())
                    row = bench_.history().undo();
            },
            std::ref(row));
    }
    std::string redo() {
        int row = -1;
        return run(
            [&] {
                if (bench_.history().canRedo())
                    row = bench_.history().redo();
            },
            std::ref(row));
    }
    std::string chooseNameEncoding(const std::string& choice) {
        return run([&] { bench_.chooseNameEncoding(choice); });
    }

    // The names as text, each with the warnings of its name ("check"'s
    // findings that need no pixels).
    std::string names() {
        const PictureCollection& pictures = bench_.imageList().items();
        const std::vector<std::vector<Finding>> found = nameFindings(pictures);
        JsonWriter json;
        json.open('[');
        for (int i = 0; i < pictures.count(); ++i) {
            json.open('{').key("name").string(bench_.nameDecoder().text(pictures.items(i).name()));
            json.key("warnings").open('[');
            for (const Finding& finding : found[static_cast<std::size_t>(i)])
                json.string(bench_.nameDecoder().logLine(finding.text));
            json.close(']').close('}');
        }
        json.close(']');
        return json.take();
    }

    // Check: its report as the command line prints it, and the findings by
    // picture for the list's marks.
    std::string check() {
        const PictureCollection& pictures = bench_.imageList().items();
        const std::vector<PictureFindings> found = checkList(pictures);
        JsonWriter json;
        json.open('{').key("report").string(checkReport(found, pictures, bench_.nameDecoder()));
        json.key("findings").open('[');
        for (const PictureFindings& picture : found) {
            json.open('{').key("index").number(picture.index).key("warnings").open('[');
            for (const Finding& finding : picture.findings)
                json.string(bench_.nameDecoder().logLine(finding.text));
            json.close(']').close('}');
        }
        json.close(']').close('}');
        return json.take();
    }

    // What Check would find were the picture's setting name given text, by
    // the checks of that setting alone: {"findings": [text...]}, or {"error":
    // ...} when the setting would refuse the text, as setting it would say.
    // For the form, which shows them as a value is typed; nothing changes.
    std::string checkSetting(int index, const std::string& name, const std::string& text) {
        const PictureCollection& pictures = bench_.imageList().items();
        JsonWriter json;
        json.open('{');
        const std::optional<PictureSetting> setting = findSetting(name);
        try {
            std::vector<Finding> found;
            if (setting && index >= 0 && index < pictures.count()) {
                const SettingRule& rule = settingRule(*setting);
                const bool isName = *setting == PictureSetting::Name;
                const SettingValue value = parseValue(rule.kind, rule.range, rule.name,
                                                      isName ? bench_.storedName(text) : text);
                found = settingFindings(pictures, index, *setting, value);
            }
            json.key("findings").open('[');
            for (const Finding& finding : found)
                json.string(decoder().logLine(finding.text));
            json.close(']');
        } catch (const Exception& error) {
            json.key("error").string(decoder().logLine(errorBoxText(error.message())));
        }
        json.close('}');
        return json.take();
    }

    std::string info() { return infoTable(bench_.imageList().items(), bench_.nameDecoder()); }

    // One picture's settings (the eight and the extra ones, as text), its
    // facts and its pattern grid.
    std::string picture(int index) {
        PictureCollection& pictures = bench_.imageList().items();
        if (index < 0 || index >= pictures.count())
            return "null";
        const PictureItem& item = pictures.items(index);
        const PictureProperties properties = describePicture(item, index);
        JsonWriter json;
        json.open('{').key("settings").open('[');
        for (const PictureSetting setting : kPictureSettings) {
            const SettingRule& rule = settingRule(setting);
            const SettingValue& value = properties[setting];
            json.open('{').key("name").string(rule.name).key("kind").string(kindName(rule.kind));
            json.key("text").string(setting == PictureSetting::Name
                                        ? bench_.nameDecoder().text(value.text)
                                        : valueText(value));
            // A colour as #rrggbb for a colour picker; null for the values
            // no pixel can have (system colours).
            if (value.kind == SettingKind::Color) {
                json.key("rgb");
                if (const auto rgb = colorAsRgb(static_cast<Color>(value.integer)))
                    json.string(rgbText(*rgb));
                else
                    json.null();
            }
            json.close('}');
        }
        json.close(']').key("extras").open('[');
        for (const ExtraSetting& extra : properties.extras) {
            json.open('{').key("name").string(extra.name);
            json.key("kind").string(kindName(extra.value.kind));
            json.key("text").string(extra.value.kind == SettingKind::Text
                                        ? bench_.nameDecoder().text(extra.value.text)
                                        : valueText(extra.value));
            json.close('}');
        }
        json.close(']').key("facts");
        if (const std::optional<PictureFacts>& facts = properties.picture) {
            json.open('{').key("kind").string(facts->kind);
            optionalNumber(json.key("width"), facts->width);
            optionalNumber(json.key("height"), facts->height);
            optionalNumber(json.key("bits"), facts->bits);
            json.key("compression");
            if (facts->compression)
                json.string(compressionName(*facts->compression));
            else
                json.null();
            json.key("bytes").number(facts->bytes).close('}');
        } else {
            json.null();
        }
        const PatternGrid grid = patternGrid(item);
        json.key("grid").open('{').key("cellWidth").number(grid.cellWidth);
        json.key("cellHeight").number(grid.cellHeight).key("skipWidth").number(grid.skipWidth);
        json.key("skipHeight").number(grid.skipHeight).key("columns").number(grid.columns);
        json.key("rows").number(grid.rows).close('}');
        json.close('}');
        return json.take();
    }

    // The picture's pixels as RGBA rows for a canvas, the transparent colour
    // (when the picture uses one) cut out; an object with the size, or the
    // reason there is nothing to show.
    emscripten::val pixels(int index) {
        emscripten::val result = emscripten::val::object();
        PictureCollection& pictures = bench_.imageList().items();
        if (index < 0 || index >= pictures.count()) {
            result.set("problem", std::string("no such picture"));
            return result;
        }
        const PictureItem& item = pictures.items(index);
        try {
            const PicturePixels drawn = drawPicture(item.picture());
            if (!drawn.shown()) {
                result.set("problem", drawn.problem);
                return result;
            }
            std::optional<std::uint32_t> cut;
            if (item.settings().transparent)
                cut = colorAsRgb(item.settings().transparentColor);
            std::vector<std::uint8_t> rgba(drawn.colors.size() * 4);
            for (std::size_t i = 0; i < drawn.colors.size(); ++i) {
                const std::uint32_t color = drawn.colors[i] & 0xFFFFFFu;
                rgba[i * 4] = static_cast<std::uint8_t>(color >> 16);
                rgba[i * 4 + 1] = static_cast<std::uint8_t>(color >> 8);
                rgba[i * 4 + 2] = static_cast<std::uint8_t>(color);
                rgba[i * 4 + 3] = cut && *cut == color ? 0 : 255;
            }
            result.set("width", drawn.width);
            result.set("height", drawn.height);
            // Each pixel's index into the colour table of a 1-, 4- or 8-bit
            // picture, top row first, for the view's pixel readout.
            if (const auto colors = colorsOf(item.picture().graphic())) {
                setIndices(result, *item.picture().graphic(), drawn.width, drawn.height);
                // Its colour table as #rrggbb, entry by entry, for the palette
                // panel's swatches.
                emscripten::val palette = emscripten::val::array();
                for (const Rgb& color : *colors)
                    palette.call<void>("push",
                                       rgbText((std::uint32_t{color.red} << 16) |
                                               (std::uint32_t{color.green} << 8) | color.blue));
                result.set("palette", palette);
            }
            // A copy: the view into the module's memory would not outlive
            // this call.
            result.set("rgba", emscripten::val::global("Uint8ClampedArray")
                                   .new_(emscripten::typed_memory_view(rgba.size(), rgba.data())));
        } catch (const Exception& error) {
            result.set("problem", error.message());
        } catch (const std::bad_alloc&) {
            result.set("problem", std::string(kOutOfMemory));
        }
        return result;
    }

    static void setIndices(emscripten::val& result, const Graphic& graphic, int width, int height) {
        withPixelView(graphic, [&](const DibView& view) {
            const int rows = view.height < 0 ? -view.height : view.height;
            if (view.bitCount > 8 || view.width != width || rows != height)
                return;
            const auto stride = static_cast<std::size_t>(bmp::rowStride(
                static_cast<std::uint32_t>(view.width), static_cast<std::uint16_t>(view.bitCount)));
            std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) *
                                              static_cast<std::size_t>(height));
            for (int y = 0; y < height; ++y) {
                // Rows are stored bottom-up unless the height is negative.
                const int stored = view.height < 0 ? y : height - 1 - y;
                const std::uint8_t* row = view.bits + static_cast<std::size_t>(stored) * stride;
                for (int x = 0; x < width; ++x)
                    indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)] =
                        static_cast<std::uint8_t>(readPixelValue(row, x, view.bitCount));
            }
            result.set("indices",
                       emscripten::val::global("Uint8Array")
                           .new_(emscripten::typed_memory_view(indices.size(), indices.data())));
        });
    }

    // Runs any command of the catalog as every face does: words holds its
    // argument words (null for an option not given; paths in the module's
    // file system), selected the page's selected picture (-1 for none), json
    // whether info and check print their JSON documents. The
    // answer is run's, with "output" holding what the command printed and
    // "row" the picture selected after it.
    std::string runCommand(const std::string& name, emscripten::val words, int selected,
                           bool json) {
        const CommandDescription* command = findCommandDescription(name);
        std::vector<std::optional<std::string>> given;
        const int count = words["length"].as<int>();
        for (int i = 0; i < count; ++i) {
            const emscripten::val word = words[i];
            if (word.isNull() || word.isUndefined())
                given.emplace_back();
            else
                given.emplace_back(word.as<std::string>());
        }
        int row = -1;
        std::string answer = run(
            [&] {
                if (command == nullptr)
                    throw std::invalid_argument("unknown command: " + name);
                EditSession edits(bench_);
                if (selected >= 0)
                    edits.run(
                        parseEditStep(EditCommand::Select, "select", std::to_string(selected)));
                CommandContext context{bench_, edits, fileNames_, output_, json};
                context.progress = &progress_;
                const CommandArguments arguments = checkArguments(*command, std::move(given));
                pixmend::runCommand(context, *command, arguments);
                row = edits.selected().value_or(-1);
            },
            std::ref(row));
        // The printed text goes beside the answer's other keys.
        answer.pop_back();
        JsonWriter output;
        output.open('{').key("output").string(output_.take()).close('}');
        return answer + "," + output.take().substr(1);
    }

    // Every command as the catalog describes it, for the page to offer and
    // bind them without restating any of it.
    static std::string catalog() {
        JsonWriter json;
        json.open('[');
        for (const CommandDescription& command : commandDescriptions()) {
            json.open('{').key("name").string(command.name);
            json.key("edit").boolean(command.group == CommandGroup::Edit);
            json.key("arguments").open('[');
            for (const ArgumentDescription& argument : command.arguments) {
                json.open('{').key("word").string(argument.word);
                json.key("kind").string(argumentKindName(argument.kind));
                if (argument.kind == ArgumentKind::Option)
                    json.key("key")
                        .string(argument.key)
                        .key("default")
                        .string(argument.defaultValue);
                json.close('}');
            }
            json.close(']').key("actions").open('[');
            for (const ActionDescription& action : command.actions)
                json.open('{')
                    .key("name")
                    .string(action.name)
                    .key("kind")
                    .string(argumentKindName(action.kind))
                    .close('}');
            json.close(']');
            json.key("needsPictures").boolean(command.needsPictures);
            json.key("needsSelection").boolean(command.needsSelection);
            json.key("changes").string(changeName(command.changes));
            json.key("cancellable").boolean(command.cancellable);
            json.key("page").boolean((command.faces & PageFace) != 0);
            json.close('}');
        }
        json.close(']');
        return json.take();
    }

    // Whether a plain file name is a numbered file Dump writes
    // (ships.000A.bmp): the one unDump is given among the files picked.
    static bool isNumberedDumpFile(const std::string& name) {
        return pixmend::isNumberedDumpFile(name);
    }
    // The name Dump's files are numbered from for a list of that file name:
    // its name with the extension of the kind ("bmp" or "png").
    static std::string dumpName(const std::string& listName, const std::string& kind) {
        return changeFileExt(dumpNameOf(listName), "." + kind);
    }
    // The code pages offered for the names besides "auto", as the window's
    // menu offers them.
    static std::string codePages() {
        JsonWriter json;
        json.open('[');
        for (const std::string& codePage : offeredCodePages())
            json.string(codePage);
        json.close(']');
        return json.take();
    }

    // What the page needs to offer the commands: counts, Undo and Redo, the
    // name encoding, and whether each command's preconditions hold.
    std::string state() {
        const DocumentHistory& history = bench_.history();
        const int count = bench_.imageList().items().count();
        JsonWriter json;
        json.open('{').key("pictures").number(count);
        json.key("changed").boolean(bench_.changed());
        json.key("documentFile").string(bench_.documentFile());
        json.key("canUndo").boolean(history.canUndo());
        json.key("canRedo").boolean(history.canRedo());
        // How many steps Undo can take back: a command that kept a step
        // changes it (or, with the history full, the step's text or Redo).
        json.key("undoSteps").number(static_cast<std::int64_t>(history.done()));
        json.key("undoText")
            .string(history.canUndo() ? history.steps()[history.done() - 1]->text() : "");
        json.key("redoText")
            .string(history.canRedo() ? history.steps()[history.done()]->text() : "");
        json.key("nameEncoding").string(bench_.nameEncodingChoice());
        json.key("detectedEncoding").string(bench_.detectedNameEncoding());
        // Whether each command's preconditions hold, without and with a
        // picture selected: the page picks by its own selection.
        for (const bool selection : {false, true}) {
            json.key(selection ? "enabledWithSelection" : "enabled").open('{');
            const DocumentState documentState{count, selection && count > 0};
            for (const CommandDescription& command : commandDescriptions())
                json.key(command.name).boolean(preconditionsHold(command, documentState));
            json.close('}');
        }
        json.close('}');
        return json.take();
    }

    // Whether this build's iconv reads the code page.
    static bool knowsEncoding(const std::string& codePage) { return NameDecoder::knows(codePage); }
    static std::string version() { return PIXMEND_VERSION; }

  private:
    static const char* kindName(SettingKind kind) {
        switch (kind) {
        case SettingKind::Text:
            return "text";
        case SettingKind::Integer:
            return "integer";
        case SettingKind::Switch:
            return "switch";
        case SettingKind::Color:
            return "color";
        case SettingKind::Identifier:
            return "identifier";
        case SettingKind::Other:
            break;
        }
        return "other";
    }
    static std::string rgbText(std::uint32_t rgb) {
        constexpr char kDigits[] = "0123456789abcdef";
        std::string text = "#";
        for (int shift = 20; shift >= 0; shift -= 4)
            text += kDigits[(rgb >> shift) & 0xF];
        return text;
    }
    static void optionalNumber(JsonWriter& json, const std::optional<int>& value) {
        if (value)
            json.number(*value);
        else
            json.null();
    }

    // Runs a command and answers {"ok": true, "row": ..., "log": [...]}, or
    // "error" and "reason" as pixmend-cli prints them (and "advised" when the
    // reason is advice in the user's terms), or "cancelled".
    template <class Row = int> std::string run(const std::function<void()>& command, Row row = -1) {
        JsonWriter json;
        json.open('{');
        try {
            command();
            json.key("ok").boolean(true).key("row").number(static_cast<int>(row));
        } catch (const CommandCancelled&) {
            json.key("cancelled").boolean(true);
        } catch (const Exception& error) {
            json.key("error").string(decoder().logLine(errorBoxText(error.message())));
            json.key("reason").string(decoder().logLine(error.reasonLine()));
            // The reason is then the sentence a person reads, and the error
            // the inner detail.
            json.key("advised").boolean(!error.advice().empty());
        } catch (const std::bad_alloc&) {
            json.key("error").string(errorBoxText(kOutOfMemory));
        } catch (const std::exception& error) {
            json.key("error").string(decoder().logLine(errorBoxText(error.what())));
        }
        json.key("log").open('[');
        for (const std::string& line : log_.take())
            json.string(decoder().logLine(line));
        json.close(']').close('}');
        return json.take();
    }

    const NameDecoder& decoder() const { return bench_.nameDecoder(); }

    CollectedLog log_;
    CollectedOutput output_;
    RememberedNames fileNames_;
    CallbackProgress progress_;
    SharedBytes prepared_;
    Workbench bench_;
};

} // namespace pixmend::web

EMSCRIPTEN_BINDINGS(pixmend_web) {
    using pixmend::web::WebDocument;
    emscripten::class_<WebDocument>("WebDocument")
        .constructor<>()
        .function("setProgressReporter", &WebDocument::setProgressReporter)
        .function("run", &WebDocument::runCommand)
        .function("load", &WebDocument::load)
        .function("prepareFile", &WebDocument::prepareFile)
        .function("loadPrepared", &WebDocument::loadPrepared)
        .function("save", &WebDocument::save)
        .function("dump", &WebDocument::dump)
        .function("undump", &WebDocument::undump)
        .function("compress", &WebDocument::compress)
        .function("rename", &WebDocument::rename)
        .function("setSetting", &WebDocument::setSetting)
        .function("add", &WebDocument::add)
        .function("replace", &WebDocument::replace)
        .function("remove", &WebDocument::remove)
        .function("move", &WebDocument::move)
        .function("exportPicture", &WebDocument::exportPicture)
        .function("undo", &WebDocument::undo)
        .function("redo", &WebDocument::redo)
        .function("chooseNameEncoding", &WebDocument::chooseNameEncoding)
        .function("names", &WebDocument::names)
        .function("check", &WebDocument::check)
        .function("checkSetting", &WebDocument::checkSetting)
        .function("info", &WebDocument::info)
        .function("picture", &WebDocument::picture)
        .function("pixels", &WebDocument::pixels)
        .function("state", &WebDocument::state)
        .class_function("catalog", &WebDocument::catalog)
        .class_function("isNumberedDumpFile", &WebDocument::isNumberedDumpFile)
        .class_function("dumpName", &WebDocument::dumpName)
        .class_function("codePages", &WebDocument::codePages)
        .class_function("knowsEncoding", &WebDocument::knowsEncoding)
        .class_function("version", &WebDocument::version);
}
