/*
 * Tests the Linux updater of a self-contained install from end to end. Release archives are
 * written with libarchive from lists of entries, then checked and unpacked beside a 1.0.0 install
 * by prepareUpdate, put in its place by swapInUpdate, started under superviseUpdatedProgram, and
 * either kept or rolled back with restorePrevious and removePreviousInstall. The fixture unpacks a
 * 1.0.0 release into a temporary apps folder and records its tree, so every refusal can be checked
 * as leaving that tree untouched. The programs inside the archives are small shell scripts that
 * answer --version and --self-test and leave a note of their arguments when started. FailingFiles
 * makes the n-th file operation fail, so the swap tests can break each of its steps in turn.
 */
#include "engine/platform/linux/self_contained_install.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>

using namespace lumivo;
using namespace lumivo::testing;
using namespace lumivo::updates;
namespace fs = std::filesystem;

namespace {

// One entry of a test archive.
struct Entry {
    // hardlink and fifo appear only in refused archives; a hard link's contentOrTarget is the path
    // it points at.
    enum class Kind { file, folder, symlink, hardlink, fifo };
    Kind kind = Kind::file;
    std::string path;
    // A file's bytes, or the target of a symbolic or hard link; empty for folders and fifos.
    std::string contentOrTarget;
    int mode = 0644;
};

// file() keeps the given mode, so tests can archive a program as 0644 or with set-id bits.
Entry file(std::string path, std::string content, int mode = 0644) {
    return {Entry::Kind::file, std::move(path), std::move(content), mode};
}
Entry folder(std::string path) { return {Entry::Kind::folder, std::move(path), {}, 0755}; }
Entry symlink(std::string path, std::string target) {
    return {Entry::Kind::symlink, std::move(path), std::move(target), 0777};
}

// How a test program behaves when it is started as the program (not for its checks).
enum class Start { records, healthy, crashes, hangs };

// A program that answers --version and --self-test as the real one does (the self-test
// fails with selfTestExit 1), and otherwise notes that it ran and with which arguments, then
// behaves as `start` says; a healthy one writes the file the supervisor named.
std::string program(const std::string& version, int selfTestExit = 0,
                    Start start = Start::records) {
    // The script finds its own folder, so its started note lands inside the install it was run
    // from.
    std::string text = "#!/bin/sh\n"
                       "here=\"$(dirname \"$0\")\"\n"
                       "if [ \"$1\" = --version ]; then echo \"lumivo_desktop " +
                       version +
                       "\"; exit 0; fi\n"
                       "if [ \"$1\" = --self-test ]; then\n";
    // A passing self-test prints to standard output. A failing one prints the fixed text to
    // standard error, which the passesVersionButFailsItsSelfTest case expects in the refusal.
    text += selfTestExit == 0 ? "  echo \"lumivo_desktop " + version + " self-test passed\"\n"
                              : "  echo 'self-test failed: no module' >&2\n";
    // The note is written to started.tmp and renamed into place, so startedWith never reads it
    // half-written. It holds the arguments followed by a newline.
    text += "  exit " + std::to_string(selfTestExit) +
            "\nfi\n"
            "echo \"$@\" > \"$here/started.tmp\" && mv \"$here/started.tmp\" \"$here/started\"\n";
    switch (start) {
    case Start::records:
        break;
    case Start::healthy:
        // Writes to the file the supervisor names in LUMIVO_UPDATE_HEALTH_FILE, then stays up one
        // second; the first-start test gives the supervisor a 1500 ms deadline.
        text += "[ -n \"$LUMIVO_UPDATE_HEALTH_FILE\" ] && echo running > \"$LUMIVO_UPDATE_HEALTH_FILE\"\n"
                "sleep 1\n";
        break;
    case Start::crashes:
        // Ends with exit code 1 right after the note.
        text += "exit 1\n";
        break;
    case Start::hangs:
        // exec replaces the shell with a 30 s sleep under the same process id, well past the 1500
        // ms deadline.
        text += "exec sleep 30\n";
        break;
    }
    return text;
}

// The files of an install of `version` (without the manifest).
std::vector<Entry> installOf(const std::string& version, int programMode = 0755,
                             const std::string& programText = {}) {
    // With no programText, the program is the default script answering `version`. The data folder
    // holds version and app.so, so an install has four entries.
    return {file("lumivo_desktop", programText.empty() ? program(version) : programText,
                 programMode),
            folder("data"), file("data/version", version), file("data/app.so", "module")};
}

// Lower-case hex digest, the form the manifest lists.
std::string sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// manifest.json for the entries, as the release's packaging writes it.
std::string manifestOf(const std::string& version, const std::vector<Entry>& entries) {
    // Folders are left out; each symlink is listed with its target and each file with its size and
    // SHA-256. For file("data/version", "2.0.0"), the entry has path data/version and size 5.
    // Paths are relative to the top folder, since release() builds the manifest before prefixing
    // them.
    std::string files;
    for (const Entry& e : entries) {
        if (e.kind == Entry::Kind::folder)
            continue;
        if (!files.empty())
            files += ",\n";
        if (e.kind == Entry::Kind::symlink)
            files += R"({"path": ")" + e.path + R"(", "link": ")" + e.contentOrTarget + R"("})";
        else
            files += R"({"path": ")" + e.path + R"(", "size": )" +
                     std::to_string(e.contentOrTarget.size()) + R"(, "sha256": ")" +
                     sha256(e.contentOrTarget) + R"("})";
    }
    return R"({"format": 1, "name": "lumivo-desktop", "version": ")" + version +
           R"(", "files": [)" + files + "]}\n";
}

// The release archive's entries: everything in "lumivo-desktop-<folderVersion>/", with a
// manifest of the files (of `manifestVersion`) unless `withManifest` is false.
std::vector<Entry> release(const std::string& folderVersion, std::vector<Entry> files,
                           bool withManifest = true, std::string manifestVersion = {}) {
    const std::string top = std::string(installFolderPrefix) + folderVersion + "/";
    std::vector<Entry> out{folder(top)};
    // The manifest comes right after the top folder. A manifestVersion other than folderVersion
    // labels it with another version, as the manifestOfAnotherVersion case needs.
    if (withManifest)
        out.push_back(file(top + manifestFileName,
                           manifestOf(manifestVersion.empty() ? folderVersion : manifestVersion,
                                      files)));
    // Each file's path gains the top folder only here, after manifestOf has seen it unprefixed.
    for (Entry& e : files) {
        e.path = top + e.path;
        out.push_back(std::move(e));
    }
    return out;
}

// Writes a tar archive (xz or gzip) with the entries, as libarchive's writer makes it.
void writeArchive(const fs::path& path, const std::vector<Entry>& entries, bool gzip = false) {
    // Pax restricted format, with an xz filter by default or gzip when asked.
    archive* out = archive_write_new();
    archive_write_set_format_pax_restricted(out);
    if (gzip)
        archive_write_add_filter_gzip(out);
    else
        archive_write_add_filter_xz(out);
    // ASSERT_EQ in a void function ends it on failure, leaving no archive to test.
    ASSERT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, mode_t(e.mode));
        switch (e.kind) {
        case Entry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // Only regular files carry a size and data; the size must be in the header before
            // archive_write_data.
            archive_entry_set_size(entry, la_int64_t(e.contentOrTarget.size()));
            break;
        case Entry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Entry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.contentOrTarget.c_str());
            break;
        case Entry::Kind::hardlink:
            // A hard link is written as a regular-file entry whose hardlink field names the
            // target, with no data.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.contentOrTarget.c_str());
            break;
        case Entry::Kind::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_write_header(out, entry);
        if (e.kind == Entry::Kind::file)
            archive_write_data(out, e.contentOrTarget.data(), e.contentOrTarget.size());
        archive_entry_free(entry);
    }
    // Closing flushes the compression filter; the file is complete only after it.
    archive_write_close(out);
    archive_write_free(out);
}

// Every path below `folder`, relative, with a file's content or a link's target.
std::map<std::string, std::string> tree(const fs::path& folder) {
    // A missing folder gives an empty map, so comparing against `before` fails instead of
    // throwing.
    std::map<std::string, std::string> out;
    if (!fs::exists(folder))
        return out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        // The symlink test comes first because is_regular_file follows links. A link is recorded
        // as "-> target", and since the iterator does not follow directory links by default, it is
        // never walked into. Folders and anything else become "/".
        if (it->is_symlink())
            out[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            out[relative] = readFile(it->path());
        else
            out[relative] = "/";
    }
    return out;
}

// Files that fail one call: the n-th call of any kind answers `error` (exchange answers
// `exchangeError` on every call when set: a file system without it).
class FailingFiles final : public FileOperations {
public:
    // failCall counts from 1 over exchange, rename and removeAll together. `error` is returned for
    // that one call. exchangeError, when non-zero, is returned by every exchange that is not the
    // failing call.
    FailingFiles(int failCall, int error, int exchangeError = 0)
        : _failCall(failCall), _error(error), _exchangeError(exchangeError) {}
    int exchange(const fs::path& a, const fs::path& b) override {
        if (const int e = next(); e != 0)
            return e;
        // The failing call is counted first, so an exchange refused by exchangeError still takes
        // its turn in the count.
        return _exchangeError != 0 ? _exchangeError : FileOperations::exchange(a, b);
    }
    int rename(const fs::path& from, const fs::path& to) override {
        if (const int e = next(); e != 0)
            return e;
        return FileOperations::rename(from, to);
    }
    int removeAll(const fs::path& path) override {
        if (const int e = next(); e != 0)
            return e;
        return FileOperations::removeAll(path);
    }
    // How many calls have been made; the swap tests compare it with failCall to know every call
    // has had its turn.
    int calls() const { return _calls; }

private:
    // With failCall 2, the first call of any kind goes through, the second fails and all later
    // ones go through; a failCall above the number of calls fails nothing.
    int next() { return ++_calls == _failCall ? _error : 0; }
    int _failCall;
    int _error;
    int _exchangeError;
    int _calls = 0;
};

class SelfContainedInstallTest : public ::testing::Test {
protected:
    // Each test starts from a 1.0.0 release unpacked into apps/lumivo-desktop-1.0.0, with
    // snapshots of the apps folder and of the install for later comparison.
    SelfContainedInstallTest() {
        fs::create_directories(root());
        writeArchive(dir.path() / "old.tar.xz", release("1.0.0", installOf("1.0.0")));
        unpackArchive(dir.path() / "old.tar.xz", root(), "lumivo-desktop-1.0.0");
        before = tree(dir.path() / "apps");
        rootBefore = tree(root());
    }

    fs::path root() const { return dir.path() / "apps" / "lumivo-desktop-1.0.0"; }
    fs::path executable() const { return root() / "lumivo_desktop"; }
    // EXPECT rather than ASSERT, since a function returning a value cannot use ASSERT; on failure
    // a default InstallLocation goes on and the test fails later.
    InstallLocation install() const {
        std::optional<InstallLocation> location = InstallLocation::ofExecutable(executable());
        EXPECT_TRUE(location.has_value());
        return location.value_or(InstallLocation{});
    }
    fs::path archiveOf(const std::vector<Entry>& entries, bool gzip = false) {
        const fs::path archive = dir.path() / (gzip ? "update.tar.gz" : "update.tar.xz");
        writeArchive(archive, entries, gzip);
        return archive;
    }
    // Prepares the 2.0.0 archive over the 1.0.0 install.
    fs::path prepare(const fs::path& archive, const std::string& version = "2.0.0") {
        // The install is always taken as version 1.0.0 here.
        return prepareUpdate(install(), archive, version, "1.0.0");
    }
    // Waits (real time: a real process) for the started program's note.
    std::optional<std::string> startedWith(const fs::path& folder) {
        // Polls every 25 ms, up to 200 times, five seconds in all; nullopt if the note never
        // appears.
        for (int i = 0; i < 200; ++i) {
            if (fs::exists(folder / "started"))
                return readFile(folder / "started");
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return std::nullopt;
    }
    // The folders beside the install, by name.
    std::vector<std::string> besideInstall() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path() / "apps"))
            names.push_back(entry.path().filename().string());
        // Sorted, since directory order is not fixed.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    std::map<std::string, std::string> before;     // the folder the install is in
    std::map<std::string, std::string> rootBefore; // the install
};

// ---- a good update ----

struct GoodCase {
    const char* name;
    std::vector<Entry> entries;
    bool gzip;
    friend void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }
};

class GoodUpdateTest : public SelfContainedInstallTest,
                       public ::testing::WithParamInterface<GoodCase> {};

// Walks one update through prepare, swap, start and clean-up, checking after each step what lies
// where.
TEST_P(GoodUpdateTest, IsUnpackedBesideCheckedSwappedInAndStarted) {
    const GoodCase& c = GetParam();
    const fs::path archive = archiveOf(c.entries, c.gzip);
    const InstallLocation location = install();
    ASSERT_TRUE(location.replaceable) << location.notReplaceableReason;

    fs::path staging;
    ASSERT_NO_THROW(staging = prepare(archive));
    // Preparing only unpacks beside the install; the install keeps every byte until the swap.
    EXPECT_EQ(tree(root()), rootBefore) << "preparing leaves the install alone";
    // The staging folder sits in the same folder as the install.
    EXPECT_EQ(staging.parent_path(), root().parent_path());
    EXPECT_EQ(readFile(staging / "data" / "version"), "2.0.0");

    fs::path previous;
    ASSERT_NO_THROW(previous = swapInUpdate(location.root, staging));
    EXPECT_EQ(readFile(root() / "data" / "version"), "2.0.0");
    EXPECT_NO_THROW(verifyInstall(root())) << "the install is exactly the release";
    EXPECT_EQ(readFile(previous / "data" / "version"), "1.0.0")
        << "the old install stays beside it until the new one runs";
    // The staging folder became the install, so nothing is left at its path.
    EXPECT_FALSE(fs::exists(staging));
    struct stat info {};
    ASSERT_EQ(::stat(executable().c_str(), &info), 0);
    // The setIdBitsDropped case archives the program as 06777. Masking with 07777 and expecting
    // 0755 shows that both set-id bits and the group and others' write bits are cleared, as in
    // every case.
    EXPECT_EQ(info.st_mode & 07777, 0755U) << "no set-id bits, nothing writable by others";

    ASSERT_TRUE(startDetached(executable(), {afterUpdateFlag}));
    // The note is the arguments echoed with a newline, so only the after-update flag was passed.
    EXPECT_EQ(startedWith(root()), std::string(afterUpdateFlag) + "\n");
    EXPECT_TRUE(removePreviousInstall(location.root, previous));
    EXPECT_FALSE(fs::exists(previous));
    // A second removal finds nothing and answers false.
    EXPECT_FALSE(removePreviousInstall(location.root, previous)) << "nothing left the second time";
}

// Every path starts with "./" and a "./" folder entry comes first; the update must still be
// accepted.
std::vector<Entry> withDotPrefix(std::vector<Entry> entries) {
    for (Entry& e : entries)
        e.path = "./" + e.path;
    entries.insert(entries.begin(), folder("./"));
    return entries;
}

// A relative link inside data/lib to a file beside it; the manifest lists it with its target.
std::vector<Entry> withInsideLink(std::vector<Entry> entries) {
    entries.push_back(folder("data/lib"));
    entries.push_back(file("data/lib/libx.so.1", "library"));
    entries.push_back(symlink("data/lib/libx.so", "libx.so.1"));
    return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Archives, GoodUpdateTest,
    ::testing::Values(
        GoodCase{"tarXz", release("2.0.0", installOf("2.0.0")), false},
        GoodCase{"tarGz", release("2.0.0", installOf("2.0.0")), true},
        GoodCase{"dotPrefixed", withDotPrefix(release("2.0.0", installOf("2.0.0"))), false},
        GoodCase{"setIdBitsDropped", release("2.0.0", installOf("2.0.0", 06777)), false},
        GoodCase{"linkInside", release("2.0.0", withInsideLink(installOf("2.0.0"))), false}),
    [](const ::testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

// ---- archives that are refused ----

struct BadCase {
    const char* name;
    std::vector<Entry> entries;
    std::string message; // a part of the refusal's text
    friend void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedUpdateTest : public SelfContainedInstallTest,
                          public ::testing::WithParamInterface<BadCase> {};

// Whatever the archive, prepare must throw an InstallError whose text contains the case's message,
// and nothing under the temporary folder may change.
TEST_P(RefusedUpdateTest, ChangesNothingAnywhere) {
    const BadCase& c = GetParam();
    const fs::path archive = archiveOf(c.entries);
    // The snapshot covers the whole temporary folder, archive included, so a staging folder or a
    // file escaping the apps folder would show.
    const auto everythingBefore = tree(dir.path());
    try {
        prepare(archive);
        ADD_FAILURE() << "the archive was accepted";
    } catch (const InstallError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(tree(dir.path()), everythingBefore) << "no staging folder, nothing outside";
    EXPECT_EQ(tree(dir.path() / "apps"), before);
}

std::vector<Entry> plus(std::vector<Entry> entries, const std::vector<Entry>& more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

// The top folder of a 2.0.0 archive, for entries added after release() has prefixed its own.
const std::string top = "lumivo-desktop-2.0.0/";

// Each case is a good 2.0.0 release with one thing wrong. linkWithDotDot is refused although its
// target stays inside, so any ".." in a link target counts as leaving. writeThroughLink writes a
// file through a link to a folder. anOlderProgramLabelledNewer passes every name check, but its
// program answers --version with 1.0.0.
INSTANTIATE_TEST_SUITE_P(
    Archives, RefusedUpdateTest,
    ::testing::Values(
        BadCase{"dotDot", plus(release("2.0.0", installOf("2.0.0")), {file("../escaped", "x")}),
                "leaves the folder"},
        BadCase{"dotDotInside",
                plus(release("2.0.0", installOf("2.0.0")), {file(top + "data/../../../escaped", "x")}),
                "leaves the folder"},
        BadCase{"absolute",
                plus(release("2.0.0", installOf("2.0.0")), {file("/tmp/lumivo-escaped", "x")}),
                "absolute path"},
        BadCase{"linkOut",
                plus(release("2.0.0", installOf("2.0.0")), {symlink(top + "data/out", "../../..")}),
                "link out"},
        BadCase{"linkAbsolute",
                plus(release("2.0.0", installOf("2.0.0")), {symlink(top + "data/etc", "/etc")}),
                "link out"},
        BadCase{"linkWithDotDot",
                plus(release("2.0.0", installOf("2.0.0")),
                     {symlink(top + "data/l", "../data/version")}),
                "link out"},
        BadCase{"writeThroughLink",
                plus(release("2.0.0", installOf("2.0.0")),
                     {symlink(top + "up", "data"), file(top + "up/added", "x")}),
                "cannot be unpacked"},
        BadCase{"hardLink",
                plus(release("2.0.0", installOf("2.0.0")),
                     {Entry{Entry::Kind::hardlink, top + "data/passwd", "/etc/passwd", 0644}}),
                "hard link"},
        BadCase{"fifo",
                plus(release("2.0.0", installOf("2.0.0")),
                     {Entry{Entry::Kind::fifo, top + "data/pipe", {}, 0644}}),
                "special file"},
        BadCase{"noTopFolder", installOf("2.0.0"), "must hold one folder"},
        BadCase{"anotherVersionsFolder", release("1.9.0", installOf("2.0.0")),
                "must hold one folder"},
        BadCase{"somethingBesideTheFolder",
                plus(release("2.0.0", installOf("2.0.0")), {file("README", "x")}),
                "must hold one folder"},
        BadCase{"noManifest", release("2.0.0", installOf("2.0.0"), false), "no list of its files"},
        BadCase{"aFileTheManifestDoesNotList",
                plus(release("2.0.0", installOf("2.0.0")), {file(top + "data/extra", "x")}),
                "not part of Lumivo Desktop"},
        BadCase{"aFileOtherThanTheManifestSays",
                [] {
                    // The last entry is data/app.so, since installOf lists it last, so its bytes
                    // no longer match the manifest computed before the change.
                    auto entries = release("2.0.0", installOf("2.0.0"));
                    entries.back().contentOrTarget = "another module";
                    return entries;
                }(),
                "has been changed"},
        BadCase{"manifestOfAnotherVersion",
                release("2.0.0", installOf("2.0.0"), true, "1.0.0"), "not version 2.0.0"},
        BadCase{"anOlderProgramLabelledNewer",
                release("2.0.0", installOf("2.0.0", 0755, program("1.0.0"))),
                "not version 2.0.0"},
        BadCase{"noProgram", release("2.0.0", {folder("data"), file("data/version", "2")}),
                "no program"},
        BadCase{"programIsAFolder", release("2.0.0", {folder("lumivo_desktop"), folder("data"), file("data/v", "2")}),
                "no program"},
        BadCase{"programNotExecutable", release("2.0.0", installOf("2.0.0", 0644)), "no program"},
        BadCase{"noData", release("2.0.0", {file("lumivo_desktop", program("2.0.0"), 0755)}),
                "no data folder"},
        BadCase{"passesVersionButFailsItsSelfTest",
                release("2.0.0", installOf("2.0.0", 0755, program("2.0.0", 1))),
                "self-test failed: no module"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Truncated to half, truncated to 10 bytes, and replaced by plain text, the archive must be
// refused each time, and the apps folder stays as it was.
TEST_F(SelfContainedInstallTest, ADamagedArchiveIsRefused) {
    const fs::path archive = archiveOf(release("2.0.0", installOf("2.0.0")));
    std::string bytes = readFile(archive);
    for (const std::size_t size : {bytes.size() / 2, std::size_t(10)}) {
        writeFile(archive, bytes.substr(0, size));
        EXPECT_THROW(prepare(archive), InstallError) << size;
    }
    writeFile(archive, "not an archive at all");
    EXPECT_THROW(prepare(archive), InstallError);
    EXPECT_EQ(tree(dir.path() / "apps"), before);
}

TEST_F(SelfContainedInstallTest, AnArchiveLargerThanTheLimitIsRefused) {
    // The archive has seven entries (top folder, manifest, program, data, version, app.so, big)
    // and a 4096-byte file. The first limits put 1024 under that file's size with 100 well over
    // the entries. The second put 1 << 20 over the bytes with 3 under the entries. Each alone must
    // refuse it.
    const fs::path archive = archiveOf(
        release("2.0.0", plus(installOf("2.0.0"), {file("data/big", std::string(4096, 'x'))})));
    fs::create_directories(dir.path() / "small");
    fs::create_directories(dir.path() / "few");
    EXPECT_THROW(unpackArchive(archive, dir.path() / "small", "lumivo-desktop-2.0.0",
                               UnpackLimits{1024, 100}),
                 InstallError);
    EXPECT_THROW(unpackArchive(archive, dir.path() / "few", "lumivo-desktop-2.0.0",
                               UnpackLimits{1 << 20, 3}),
                 InstallError);
    // With default limits, an absent destination must also come out as InstallError.
    EXPECT_THROW(unpackArchive(archive, dir.path() / "missing", "lumivo-desktop-2.0.0"),
                 InstallError)
        << "a destination that is not there is the install's own error, nothing else";
}

TEST_F(SelfContainedInstallTest, OnlyANewerVersionIsInstalled) {
    // The same version, an older one, and a shorter spelling of 1.0.0 must each be refused as not
    // newer.
    for (const char* version : {"1.0.0", "0.9", "1.0"}) {
        const fs::path archive = archiveOf(release(version, installOf(version)));
        try {
            prepare(archive, version);
            ADD_FAILURE() << version << " was accepted over 1.0.0";
        } catch (const InstallError& e) {
            EXPECT_NE(std::string(e.what()).find("not newer"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(tree(dir.path() / "apps"), before);
}

TEST_F(SelfContainedInstallTest, ACancelledInstallLeavesNothing) {
    const fs::path archive = archiveOf(release("2.0.0", installOf("2.0.0")));
    // The flag is already set, so the install is cancelled before it can make anything.
    std::atomic<bool> cancel{true};
    EXPECT_THROW(prepareUpdate(install(), archive, "2.0.0", "1.0.0", {}, &cancel), InstallError);
    EXPECT_EQ(tree(dir.path() / "apps"), before);
}

// ---- the install folder: only exactly what its manifest lists is replaced ----

struct FolderCase {
    const char* name;
    std::function<void(const fs::path& root)> change;
    std::string message;
    friend void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }
};

class InstallFolderTest : public SelfContainedInstallTest,
                          public ::testing::WithParamInterface<FolderCase> {};

// Each case changes the 1.0.0 install first. A good 2.0.0 archive must then be refused with the
// case's message, and nothing under the temporary folder may be moved, made or deleted.
TEST_P(InstallFolderTest, IsNeverReplacedNorMovedUnlessItIsExactlyTheRelease) {
    const FolderCase& c = GetParam();
    c.change(root());
    const fs::path archive = archiveOf(release("2.0.0", installOf("2.0.0")));
    const auto everythingBefore = tree(dir.path());
    try {
        prepare(archive);
        ADD_FAILURE() << "the folder was taken for an install";
    } catch (const InstallError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(tree(dir.path()), everythingBefore) << "nothing moved, made or deleted";
}

// The messages name the offending entry in parentheses, so the user can see which file stopped the
// update.
INSTANTIATE_TEST_SUITE_P(
    Folders, InstallFolderTest,
    ::testing::Values(
        // The program unpacked straight into the user's Downloads, among their files.
        FolderCase{"holdsAUserFile",
                   [](const fs::path& r) { writeFile(r / "holiday.jpg", "photo"); },
                   "holds files that are not part of Lumivo Desktop (holiday.jpg)"},
        FolderCase{"holdsAUserFolder",
                   [](const fs::path& r) {
                       fs::create_directories(r / "Projects" / "thesis");
                       writeFile(r / "Projects" / "thesis" / "draft.txt", "words");
                   },
                   "not part of Lumivo Desktop (Projects)"},
        FolderCase{"noManifest", [](const fs::path& r) { fs::remove(r / manifestFileName); },
                   "not installed from a release archive"},
        FolderCase{"damagedManifest",
                   [](const fs::path& r) { writeFile(r / manifestFileName, "{\"format\": 1"); },
                   "not installed from a release archive"},
        FolderCase{"aChangedFile",
                   [](const fs::path& r) { writeFile(r / "data" / "app.so", "patched"); },
                   "has been changed (data/app.so)"},
        FolderCase{"aMissingFile", [](const fs::path& r) { fs::remove(r / "data" / "version"); },
                   "data/version is missing"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// Only the folder this swap marked as its previous install may be removed. Folders with look-alike
// names beside it, and the install itself, must be refused and left as they were.
TEST_F(SelfContainedInstallTest, FoldersBesideTheInstallThatItDidNotMakeAreLeftAlone) {
    // Names an older updater used, and a user's own.
    for (const char* name : {"lumivo-desktop-1.0.0.update", "lumivo-desktop-1.0.0.previous",
                             "lumivo-desktop-1.0.0.previous-abcdef"}) {
        fs::create_directories(dir.path() / "apps" / name);
        writeFile(dir.path() / "apps" / name / "mine.txt", name);
    }
    // Everything under apps except the install folder and its contents; rfind at position 0 is a
    // prefix test.
    const auto strays = [this] {
        auto all = tree(dir.path() / "apps");
        std::erase_if(all, [](const auto& item) {
            return item.first.rfind("lumivo-desktop-1.0.0/", 0) == 0 ||
                   item.first == "lumivo-desktop-1.0.0";
        });
        return all;
    };
    const auto straysBefore = strays();

    const fs::path staging = prepare(archiveOf(release("2.0.0", installOf("2.0.0"))));
    const fs::path previous = swapInUpdate(root(), staging);
    // Names that look like a previous install but were not made by this swap are refused.
    EXPECT_FALSE(removePreviousInstall(root(), dir.path() / "apps" / "lumivo-desktop-1.0.0.previous-abcdef"))
        << "not marked as this install's previous one";
    EXPECT_FALSE(removePreviousInstall(root(), dir.path() / "apps" / "lumivo-desktop-1.0.0.previous"));
    EXPECT_FALSE(removePreviousInstall(root(), root()));
    // The folder swapInUpdate returned is removed, and the strays stay unchanged.
    EXPECT_TRUE(removePreviousInstall(root(), previous));
    EXPECT_EQ(strays(), straysBefore);
}

// ---- the swap and its undoing: a working install stays at the install's path ----

struct SwapFault {
    const char* name;
    int exchangeError; // 0: the file system exchanges; EINVAL: it cannot
    friend void PrintTo(const SwapFault& c, std::ostream* out) { *out << c.name; }
};

class SwapFaultTest : public SelfContainedInstallTest,
                      public ::testing::WithParamInterface<SwapFault> {
protected:
    // What the install's path holds: "1.0.0", "2.0.0", or "" when no install is there.
    std::string installed() const {
        std::error_code ignored;
        if (!fs::is_regular_file(root() / "data" / "version", ignored) ||
            !fs::is_regular_file(executable(), ignored))
            return {};
        return readFile(root() / "data" / "version");
    }
    // The folder a failure's message names as the previous install, if it names one.
    static std::optional<fs::path> namedPrevious(const std::string& message) {
        // Takes the text after the lead up to the next ';', or to the end if there is none: "...
        // The previous installation is in /a/b; ..." gives /a/b.
        const std::string lead = "The previous installation is in ";
        const auto at = message.find(lead);
        if (at == std::string::npos)
            return std::nullopt;
        const auto start = at + lead.size();
        return fs::path(message.substr(start, message.find(';', start) - start));
    }
};

TEST_P(SwapFaultTest, EveryFailedStepOfTheSwapLeavesAWorkingInstallOrSaysWhereItIs) {
    // Round n fails the n-th file call with EIO. Each round either completes the swap or fails.
    // Either way, the path must end up holding 1.0.0, by the code's own doing or by the message
    // saying where the install went, before the next round starts from the same tree.
    for (int failing = 1;; ++failing) {
        SCOPED_TRACE("failing call " + std::to_string(failing));
        const fs::path staging = prepare(archiveOf(release("2.0.0", installOf("2.0.0"))));
        FailingFiles files(failing, EIO, GetParam().exchangeError);
        std::string where;
        try {
            const fs::path previous = swapInUpdate(root(), staging, files);
            EXPECT_EQ(installed(), "2.0.0");
            EXPECT_EQ(readFile(previous / "data" / "version"), "1.0.0");
            // Back to 1.0.0 for the next round, the same way a failed start goes.
            restorePrevious(root(), previous);
        } catch (const InstallError& e) {
            where = e.what();
        }
        // No install at the path: the message must name the folder holding the 1.0.0 install,
        // which is moved back by hand.
        if (installed().empty()) {
            const std::optional<fs::path> previous = namedPrevious(where);
            ASSERT_TRUE(previous) << "no install and no word of where it is: " << where;
            EXPECT_EQ(readFile(*previous / "data" / "version"), "1.0.0");
            fs::rename(*previous, root());
        }
        EXPECT_EQ(installed(), "1.0.0") << where;
        // Whatever is left beside it of this round goes before the next.
        for (const auto& entry : fs::directory_iterator(dir.path() / "apps"))
            if (entry.path() != root())
                fs::remove_all(entry.path());
        // The marker file is removed too, so the tree matches the one before the round.
        fs::remove(root() / ".lumivo-previous-install");
        ASSERT_EQ(tree(dir.path() / "apps"), before);
        // Once failing exceeds the calls made, this round failed none of them and every call has
        // been failed once, so the loop ends.
        if (failing > files.calls())
            break; // this round failed nothing: every call has had its turn
    }
}

// Swaps with the real file operations, then makes restoring fail at each call in turn. The path
// must always hold some install, and if it is not 1.0.0, the message must name where 1.0.0 is.
TEST_P(SwapFaultTest, EveryFailedStepOfPuttingTheOldInstallBackLeavesAnInstallOrSaysWhereItIs) {
    for (int failing = 1;; ++failing) {
        SCOPED_TRACE("failing call " + std::to_string(failing));
        const fs::path staging = prepare(archiveOf(release("2.0.0", installOf("2.0.0"))));
        const fs::path previous = swapInUpdate(root(), staging);
        FailingFiles files(failing, EIO, GetParam().exchangeError);
        std::string where;
        try {
            restorePrevious(root(), previous, files);
        } catch (const InstallError& e) {
            where = e.what();
        }
        const std::string now = installed();
        EXPECT_FALSE(now.empty()) << "a program stays at the install's path: " << where;
        if (now != "1.0.0") {
            EXPECT_EQ(namedPrevious(where), previous) << where;
            EXPECT_EQ(readFile(previous / "data" / "version"), "1.0.0");
            // The 2.0.0 left at the path is removed, and the previous install is moved back by
            // hand for the next round.
            fs::remove_all(root());
            fs::rename(previous, root());
        }
        for (const auto& entry : fs::directory_iterator(dir.path() / "apps"))
            if (entry.path() != root())
                fs::remove_all(entry.path());
        fs::remove(root() / ".lumivo-previous-install");
        ASSERT_EQ(tree(dir.path() / "apps"), before);
        if (failing > files.calls())
            break;
    }
}

// Each swap test runs once where exchange works and once where it answers EINVAL on every call.
INSTANTIATE_TEST_SUITE_P(FileSystems, SwapFaultTest,
                         ::testing::Values(SwapFault{"withExchange", 0},
                                           SwapFault{"withoutExchange", EINVAL}),
                         [](const ::testing::TestParamInfo<SwapFault>& info) {
                             return std::string(info.param.name);
                         });

// ---- the updated program's first start ----

struct FirstStart {
    const char* name;
    Start start;
    SupervisedOutcome outcome;
    friend void PrintTo(const FirstStart& c, std::ostream* out) { *out << c.name; }
};

class SupervisedStartTest : public SelfContainedInstallTest,
                            public ::testing::WithParamInterface<FirstStart> {};

// The updated script's start behaviour decides the outcome. A kept update removes the previous
// install. A rolled-back one brings 1.0.0 back, starts it with both flags and removes the update.
TEST_P(SupervisedStartTest, KeepsAnUpdateThatComesUpAndPutsBackOneThatDoesNot) {
    const FirstStart& c = GetParam();
    const fs::path staging = prepare(
        archiveOf(release("2.0.0", installOf("2.0.0", 0755, program("2.0.0", 0, c.start)))));
    const fs::path previous = swapInUpdate(root(), staging);

    SupervisedStart start;
    start.root = root();
    start.previous = previous;
    // Longer than the healthy script needs to write its file, and shorter than the hanging one's
    // 30 s sleep.
    start.deadlineMs = 1500;
    EXPECT_EQ(superviseUpdatedProgram(start), c.outcome);

    if (c.outcome == SupervisedOutcome::healthy) {
        EXPECT_EQ(readFile(root() / "data" / "version"), "2.0.0");
        EXPECT_FALSE(fs::exists(previous)) << "the previous install goes once the new one runs";
        EXPECT_EQ(startedWith(root()), std::string(afterUpdateFlag) + "\n");
    } else {
        EXPECT_EQ(readFile(root() / "data" / "version"), "1.0.0") << "the old install is back";
        // The note holds both flags separated by a space, as the script echoes them.
        EXPECT_EQ(startedWith(root()),
                  std::string(afterUpdateFlag) + " " + rolledBackFlag + "\n")
            << "and started, to tell the user";
        EXPECT_FALSE(fs::exists(previous)) << "the update that did not start is removed";
    }
    // Either way, only the install folder stays in apps.
    std::vector<std::string> expected{"lumivo-desktop-1.0.0"};
    EXPECT_EQ(besideInstall(), expected) << "nothing of the update is left beside the install";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SupervisedStartTest,
    ::testing::Values(FirstStart{"comesUp", Start::healthy, SupervisedOutcome::healthy},
                      FirstStart{"endsAtOnce", Start::crashes, SupervisedOutcome::rolledBack},
                      FirstStart{"neverComesUp", Start::hangs, SupervisedOutcome::rolledBack}),
    [](const ::testing::TestParamInfo<FirstStart>& info) { return std::string(info.param.name); });

// ---- the real program's checks ----

// Runs the build's program (or a copy) with one argument: exit code, standard output and
// standard error.
std::tuple<int, std::string, std::string> run(const fs::path& program, const QString& argument) {
    // Runs with Qt's offscreen platform and a disabled session bus address, so the program needs
    // no display or desktop session. A run longer than 60 s gives -1 and "timed out".
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(program.string()), {argument});
    if (!process.waitForFinished(60000))
        return {-1, {}, "timed out"};
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

TEST_F(SelfContainedInstallTest, TheRealProgramsSelfTestLoadsItsModuleAndPlugins) {
    // The built program; its version string is spliced into the expected texts at compile time.
    const fs::path built = LUMIVO_TEST_PROGRAM;
    const auto [versionExit, version, versionErrors] = run(built, QStringLiteral("--version"));
    EXPECT_EQ(versionExit, 0) << versionErrors;
    EXPECT_EQ(version, "lumivo_desktop " LUMIVO_VERSION "\n");
    const auto [passed, passedText, passedErrors] = run(built, QStringLiteral("--self-test"));
    EXPECT_EQ(passed, 0) << passedErrors;
    EXPECT_EQ(passedText, "lumivo_desktop " LUMIVO_VERSION " self-test passed\n");

    // A copy whose module, then whose plugin, cannot be loaded.
    for (const char* broken : {"data/app.so", "data/engine/updater.so"}) {
        SCOPED_TRACE(broken);
        // Each round copies the program and its data folder afresh, then overwrites one library
        // with text. The self-test must exit 1, say why on standard error and print nothing on
        // standard output.
        const fs::path copy = dir.path() / "copy";
        fs::remove_all(copy);
        fs::create_directories(copy);
        fs::copy_file(built, copy / "lumivo_desktop");
        fs::copy(built.parent_path() / "data", copy / "data", fs::copy_options::recursive);
        writeFile(copy / broken, "not a library");
        const auto [failed, failedText, failedErrors] =
            run(copy / "lumivo_desktop", QStringLiteral("--self-test"));
        EXPECT_EQ(failed, 1);
        EXPECT_NE(failedErrors.find("self-test failed"), std::string::npos) << failedErrors;
        EXPECT_EQ(failedText, "");
    }
}

TEST_F(SelfContainedInstallTest, AnInstallTheUserCannotWriteIsNeverTouched) {
    // Skipped, with the reason reported, where a folder cannot be made read-only for this user.
    if (const auto why = ReadOnlyFolder::unavailable())
        GTEST_SKIP() << *why;
    const fs::path archive = archiveOf(release("2.0.0", installOf("2.0.0")));
    ReadOnlyFolder readOnly(dir.path() / "apps");
    const std::optional<InstallLocation> location = InstallLocation::ofExecutable(executable());
    ASSERT_TRUE(location);
    // A read-only apps folder makes the install not replaceable, and preparing over it must throw.
    EXPECT_FALSE(location->replaceable);
    EXPECT_THROW(prepareUpdate(*location, archive, "2.0.0", "1.0.0"), InstallError);
    // The folder is made writable again before the tree is compared.
    readOnly.release();
    EXPECT_EQ(tree(dir.path() / "apps"), before);
}

TEST_F(SelfContainedInstallTest, TheInstallIsTheExecutablesFolderWithDataBesideIt) {
    // root and executable are canonical paths.
    EXPECT_EQ(install().root, fs::canonical(root()));
    EXPECT_EQ(install().executable, fs::canonical(executable()));
    EXPECT_TRUE(install().replaceable);
    EXPECT_FALSE(install().updatedBySystem) << "only a copy under /usr is the system's";
    fs::create_directories(dir.path() / "loose");
    writeFile(dir.path() / "loose" / "lumivo_desktop", "x");
    // A program with no data folder beside it is no install.
    EXPECT_FALSE(InstallLocation::ofExecutable(dir.path() / "loose" / "lumivo_desktop"))
        << "no data folder beside it";
    // Through a link to the program: the install is where the program really is.
    fs::create_symlink(executable(), dir.path() / "loose" / "link");
    // Through a link, the root is the canonical folder of the real program.
    const std::optional<InstallLocation> linked =
        InstallLocation::ofExecutable(dir.path() / "loose" / "link");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->root, fs::canonical(root()));
}

} // namespace

int main(int argc, char** argv) {
    // The QProcess-based tests need an application object, made before any test runs.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
