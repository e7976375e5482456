// The graphic base that every graphic kind implements, the kinds' class
// records, and the process-wide registry of kinds by extension and class name.
#pragma once

#include "base/canvas.h"
#include "base/palette.h"
#include "base/persistent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

class TGraphic;
class TStream;

// What a class reference is to a graphic kind: its name, its base, and how to
// make an empty object of it.
struct TGraphicClass {
    const char* name;
    const TGraphicClass* parent; // none for TGraphic itself
    std::unique_ptr<TGraphic> (*construct)();

    bool inheritsFrom(const TGraphicClass& other) const;
};

class TGraphic : public TPersistent {
  public:
    using Listener = std::function<void(TGraphic&)>;

    static const TGraphicClass& staticKind();
    virtual const TGraphicClass& kind() const = 0;
    const char* className() const override { return kind().name; }
    bool isKindOf(const TGraphicClass& other) const { return kind().inheritsFrom(other); }

    // Declares the binary property "Data" holding the graphic payload,
    // written exactly when the graphic is not empty.
    void defineProperties(TFiler& filer) override;

    // Sets the modified flag, then calls the change listener.
    virtual void changed();
    virtual void draw(TCanvas& canvas, const TRect& rect) = 0;
    // True when both are empty; otherwise same class and equal payloads.
    virtual bool equals(const TGraphic* other) const;
    virtual bool isEmpty() const = 0;
    virtual int height() const = 0;
    virtual HPALETTE palette() const { return nullptr; }
    virtual bool transparent() const { return transparent_; }
    virtual int width() const = 0;
    // The graphic payload; the base reads and writes the file image.
    virtual void readData(TStream& stream) { loadFromStream(stream); }
    virtual void setHeight(int value) = 0;
    virtual void setPalette(HPALETTE) {}
    virtual void setTransparent(bool value);
    virtual void setWidth(int value) = 0;
    virtual void writeData(TStream& stream) const { saveToStream(stream); }
    // Opens the file for reading and reads the whole file image.
    virtual void loadFromFile(const std::string& fileName);
    // Creates (or empties) the file and writes the file image.
    virtual void saveToFile(const std::string& fileName) const;
    virtual void loadFromStream(TStream& stream) = 0;
    virtual void saveToStream(TStream& stream) const = 0;
    // The clipboard transfer is left out: no command uses the clipboard.

    Listener onChange;
    Listener onProgress;
    bool modified() const { return modified_; }
    void setModified(bool value) { modified_ = value; }
    bool paletteModified() const { return paletteModified_; }
    void setPaletteModified(bool value) { paletteModified_ = value; }

  private:
    bool modified_ = false;
    bool transparent_ = false;
    bool paletteModified_ = false;
};

// Declares the class record of a graphic kind inside its class body.
#define PIXMEND_GRAPHIC_KIND()                                                                     \
  public:                                                                                          \
    static const TGraphicClass& staticKind();                                                      \
    const TGraphicClass& kind() const override {                                                   \
        return staticKind();                                                                       \
    }

// Defines it in the kind's source file.
#define PIXMEND_DEFINE_GRAPHIC_KIND(Class, Base)                                                   \
    const TGraphicClass& Class::staticKind() {                                                     \
        static const TGraphicClass record{                                                         \
            #Class, &Base::staticKind(),                                                           \
            []() -> std::unique_ptr<TGraphic> { return std::make_unique<Class>(); }};              \
        return record;                                                                             \
    }

class GraphicRegistry {
  public:
    struct FileFormat {
        std::string extension; // lower-cased, without the dot
        std::string description;
        const TGraphicClass* kind;
    };
    struct ClipboardFormat {
        std::uint16_t format;
        const TGraphicClass* kind;
    };

    // Created on first use with the metafile, icon and bitmap entries.
    static GraphicRegistry& instance();

    void registerFileFormat(std::string_view extension, std::string description,
                            const TGraphicClass& kind);
    void registerClipboardFormat(std::uint16_t format, const TGraphicClass& kind);
    // Removes every entry whose kind is that class or derived from it.
    void unregisterKind(const TGraphicClass& kind);
    // Later registrations win; no match gives none.
    const TGraphicClass* findByExtension(std::string_view extension) const;
    // Exact, case-sensitive class name among the file-format entries.
    const TGraphicClass* findByClassName(std::string_view name) const;

    const std::vector<FileFormat>& fileFormats() const { return fileFormats_; }
    const std::vector<ClipboardFormat>& clipboardFormats() const { return clipboardFormats_; }

  private:
    GraphicRegistry();
    std::vector<FileFormat> fileFormats_;
    std::vector<ClipboardFormat> clipboardFormats_;
};

} // namespace pixmend
