/*
 * Turns a device root into a gzip-compressed ustar archive and back. Saving feeds the root's known
 * files, its tracks and the Windows tree through ArchiveWriter into a hidden file beside the
 * destination, which takes the final name by rename once the archive is finished. Loading pulls
 * members through ArchiveReader into a staging folder, and the target root changes only after the
 * names, sizes, registry and the caller's check have passed. Both directions share the Header
 * layout, the marker and the two file lists. Failures travel as exceptions, and guard objects
 * remove half-made files and folders on the way out.
 */
#include "root_snapshot.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bluetooth/link/gps_track.h"
#include "device_root.h"
#include "power_lock.h"

namespace pelmora::emu {

namespace fs = std::filesystem;

namespace {

// unpack() compares both the name and the whole text of the first member, so a change to either
// makes existing snapshots unreadable.
constexpr const char* markerName = "pelmora-snapshot";
constexpr const char* markerText = "pelmora snapshot 1\n";
// Tar works in units of this size: a header fills one block, and content is padded to a whole
// number of them.
constexpr size_t block = 512;

// The root's files a snapshot carries besides Windows/. Anything else in an archive (dev/, the
// power lock, a path of its own) makes it a file that is not a snapshot.
const std::set<std::string> rootFiles = {".factory-image", "device.key",   "world.json",
                                         "registry.db",    "registry.db-changes",
                                         "debug.log",      "device-handles", "stack-pins"};
// Must stay a subset of rootFiles: saving looks for missing files only while walking that list,
// and checkedName() refuses names outside it.
const std::set<std::string> requiredFiles = {".factory-image", "device.key", "world.json",
                                             "registry.db"};

// The GPS tracks world.json may name lie beside it as NAME.gpx.
bool isTrack(const std::string& name) { return bluetooth::link::isTrackFileName(name); }

// Reads errno, so it has to run before another call can change it. That is why callers take the
// text before they close a descriptor.
std::string systemError() { return std::strerror(errno); }

// Removes a folder on every way out unless it was handed on.
class FolderGuard {
public:
    explicit FolderGuard(fs::path folder) : folder_(std::move(folder)) {}
    // An empty path means the folder was handed on. The error_code form of remove_all keeps a
    // failed removal from throwing while another exception unwinds.
    ~FolderGuard() {
        if (folder_.empty()) return;
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void release() { folder_.clear(); }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
    fs::path folder_;
};

// ---- The archive's headers (ustar) ----

struct Header {
    // Zeroed at the start, so fields that are not set and the tails of short texts read as NUL
    // bytes.
    std::array<unsigned char, block> bytes{};

    // Text longer than the field is cut, and text that fills it gets no terminator; text() copes
    // with that by stopping at the field's width.
    void putText(size_t offset, size_t width, const std::string& text) {
        std::memcpy(bytes.data() + offset, text.data(), std::min(width, text.size()));
    }
    // Fills width - 1 digits from the right, three bits at a time, and leaves the last byte as the
    // terminating NUL. With width 8, mode 0644 becomes "0000644". Higher bits that do not fit are
    // dropped; the 12-byte size field holds 11 digits, so values below 8 GiB.
    void putOctal(size_t offset, size_t width, std::uint64_t value) {
        std::string digits(width - 1, '0');
        for (size_t i = width - 1; i-- > 0; value >>= 3) digits[i] = char('0' + (value & 7));
        putText(offset, width - 1, digits);
    }
    // The eight checksum bytes count as spaces whatever they hold, so the sum is the same before
    // the field is filled in and when it is verified on loading.
    unsigned checksum() const {
        unsigned sum = 0;
        for (size_t i = 0; i < block; ++i) sum += (i >= 148 && i < 156) ? ' ' : bytes[i];
        return sum;
    }
    std::string text(size_t offset, size_t width) const {
        const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
        return std::string(start, strnlen(start, width));
    }
    // An octal field, or nothing when it holds anything else (the base-256 form included).
    std::optional<std::uint64_t> octal(size_t offset, size_t width) const {
        // Leading spaces, then digits, then only spaces or NULs: "0000644" and a NUL gives 420,
        // while "12x" gives nothing.
        std::uint64_t value = 0;
        size_t i = offset;
        while (i < offset + width && bytes[i] == ' ') ++i;
        bool any = false;
        for (; i < offset + width && bytes[i] >= '0' && bytes[i] <= '7'; ++i) {
            // Tested before the multiplication: a value of at most 2^60 grows to at most 2^63 + 7,
            // which still fits in 64 bits.
            if (value > (std::uint64_t(1) << 60)) return std::nullopt;
            value = value * 8 + (bytes[i] - '0');
            any = true;
        }
        for (; i < offset + width; ++i)
            if (bytes[i] != ' ' && bytes[i] != 0) return std::nullopt;
        // A blank field is not taken as zero; the callers treat it as a damaged header.
        if (!any) return std::nullopt;
        return value;
    }
    // An all-zero block is tar's end mark, so next() has to test for it before it checks the
    // checksum.
    bool zero() const {
        for (unsigned char b : bytes)
            if (b != 0) return false;
        return true;
    }
};

Header memberHeader(const std::string& name, char type, unsigned mode, std::uint64_t size) {
    Header header;
    header.putText(0, 100, name);
    header.putOctal(100, 8, mode);
    header.putOctal(108, 8, 0);
    header.putOctal(116, 8, 0);
    header.putOctal(124, 12, size);
    header.putOctal(136, 12, 0);  // no times: the same root packs to the same bytes
    header.bytes[156] = static_cast<unsigned char>(type);
    // The length is given because the magic includes its NUL, at which a string made from the bare
    // literal would stop.
    header.putText(257, 6, std::string("ustar\0", 6));
    header.putText(263, 2, "00");
    // Comes last because it sums all the other fields. snprintf yields six octal digits and a NUL,
    // and a space fills the eighth byte. Six digits are enough: even 512 bytes of 255 sum to
    // 130560, octal 377000.
    char sum[8];
    std::snprintf(sum, sizeof sum, "%06o", header.checksum());
    std::memcpy(header.bytes.data() + 148, sum, 7);
    header.bytes[155] = ' ';
    return header;
}

// ---- Saving ----

class ArchiveWriter {
public:
    // Takes over fd: gzclose() closes it later, and a failed gzdopen() leaves that to this
    // constructor. The path serves only for messages, as the bytes go to whatever fd is open on.
    ArchiveWriter(const fs::path& file, int fd) : file_(file), out_(gzdopen(fd, "wb9")) {
        if (!out_) {
            ::close(fd);
            throw SnapshotError("cannot write " + file_.string() + ": out of memory");
        }
    }
    // Does something only when finish() was not reached, as when an exception abandons the
    // archive.
    ~ArchiveWriter() {
        if (out_) gzclose(out_);
    }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // The trailing slash and type '5' mark a folder. It has no content and does not count in the
    // summary.
    void addFolder(const std::string& name) {
        write(memberHeader(name + "/", '5', 0755, 0).bytes.data(), block);
    }
    void addFile(const std::string& name, const std::string& content, unsigned mode) {
        if (name.size() > 100)
            throw SnapshotError("cannot save " + name + ": its name is longer than 100 bytes");
        write(memberHeader(name, '0', mode, content.size()).bytes.data(), block);
        write(content.data(), content.size());
        // The outer remainder turns a full block of padding into none: 700 bytes need 324 more,
        // 1024 bytes need 0.
        const size_t pad = (block - content.size() % block) % block;
        static const std::array<char, block> zeros{};
        write(zeros.data(), pad);
        ++summary.files;
        summary.bytes += content.size();
    }
    // Two zero blocks end a tar archive. gzclose() flushes what zlib still holds, so its status is
    // the last word on whether the data was written. out_ is cleared before the throw so that the
    // destructor does not close it a second time.
    void finish() {
        static const std::array<char, 2 * block> zeros{};
        write(zeros.data(), zeros.size());
        const int status = gzclose(out_);
        out_ = nullptr;
        if (status != Z_OK) throw SnapshotError("cannot write " + file_.string() + ": " + systemError());
    }

    SnapshotSummary summary;

private:
    void write(const void* data, size_t size) {
        if (size == 0) return;
        // gzwrite() returns 0 on an error, so a count other than the size is a failure. Z_ERRNO
        // means that the cause is in errno rather than in zlib's own message.
        if (gzwrite(out_, data, unsigned(size)) != int(size)) {
            int code = 0;
            const char* message = gzerror(out_, &code);
            throw SnapshotError("cannot write " + file_.string() + ": " +
                                (code == Z_ERRNO ? systemError() : std::string(message)));
        }
    }

    fs::path file_;
    gzFile out_;
};

// Returns the whole file in memory. O_NOFOLLOW makes the open fail if the path has become a link
// since the caller looked at its type.
std::string readFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw SnapshotError("cannot read " + path.string() + ": " + systemError());
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            const std::string cause = systemError();
            ::close(fd);
            throw SnapshotError("cannot read " + path.string() + ": " + cause);
        }
        if (got == 0) break;
        content.append(buffer, size_t(got));
    }
    ::close(fd);
    return content;
}

// The registry as one consistent snapshot, even while a running handheld writes to it.
std::string registryCopy(const fs::path& registry, const fs::path& scratch) {
    sqlite3* db = nullptr;
    // VACUUM INTO refuses a target that already has content, so scratch must not hold a
    // registry.db yet.
    const fs::path copy = scratch / "registry.db";
    int status = sqlite3_open_v2(registry.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (status == SQLITE_OK) {
        // Waits up to five seconds for a lock held by a running handheld before giving up.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* vacuum = nullptr;
        status = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &vacuum, nullptr);
        if (status == SQLITE_OK) {
            // Bound as a parameter, so a quote in the path cannot break the statement.
            sqlite3_bind_text(vacuum, 1, copy.c_str(), -1, SQLITE_TRANSIENT);
            status = sqlite3_step(vacuum);
            if (status == SQLITE_DONE) status = SQLITE_OK;
        }
        sqlite3_finalize(vacuum);
    }
    // Copied before the close, because the message belongs to the connection. A failed open can
    // still leave a handle that needs closing, while a null one means that memory ran out.
    const std::string cause = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    if (status != SQLITE_OK) throw SnapshotError("cannot read the registry " + registry.string() + ": " + cause);
    return readFile(copy);
}

// Writes a folder's own member before its contents, because unpack() refuses a file whose parent
// folder does not exist yet.
void addTree(ArchiveWriter& archive, const fs::path& folder, const std::string& name) {
    archive.addFolder(name);
    std::vector<fs::directory_entry> entries{fs::directory_iterator(folder), fs::directory_iterator()};
    std::sort(entries.begin(), entries.end());  // the same root packs to the same bytes
    for (const auto& entry : entries) {
        const std::string member = name + "/" + entry.path().filename().string();
        // Looks at the entry itself and not at what a link points to, so a link matches neither
        // branch and is left out.
        const fs::file_status status = entry.symlink_status();
        if (status.type() == fs::file_type::directory)
            addTree(archive, entry.path(), member);
        else if (status.type() == fs::file_type::regular)
            archive.addFile(member, readFile(entry.path()), unsigned(status.permissions()) & 0755);
        // Nothing else belongs in \Windows; a link would carry a host path to the colleague.
    }
}

// ---- Loading ----

class ArchiveReader {
public:
    // The type is checked before the open, since opening a pipe for reading would wait for a
    // writer.
    ArchiveReader(const fs::path& file) : file_(file) {
        struct stat about {};
        if (::stat(file.c_str(), &about) != 0)
            throw SnapshotError("cannot read " + file.string() + ": " + systemError());
        if (!S_ISREG(about.st_mode))
            throw SnapshotError(file.string() + " is not a regular file, so it cannot be a snapshot");
        if (std::uint64_t(about.st_size) > snapshot_limits::fileBytes)
            throw SnapshotError(file.string() + " is larger than a snapshot may be (1 GiB)");
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw SnapshotError("cannot read " + file.string() + ": " + systemError());
        in_ = gzdopen(fd, "rb");
        if (!in_) {
            ::close(fd);
            throw SnapshotError("cannot read " + file.string() + ": out of memory");
        }
        // The buffer size can only be set before the first read. zlib passes data that is not gzip
        // through unchanged, and gzdirect() tells so once some has been read; without it a plain
        // tar would be accepted. The block read for this is kept in first_ for next() to return. A
        // file with less than one block of data fails here too.
        if (gzbuffer(in_, 1 << 16) != 0 || !readBlock(first_) || gzdirect(in_))
            throw notOne("it is not gzip-compressed");
    }
    ~ArchiveReader() { gzclose(in_); }
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Returns the error instead of throwing it, so the helpers outside the class can also write
    // "throw reader.notOne(...)" and name the file.
    SnapshotError notOne(const std::string& why) const {
        return SnapshotError(file_.string() + " is not a Pelmora snapshot: " + why);
    }

    // The next header, or nothing at the archive's end.
    std::optional<Header> next() {
        // The stream must stand at a header, so the content of the previous member has to be read
        // first, padding included.
        Header header;
        if (haveFirst_) {
            header.bytes = first_;
            haveFirst_ = false;
        } else if (!readBlock(header.bytes)) {
            throw notOne("it is cut short");
        }
        // The first zero block ends the archive; whatever follows it is not looked at.
        if (header.zero()) return std::nullopt;
        const auto sum = header.octal(148, 8);
        if (!sum || *sum != header.checksum()) throw notOne("a header is damaged");
        // Only five characters are compared, which accepts both the POSIX magic and the GNU one,
        // where a space follows instead of a NUL.
        if (header.text(257, 5) != "ustar") throw notOne("it is not a tar archive");
        return header;
    }

    // Belongs right after next(), with the size from that header. It also reads the padding, which
    // leaves the stream at the next header.
    std::string content(std::uint64_t size) {
        std::string bytes;
        bytes.resize(size_t(size));
        if (size && !readExactly(bytes.data(), size_t(size))) throw notOne("it is cut short");
        std::array<unsigned char, block> pad;
        const size_t rest = size_t((block - size % block) % block);
        if (rest && !readExactly(pad.data(), rest)) throw notOne("it is cut short");
        return bytes;
    }

private:
    bool readBlock(std::array<unsigned char, block>& into) { return readExactly(into.data(), block); }
    bool readExactly(void* into, size_t size) {
        // A short count means that the data ended and gives false, which each caller words in its
        // own way. A negative count is a read or decompression error and throws here.
        const int got = gzread(in_, into, unsigned(size));
        if (got < 0) {
            int code = 0;
            const char* message = gzerror(in_, &code);
            throw notOne(code == Z_ERRNO ? systemError() : std::string(message));
        }
        return size_t(got) == size;
    }

    fs::path file_;
    gzFile in_ = nullptr;
    std::array<unsigned char, block> first_{};
    bool haveFirst_ = true;
};

// The member's path inside the root, checked: relative, no "." or "..", and one of the root's
// own files or a path under Windows/.
std::string checkedName(const ArchiveReader& reader, std::string name, bool folder) {
    if (folder && !name.empty() && name.back() == '/') name.pop_back();
    if (name.empty() || name.front() == '/') throw reader.notOne("a member has no relative name");
    size_t start = 0;
    // Running up to and including name.size() gives a trailing slash an empty last part, which is
    // refused: "Windows/a/" splits into "Windows", "a" and "". A doubled slash fails the same way.
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            throw reader.notOne("the member \"" + name + "\" leaves its folder");
        start = end + 1;
    }
    const bool underWindows = name == "Windows" || name.starts_with("Windows/");
    // Outside Windows only files are accepted, so a folder there is refused even if it bears the
    // name of a root file.
    if (!underWindows && (folder || !(rootFiles.contains(name) || isTrack(name))))
        throw reader.notOne("\"" + name + "\" is not a file of a device root");
    if (name == "Windows" && !folder) throw reader.notOne("\"Windows\" is not a folder");
    return name;
}

// O_EXCL demands that the path is new, so a member cannot overwrite a file or write through a
// link.
void writeMember(const fs::path& path, const std::string& content, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) throw SnapshotError("cannot write " + path.string() + ": " + systemError());
    size_t done = 0;
    while (done < content.size()) {
        // write() may take only part of the data, so the loop goes on from where it stopped.
        const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        if (put < 0) {
            const std::string cause = systemError();
            ::close(fd);
            throw SnapshotError("cannot write " + path.string() + ": " + cause);
        }
        done += size_t(put);
    }
    // The umask may have cut the mode given to open(), so it is set again exactly. The result of
    // close() counts because some file systems report a failed write only there.
    if (::fchmod(fd, mode) != 0 || ::close(fd) != 0)
        throw SnapshotError("cannot write " + path.string() + ": " + systemError());
}

SnapshotSummary unpack(ArchiveReader& reader, const fs::path& staged) {
    SnapshotSummary summary;
    // Holds names after checkedName() has dropped a folder's slash, so a folder "Windows/a/" and a
    // file "Windows/a" collide.
    std::set<std::string> seen;
    bool marked = false;
    int members = 0;
    while (const auto header = reader.next()) {
        if (++members > snapshot_limits::members) throw reader.notOne("it holds too many files");
        std::string name = header->text(0, 100);
        // ustar can split a long path over two fields. memberHeader() leaves the prefix empty, but
        // archives packed by other tools may use it.
        const std::string prefix = header->text(345, 155);
        if (!prefix.empty()) name = prefix + "/" + name;
        const char type = char(header->bytes[156]);
        const auto size = header->octal(124, 12);
        const auto mode = header->octal(100, 8);
        if (!size || !mode) throw reader.notOne("a header is damaged");
        if (!marked) {
            // The order matters: the content is read only once name and type match. The marker is
            // not added to the summary.
            if (name != markerName || type != '0' || reader.content(*size) != markerText)
                throw reader.notOne("it does not begin with its pelmora-snapshot mark");
            marked = true;
            continue;
        }
        const bool folder = type == '5';
        // A zero type is the old tar form of a regular file. Links and devices are refused, so the
        // archive cannot plant a link that leads a later member out of the staging folder.
        if (!folder && type != '0' && type != 0)
            throw reader.notOne("\"" + name + "\" is neither a file nor a folder");
        name = checkedName(reader, name, folder);
        if (!seen.insert(name).second) throw reader.notOne("\"" + name + "\" appears twice");
        const fs::path target = staged / name;
        if (folder) {
            if (*size != 0) throw reader.notOne("the folder \"" + name + "\" has content");
            std::error_code error;
            fs::create_directories(target, error);
            if (error) throw SnapshotError("cannot write " + target.string() + ": " + error.message());
            continue;
        }
        // Checked before content() allocates that much memory. The first test also keeps the sum
        // in the second from overflowing, since a header's size can be as large as 2^63 + 7.
        if (*size > snapshot_limits::memberBytes || summary.bytes + *size > snapshot_limits::totalBytes)
            throw reader.notOne("\"" + name + "\" is larger than a snapshot may hold");
        if (!fs::is_directory(target.parent_path()))
            throw reader.notOne("\"" + name + "\" stands in a folder the archive did not make");
        // The key stays readable by its owner alone, whatever the archive says.
        const unsigned fileMode = name == "device.key" ? 0600 : unsigned(*mode) & 0755;
        writeMember(target, reader.content(*size), fileMode);
        ++summary.files;
        summary.bytes += *size;
    }
    // Reached when the very first block is the end mark, so the loop never ran.
    if (!marked) throw reader.notOne("it is empty");
    for (const std::string& required : requiredFiles)
        if (!seen.contains(required)) throw reader.notOne("it holds no " + required);
    return summary;
}

// Opens the unpacked registry read-only and runs SQLite's quick_check, whose first row is "ok" for
// a sound database and a problem otherwise. Any step that fails leaves whole false, so a file that
// is no database is reported as damaged too.
void checkRegistry(const ArchiveReader& reader, const fs::path& registry) {
    sqlite3* db = nullptr;
    bool whole = false;
    if (sqlite3_open_v2(registry.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW) {
            // The text belongs to the statement, so it is compared before the finalize.
            const auto* answer = sqlite3_column_text(check, 0);
            whole = answer && std::strcmp(reinterpret_cast<const char*>(answer), "ok") == 0;
        }
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    if (!whole) throw reader.notOne("its registry.db is damaged");
}

}  // namespace

SnapshotSummary saveSnapshot(const fs::path& folder, const fs::path& file) {
    const DeviceRoot root(folder);
    if (root.needsMaking() || !root.exists())
        throw RootError(folder.string() + " holds no device root to save");

    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // Made in the destination's own folder, because rename() replaces a file in one step only
    // within one file system. For "out/a.snap" the pattern is "out/.a.snap.saving-XXXXXX", and
    // mkstemp() puts the real name into the string.
    std::string pattern = (parent / ("." + file.filename().string() + ".saving-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());  // mode 0600: the snapshot holds the device's key
    if (fd < 0) throw SnapshotError("cannot write " + file.string() + ": " + systemError());
    const fs::path partial(pattern);
    // Unlinks the partial file on every exit until its path is cleared after the rename.
    struct PartialFile {
        fs::path path;
        ~PartialFile() {
            if (!path.empty()) ::unlink(path.c_str());
        }
    } partialGuard{partial};

    std::string scratchPattern = (fs::temp_directory_path() / "pelmora-snapshot-XXXXXX").string();
    // No writer owns the descriptor yet, so it is closed by hand here; from the construction of
    // ArchiveWriter on, that object closes it.
    if (!::mkdtemp(scratchPattern.data())) {
        ::close(fd);
        throw SnapshotError("cannot make a scratch folder: " + systemError());
    }
    FolderGuard scratch{fs::path(scratchPattern)};

    ArchiveWriter archive(file, fd);
    archive.addFile(markerName, markerText, 0644);
    // Drops the marker from the counts, so the summary covers the root's own files, as it does
    // after loading.
    archive.summary = {};
    for (const std::string& name : rootFiles) {
        const fs::path path = folder / name;
        std::error_code error;
        // The link itself is examined, so a link in place of a root file is refused below. A
        // status that cannot be read is not regular either and ends the same way.
        const fs::file_status status = fs::symlink_status(path, error);
        if (status.type() == fs::file_type::not_found) {
            if (requiredFiles.contains(name)) throw RootError(folder.string() + " has no " + name);
            continue;
        }
        if (status.type() != fs::file_type::regular)
            throw RootError(path.string() + " is not a regular file");
        const std::string content =
            name == "registry.db" ? registryCopy(path, fs::path(scratchPattern)) : readFile(path);
        archive.addFile(name, content, name == "device.key" ? 0600 : 0644);
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::error_code error;
        // is_regular_file() follows links, so links need a test of their own.
        if (!isTrack(name) || !entry.is_regular_file(error) || entry.is_symlink(error)) continue;
        archive.addFile(name, readFile(entry.path()), 0644);
    }
    addTree(archive, root.windowsFolder(), "Windows");
    // Has to come before the rename, so that the final name never stands for an archive that is
    // still being written.
    archive.finish();
    if (::rename(partial.c_str(), file.c_str()) != 0)
        throw SnapshotError("cannot write " + file.string() + ": " + systemError());
    partialGuard.path.clear();
    return archive.summary;
}

SnapshotSummary loadSnapshot(const fs::path& file, const fs::path& folder, const StagedRootCheck& check) {
    ArchiveReader reader(file);  // refuses what is no regular file before the root is touched
    const DeviceRoot target(folder);
    target.removeAbandonedStaging();
    target.needsMaking();  // names a folder that is not a root
    // Declared before the guard and so destroyed after it: the staging folder is removed while its
    // lock is still held.
    FileDescriptor stagingLock;  // held until the staged root is in place or thrown away
    const DeviceRoot staged = target.makeStaging(stagingLock);
    FolderGuard stagedGuard{staged.folder()};
    const SnapshotSummary summary = unpack(reader, staged.folder());
    checkRegistry(reader, staged.registryFile());
    if (check) check(staged);

    if (!target.exists()) {
        // A plain rename succeeds when the target is missing or an empty folder. ENOTEMPTY or
        // EEXIST means that something has appeared there since, which leads on to the exchange
        // below.
        if (::rename(staged.folder().c_str(), target.folder().c_str()) == 0) {
            stagedGuard.release();
            return summary;
        }
        if (errno != ENOTEMPTY && errno != EEXIST)
            throw RootError("cannot load into " + folder.string() + ": " + systemError());
        target.needsMaking();  // a command made something there meanwhile
    }
    // A root that no command runs is swapped with the staged one in one step; the old one then
    // stands under the staging name and goes with it.
    const PowerLock lock(target);
    // The guard is not released on this path: after the exchange it removes the old root, and
    // after a failure the staged one, with the target left as it was.
    if (::renameat2(AT_FDCWD, staged.folder().c_str(), AT_FDCWD, target.folder().c_str(),
                    RENAME_EXCHANGE) != 0)
        throw RootError("cannot load into " + folder.string() + ": " + systemError());
    return summary;
}

}  // namespace pelmora::emu
