// Included before every source of the browser build. Debian's Emscripten
// 3.1.6 ships an LLVM 14 libc++ that lacks a few C++20 library parts the core
// uses, and a C library without Linux's renameat2; this supplies them as the
// newer libraries define them. Nothing here is compiled into the native
// programs.
#pragma once

#ifdef __cplusplus
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace std {

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
template <class T>
requires is_unbounded_array_v<T> shared_ptr<T> make_shared_for_overwrite(size_t size) {
    // Default-initialised elements: for the bytes the core asks for, not
    // filled.
    return shared_ptr<T>(new remove_extent_t<T>[size], default_delete<T>());
}
template <class T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t size) {
    return unique_ptr<T>(new remove_extent_t<T>[size]);
}
template <class T>
requires(!is_array_v<T>) unique_ptr<T> make_unique_for_overwrite() {
    return unique_ptr<T>(new T);
}
#endif

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

#if !defined(__cpp_lib_jthread)
// A thread joined when it goes, without the stop token the core never uses.
// The browser build codes on one thread, so none is ever started.
class jthread {
  public:
    jthread() noexcept = default;
    template <class F, class... Args>
    explicit jthread(F&& f, Args&&... args)
        : thread_(std::forward<F>(f), std::forward<Args>(args)...) {}
    jthread(jthread&&) noexcept = default;
    jthread& operator=(jthread&& other) noexcept {
        join_if_joinable();
        thread_ = std::move(other.thread_);
        return *this;
    }
    ~jthread() { join_if_joinable(); }
    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }

  private:
    void join_if_joinable() {
        if (thread_.joinable())
            thread_.join();
    }
    thread thread_;
};
#endif

} // namespace std
#endif

// Linux's rename with flags. The page's in-memory file system has no
// atomic exchange: callers fall back to their path for file systems without
// it. A rename that keeps a name already there is a look, then the rename:
// that file system lives in one worker thread, so nothing can take the name
// between the two.
#include <fcntl.h>
#include <stdio.h>
#ifndef RENAME_NOREPLACE
#include <sys/stat.h>
#define RENAME_NOREPLACE (1 << 0)
#define RENAME_EXCHANGE (1 << 1)
static inline int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                            unsigned flags) {
    if (flags == RENAME_NOREPLACE) {
        struct stat there;
        if (fstatat(toFolder, to, &there, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return -1;
        }
        if (errno != ENOENT)
            return -1;
        return renameat(fromFolder, from, toFolder, to);
    }
    if (flags == 0)
        return renameat(fromFolder, from, toFolder, to);
    errno = ENOSYS;
    return -1;
}
#endif

// Emscripten's iconv reads and writes Shift-JIS under the name Shift_JIS
// (JIS X 0208 and ASCII) but knows no CP932, the name the core asks for:
// that name is given its Shift_JIS. CP932's NEC and IBM extension
// characters are the ones it does not hold; names with them read as
// escapes, and renames to them are refused as for any character the code
// page cannot hold.
#include <iconv.h>
#include <strings.h>
static inline const char* pixmend_web_code_page(const char* name) {
    return strcasecmp(name, "CP932") == 0 ? "SHIFT_JIS" : name;
}
static inline iconv_t pixmend_web_iconv_open(const char* to, const char* from) {
    return iconv_open(pixmend_web_code_page(to), pixmend_web_code_page(from));
}
#define iconv_open pixmend_web_iconv_open
