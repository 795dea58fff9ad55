// Result<T>: a value or an error message; nothing throws across the codec boundary.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vantelo {

/// An error with the message that reaches the caller (and, translated, the user).
struct Error {
    std::string message;

    static Error corrupt(std::string what) { return {"corrupt file: " + std::move(what)}; }
    static Error unsupported(std::string what) { return {"unsupported: " + std::move(what)}; }
    static Error io(std::string what) { return {std::move(what)}; }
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
