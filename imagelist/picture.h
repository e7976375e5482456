// The picture holder: owns at most one graphic.
#pragma once

#include "base/persistent.h"
#include "imagelist/graphic.h"

#include <functional>
#include <memory>
#include <string>

namespace pixmend {

class Picture : public Persistent {
  public:
    Picture();
    ~Picture() override;

    const char* className() const override { return "TPicture"; }

    Graphic* graphic() const { return graphic_.get(); }
    // Holds a copy of value (made with value's own kind) or nothing. On a
    // failing copy the holder keeps what it held.
    void setGraphic(const Graphic* value);

    // Source: a picture holder, a graphic, or none.
    void assign(const Persistent* source) override;
    void assignTo(Persistent& dest) const override;

    // Chooses the kind among kinds by the file name's extension; the holder
    // keeps its graphic when anything fails.
    void loadFromFile(const std::string& fileName, const GraphicRegistry& kinds);
    // Writes the graphic's own file image; with no graphic nothing is created.
    void saveToFile(const std::string& fileName) const;

    int width() const { return graphic_ ? graphic_->width() : 0; }
    int height() const { return graphic_ ? graphic_->height() : 0; }

    // The picture payload: the binary property "Data", present exactly when
    // the holder holds a graphic. Its class name is looked up among kinds;
    // a name that is not there (or no kinds) keeps the bytes whole.
    void defineProperties(Filer& filer) override;
    void readPayload(Stream& stream, const GraphicRegistry* kinds);
    void writePayload(Stream& stream) const;

    std::function<void(Picture&)> onChange;

  private:
    void adopt(std::unique_ptr<Graphic> graphic);
    void changed();

    std::unique_ptr<Graphic> graphic_;
};

// The extension of a file name: the text after its last "." when no "/"
// follows that dot; otherwise empty.
std::string pictureFileExtension(const std::string& fileName);

} // namespace pixmend
