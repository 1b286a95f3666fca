/*
 * Runs the SQL for registry keys and values against the tables registry_key and registry_value.
 * Lookups by name bind the folded name, while inserts store the name as given beside it.
 * Enumeration fetches one row per step in id order, and the complete lists are built from the same
 * steps. A key's last write time comes from its own row and its values' rows together, so setValue
 * leaves the key row alone, while adding a subkey, deleting a subtree or deleting a value updates
 * a key row through touch.
 */
#include "tree_queries.h"

#include <chrono>

#include "text/case_folding.h"
#include "store_schema.h"

namespace pelmora::emu::registry {

namespace {

// The statements that give a key's last write time: its own, or its latest value's when that
// is later. Built once, so that each text keeps the address its prepared statement is kept by.
std::string withLastWrite(const char* before, const char* after) {
    // SQLite's max with two arguments gives NULL when either is NULL, and the inner max is NULL
    // for a key without values. The ifnull turns that into 0, so the key's own time wins: max(100,
    // 0) is 100, and with a value written at 150 it is 150.
    return std::string(before) +
           "max(registry_key.last_write, ifnull((SELECT max(written) FROM registry_value "
           "WHERE registry_value.key = registry_key.id), 0))" +
           after;
}
const std::string subkeyAtIndex = withLastWrite(
    "SELECT id, name, class, ", " FROM registry_key WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
// Going on by id also holds when an earlier row is deleted between steps: with ids 4, 7 and 9, the
// step after 7 finds 9 even if 4 has gone, while offset 2 would then find nothing.
const std::string subkeyAfterId = withLastWrite(
    "SELECT id, name, class, ",
    " FROM registry_key WHERE parent = ?1 AND id > ?2 ORDER BY id LIMIT 1");
const std::string keyClassAndLastWrite =
    withLastWrite("SELECT class, ", " FROM registry_key WHERE id = ?1");

}  // namespace

std::int64_t fileTimeNow() {
    using namespace std::chrono;
    // The shift is 11644473600 seconds at 10000000 ticks each. One second after the start of 1970
    // adds 1000000000 ns / 100, again 10000000 ticks.
    constexpr std::int64_t ticksFrom1601To1970 = 116444736000000000;
    const auto sinceEpoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    return ticksFrom1601To1970 + sinceEpoch.count() / 100;
}

bool TreeQueries::exists(KeyId key) {
    auto query = store_.statement("SELECT 1 FROM registry_key WHERE id = ?1");
    return query.bind(1, key).step();
}

// A missing parent and a missing subkey both give nullopt; a caller that must tell them apart also
// needs exists.
std::optional<KeyId> TreeQueries::subkey(KeyId parent, std::u16string_view name) {
    auto query = store_.statement("SELECT id FROM registry_key WHERE parent = ?1 AND folded = ?2");
    if (!query.bind(1, parent).bind(2, foldName(name)).step()) return std::nullopt;
    return query.integer(0);
}

KeyId TreeQueries::addSubkey(KeyId parent, std::u16string_view name, std::u16string_view keyClass) {
    const auto now = fileTimeNow();
    auto insert = store_.statement(
        "INSERT INTO registry_key(parent, name, folded, class, last_write) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    // Binding and stepping in one expression keeps the temporary from foldName alive until the row
    // is written.
    insert.bind(1, parent).bind(2, name).bind(3, foldName(name)).bind(4, keyClass).bind(5, now).step();
    const KeyId created = store_.lastInsertId();
    touch(parent);
    return created;
}

void TreeQueries::deleteTree(KeyId key) {
    KeyId parent = 0;
    {
        // The parent is read first because its id is gone once the key's row is deleted. A key
        // that does not exist ends the call with nothing changed.
        auto query = store_.statement("SELECT parent FROM registry_key WHERE id = ?1");
        if (!query.bind(1, key).step()) return;
        parent = query.integer(0);
    }
    // Starts from ?1 and adds the children of each key found: key 5 with child 8, which has child
    // 12, gives 5, 8, 12.
    static constexpr const char* tree =
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
        "SELECT registry_key.id FROM registry_key JOIN tree ON registry_key.parent = tree.id) ";
    static const std::string deleteValues =
        std::string(tree) + "DELETE FROM registry_value WHERE key IN tree";
    static const std::string deleteKeys =
        std::string(tree) + "DELETE FROM registry_key WHERE id IN tree";
    // Values go before keys, because the tree is found through the key rows. With the keys gone,
    // the recursion would find ?1 alone and miss the values of deeper keys.
    store_.statement(deleteValues.c_str()).bind(1, key).step();
    store_.statement(deleteKeys.c_str()).bind(1, key).step();
    touch(parent);
}

namespace {

// What a step's statement binds as ?2: the id it goes on after, else the offset of its index.
std::int64_t positionOf(EnumerationStep step) {
    // The statement must be chosen by the same test of step.after, or an id would be used as an
    // offset: {3, nullopt} binds offset 3, {0, 42} binds id 42.
    return step.after ? *step.after : static_cast<std::int64_t>(step.index);
}

// Every entry of an enumeration, each step going on after the entry before it.
template <class Entry, class Step>
std::vector<Entry> wholeEnumeration(Step step) {
    std::vector<Entry> entries;
    // The body stores the entry before the next step reads entries.back(), so back() never meets
    // an empty vector.
    for (auto entry = step(EnumerationStep{}); entry;
         entry = step(EnumerationStep{0, entries.back().id}))
        entries.push_back(std::move(*entry));
    return entries;
}

}  // namespace

std::optional<SubkeyEntry> TreeQueries::subkeyAt(KeyId parent, EnumerationStep step) {
    auto query = store_.statement(step.after ? subkeyAfterId.c_str() : subkeyAtIndex.c_str());
    if (!query.bind(1, parent).bind(2, positionOf(step)).step()) return std::nullopt;
    return SubkeyEntry{query.integer(0), query.text(1), query.text(2), query.integer(3)};
}

std::optional<ValueEntry> TreeQueries::valueAt(KeyId key, EnumerationStep step) {
    auto query = store_.statement(
        step.after ? "SELECT id, name, type, data FROM registry_value WHERE key = ?1 AND id > ?2 "
                     "ORDER BY id LIMIT 1"
                   : "SELECT id, name, type, data FROM registry_value WHERE key = ?1 ORDER BY id "
                     "LIMIT 1 OFFSET ?2");
    if (!query.bind(1, key).bind(2, positionOf(step)).step()) return std::nullopt;
    return ValueEntry{query.integer(0),
                      NamedValue{query.text(1), StoredValue{static_cast<DWORD>(query.integer(2)),
                                                            query.bytes(3)}}};
}

std::vector<SubkeyEntry> TreeQueries::subkeys(KeyId parent) {
    return wholeEnumeration<SubkeyEntry>([&](EnumerationStep step) { return subkeyAt(parent, step); });
}

std::vector<ValueEntry> TreeQueries::values(KeyId key) {
    return wholeEnumeration<ValueEntry>([&](EnumerationStep step) { return valueAt(key, step); });
}

KeySummary TreeQueries::summary(KeyId key) {
    KeySummary summary;
    {
        auto query = store_.statement(keyClassAndLastWrite.c_str());
        if (query.bind(1, key).step()) {
            summary.keyClass = query.text(0);
            summary.lastWrite = query.integer(1);
        }
    }
    {
        // An aggregate without GROUP BY gives one row even when nothing matches, so the result of
        // step() needs no test. Name and class lengths are in bytes, two per UTF-16 unit: 12 bytes
        // give 6 characters.
        auto query = store_.statement(
            "SELECT count(*), ifnull(max(length(name)), 0) / 2, ifnull(max(length(class)), 0) / 2 "
            "FROM registry_key WHERE parent = ?1");
        query.bind(1, key).step();
        summary.subkeys = static_cast<DWORD>(query.integer(0));
        summary.maxSubkeyChars = static_cast<DWORD>(query.integer(1));
        summary.maxClassChars = static_cast<DWORD>(query.integer(2));
    }
    {
        auto query = store_.statement(
            "SELECT count(*), ifnull(max(length(name)), 0) / 2, ifnull(max(length(data)), 0) "
            "FROM registry_value WHERE key = ?1");
        query.bind(1, key).step();
        summary.values = static_cast<DWORD>(query.integer(0));
        summary.maxValueNameChars = static_cast<DWORD>(query.integer(1));
        summary.maxValueBytes = static_cast<DWORD>(query.integer(2));
    }
    return summary;
}

std::optional<StoredValue> TreeQueries::value(KeyId key, std::u16string_view name) {
    return valueByFoldedName(key, foldName(name));
}

std::optional<StoredValue> TreeQueries::valueByFoldedName(KeyId key, std::u16string_view folded) {
    auto query = store_.statement(schema::selectValue);
    if (!query.bind(1, key).bind(2, folded).step()) return std::nullopt;
    return StoredValue{static_cast<DWORD>(query.integer(0)), query.bytes(1)};
}

ValueLookup TreeQueries::valueOfKey(KeyId key, std::u16string_view folded) {
    // A key's values go with it, so a value found proves the key. Only a value not found needs
    // the key asked for, and no transaction around both: key ids are never given again, so a
    // key that exists now existed when its value was not there.
    if (auto found = valueByFoldedName(key, folded)) return {true, std::move(found)};
    return {exists(key), std::nullopt};
}
void TreeQueries::setValue(KeyId key, std::u16string_view name, DWORD type,
                           std::span<const BYTE> data) {
    store_.statement(schema::upsertValue)
        .bind(1, key)
        .bind(2, name)
        .bind(3, foldName(name))
        .bind(4, static_cast<std::int64_t>(type))
        .bind(5, data)
        .bind(6, fileTimeNow())
        .step();
}

bool TreeQueries::deleteValue(KeyId key, std::u16string_view name) {
    auto remove = store_.statement("DELETE FROM registry_value WHERE key = ?1 AND folded = ?2");
    remove.bind(1, key).bind(2, foldName(name)).step();
    // Read before touch, whose own UPDATE would replace the count.
    const bool removed = store_.changes() > 0;
    // The value's time goes with its row. Without the touch, a key written at 100 whose value was
    // written at 150 would fall back to 100.
    if (removed) touch(key);
    return removed;
}

void TreeQueries::touch(KeyId key) {
    store_.statement("UPDATE registry_key SET last_write = ?2 WHERE id = ?1")
        .bind(1, key)
        .bind(2, fileTimeNow())
        .step();
}

}  // namespace pelmora::emu::registry
