// The root of every object that can be copied into another and streamed.
#pragma once

namespace pixmend {

class TFiler;

class TPersistent {
  public:
    virtual ~TPersistent() = default;
    TPersistent() = default;
    TPersistent(const TPersistent&) = delete;
    TPersistent& operator=(const TPersistent&) = delete;

    virtual const char* className() const = 0;

    // Copies source into this object. The base asks the source to copy itself
    // into this one; with no source it fails with "Cannot assign a nil to a %s".
    virtual void assign(const TPersistent* source);
    // Copies this object into dest; the base fails with EConvertError
    // "Cannot assign a %s to a %s" (this class, then dest's class).
    virtual void assignTo(TPersistent& dest) const;
    // Declares the custom properties that the property stream writes and reads
    // besides the published ones. The base declares none.
    virtual void defineProperties(TFiler& filer);

  protected:
    [[noreturn]] void assignError(const TPersistent* source) const;
};

} // namespace pixmend
