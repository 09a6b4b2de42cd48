#pragma once

// Loads client test modules with the dynamic loader, installs what they register and runs
// it through the driver, the way a host does.
#include "Support/SourceMarkers.h"
#include "Support/Transcript.h"

#include <Teluv/UnitTesting.h>
#include <kestova/oUTF16StringStream.h>
#include <kestova/utility/StringConversion.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <string>

namespace TeluvChecksTesting
{

class LoadedModule
{
public:
    explicit LoadedModule(const char* path)
        : mPath(path), mHandle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        const char* error = mHandle == nullptr ? dlerror() : nullptr;
        EXPECT_NE(mHandle, nullptr) << (error != nullptr ? error : path);
    }
    // A module that stays loaded would leave its registrations to the tests that follow.
    ~LoadedModule() { EXPECT_TRUE(Unload()) << "the dynamic loader kept " << mPath; }

    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Closes the handle and tells whether the loader really took the module out of the
    // process (a module it cannot unload stays, and so would its registrations).
    bool Unload()
    {
        if (mHandle != nullptr)
        {
            dlclose(mHandle);
            mHandle = nullptr;
        }
        void* still = dlopen(mPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still != nullptr)
        {
            dlclose(still);
            return false;
        }
        return true;
    }

    template <class Function>
    Function* Symbol(const char* name) const
    {
        return mHandle != nullptr ? reinterpret_cast<Function*>(dlsym(mHandle, name)) : nullptr;
    }

private:
    std::string mPath;
    void* mHandle;
};

// Each test starts and ends without a driver; the modules a test loads are unloaded after
// the driver, whose tree holds their objects, is gone.
class DriverTest : public ::testing::Test
{
protected:
    void SetUp() override { Teluv::TestDriver::Terminate(); }
    void TearDown() override { Teluv::TestDriver::Terminate(); }

    // Installs what is registered, then returns the whole transcript of one command, as
    // UTF-8 with the tick counts masked.
    std::string Run(const char16_t* path) { return Transcript(path, true); }
    std::string List(const char16_t* path) { return Transcript(path, false); }

private:
    std::string Transcript(const char16_t* path, bool run)
    {
        Teluv::TestRegistry::InstallRegisteredTests();
        Teluv::TestDriver& driver = *Teluv::TestDriver::Instance();
        mOut.Clear();
        driver.Context().SetTraceOut(mOut);
        run ? driver.Run(path) : driver.List(path);
        return TeluvTesting::WithTicksMasked(kestova::utility::UTF16ToUTF8(mOut.View()));
    }

    kestova::oUTF16StringStream mOut;
};

// "file: <source>; line: <n>", where n is the line of `source` (relative to this folder,
// as the modules' __FILE__ is) that ends with the comment "// at:<marker>", so that
// expected messages follow the module's text as it changes.
inline std::string At(const std::string& source, const std::string& marker)
{
    const int line =
        TeluvTesting::MarkerLine(std::string(TELUV_CHECKS_SOURCE_DIR) + "/" + source, marker);
    return line == 0 ? std::string() : "file: " + source + "; line: " + std::to_string(line);
}

// The text with every "<at:marker>" replaced by At(source, marker).
inline std::string WithLocations(const std::string& source, std::string text)
{
    const std::string open = "<at:";
    for (std::size_t found = text.find(open); found != std::string::npos;
         found = text.find(open, found))
    {
        const std::size_t close = text.find('>', found);
        if (close == std::string::npos)
        {
            break;
        }
        const std::string location =
            At(source, text.substr(found + open.size(), close - found - open.size()));
        text.replace(found, close + 1 - found, location);
        found += location.size();
    }
    return text;
}

// A test of one module, loaded for the test, whose expected transcripts name places in
// its source (relative to this folder) as "<at:marker>".
class ModuleTest : public DriverTest
{
protected:
    ModuleTest(const char* module, const char* source) : mSource(source), mModule(module) {}

    std::string Expected(const std::string& transcript) const
    {
        return WithLocations(mSource, transcript);
    }

private:
    std::string mSource;
    LoadedModule mModule;
};

} // namespace TeluvChecksTesting
