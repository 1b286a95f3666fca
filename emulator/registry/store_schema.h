// The registry file: one SQLite database in WAL mode.
//
// Names are stored as UTF-16LE blobs, once as created (`name`) and once folded to one case
// (`folded`, see text/case_folding.h), which is what lookups compare. Ordering siblings by id is
// their creation order. Key ids only ever grow (AUTOINCREMENT), so the id of a deleted key, which
// an open handle may still hold, is never given to another one. Value ids need no such promise:
// a new value takes the next id after the highest, which keeps creation order without
// rewriting the sequence table at every insert.
//
// Writing a value changes its row alone: the time of the write is kept in the row (`written`),
// and a key's last write time is the latest of its own (`last_write`: created, a subkey added
// or removed, a value deleted) and of its values'.
#pragma once

#include <cstdint>

namespace pelmora::emu::registry::schema {

inline constexpr int version = 2;

// The hives are fixed rows, so that their keys exist in every registry file.
inline constexpr std::int64_t classesRootId = 1;
inline constexpr std::int64_t currentUserId = 2;
inline constexpr std::int64_t localMachineId = 3;
inline constexpr std::int64_t usersId = 4;

inline constexpr const char* createTables = R"sql(
CREATE TABLE IF NOT EXISTS registry_key(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER,
    name BLOB NOT NULL,
    folded BLOB NOT NULL,
    class BLOB NOT NULL DEFAULT x'',
    last_write INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS registry_key_by_name ON registry_key(parent, folded);
CREATE INDEX IF NOT EXISTS registry_key_by_parent ON registry_key(parent);
CREATE TABLE IF NOT EXISTS registry_value(
    id INTEGER PRIMARY KEY,
    key INTEGER NOT NULL,
    name BLOB NOT NULL,
    folded BLOB NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    written INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS registry_value_by_name ON registry_value(key, folded);
INSERT OR IGNORE INTO registry_key(id, parent, name, folded) VALUES
    (1, NULL, x'', x''), (2, NULL, x'', x''), (3, NULL, x'', x''), (4, NULL, x'', x'');
)sql";

// A file of version 1 kept its values with AUTOINCREMENT, a second index by key and no write
// times: the same rows move into the table of version 2, ids and order unchanged.
inline constexpr const char* upgradeFromVersion1 = R"sql(
CREATE TABLE registry_value_v2(
    id INTEGER PRIMARY KEY,
    key INTEGER NOT NULL,
    name BLOB NOT NULL,
    folded BLOB NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    written INTEGER NOT NULL DEFAULT 0
);
INSERT INTO registry_value_v2(id, key, name, folded, type, data)
    SELECT id, key, name, folded, type, data FROM registry_value;
DROP TABLE registry_value;
ALTER TABLE registry_value_v2 RENAME TO registry_value;
CREATE UNIQUE INDEX registry_value_by_name ON registry_value(key, folded);
)sql";

// The statements by which a value is read and written.
inline constexpr const char* selectValue =
    "SELECT type, data FROM registry_value WHERE key = ?1 AND folded = ?2";
inline constexpr const char* upsertValue =
    "INSERT INTO registry_value(key, name, folded, type, data, written) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data, "
    "written = excluded.written";

}  // namespace pelmora::emu::registry::schema
