#include "history/HistoryDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

constexpr int kSchemaVersion = 2;

// A run is written once and never changed, so it is one row: its cases' results packed in
// tree order (outcome, attempts, duration in microseconds, as varints: a few bytes per
// case), against the list of paths of its tree, which the runs of one tree share. A run
// then costs a handful of statements whatever its size; reading a case's history decodes
// the kept runs, which only --failed-first, --last-failed, --shard-by time and history.show
// do.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS trees(
    id INTEGER PRIMARY KEY,
    digest INTEGER NOT NULL,
    paths BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS trees_by_digest ON trees(digest);
CREATE TABLE IF NOT EXISTS runs(
    id INTEGER PRIMARY KEY,
    started INTEGER NOT NULL,
    path TEXT NOT NULL,
    options TEXT NOT NULL,
    seed INTEGER,
    modules TEXT NOT NULL,
    tree INTEGER NOT NULL,
    cases INTEGER NOT NULL,
    results BLOB NOT NULL);
)";

char Folded(char character) noexcept
{
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
}

// `path` is `selected` or below it, letters compared without regard to ASCII case.
bool AtOrBelow(std::string_view path, std::string_view selected) noexcept
{
    if (selected.empty())
    {
        return true;
    }
    if (path.size() < selected.size() ||
        (path.size() > selected.size() && path[selected.size()] != '.'))
    {
        return false;
    }
    for (std::size_t index = 0; index < selected.size(); ++index)
    {
        if (Folded(path[index]) != Folded(selected[index]))
        {
            return false;
        }
    }
    return true;
}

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
    void BindBlob(int index, const std::string& bytes)
    {
        sqlite3_bind_blob(mStatement, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_STATIC);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return mCode = sqlite3_step(mStatement); }
    void Reset()
    {
        sqlite3_reset(mStatement);
        sqlite3_clear_bindings(mStatement);
    }
    std::int64_t Integer(int column) { return sqlite3_column_int64(mStatement, column); }
    std::string_view Blob(int column)
    {
        const void* bytes = sqlite3_column_blob(mStatement, column);
        return bytes == nullptr ? std::string_view()
                                : std::string_view(static_cast<const char*>(bytes),
                                                   static_cast<std::size_t>(
                                                       sqlite3_column_bytes(mStatement, column)));
    }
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

// The pages a run's record reads and writes come from a buffer of the process's own, not
// from the heap: freeing them one by one at the end, with the heap full of a run's small
// blocks, cost more than writing the run. More pages than it holds (history.show, the
// trends) come from the heap as before.
void UsePageBuffer()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // Counting every allocation takes a lock each time; nothing reads it.
                       sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
                       constexpr int kPages = 64;
                       constexpr int kSlot = 4096 + 512;
                       int header = 0;
                       if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK ||
                           header > 512)
                       {
                           return;
                       }
                       alignas(64) static char pages[kPages * kSlot];
                       sqlite3_config(SQLITE_CONFIG_PAGECACHE, pages, kSlot, kPages);
                   });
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
    UsePageBuffer();
    std::unique_ptr<HistoryDatabase> database(
        new HistoryDatabase(file, settings, std::move(warning)));
    MakeParent(file);
    if (!database->Connect())
    {
        return nullptr;
    }
    database->RecordPending();
    return database;
}

bool HistoryDatabase::Ready(const std::string& file)
{
    // The header of a database file: its magic, WAL mode (versions 2 to read and to write)
    // and at 60 the user version, big-endian, which is the schema's.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        return false;
    }
    unsigned char header[100] = {};
    const bool read = ::pread(descriptor, header, sizeof header, 0) == sizeof header;
    ::close(descriptor);
    const std::uint32_t version = (std::uint32_t{header[60]} << 24) | (std::uint32_t{header[61]} << 16) |
                                  (std::uint32_t{header[62]} << 8) | std::uint32_t{header[63]};
    return read && std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 &&
           header[19] == 2 && version == static_cast<std::uint32_t>(kSchemaVersion) &&
           ::access(file.c_str(), W_OK) == 0;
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
        // The log and its index stay beside the file, emptied, when the last console closes
        // it: made and removed again, they cost every run two files.
        int persist = 1;
        sqlite3_file_control(mDatabase, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        sqlite3_busy_timeout(mDatabase, static_cast<int>(mSettings.busyTimeout.count()));
        code = PrepareWaiting();
        if (code == SQLITE_OK)
        {
            return true;
        }
        if (mForeignSchema != 0)
        {
            return Fail("another version of the console wrote it", code,
                        "schema " + std::to_string(mForeignSchema) + ", not " +
                            std::to_string(kSchemaVersion));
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
        const int code = Prepare();
        if ((code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
        {
            return code;
        }
        ::usleep(5000);
    }
}

int HistoryDatabase::Prepare()
{
    // Nothing waits for the disk: a crash of the process loses nothing in WAL mode, and what
    // a crash of the machine could leave damaged is moved aside and started anew, which
    // costs a history, never a run.
    const std::string pragmas =
        "PRAGMA synchronous=OFF; PRAGMA journal_size_limit=0;" +
        (mSettings.maxPages > 0 ? " PRAGMA max_page_count=" + std::to_string(mSettings.maxPages) + ";"
                                : std::string());
    if (sqlite3_exec(mDatabase, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        return sqlite3_extended_errcode(mDatabase);
    }
    std::int64_t schemaVersion = 0;
    {
        Statement version(mDatabase, "PRAGMA user_version");
        if (!version.Ready() || version.Step() != SQLITE_ROW)
        {
            return sqlite3_extended_errcode(mDatabase);
        }
        schemaVersion = version.Integer(0);
    }
    // A file with this schema was switched to WAL when it was made, and WAL mode is kept in
    // the file: asking again would cost every run a statement.
    if (schemaVersion == kSchemaVersion)
    {
        return SQLITE_OK;
    }
    if (schemaVersion != 0)
    {
        mForeignSchema = schemaVersion;
        return SQLITE_ERROR;
    }
    // WAL lets readers go on beside a writer and writers queue behind the busy timeout.
    if (sqlite3_exec(mDatabase, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        return sqlite3_extended_errcode(mDatabase);
    }
    const std::string schema = std::string("BEGIN IMMEDIATE;") + kSchema +
                               "PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                               "; COMMIT;";
    if (sqlite3_exec(mDatabase, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        const int code = sqlite3_extended_errcode(mDatabase);
        if (sqlite3_get_autocommit(mDatabase) == 0)
        {
            sqlite3_exec(mDatabase, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        return code;
    }
    return SQLITE_OK;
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
    HistoryBatch batch;
    for (const HistoryCase& entry : cases)
    {
        batch.Add(entry.path, entry.outcome, entry.attempts, entry.duration);
    }
    return Record(run, batch);
}

bool HistoryDatabase::Record(const HistoryRun& run, const HistoryBatch& cases)
{
    if (mDatabase == nullptr)
    {
        return false;
    }
    // Runs that wait go first: the order of the runs is the order of their ids.
    RecordPending();
    return mDatabase != nullptr && Transaction([&] { return Insert(run, cases); });
}

bool HistoryDatabase::Transaction(const std::function<const char*()>& work)
{
    // IMMEDIATE takes the write lock at once, so that two writers never both read and then
    // fail to upgrade: the second one waits its busy timeout instead.
    if (sqlite3_exec(mDatabase, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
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
    if (const char* what = work())
    {
        return rollback(what);
    }
    if (sqlite3_exec(mDatabase, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        return rollback("cannot write to it");
    }
    return true;
}

void HistoryDatabase::RecordPending()
{
    if (mDatabase == nullptr)
    {
        return;
    }
    PendingRuns pending(mFile, mSettings.busyTimeout);
    if (pending.Empty())
    {
        return;
    }
    pending.KeepLast(std::max<std::size_t>(mSettings.keepRuns, 1));
    PendingRun run;
    const bool recorded = Transaction(
        [&]() -> const char*
        {
            std::set<std::int64_t> taken;
            if (const char* what = Taken(pending, taken))
            {
                return what;
            }
            while (pending.Next(run))
            {
                if (taken.count(static_cast<std::int64_t>(run.id)) != 0)
                {
                    continue;
                }
                if (const char* what = Insert(run.run, run.cases))
                {
                    return what;
                }
            }
            return nullptr;
        });
    if (recorded)
    {
        pending.Clear();
    }
}

const char* HistoryDatabase::Taken(const PendingRuns& pending, std::set<std::int64_t>& taken)
{
    // The ids of the runs the last reader took, which it noted in the transaction that took
    // them: those still waiting it died before emptying away. The others were emptied away
    // and go, so that the table holds no more than the file did. The schema's version stays:
    // a reader without the table never needed it.
    if (sqlite3_exec(mDatabase, "CREATE TABLE IF NOT EXISTS taken(id INTEGER PRIMARY KEY)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        return "cannot write to it";
    }
    {
        Statement select(mDatabase, "SELECT id FROM taken");
        if (!select.Ready())
        {
            return "cannot read it";
        }
        while (select.Step() == SQLITE_ROW)
        {
            taken.insert(select.Integer(0));
        }
        if (select.Code() != SQLITE_DONE)
        {
            return "cannot read it";
        }
    }
    std::set<std::int64_t> waiting;
    for (const std::uint64_t id : pending.Ids())
    {
        waiting.insert(static_cast<std::int64_t>(id));
    }
    Statement remove(mDatabase, "DELETE FROM taken WHERE id = ?1");
    Statement insert(mDatabase, "INSERT INTO taken(id) VALUES(?1)");
    if (!remove.Ready() || !insert.Ready())
    {
        return "cannot write to it";
    }
    const auto change = [](Statement& statement, std::int64_t id)
    {
        statement.Bind(1, id);
        const bool done = statement.Step() == SQLITE_DONE;
        statement.Reset();
        return done;
    };
    for (const std::int64_t id : taken)
    {
        if (waiting.count(id) == 0 && !change(remove, id))
        {
            return "cannot write to it";
        }
    }
    for (const std::int64_t id : waiting)
    {
        if (taken.count(id) == 0 && !change(insert, id))
        {
            return "cannot write to it";
        }
    }
    return nullptr;
}

const char* HistoryDatabase::Insert(const HistoryRun& run, const HistoryBatch& cases)
{
    const std::string& results = cases.PackedResults();
    const std::int64_t digest = cases.Digest();
    std::int64_t tree = 0;
    {
        // The digest and the length name a tree: the paths themselves, a few hundred
        // kilobytes for a large tree, are not read again.
        Statement find(mDatabase,
                       "SELECT id FROM trees WHERE digest = ?1 AND length(paths) = ?2");
        if (!find.Ready())
        {
            return "cannot write to it";
        }
        find.Bind(1, digest);
        find.Bind(2, static_cast<std::int64_t>(cases.PathBytes()));
        if (find.Step() == SQLITE_ROW)
        {
            tree = find.Integer(0);
        }
        if (find.Code() != SQLITE_ROW && find.Code() != SQLITE_DONE)
        {
            return "cannot write to it";
        }
    }
    if (tree == 0)
    {
        Statement insert(mDatabase,
                         "INSERT INTO trees(digest, paths) VALUES(?1, ?2) RETURNING id");
        if (!insert.Ready())
        {
            return "cannot write to it";
        }
        // Spelt out only now: most runs run a tree the file holds already.
        const std::string paths = cases.Paths();
        insert.Bind(1, digest);
        insert.BindBlob(2, paths);
        if (insert.Step() != SQLITE_ROW)
        {
            return "cannot write to it";
        }
        tree = insert.Integer(0);
    }
    {
        Statement insert(mDatabase,
                         "INSERT INTO runs(started, path, options, seed, modules, tree, cases, "
                         "results) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, zeroblob(?8))");
        if (!insert.Ready())
        {
            return "cannot write to it";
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
        insert.Bind(6, tree);
        insert.Bind(7, static_cast<std::int64_t>(cases.Count()));
        insert.Bind(8, static_cast<std::int64_t>(results.size()));
        if (insert.Step() != SQLITE_DONE)
        {
            return "cannot write to it";
        }
        // The results go straight to the row's pages: bound as a value, SQLite would build
        // the row in a copy of its own first, a second copy of a large run's results.
        sqlite3_blob* blob = nullptr;
        if (sqlite3_blob_open(mDatabase, "main", "runs", "results",
                              sqlite3_last_insert_rowid(mDatabase), 1, &blob) != SQLITE_OK)
        {
            sqlite3_blob_close(blob);
            return "cannot write to it";
        }
        const int written = results.empty() ? SQLITE_OK
                                            : sqlite3_blob_write(blob, results.data(),
                                                                 static_cast<int>(results.size()), 0);
        if (sqlite3_blob_close(blob) != SQLITE_OK || written != SQLITE_OK)
        {
            return "cannot write to it";
        }
    }
    {
        // Runs are added at the end and removed from the start only, so their ids have no
        // gaps: the ones that go are found by id, without reading every kept run (a run's
        // row fills a page of its own).
        const std::int64_t keepFrom = sqlite3_last_insert_rowid(mDatabase) -
                                      static_cast<std::int64_t>(std::max<std::size_t>(mSettings.keepRuns, 1)) + 1;
        // The trees of the runs that go, but this run's: each goes once no run is left on it.
        std::vector<std::int64_t> trees;
        if (keepFrom > 1)
        {
            Statement gone(mDatabase, "DELETE FROM runs WHERE id < ?1 RETURNING tree");
            if (!gone.Ready())
            {
                return "cannot prune it";
            }
            gone.Bind(1, keepFrom);
            while (gone.Step() == SQLITE_ROW)
            {
                if (gone.Integer(0) != tree)
                {
                    trees.push_back(gone.Integer(0));
                }
            }
            if (gone.Code() != SQLITE_DONE)
            {
                return "cannot prune it";
            }
        }
        std::sort(trees.begin(), trees.end());
        trees.erase(std::unique(trees.begin(), trees.end()), trees.end());
        for (const std::int64_t orphan : trees)
        {
            Statement statement(mDatabase, "DELETE FROM trees WHERE id = ?1 AND NOT EXISTS "
                                           "(SELECT 1 FROM runs WHERE tree = ?1)");
            if (!statement.Ready())
            {
                return "cannot prune it";
            }
            statement.Bind(1, orphan);
            if (statement.Step() != SQLITE_DONE)
            {
                return "cannot prune it";
            }
        }
    }
    return nullptr;
}

bool HistoryDatabase::EachCase(
    const std::function<void(const RecordedRun& run, std::size_t position, std::string_view path,
                             const HistoryResult& result)>& visit)
{
    if (mDatabase == nullptr)
    {
        return false;
    }
    RecordPending();
    if (mDatabase == nullptr)
    {
        return false;
    }
    // One read transaction, so that a writer's commit in between cannot take a tree away.
    Statement runs(mDatabase, "SELECT r.modules, r.results, t.id, t.paths, r.started FROM runs r "
                              "JOIN trees t ON t.id = r.tree ORDER BY r.id DESC");
    if (!runs.Ready())
    {
        return Fail("cannot read it", sqlite3_extended_errcode(mDatabase));
    }
    RecordedRun run;
    std::vector<std::string> paths;
    while (runs.Step() == SQLITE_ROW)
    {
        if (runs.Integer(2) != run.tree)
        {
            run.tree = runs.Integer(2);
            paths.clear();
            std::string_view all = runs.Blob(3);
            for (std::size_t end; (end = all.find('\n')) != std::string_view::npos;)
            {
                paths.emplace_back(all.substr(0, end));
                all.remove_prefix(end + 1);
            }
        }
        run.modules = runs.Text(0);
        run.started = runs.Integer(4);
        std::string_view packed = runs.Blob(1);
        for (std::size_t position = 0; position < paths.size(); ++position)
        {
            std::uint64_t outcome = 0;
            std::uint64_t attempts = 0;
            std::uint64_t duration = 0;
            if (!GetVarint(packed, outcome) || !GetVarint(packed, attempts) ||
                !GetVarint(packed, duration))
            {
                break; // a row cut short: what it holds is read, the rest is not there
            }
            visit(run, position, paths[position],
                  {static_cast<HistoryOutcome>(outcome), static_cast<unsigned>(attempts),
                   std::chrono::microseconds(static_cast<std::int64_t>(duration))});
        }
    }
    if (runs.Code() != SQLITE_DONE)
    {
        return Fail("cannot read it", sqlite3_extended_errcode(mDatabase));
    }
    return true;
}

std::set<std::string> HistoryDatabase::LastFailed()
{
    // Newest first: a case's first result seen is its latest.
    std::set<std::string> seen;
    std::set<std::string> failed;
    EachCase(
        [&](const RecordedRun&, std::size_t, std::string_view path, const HistoryResult& result)
        {
            if (result.outcome == HistoryOutcome::Interrupted)
            {
                return; // it never ended: the result before stands
            }
            std::string key(path);
            if (seen.insert(key).second && IsFailure(result.outcome))
            {
                failed.insert(std::move(key));
            }
        });
    return failed;
}

std::map<std::string, std::chrono::microseconds> HistoryDatabase::Durations()
{
    std::map<std::string, std::chrono::microseconds> durations;
    EachCase(
        [&](const RecordedRun&, std::size_t, std::string_view path, const HistoryResult& result)
        {
            // A skip or an interruption says nothing about how long the case takes.
            if (result.outcome != HistoryOutcome::Skipped &&
                result.outcome != HistoryOutcome::Interrupted)
            {
                durations.emplace(std::string(path), result.duration);
            }
        });
    return durations;
}

std::vector<HistoryTrend> HistoryDatabase::Trends(const std::string& path, std::size_t runs)
{
    struct Row
    {
        HistoryResult result;
        const std::string* modules;
    };
    // Newest first per case; the module lists are kept once per distinct text.
    std::map<std::string, std::vector<Row>> rows;
    std::set<std::string> moduleLists;
    const bool read = EachCase(
        [&](const RecordedRun& run, std::size_t, std::string_view casePath,
            const HistoryResult& result)
        {
            if (!AtOrBelow(casePath, path))
            {
                return;
            }
            std::vector<Row>& caseRows = rows[std::string(casePath)];
            if (caseRows.size() < runs)
            {
                caseRows.push_back({result, &*moduleLists.insert(run.modules).first});
            }
        });
    std::vector<HistoryTrend> trends;
    if (!read)
    {
        return trends;
    }
    for (const auto& [casePath, caseRows] : rows)
    {
        HistoryTrend trend;
        trend.path = casePath;
        std::vector<std::int64_t> durations;
        for (auto row = caseRows.rbegin(); row != caseRows.rend(); ++row)
        {
            const HistoryResult& result = row->result;
            trend.letters += HistoryLetter(result.outcome, result.attempts);
            durations.push_back(result.duration.count());
            if (result.outcome == HistoryOutcome::Passed && result.attempts > 1)
            {
                ++trend.flaky;
            }
            const auto next = std::next(row);
            if (next != caseRows.rend() && next->modules == row->modules &&
                IsFailure(next->result.outcome) != IsFailure(result.outcome) &&
                next->result.outcome != HistoryOutcome::Skipped &&
                result.outcome != HistoryOutcome::Skipped)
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
    }
    return trends;
}

std::map<std::string, std::vector<HistoryPoint>, std::less<>>
HistoryDatabase::Recent(const std::set<std::string, std::less<>>& paths, std::size_t runs)
{
    std::map<std::string, std::vector<HistoryPoint>, std::less<>> recent;
    if (paths.empty() || runs == 0)
    {
        return recent;
    }
    // Each tree's places are looked up once: the kept runs mostly share one tree, and a
    // report asks for a few cases of many thousands.
    std::map<std::int64_t, std::vector<std::vector<HistoryPoint>*>> places;
    const bool read = EachCase(
        [&](const RecordedRun& run, std::size_t position, std::string_view path,
            const HistoryResult& result)
        {
            std::vector<std::vector<HistoryPoint>*>& tree = places[run.tree];
            if (position == tree.size())
            {
                const auto wanted = paths.find(path);
                tree.push_back(wanted == paths.end() ? nullptr : &recent[*wanted]);
            }
            std::vector<HistoryPoint>* points = tree[position];
            if (points != nullptr && points->size() < runs)
            {
                points->push_back({result, run.started});
            }
        });
    if (!read)
    {
        recent.clear();
    }
    for (auto& [path, points] : recent)
    {
        std::reverse(points.begin(), points.end());
    }
    return recent;
}

std::size_t HistoryDatabase::Runs()
{
    RecordPending();
    if (mDatabase == nullptr)
    {
        return 0;
    }
    Statement count(mDatabase, "SELECT count(*) FROM runs");
    if (!count.Ready() || count.Step() != SQLITE_ROW)
    {
        Fail("cannot read it", sqlite3_extended_errcode(mDatabase));
        return 0;
    }
    return static_cast<std::size_t>(count.Integer(0));
}

std::string DefaultHistoryFile(const std::function<const char*(const char*)>& lookup)
{
    const char* state = lookup("XDG_STATE_HOME");
    // XDG base directories ignore a relative value.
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
