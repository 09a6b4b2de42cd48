#include <Teluv/TestRegistry.h>

#include "TestModel/TestRegistryInternal.h"

#include <Teluv/Test.h>
#include <Teluv/TestDriver.h>
#include <kestova/utility/StringConversion.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace Teluv
{
namespace
{

struct RegisteredTest
{
    TestFactory factory;
    Test* instance; // in the current driver's tree once installed; never owned here
};

using Table = std::map<UTF16String, RegisteredTest>;

// Created on first use, so client modules may register while they are being initialised
// whatever the order of static initialisation; the pointer needs no dynamic initialiser.
Table* gTable = nullptr;

// Releases the keys and records at unload. It deletes no test: every instance belongs to
// the root suite.
struct TableRelease
{
    ~TableRelease()
    {
        delete gTable;
        gTable = nullptr;
    }
} gTableRelease;

Table& TheTable()
{
    if (gTable == nullptr)
    {
        gTable = new Table;
    }
    return *gTable;
}

} // namespace

void TestRegistry::RegisterTest(const UTF16String& path, TestFactory factory)
{
    TheTable().try_emplace(path, RegisteredTest{factory, nullptr});
}

void TestRegistry::UnregisterTest(const UTF16String& path, TestFactory factory)
{
    // At unload the table may be gone already; then there is nothing to withdraw.
    if (gTable == nullptr)
    {
        return;
    }
    const auto found = gTable->find(path);
    if (found != gTable->end() && found->second.factory == factory)
    {
        gTable->erase(found);
    }
}

void TestRegistry::InstallRegisteredTests()
{
    TestDriver* driver = TestDriver::Instance();
    for (auto& [path, record] : TheTable())
    {
        // An instance is already in this driver's tree; adding it again would give the
        // root suite two owners of one test.
        if (record.instance != nullptr)
        {
            continue;
        }
        std::unique_ptr<Test> instance(record.factory != nullptr ? record.factory() : nullptr);
        if (instance == nullptr)
        {
            throw std::invalid_argument("the test factory registered under \"" +
                                        kestova::utility::UTF16ToUTF8(path) +
                                        "\" returned no test");
        }
        // If the root suite cannot take the test, it is destroyed here and the record stays
        // empty, so a later installation tries again.
        driver->AddTest(instance.get());
        record.instance = instance.release();
    }
}

void TestRegistry::Internal::ForgetInstalledTests() noexcept
{
    if (gTable != nullptr)
    {
        for (auto& entry : *gTable)
        {
            entry.second.instance = nullptr;
        }
    }
}

} // namespace Teluv
