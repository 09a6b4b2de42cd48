#pragma once

#include "Support/Transcript.h"

#include <Teluv/TestDriver.h>
#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <string>

namespace TeluvTesting
{

// A driver of its own for each test, terminated before and after it, whose trace goes to a
// string stream.
class DriverFixture : public ::testing::Test
{
protected:
    void SetUp() override { Teluv::TestDriver::Terminate(); }
    void TearDown() override { Teluv::TestDriver::Terminate(); }

    Teluv::TestDriver& Driver()
    {
        Teluv::TestDriver& driver = *Teluv::TestDriver::Instance();
        driver.Context().SetTraceOut(out);
        return driver;
    }

    // The trace so far, as UTF-8, with the clock ticks masked.
    std::string Text() { return WithTicksMasked(out.View()); }

    kestova::oUTF16StringStream out;
};

} // namespace TeluvTesting
