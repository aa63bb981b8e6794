#pragma once
// A command either answers with a value or with an error: its code and one human-readable text. The host
// passes both to the UI unchanged, so the text is never wrapped or translated on the way.
#include <string>
#include <utility>
#include <variant>

#include "error_code.h"

namespace kelvara {

template <class T>
class Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    static Expected failure(ErrorCode code, std::string message) {
        return Expected(std::in_place_index<1>, Failure{code, std::move(message)});
    }
    // Passes another result's error on, code and text alike.
    template <class U>
    static Expected failure(const Expected<U>& other) {
        return failure(other.code(), other.error());
    }

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const std::string& error() const { return std::get<1>(v_).message; }
    ErrorCode code() const { return std::get<1>(v_).code; }

private:
    struct Failure {
        ErrorCode code;
        std::string message;
    };
    template <std::size_t I, class U>
    Expected(std::in_place_index_t<I> tag, U&& u) : v_(tag, std::forward<U>(u)) {}
    std::variant<T, Failure> v_;
};

}  // namespace kelvara
