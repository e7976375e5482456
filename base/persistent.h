// The root of every object that can be copied into another and streamed.
#pragma once

namespace pixmend {

class Filer;

class Persistent {
  public:
    virtual ~Persistent() = default;
    Persistent() = default;
    Persistent(const Persistent&) = delete;
    Persistent& operator=(const Persistent&) = delete;

    virtual const char* className() const = 0;

    // Copies source into this object. The base asks the source to copy itself
    // into this one; with no source it fails with "Cannot assign a nil to a %s".
    virtual void assign(const Persistent* source);
    // Copies this object into dest; the base fails with EConvertError
    // "Cannot assign a %s to a %s" (this class, then dest's class).
    virtual void assignTo(Persistent& dest) const;
    // Declares the custom properties that the property stream writes and reads
    // besides the published ones. The base declares none.
    virtual void defineProperties(Filer& filer);

  protected:
    [[noreturn]] void assignError(const Persistent* source) const;
};

} // namespace pixmend
