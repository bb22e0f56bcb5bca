#pragma once

#include <exception>
#include <string>

// The program's exception: the board databases, calibration and the plugin hosts throw it and
// their handlers log its message. what() stays the standard one; handlers read the message.
class Tchar_exception : public std::exception
{
public:
    explicit Tchar_exception(std::string message) : m_message(std::move(message)) {}
    // A null text gives an empty message.
    explicit Tchar_exception(const char* message) : m_message(message ? message : "") {}
    ~Tchar_exception() override;

    // UTF-8.
    const std::string& Message() const noexcept { return m_message; }

private:
    std::string m_message;
};
