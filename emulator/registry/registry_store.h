// The connection to the registry file, shared by every thread of this process.
//
// Each registry call is one transaction (`read` or `write`), or one statement on its own
// (`single`), serialised within the process by a mutex and against other processes by SQLite's
// locks. Writers take the write lock at the start (BEGIN IMMEDIATE) and wait for it (up to
// `busyWaitLimit`) rather than fail; commits are synchronous, so a call that returned is on
// disk. Every statement, the transaction's own included, is prepared once. Each committed write
// bumps the shared change counter. A transaction begun inside another on the same thread joins
// it: an outer `write` makes many registry calls one transaction, applied whole or not at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "change_counter.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pelmora::emu::registry {

// A failure of the database itself (I/O, lock wait exhausted, corruption).
class StoreError : public std::runtime_error {
public:
    StoreError(const std::string& what, int sqliteCode)
        : std::runtime_error(what), sqliteCode_(sqliteCode) {}
    int sqliteCode() const { return sqliteCode_; }

private:
    int sqliteCode_;
};

// A cached prepared statement, borrowed for one use: reset when it goes. Each use binds every
// parameter of its statement, since the bindings of the last use are still there (and what
// they point to may not be).
class Statement {
public:
    Statement(sqlite3* database, sqlite3_stmt* statement) : database_(database), statement_(statement) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Bytes and text are bound where they are, not copied: they must stay until the step that
    // reads them (bind and step in one expression).
    Statement& bind(int index, std::int64_t number);
    Statement& bind(int index, std::span<const std::uint8_t> bytes);
    Statement& bind(int index, std::u16string_view text);  // as a UTF-16LE blob

    // True while there is a row to read.
    bool step();
    std::int64_t integer(int column) const;
    std::vector<std::uint8_t> bytes(int column) const;
    std::u16string text(int column) const;  // a UTF-16LE blob

private:
    sqlite3* database_;
    sqlite3_stmt* statement_;
};

class RegistryStore {
public:
    static constexpr std::chrono::milliseconds busyWaitLimit{60000};

    explicit RegistryStore(const std::filesystem::path& file);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Runs `body` inside one transaction; commits when it returns, rolls back when it throws.
    template <class Body>
    auto read(Body&& body) {
        return transact(false, std::forward<Body>(body));
    }
    template <class Body>
    auto write(Body&& body) {
        return transact(true, std::forward<Body>(body));
    }
    // A write transaction whose commit is not waited onto the disk: atomic, and for keys that
    // must not outlive a power loss anyway (the device manager clears them at every boot).
    template <class Body>
    auto writeUnsynced(Body&& body) {
        std::lock_guard lock(mutex_);
        if (inTransaction_) {
            joinTransaction();
            return body();
        }
        execute("PRAGMA synchronous = NORMAL");
        struct Restore {
            RegistryStore& store;
            ~Restore() {
                sqlite3Execute(store, "PRAGMA synchronous = FULL");
            }
        } restore{*this};
        Transaction transaction(*this, true);
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            transaction.commit();
        } else {
            auto result = body();
            transaction.commit();
            return result;
        }
    }

    // Runs `body` without a transaction around it: each statement is its own.
    template <class Body>
    auto single(Body&& body) {
        std::lock_guard lock(mutex_);
        return body();
    }

    const ChangeCounter& changeCounter() const { return changes_; }

    // Inside a transaction only. `sql` must outlive the store (a literal or a constant).
    Statement statement(const char* sql);
    std::int64_t lastInsertId() const;
    int changes() const;  // rows changed by the last statement

private:
    class Transaction {
    public:
        Transaction(RegistryStore& store, bool writing);
        ~Transaction();
        void commit();

    private:
        RegistryStore& store_;
        bool writing_;
        bool open_ = true;
    };

    template <class Body>
    auto transact(bool writing, Body&& body) {
        std::lock_guard lock(mutex_);
        if (inTransaction_) {
            joinTransaction();
            return body();
        }
        Transaction transaction(*this, writing);
        struct Open {
            bool& flag;
            explicit Open(bool& open) : flag(open) { flag = true; }
            ~Open() { flag = false; }
        } open{inTransaction_};
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            transaction.commit();
        } else {
            auto result = body();
            transaction.commit();
            return result;
        }
    }

    void execute(const char* sql);
    // Throws StoreError (SQLITE_CORRUPT) when the file's pages do not hold together.
    void checkIntegrity();
    // Throws StoreError when the outer transaction has ended (a failure rolled it back).
    void joinTransaction() const;
    // execute() that reports nothing, for clean-ups while unwinding.
    static void sqlite3Execute(RegistryStore& store, const char* sql) noexcept;
    int schemaVersion();
    void createOrUpgradeSchema();
    [[noreturn]] void fail(const char* doing, int code) const;
    static int waitWhileBusy(void* store, int attempt);

    std::recursive_mutex mutex_;
    bool inTransaction_ = false;  // guarded by mutex_
    ChangeCounter changes_;
    sqlite3* database_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;  // by the text's address
};

}  // namespace pelmora::emu::registry
