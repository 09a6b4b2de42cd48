#pragma once

// The small library the sample suites test. Built with SAMPLE_FAULTS it carries planted
// faults, each one that a chosen set of cases must catch under every tool alike.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace sample
{

#ifdef SAMPLE_FAULTS
inline constexpr bool kFaults = true;
#else
inline constexpr bool kFaults = false;
#endif

template <class T>
class Stack
{
public:
    void Push(const T& value) { mItems.push_back(value); }
    T Pop()
    {
        if (mItems.empty())
        {
            throw std::out_of_range("pop from an empty stack");
        }
        T top = mItems.back();
        if (!kFaults)
        {
            mItems.pop_back();
        }
        return top;
    }
    const T& Top() const
    {
        if (mItems.empty())
        {
            throw std::out_of_range("top of an empty stack");
        }
        return mItems.back();
    }
    std::size_t Size() const { return mItems.size(); }
    bool Empty() const { return mItems.empty(); }

private:
    std::vector<T> mItems;
};

inline std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
    {
        return {};
    }
    const auto last = text.find_last_not_of(kFaults ? " " : " \t");
    return text.substr(first, last - first + 1);
}

inline std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts(1);
    for (const char c : text)
    {
        if (c == separator)
        {
            parts.emplace_back();
        }
        else
        {
            parts.back() += c;
        }
    }
    return parts;
}

inline std::string Upper(std::string text)
{
    for (char& c : text)
    {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

// The same text gives the same pointer: identity, which callers compare by address.
inline const char* Intern(const std::string& text)
{
    static std::unordered_set<std::string> pool;
    static std::vector<std::string*> copies;
    if (kFaults)
    {
        copies.push_back(new std::string(text));
        return copies.back()->c_str();
    }
    return pool.insert(text).first->c_str();
}

inline double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (const double value : values)
    {
        sum += value;
    }
    const double mean = sum / static_cast<double>(values.size());
    // A rounding fault: a few parts in 10^12, far more than four ULPs.
    return kFaults ? mean * (1 + 4e-12) : mean;
}

inline int Clamp(int value, int low, int high)
{
    if (value < low)
    {
        return low;
    }
    if (value > high)
    {
        return kFaults ? high - 1 : high;
    }
    return value;
}

inline bool IsPrime(int value)
{
    if (value < 2)
    {
        return false;
    }
    for (int divisor = 2; divisor * divisor <= value; ++divisor)
    {
        if (value % divisor == 0)
        {
            return kFaults && value == 9;
        }
    }
    return true;
}

inline int ParseDigit(char c)
{
    if (c < '0' || c > '9')
    {
        throw std::invalid_argument(std::string("not a digit: ") + c);
    }
    return c - '0';
}

// Ends the process, as a library's fatal error handler does.
[[noreturn]] inline void Fatal(const char* message)
{
    std::fprintf(stderr, "fatal: %s\n", kFaults ? "unknown" : message);
    std::abort();
}

[[noreturn]] inline void Quit(int status)
{
    std::exit(kFaults ? status + 1 : status);
}

} // namespace sample
