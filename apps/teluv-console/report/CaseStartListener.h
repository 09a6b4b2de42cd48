#pragma once

#include <string>

namespace TeluvConsole
{

// Told when a case is about to run in this process, for what must be ready should the
// case never finish (a crash, an exit).
class CaseStartListener
{
public:
    virtual ~CaseStartListener() = default;
    virtual void CaseStarted(const std::u16string& qualifiedName) = 0;

protected:
    CaseStartListener() = default;
    CaseStartListener(const CaseStartListener&) = default;
    CaseStartListener& operator=(const CaseStartListener&) = default;
};

} // namespace TeluvConsole
