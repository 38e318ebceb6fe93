// Checks of what a call raises: the exact message, or a message that names a
// file. A call that raises nothing fails the test.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

// The message of the E the call raises; "<no exception>" when it raises
// nothing (exceptions of other types pass through and fail the test).
template <typename E = std::exception, typename F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<no exception>";
}

template <typename E, typename F>
void ExpectThrowMessage(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Expects E whose message starts with the file's path.
template <typename E, typename F>
void ExpectThrowNaming(F&& f, const std::string& file) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected one naming " << file;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()).rfind(file, 0), 0u) << e.what();
    }
}
