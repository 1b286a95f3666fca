#include "registry_store.h"

#include <sqlite3.h>

#include <bit>
#include <cstring>
#include <thread>

#include "kernel/termination.h"
#include "store_schema.h"

static_assert(std::endian::native == std::endian::little,
              "names are stored as the host's char16_t bytes, which must be UTF-16LE");

namespace pelmora::emu::registry {

namespace {

std::string causeOf(int code, const std::string& message);

// A failure of a statement on `database`, naming its file: the line a user sees.
StoreError storeFailure(sqlite3* database, int code) {
    const char* file = sqlite3_db_filename(database, "main");
    return StoreError("the registry " + std::string(file ? file : "") + ": " +
                          causeOf(code, sqlite3_errmsg(database)),
                      code);
}

}  // namespace

// The bindings stay, pointing at bytes that may be gone: every use binds every parameter again
// before it steps.
Statement::~Statement() { sqlite3_reset(statement_); }

Statement& Statement::bind(int index, std::int64_t number) {
    if (int code = sqlite3_bind_int64(statement_, index, number); code != SQLITE_OK)
        throw storeFailure(database_, code);
    return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> bytes) {
    // A null pointer would bind SQL NULL; an empty value is an empty blob. The bytes are not
    // copied: each use binds and steps in one expression, while they are there.
    static const std::uint8_t nothing = 0;
    const void* data = bytes.empty() ? &nothing : bytes.data();
    if (int code = sqlite3_bind_blob64(statement_, index, data, bytes.size(), SQLITE_STATIC);
        code != SQLITE_OK)
        throw storeFailure(database_, code);
    return *this;
}

Statement& Statement::bind(int index, std::u16string_view text) {
    return bind(index, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                 text.size() * sizeof(char16_t)));
}

bool Statement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    throw storeFailure(database_, code);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::vector<std::uint8_t> Statement::bytes(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    if (!data || size <= 0) return {};
    return std::vector<std::uint8_t>(data, data + size);
}

std::u16string Statement::text(int column) const {
    const auto* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    std::u16string text;
    if (!data || size <= 0) return text;
    text.resize(static_cast<std::size_t>(size) / sizeof(char16_t));
    std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    return text;
}

namespace {

// Transaction statements, prepared like every other (their text's address is their key).
constexpr const char* beginRead = "BEGIN";
constexpr const char* beginWrite = "BEGIN IMMEDIATE";
constexpr const char* commitTransaction = "COMMIT";
constexpr const char* rollbackTransaction = "ROLLBACK";

// What went wrong with the registry file, in the words of someone who owns the file.
std::string causeOf(int code, const std::string& message) {
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return "the file is damaged or is not a registry";
        case SQLITE_CANTOPEN: return "the file cannot be opened or made there";
        case SQLITE_READONLY:
        case SQLITE_PERM: return "the file may not be written";
        case SQLITE_FULL: return "the disk is full";
        case SQLITE_BUSY: return "another process kept it locked for too long";
        case SQLITE_IOERR: return "the disk failed while it was read or written";
        default: return message;
    }
}

std::string openFailure(const std::filesystem::path& file, int code, const std::string& message) {
    return "the registry " + file.string() + " cannot be opened: " + causeOf(code, message);
}

}  // namespace

RegistryStore::RegistryStore(const std::filesystem::path& file) : changes_(file) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (int code = sqlite3_open_v2(file.c_str(), &database_, flags, nullptr); code != SQLITE_OK) {
        std::string message = database_ ? sqlite3_errmsg(database_) : sqlite3_errstr(code);
        sqlite3_close(database_);
        throw StoreError(openFailure(file, code, message), code);
    }
    try {
        sqlite3_extended_result_codes(database_, 1);
        sqlite3_busy_handler(database_, &RegistryStore::waitWhileBusy, this);
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = FULL");
        // Only a file without the tables, or with older ones, needs the write lock, which
        // another connection may hold for a while.
        if (schemaVersion() < schema::version) createOrUpgradeSchema();
        // Damage found now is one line before anything runs; found later, every registry call
        // would fail on its own.
        checkIntegrity();
    } catch (const StoreError& error) {
        const std::string cause = causeOf(error.sqliteCode(), sqlite3_errstr(error.sqliteCode()));
        sqlite3_close(database_);
        throw StoreError(openFailure(file, error.sqliteCode(), cause), error.sqliteCode());
    } catch (...) {
        sqlite3_close(database_);
        throw;
    }
}

RegistryStore::~RegistryStore() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(database_);
}

Statement RegistryStore::statement(const char* sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        sqlite3_stmt* prepared = nullptr;
        if (int code = sqlite3_prepare_v3(database_, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared,
                                          nullptr);
            code != SQLITE_OK)
            fail("prepare", code);
        found = statements_.emplace(sql, prepared).first;
    }
    return Statement(database_, found->second);
}

std::int64_t RegistryStore::lastInsertId() const { return sqlite3_last_insert_rowid(database_); }

int RegistryStore::changes() const { return sqlite3_changes(database_); }

void RegistryStore::createOrUpgradeSchema() {
    std::lock_guard lock(mutex_);
    Transaction transaction(*this, true);
    // Asked again under the lock: another connection may have done it meanwhile.
    const int version = schemaVersion();
    if (version >= schema::version) return;
    if (version == 1) execute(schema::upgradeFromVersion1);
    execute(schema::createTables);
    execute(("PRAGMA user_version = " + std::to_string(schema::version)).c_str());
    transaction.commit();
}

int RegistryStore::schemaVersion() {
    sqlite3_stmt* query = nullptr;
    if (int code = sqlite3_prepare_v2(database_, "PRAGMA user_version", -1, &query, nullptr);
        code != SQLITE_OK)
        fail("read the schema version", code);
    const int code = sqlite3_step(query);
    const int version = code == SQLITE_ROW ? sqlite3_column_int(query, 0) : 0;
    sqlite3_finalize(query);
    if (code != SQLITE_ROW) fail("read the schema version", code);
    return version;
}

void RegistryStore::execute(const char* sql) {
    char* message = nullptr;
    if (int code = sqlite3_exec(database_, sql, nullptr, nullptr, &message); code != SQLITE_OK) {
        sqlite3_free(message);
        throw storeFailure(database_, code);
    }
}

void RegistryStore::joinTransaction() const {
    if (sqlite3_get_autocommit(database_))
        throw StoreError("registry: the transaction was rolled back by a failure", SQLITE_ABORT);
}

void RegistryStore::sqlite3Execute(RegistryStore& store, const char* sql) noexcept {
    sqlite3_exec(store.database_, sql, nullptr, nullptr, nullptr);
}

void RegistryStore::fail(const char*, int code) const { throw storeFailure(database_, code); }

void RegistryStore::checkIntegrity() {
    sqlite3_stmt* check = nullptr;
    if (int code = sqlite3_prepare_v2(database_, "PRAGMA quick_check(1)", -1, &check, nullptr);
        code != SQLITE_OK)
        fail("check", code);
    const int code = sqlite3_step(check);
    const bool whole = code == SQLITE_ROW &&
                       std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") == 0;
    sqlite3_finalize(check);
    if (code != SQLITE_ROW) fail("check", code);
    if (!whole) throw StoreError("the file is damaged", SQLITE_CORRUPT);
}

// Another process (or connection) holds the lock: wait for it, up to the limit, unless this
// thread is being ended, which must not wait for anything.
int RegistryStore::waitWhileBusy(void*, int attempt) {
    using namespace std::chrono;
    if (kernel::terminationRequested()) return 0;
    const auto pause = milliseconds(attempt < 10 ? 1 : attempt < 50 ? 5 : 20);
    // The attempts so far slept at most these pauses; stop once the limit has passed.
    const auto waited = milliseconds(std::min(attempt, 10) * 1 +
                                     std::max(0, std::min(attempt, 50) - 10) * 5 +
                                     std::max(0, attempt - 50) * 20);
    if (waited >= busyWaitLimit) return 0;
    std::this_thread::sleep_for(pause);
    return 1;
}

RegistryStore::Transaction::Transaction(RegistryStore& store, bool writing)
    : store_(store), writing_(writing) {
    store_.statement(writing ? beginWrite : beginRead).step();
}

RegistryStore::Transaction::~Transaction() {
    if (!open_) return;
    // Rolling back must not throw while unwinding; a failed COMMIT has usually ended the
    // transaction already.
    try {
        if (!sqlite3_get_autocommit(store_.database_)) store_.statement(rollbackTransaction).step();
    } catch (const StoreError&) {
    }
    // What was read inside a write that is now undone (an import's calls) must not be answered
    // from the cache.
    if (writing_) store_.changes_.bump();
}

void RegistryStore::Transaction::commit() {
    store_.statement(commitTransaction).step();
    open_ = false;
    if (writing_) store_.changes_.bump();
}

}  // namespace pelmora::emu::registry
