// Result<T> and Status: a value or an error with its kind and message; nothing
// throws across the core's public calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vantelo {

/// What kind of failure an Error reports; callers branch on the kind, never on
/// the message's wording.
enum class ErrorKind : int {
    Failed = 0,   ///< anything not listed below
    Corrupt,      ///< the file's contents are damaged or contradict themselves
    Unsupported,  ///< a valid file using something this program does not read or write
    Io,           ///< the file system refused (open, read, write, rename)
    TooLarge,     ///< a picture size beyond what is allowed (the size is in the error)
    OutOfMemory,  ///< memory ran out
    NoImageData,  ///< there is no picture to work on or save (an empty bitmap)
    InvalidArgument,  ///< a parameter outside its range
    Stopped,      ///< a stop request ended the work
    RunAborted,   ///< a step whose failure ends a whole conversion run
    Exists,       ///< the name was taken meanwhile (a save that never replaces)
};

/// An error with the message that reaches the caller (and, translated, the user).
struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Failed;
    /// With TooLarge: the size that was refused.
    std::int64_t width = 0;
    std::int64_t height = 0;

    static Error corrupt(std::string what) { return {"corrupt file: " + std::move(what), ErrorKind::Corrupt}; }
    static Error unsupported(std::string what) { return {"unsupported: " + std::move(what), ErrorKind::Unsupported}; }
    static Error io(std::string what) { return {std::move(what), ErrorKind::Io}; }
    static Error outOfMemory(std::string what = "out of memory") { return {std::move(what), ErrorKind::OutOfMemory}; }
    static Error invalidArgument(std::string what) { return {std::move(what), ErrorKind::InvalidArgument}; }
    static Error stopped() { return {"stopped", ErrorKind::Stopped}; }
    static Error noImageData() { return {"there is no picture", ErrorKind::NoImageData}; }
    /// "picture size WxH is out of range", or what + " size WxH is out of range".
    static Error tooLarge(std::int64_t w, std::int64_t h, const std::string& what = "picture")
    {
        return {what + " size " + std::to_string(w) + "x" + std::to_string(h) + " is out of range", ErrorKind::TooLarge,
                w, h};
    }
    /// The same kind with a message of the caller's own.
    static Error tooLarge(std::string message, std::int64_t w, std::int64_t h)
    {
        return {std::move(message), ErrorKind::TooLarge, w, h};
    }
};

/// A value of type T or an Error. C++20 has no std::expected.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_error(std::move(error)) {}

    explicit operator bool() const { return m_value.has_value(); }
    bool ok() const { return m_value.has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    T take() { return std::move(*m_value); }
    /// The value, or fallback when there is none.
    T valueOr(T fallback) && { return m_value ? std::move(*m_value) : std::move(fallback); }
    const Error& error() const { return m_error; }

private:
    std::optional<T> m_value;
    Error m_error;
};

/// Success or an Error, for steps that produce nothing.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : m_failed(true), m_error(std::move(error)) {}
    static Status success() { return {}; }

    explicit operator bool() const { return !m_failed; }
    bool ok() const { return !m_failed; }
    const Error& error() const { return m_error; }

private:
    bool m_failed = false;
    Error m_error;
};

}  // namespace vantelo
