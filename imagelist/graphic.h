// The graphic base that every graphic kind implements, the kinds' class
// records, and the registry that finds kinds by extension and class name.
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

class Graphic;
class Stream;

// What a class reference is to a graphic kind: its name, its base, and how to
// make an empty object of it.
struct GraphicKind {
    const char* name;
    const GraphicKind* parent; // none for Graphic itself
    std::unique_ptr<Graphic> (*construct)();

    bool inheritsFrom(const GraphicKind& other) const;
};

class Graphic : public Persistent {
  public:
    using Listener = std::function<void(Graphic&)>;

    static const GraphicKind& staticKind();
    virtual const GraphicKind& kind() const = 0;
    const char* className() const override { return kind().name; }
    bool isKindOf(const GraphicKind& other) const { return kind().inheritsFrom(other); }

    // Declares the binary property "Data" holding the graphic payload,
    // written exactly when the graphic is not empty.
    void defineProperties(Filer& filer) override;

    // Sets the modified flag, then calls the change listener.
    virtual void changed();
    virtual void draw(Canvas& canvas, const Rect& rect) = 0;
    // Fails as draw would for a kind that cannot be drawn here, so a
    // conversion fails before it allocates anything.
    virtual void checkDrawable() const {}
    // True when both are empty; otherwise same class and equal payloads.
    virtual bool equals(const Graphic* other) const;
    virtual bool isEmpty() const = 0;
    virtual int height() const = 0;
    virtual HPALETTE palette() const { return nullptr; }
    virtual bool transparent() const { return transparent_; }
    virtual int width() const = 0;
    // The graphic payload; the base reads and writes the file image.
    virtual void readData(Stream& stream) { loadFromStream(stream); }
    virtual void setHeight(int value) = 0;
    virtual void setPalette(HPALETTE) {}
    virtual void setTransparent(bool value);
    virtual void setWidth(int value) = 0;
    virtual void writeData(Stream& stream) const { saveToStream(stream); }
    // Opens the file for reading and reads the whole file image.
    virtual void loadFromFile(const std::string& fileName);
    // Creates (or empties) the file and writes the file image.
    virtual void saveToFile(const std::string& fileName) const;
    virtual void loadFromStream(Stream& stream) = 0;
    virtual void saveToStream(Stream& stream) const = 0;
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
    static const GraphicKind& staticKind();                                                        \
    const GraphicKind& kind() const override {                                                     \
        return staticKind();                                                                       \
    }

// Defines it in the kind's source file. StoredName is the class name that DXG
// files hold for this kind.
#define PIXMEND_DEFINE_GRAPHIC_KIND(Class, StoredName, Base)                                       \
    const GraphicKind& Class::staticKind() {                                                       \
        static const GraphicKind record{                                                           \
            StoredName, &Base::staticKind(),                                                       \
            []() -> std::unique_ptr<Graphic> { return std::make_unique<Class>(); }};               \
        return record;                                                                             \
    }

// A table of graphic kinds by file extension and by stored class name. It is
// built once and then only read: the program's own table is pictureKinds()
// (dib/picture_kinds.h), and whatever reads pictures is handed the table it
// reads them with.
class GraphicRegistry {
  public:
    struct FileFormat {
        std::string extension; // lower-cased, without the dot
        std::string description;
        const GraphicKind* kind;
    };
    struct ClipboardFormat {
        std::uint16_t format;
        const GraphicKind* kind;
    };

    // The metafile, icon and bitmap entries, in that order.
    GraphicRegistry();

    void registerFileFormat(std::string_view extension, std::string description,
                            const GraphicKind& kind);
    void registerClipboardFormat(std::uint16_t format, const GraphicKind& kind);
    // Removes every entry whose kind is that class or derived from it.
    void unregisterKind(const GraphicKind& kind);
    // Later registrations win; no match gives none.
    const GraphicKind* findByExtension(std::string_view extension) const;
    // Exact, case-sensitive class name among the file-format entries.
    const GraphicKind* findByClassName(std::string_view name) const;

    const std::vector<FileFormat>& fileFormats() const { return fileFormats_; }
    const std::vector<ClipboardFormat>& clipboardFormats() const { return clipboardFormats_; }

  private:
    std::vector<FileFormat> fileFormats_;
    std::vector<ClipboardFormat> clipboardFormats_;
};

} // namespace pixmend
