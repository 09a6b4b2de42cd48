#include "history/HistoryDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

constexpr int kSchemaVersion = 1;

// Rows are small numbers keyed by a case's number: the file grows by a few dozen bytes per
// case and run. A case's latest result is kept beside its path, so that failed-first and
// durations read one row per case, not its whole history.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS runs(
    id INTEGER PRIMARY KEY,
    started INTEGER NOT NULL,
    path TEXT NOT NULL,
    options TEXT NOT NULL,
    seed INTEGER,
    modules TEXT NOT NULL,
    cases INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS cases(
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    last_run INTEGER NOT NULL,
    last_outcome INTEGER NOT NULL,
    last_duration INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS results(
    run INTEGER NOT NULL,
    case_id INTEGER NOT NULL,
    outcome INTEGER NOT NULL,
    attempts INTEGER NOT NULL,
    duration INTEGER NOT NULL,
    PRIMARY KEY(case_id, run)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS results_by_run ON results(run);
)";

// One prepared statement, finalized on every path out.
class Statement
{
public:
    Statement(sqlite3* database, const char* text)
    {
        mCode = sqlite3_prepare_v2(database, text, -1, &mStatement, nullptr);
    }
    ~Statement() { sqlite3_finalize(mStatement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int Code() const noexcept { return mCode; }
    bool Ready() const noexcept { return mCode == SQLITE_OK; }
    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(mStatement, index, value); }
    void Bind(int index, const std::string& text)
    {
        sqlite3_bind_text(mStatement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC);
    }
    void BindNull(int index) { sqlite3_bind_null(mStatement, index); }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return mCode = sqlite3_step(mStatement); }
    void Reset()
    {
        sqlite3_reset(mStatement);
        sqlite3_clear_bindings(mStatement);
    }
    std::int64_t Integer(int column) { return sqlite3_column_int64(mStatement, column); }
    std::string Text(int column)
    {
        const unsigned char* text = sqlite3_column_text(mStatement, column);
        return text == nullptr ? std::string()
                               : std::string(reinterpret_cast<const char*>(text),
                                             static_cast<std::size_t>(
                                                 sqlite3_column_bytes(mStatement, column)));
    }

private:
    sqlite3_stmt* mStatement = nullptr;
    int mCode = SQLITE_OK;
};

bool Damaged(int code) noexcept
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// mkdir -p of the directory above `file`.
void MakeParent(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0)
    {
        return;
    }
    const std::string directory = file.substr(0, slash);
    for (std::size_t next = directory.find('/', 1);; next = directory.find('/', next + 1))
    {
        ::mkdir(directory.substr(0, next).c_str(), 0700);
        if (next == std::string::npos)
        {
            break;
        }
    }
}

std::string EscapedForLike(const std::string& text)
{
    std::string escaped;
    for (const char character : text)
    {
        if (character == '%' || character == '_' || character == '\\')
        {
            escaped += '\\';
        }
        escaped += character;
    }
    return escaped;
}

} // namespace

char HistoryLetter(HistoryOutcome outcome, unsigned attempts) noexcept
{
    switch (outcome)
    {
    case HistoryOutcome::Passed: return attempts > 1 ? 'R' : 'P';
    case HistoryOutcome::Failed: return 'F';
    case HistoryOutcome::Skipped: return 'S';
    case HistoryOutcome::Crashed: return 'C';
    case HistoryOutcome::TimedOut: return 'T';
    case HistoryOutcome::Exited: return 'X';
    case HistoryOutcome::Interrupted: return 'I';
    }
    return '?';
}

bool IsFailure(HistoryOutcome outcome) noexcept
{
    return outcome == HistoryOutcome::Failed || outcome == HistoryOutcome::Crashed ||
           outcome == HistoryOutcome::TimedOut || outcome == HistoryOutcome::Exited;
}

HistoryDatabase::HistoryDatabase(std::string file, Settings settings, Warning warning)
    : mFile(std::move(file)), mSettings(settings), mWarning(std::move(warning))
{
}

HistoryDatabase::~HistoryDatabase()
{
    Close();
}

std::unique_ptr<HistoryDatabase> HistoryDatabase::Open(const std::string& file, Settings settings,
                                                       Warning warning)
{
    std::unique_ptr<HistoryDatabase> database(
        new HistoryDatabase(file, settings, std::move(warning)));
    MakeParent(file);
    if (!database->Connect())
    {
        return nullptr;
    }
    return database;
}

void HistoryDatabase::Close() noexcept
{
    if (mDatabase != nullptr)
    {
        sqlite3_close_v2(mDatabase);
        mDatabase = nullptr;
    }
}

bool HistoryDatabase::Connect()
{
    // A file that exists but is no database is moved aside once and started anew.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        int code = sqlite3_open_v2(mFile.c_str(), &mDatabase,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                       SQLITE_OPEN_NOMUTEX,
                                   nullptr);
        if (code != SQLITE_OK)
        {
            return Fail("cannot open it", code);
        }
        sqlite3_extended_result_codes(mDatabase, 1);
        sqlite3_busy_timeout(mDatabase, static_cast<int>(mSettings.busyTimeout.count()));
        code = PrepareWaiting();
        if (code == SQLITE_OK)
        {
            return true;
        }
        if (!Damaged(code) || attempt > 0)
        {
            return Fail("cannot prepare it", code);
        }
        if (!MoveAside(code))
        {
            return false;
        }
    }
    return false;
}

int HistoryDatabase::PrepareWaiting()
{
    // Switching a new file to WAL and making its tables can be refused at once, without the
    // busy timeout, while another console does the same: tried again until the timeout.
    const auto deadline = std::chrono::steady_clock::now() + mSettings.busyTimeout;
    for (;;)
    {
        const int code = Prepare() ? SQLITE_OK : sqlite3_extended_errcode(mDatabase);
        if ((code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
        {
            return code;
        }
        ::usleep(5000);
    }
}

bool HistoryDatabase::Prepare()
{
    // WAL lets readers go on beside a writer and writers queue behind the busy timeout;
    // NORMAL syncs at checkpoints only, which is safe in WAL mode against a crash of the
    // process, and keeps a run's commit from waiting for the disk.
    const std::string pragmas =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;" +
        (mSettings.maxPages > 0 ? " PRAGMA max_page_count=" + std::to_string(mSettings.maxPages) + ";"
                                : std::string());
    if (sqlite3_exec(mDatabase, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        return false;
    }
    Statement version(mDatabase, "PRAGMA user_version");
    if (!version.Ready() || version.Step() != SQLITE_ROW)
    {
        return false;
    }
    if (version.Integer(0) == kSchemaVersion)
    {
        return true;
    }
    const std::string schema = std::string("BEGIN IMMEDIATE;") + kSchema +
                               "PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                               "; COMMIT;";
    if (sqlite3_exec(mDatabase, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        sqlite3_exec(mDatabase, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

bool HistoryDatabase::MoveAside(int code)
{
    Close();
    const std::string aside = mFile + ".corrupt";
    if (std::rename(mFile.c_str(), aside.c_str()) != 0)
    {
        return Fail("it is damaged and cannot be moved aside (" + std::string(std::strerror(errno)) +
                        ")",
                    code);
    }
    // What SQLite kept beside the damaged file belongs to it, not to the new one.
    ::unlink((mFile + "-wal").c_str());
    ::unlink((mFile + "-shm").c_str());
    if (!mWarned)
    {
        mWarned = true;
        mWarning("warning: the run history '" + mFile + "' is damaged (" + sqlite3_errstr(code) +
                 "); it was moved to '" + aside + "' and a new one started");
    }
    return true;
}

bool HistoryDatabase::Fail(const std::string& what, int code, std::string detail)
{
    if (!mWarned)
    {
        mWarned = true;
        if (detail.empty())
        {
            detail = mDatabase != nullptr ? sqlite3_errmsg(mDatabase) : sqlite3_errstr(code);
        }
        mWarning("warning: the run history '" + mFile + "' is not used: " + what + " (" + detail +
                 "); the run goes on without it");
    }
    Close();
    return false;
}

bool HistoryDatabase::Record(const HistoryRun& run, const std::vector<HistoryCase>& cases)
{
    if (mDatabase == nullptr)
    {
        return false;
    }
    // IMMEDIATE takes the write lock at once, so that two writers never both read and then
    // fail to upgrade: the second one waits its busy timeout instead.
    int code = sqlite3_exec(mDatabase, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
    {
        return Fail("cannot write to it", sqlite3_extended_errcode(mDatabase));
    }
    const auto rollback = [&](const char* what)
    {
        const int error = sqlite3_extended_errcode(mDatabase);
        const std::string detail = sqlite3_errmsg(mDatabase);
        // Some errors (a full disk) have ended the transaction already.
        if (sqlite3_get_autocommit(mDatabase) == 0)
        {
            sqlite3_exec(mDatabase, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        if (Damaged(error))
        {
            MoveAside(error);
            Connect();
            return false;
        }
        return Fail(what, error, detail);
    };

    std::int64_t runId = 0;
    {
        Statement insert(mDatabase, "INSERT INTO runs(started, path, options, seed, modules, cases) "
                                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6) RETURNING id");
        if (!insert.Ready())
        {
            return rollback("cannot write to it");
        }
        insert.Bind(1, run.startedMilliseconds);
        insert.Bind(2, run.path);
        insert.Bind(3, run.options);
        if (run.seed)
        {
            insert.Bind(4, *run.seed);
        }
        else
        {
            insert.BindNull(4);
        }
        insert.Bind(5, run.modules);
        insert.Bind(6, static_cast<std::int64_t>(cases.size()));
        if (insert.Step() != SQLITE_ROW)
        {
            return rollback("cannot write to it");
        }
        runId = insert.Integer(0);
    }
    {
        Statement upsert(mDatabase,
                         "INSERT INTO cases(path, last_run, last_outcome, last_duration) "
                         "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(path) DO UPDATE SET "
                         "last_run = excluded.last_run, last_outcome = excluded.last_outcome, "
                         "last_duration = excluded.last_duration RETURNING id");
        // A path installed twice runs twice: its later result stands.
        Statement result(mDatabase, "INSERT OR REPLACE INTO results(run, case_id, outcome, "
                                    "attempts, duration) VALUES(?1, ?2, ?3, ?4, ?5)");
        if (!upsert.Ready() || !result.Ready())
        {
            return rollback("cannot write to it");
        }
        for (const HistoryCase& entry : cases)
        {
            const auto outcome = static_cast<std::int64_t>(entry.outcome);
            upsert.Bind(1, entry.path);
            upsert.Bind(2, runId);
            upsert.Bind(3, outcome);
            upsert.Bind(4, entry.duration.count());
            if (upsert.Step() != SQLITE_ROW)
            {
                return rollback("cannot write to it");
            }
            const std::int64_t caseId = upsert.Integer(0);
            upsert.Reset();
            result.Bind(1, runId);
            result.Bind(2, caseId);
            result.Bind(3, outcome);
            result.Bind(4, entry.attempts);
            result.Bind(5, entry.duration.count());
            if (result.Step() != SQLITE_DONE)
            {
                return rollback("cannot write to it");
            }
            result.Reset();
        }
    }
    {
        // The oldest run kept; everything before it goes, and the cases that no kept run ran.
        Statement oldest(mDatabase, "SELECT id FROM runs ORDER BY id DESC LIMIT 1 OFFSET ?1");
        if (!oldest.Ready())
        {
            return rollback("cannot prune it");
        }
        oldest.Bind(1, static_cast<std::int64_t>(std::max<std::size_t>(mSettings.keepRuns, 1) - 1));
        const int step = oldest.Step();
        if (step == SQLITE_ROW)
        {
            const std::int64_t keepFrom = oldest.Integer(0);
            for (const char* prune : {"DELETE FROM results WHERE run < ?1",
                                      "DELETE FROM runs WHERE id < ?1",
                                      "DELETE FROM cases WHERE last_run < ?1"})
            {
                Statement remove(mDatabase, prune);
                if (!remove.Ready())
                {
                    return rollback("cannot prune it");
                }
                remove.Bind(1, keepFrom);
                if (remove.Step() != SQLITE_DONE)
                {
                    return rollback("cannot prune it");
                }
            }
        }
        else if (step != SQLITE_DONE)
        {
            return rollback("cannot prune it");
        }
    }
    if (sqlite3_exec(mDatabase, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        return rollback("cannot write to it");
    }
    return true;
}

std::set<std::string> HistoryDatabase::LastFailed()
{
    std::set<std::string> failed;
    if (mDatabase == nullptr)
    {
        return failed;
    }
    Statement select(mDatabase, "SELECT path FROM cases WHERE last_outcome IN (?1, ?2, ?3, ?4)");
    if (!select.Ready())
    {
        Fail("cannot read it", select.Code());
        return failed;
    }
    select.Bind(1, static_cast<std::int64_t>(HistoryOutcome::Failed));
    select.Bind(2, static_cast<std::int64_t>(HistoryOutcome::Crashed));
    select.Bind(3, static_cast<std::int64_t>(HistoryOutcome::TimedOut));
    select.Bind(4, static_cast<std::int64_t>(HistoryOutcome::Exited));
    while (select.Step() == SQLITE_ROW)
    {
        failed.insert(select.Text(0));
    }
    if (select.Code() != SQLITE_DONE)
    {
        Fail("cannot read it", select.Code());
    }
    return failed;
}

std::map<std::string, std::chrono::microseconds> HistoryDatabase::Durations()
{
    std::map<std::string, std::chrono::microseconds> durations;
    if (mDatabase == nullptr)
    {
        return durations;
    }
    Statement select(mDatabase, "SELECT path, last_duration FROM cases");
    if (!select.Ready())
    {
        Fail("cannot read it", select.Code());
        return durations;
    }
    while (select.Step() == SQLITE_ROW)
    {
        durations.emplace(select.Text(0), std::chrono::microseconds(select.Integer(1)));
    }
    if (select.Code() != SQLITE_DONE)
    {
        Fail("cannot read it", select.Code());
    }
    return durations;
}

std::vector<HistoryTrend> HistoryDatabase::Trends(const std::string& path, std::size_t runs)
{
    std::vector<HistoryTrend> trends;
    if (mDatabase == nullptr)
    {
        return trends;
    }
    // Newest first per case, so that the first `runs` rows of a case are the ones shown.
    Statement select(mDatabase,
                     "SELECT c.path, r.outcome, r.attempts, r.duration, runs.modules "
                     "FROM cases c JOIN results r ON r.case_id = c.id JOIN runs ON runs.id = r.run "
                     "WHERE ?1 = '' OR c.path = ?1 COLLATE NOCASE OR c.path LIKE ?2 ESCAPE '\\' "
                     "ORDER BY c.path, r.run DESC");
    if (!select.Ready())
    {
        Fail("cannot read it", select.Code());
        return trends;
    }
    const std::string pattern = EscapedForLike(path) + ".%";
    select.Bind(1, path);
    select.Bind(2, pattern);

    struct Row
    {
        HistoryOutcome outcome;
        unsigned attempts;
        std::int64_t duration;
        std::string modules;
    };
    std::vector<Row> rows; // of the current case, newest first
    std::string current;
    const auto finish = [&]
    {
        if (rows.empty())
        {
            return;
        }
        HistoryTrend trend;
        trend.path = current;
        std::vector<std::int64_t> durations;
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        {
            trend.letters += HistoryLetter(row->outcome, row->attempts);
            durations.push_back(row->duration);
            if (row->outcome == HistoryOutcome::Passed && row->attempts > 1)
            {
                ++trend.flaky;
            }
            const auto next = std::next(row);
            if (next != rows.rend() && next->modules == row->modules &&
                IsFailure(next->outcome) != IsFailure(row->outcome) &&
                next->outcome != HistoryOutcome::Skipped && row->outcome != HistoryOutcome::Skipped)
            {
                ++trend.flaky;
            }
        }
        std::sort(durations.begin(), durations.end());
        const std::size_t middle = durations.size() / 2;
        trend.median = std::chrono::microseconds(
            durations.size() % 2 == 1 ? durations[middle]
                                      : (durations[middle - 1] + durations[middle]) / 2);
        trends.push_back(std::move(trend));
        rows.clear();
    };
    while (select.Step() == SQLITE_ROW)
    {
        std::string casePath = select.Text(0);
        if (casePath != current)
        {
            finish();
            current = std::move(casePath);
        }
        if (rows.size() < runs)
        {
            rows.push_back({static_cast<HistoryOutcome>(select.Integer(1)),
                            static_cast<unsigned>(select.Integer(2)), select.Integer(3),
                            select.Text(4)});
        }
    }
    if (select.Code() != SQLITE_DONE)
    {
        Fail("cannot read it", select.Code());
        return {};
    }
    finish();
    return trends;
}

std::size_t HistoryDatabase::Runs()
{
    if (mDatabase == nullptr)
    {
        return 0;
    }
    Statement count(mDatabase, "SELECT count(*) FROM runs");
    if (!count.Ready() || count.Step() != SQLITE_ROW)
    {
        Fail("cannot read it", count.Code());
        return 0;
    }
    return static_cast<std::size_t>(count.Integer(0));
}

std::string DefaultHistoryFile(const std::function<const char*(const char*)>& lookup)
{
    const char* state = lookup("XDG_STATE_HOME");
    // The base directory specification ignores a relative value.
    if (state != nullptr && state[0] == '/')
    {
        return std::string(state) + "/teluv/history.db";
    }
    const char* home = lookup("HOME");
    if (home != nullptr && home[0] != '\0')
    {
        return std::string(home) + "/.local/state/teluv/history.db";
    }
    return {};
}

} // namespace TeluvConsole
