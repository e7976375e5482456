// Error kinds raised by every layer. Commands catch nothing; the window and the
// command-line companion show the message of whatever escapes.
#pragma once

#include <exception>
#include <string>

namespace pixmend {

class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    // A file error for which the system gave a reason (an errno value). The
    // message stays what the error box shows; the reason travels beside it.
    Exception(std::string message, std::string fileName, int systemError)
        : message_(std::move(message)), fileName_(std::move(fileName)), systemError_(systemError) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    // The kind's name as messages and scripts show it (EReadError, ...).
    virtual const char* className() const { return "Exception"; }

    // The file the reason is about and the errno value; 0 when the system
    // gave none.
    const std::string& fileName() const { return fileName_; }
    int systemError() const { return systemError_; }
    // A work file's error is reported under the name the user chose.
    void setFileName(std::string fileName) { fileName_ = std::move(fileName); }

    // A sentence a user can act on, about fileName; empty when the system's
    // reason says enough.
    const std::string& advice() const { return advice_; }
    void setAdvice(std::string fileName, std::string advice) {
        fileName_ = std::move(fileName);
        advice_ = std::move(advice);
    }
    // The line shown under the message: "FILE: advice", or "FILE: the
    // system's reason"; empty when there is neither.
    std::string reasonLine() const;

  private:
    std::string message_;
    std::string fileName_;
    int systemError_ = 0;
    std::string advice_;
};

#define PIXMEND_ERROR_KIND(Name, Base)                                                             \
    class Name : public Base {                                                                     \
      public:                                                                                      \
        using Base::Base;                                                                          \
        const char* className() const override { return #Name; }                                   \
    };

PIXMEND_ERROR_KIND(EFOpenError, Exception)
PIXMEND_ERROR_KIND(EFCreateError, Exception)
PIXMEND_ERROR_KIND(EReadError, Exception)
PIXMEND_ERROR_KIND(EWriteError, Exception)
PIXMEND_ERROR_KIND(EClassNotFound, Exception)
PIXMEND_ERROR_KIND(EInvalidImage, Exception)
PIXMEND_ERROR_KIND(EComponentError, Exception)
PIXMEND_ERROR_KIND(EListError, Exception)
PIXMEND_ERROR_KIND(EConvertError, Exception)
PIXMEND_ERROR_KIND(EInOutError, Exception)
PIXMEND_ERROR_KIND(EInvalidGraphic, Exception)
PIXMEND_ERROR_KIND(EInvalidGraphicOperation, Exception)
PIXMEND_ERROR_KIND(EOutOfResources, Exception)
PIXMEND_ERROR_KIND(EOutOfMemory, Exception)

#undef PIXMEND_ERROR_KIND

// The stock messages that several layers share.
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";
inline constexpr const char* kInvalidStreamFormat = "Invalid stream format";
inline constexpr const char* kCannotOpenFile = "Cannot open file %s";
inline constexpr const char* kCannotCreateFile = "Cannot create file %s";
inline constexpr const char* kCannotAssign = "Cannot assign a %s to a %s";
inline constexpr const char* kListIndexError = "List index out of bounds (%d)";
inline constexpr const char* kOutOfMemory = "Out of memory";

} // namespace pixmend
