// The side of the property stream that objects see when they declare their
// custom properties: the same declaration serves the writer and the reader.
#pragma once

#include <functional>
#include <string>

namespace pixmend {

class GraphicRegistry;
class Stream;
class PropertyReader;
class PropertyWriter;

class Filer {
  public:
    virtual ~Filer() = default;

    // A value property: its write routine writes exactly one complete value,
    // its read routine reads one.
    virtual void defineProperty(const std::string& name,
                                const std::function<void(PropertyReader&)>& read,
                                const std::function<void(PropertyWriter&)>& write,
                                bool hasData) = 0;
    // A binary property: the write routine fills a byte buffer, the read
    // routine is given the bytes as a readable stream of their own.
    virtual void defineBinaryProperty(const std::string& name,
                                      const std::function<void(Stream&)>& read,
                                      const std::function<void(Stream&)>& write, bool hasData) = 0;

    // The kinds that pictures read through this filer are made of. A filer
    // without them reads every picture as an unknown kind, its bytes kept.
    virtual const GraphicRegistry* pictureKinds() const { return nullptr; }
};

} // namespace pixmend
