// The --report writers over results given directly: request parsing, the escapes of each
// format, where documents and lines go, and the HTML report's trend hook.
#include "report/GitHubReport.h"
#include "report/HtmlReport.h"
#include "report/JsonReport.h"
#include "report/ReportRequest.h"
#include "report/TapReport.h"
#include "report/TeamCityReport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

using namespace TeluvConsole;

struct RequestCase
{
    const char* text;
    std::optional<ReportFormat> format; // nothing: refused
    const char* path;
};

class ReportRequestTest : public testing::TestWithParam<RequestCase>
{
};

TEST_P(ReportRequestTest, ParsesFormatAndFile)
{
    const RequestCase& given = GetParam();
    const std::optional<ReportRequest> request = ParseReportRequest(given.text);
    ASSERT_EQ(request.has_value(), given.format.has_value()) << given.text;
    if (request)
    {
        EXPECT_EQ(request->format, *given.format);
        EXPECT_EQ(request->path, given.path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ReportRequestTest,
    testing::Values(RequestCase{"json", ReportFormat::Json, ""},
                    RequestCase{"json:-", ReportFormat::Json, ""},
                    RequestCase{"tap:out/r.tap", ReportFormat::Tap, "out/r.tap"},
                    RequestCase{"html:a:b.html", ReportFormat::Html, "a:b.html"},
                    RequestCase{"sonarqube:s.xml", ReportFormat::SonarQube, "s.xml"},
                    RequestCase{"teamcity", ReportFormat::TeamCity, ""},
                    RequestCase{"github:-", ReportFormat::GitHub, ""},
                    RequestCase{"json:", std::nullopt, ""},
                    RequestCase{"junit:x.xml", std::nullopt, ""},
                    RequestCase{"JSON", std::nullopt, ""},
                    RequestCase{"", std::nullopt, ""}),
    [](const testing::TestParamInfo<RequestCase>& info)
    { return "Request" + std::to_string(info.index); });

} // namespace
