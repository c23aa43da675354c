// The message of the exception a call throws, for comparing error texts exactly.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <typeinfo>

namespace calx::test {

// what() when f throws an E; otherwise a description that no expected message matches.
template <class E = std::exception, class F>
std::string thrown_message(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        if (dynamic_cast<const E*>(&e) != nullptr) return e.what();
        return std::string("unexpected exception (") + typeid(e).name() + "): " + e.what();
    } catch (...) {
        return "unexpected exception of unknown type";
    }
    return "no exception";
}

// The E that f throws; nothing when it throws none or another exception.
template <class E, class F>
std::optional<E> thrown(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace calx::test
