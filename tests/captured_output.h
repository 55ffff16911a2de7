// Catches what std::cout is given while it lives.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class CapturedOutput {
public:
    CapturedOutput() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
    CapturedOutput(CapturedOutput const&) = delete;
    CapturedOutput(CapturedOutput&&) = delete;
    CapturedOutput& operator=(CapturedOutput const&) = delete;
    CapturedOutput& operator=(CapturedOutput&&) = delete;
    ~CapturedOutput() { std::cout.rdbuf(previous_); }

    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* previous_;
};
