// The registry file: one SQLite database in WAL mode.
//
// Names are stored as UTF-16LE blobs, once as created (`name`) and once folded to one case
// (`folded`, see name_folding.h), which is what lookups compare. Row ids only ever grow
// (AUTOINCREMENT), so ordering siblings by id is their creation order, and the id of a deleted
// key is never given to another one.
#pragma once

#include <cstdint>

namespace pelmora::emu::registry::schema {

inline constexpr int version = 1;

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
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key INTEGER NOT NULL,
    name BLOB NOT NULL,
    folded BLOB NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS registry_value_by_name ON registry_value(key, folded);
CREATE INDEX IF NOT EXISTS registry_value_by_key ON registry_value(key);
INSERT OR IGNORE INTO registry_key(id, parent, name, folded) VALUES
    (1, NULL, x'', x''), (2, NULL, x'', x''), (3, NULL, x'', x''), (4, NULL, x'', x'');
)sql";

// The statements by which a value is read and written.
inline constexpr const char* selectValue =
    "SELECT type, data FROM registry_value WHERE key = ?1 AND folded = ?2";
inline constexpr const char* upsertValue =
    "INSERT INTO registry_value(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data";

}  // namespace pelmora::emu::registry::schema
