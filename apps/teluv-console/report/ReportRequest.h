#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace TeluvConsole
{

// The formats --report writes (docs/ci-reports.md), each a RunReport of its own file.
enum class ReportFormat
{
    Json,
    Tap,
    SonarQube,
    TeamCity,
    GitHub,
    Html
};

struct ReportFormatName
{
    ReportFormat format;
    std::string_view name;
    // Written line by line, whole lines that a reader of the transcript's stream skips:
    // such a report may share standard output with the transcript.
    bool lines;
};

inline constexpr std::array<ReportFormatName, 6> kReportFormats = {{
    {ReportFormat::Json, "json", false},
    {ReportFormat::Tap, "tap", false},
    {ReportFormat::SonarQube, "sonarqube", false},
    {ReportFormat::TeamCity, "teamcity", true},
    {ReportFormat::GitHub, "github", true},
    {ReportFormat::Html, "html", false},
}};

// One --report FORMAT[:FILE]: no FILE, or "-", is standard output.
struct ReportRequest
{
    ReportFormat format = ReportFormat::Json;
    std::string path; // empty: standard output

    bool ToStandardOutput() const noexcept { return path.empty(); }
};

inline const ReportFormatName& NameOf(ReportFormat format) noexcept
{
    return kReportFormats[static_cast<std::size_t>(format)];
}

// "json", "tap:out/report.tap", "html:-"; nothing for an unknown format or an empty FILE.
inline std::optional<ReportRequest> ParseReportRequest(std::string_view text)
{
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    for (const ReportFormatName& known : kReportFormats)
    {
        if (known.name != name)
        {
            continue;
        }
        ReportRequest request;
        request.format = known.format;
        if (colon != std::string_view::npos)
        {
            const std::string_view path = text.substr(colon + 1);
            if (path.empty())
            {
                return std::nullopt;
            }
            request.path = path == "-" ? std::string() : std::string(path);
        }
        return request;
    }
    return std::nullopt;
}

} // namespace TeluvConsole
