// A module that catches the host's error, which kestova throws: the type must be one and
// the same across the two shared libraries for the handler to match.
#include <kestova/config/ThrowError.h>

#include <string>

extern "C" __attribute__((visibility("default"))) int CatchHostError(void (*call)(),
                                                                     std::string* message)
{
    try
    {
        call();
    }
    catch (const kestova::config::Error& error)
    {
        *message = error.what();
        return 1;
    }
    catch (const std::exception&)
    {
        return 2;
    }
    catch (...)
    {
        return 3;
    }
    return 0;
}
