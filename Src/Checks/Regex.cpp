#include <Teluv/Checks/Matchers.h>

#include <regex>

namespace Teluv
{

// Here rather than in the header: std::regex's templates hold function-local statics,
// which would become unique symbols in a client module and keep it from being unloaded.
bool MatchesRegex(std::string_view text, std::string_view pattern)
{
    const std::regex expression(pattern.begin(), pattern.end());
    return std::regex_match(text.begin(), text.end(), expression);
}

bool SearchesRegex(std::string_view text, std::string_view pattern)
{
    const std::regex expression(pattern.begin(), pattern.end());
    return std::regex_search(text.begin(), text.end(), expression);
}

} // namespace Teluv
