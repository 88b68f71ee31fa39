#include "engine/platform/linux/self_contained_install.h"
#include "test_support.h"

#include <QCoreApplication>
#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace lumivo;
using namespace lumivo::testing;
using namespace lumivo::updates;
namespace fs = std::filesystem;

namespace {

// One entry of a test archive.
struct Entry {
    enum class Kind { file, folder, symlink, hardlink, fifo };
    Kind kind = Kind::file;
    std::string path;
    std::string contentOrTarget;
    int mode = 0644;
};

Entry file(std::string path, std::string content, int mode = 0644) {
    return {Entry::Kind::file, std::move(path), std::move(content), mode};
}
Entry folder(std::string path) { return {Entry::Kind::folder, std::move(path), {}, 0755}; }
Entry symlink(std::string path, std::string target) {
    return {Entry::Kind::symlink, std::move(path), std::move(target), 0777};
}

// A program that answers --version as the real one does, and otherwise notes that it ran
// and with which arguments.
std::string program(const std::string& version, int versionExit = 0) {
    return "#!/bin/sh\n"
           "if [ \"$1\" = --version ]; then echo \"lumivo_desktop " +
           version + "\"; exit " + std::to_string(versionExit) +
           "; fi\n"
           "echo \"$@\" > \"$(dirname \"$0\")/started.tmp\" && "
           "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n";
}

std::vector<Entry> installOf(const std::string& version, int programMode = 0755) {
    return {file("lumivo_desktop", program(version), programMode), folder("data"), file("data/version", version), file("data/app.so", "module")};
}

// Writes a tar archive (xz or gzip) with the entries, as libarchive's writer makes it.
void writeArchive(const fs::path& path, const std::vector<Entry>& entries, bool gzip = false) {
    archive* out = archive_write_new();
    archive_write_set_format_pax_restricted(out);
    if (gzip)
        archive_write_add_filter_gzip(out);
    else
        archive_write_add_filter_xz(out);
    ASSERT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, mode_t(e.mode));
        switch (e.kind) {
        case Entry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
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
    archive_write_close(out);
    archive_write_free(out);
}

// Every path below `folder`, relative, with a file's content or a link's target.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> out;
    if (!fs::exists(folder))
        return out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (it->is_symlink())
            out[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            out[relative] = readFile(it->path());
        else
            out[relative] = "/";
    }
    return out;
}

class SelfContainedInstallTest : public ::testing::Test {
protected:
    SelfContainedInstallTest() {
        fs::create_directories(dir.path() / "apps");
        writeArchive(dir.path() / "old.tar.xz", installOf("1.0.0"));
        unpackArchive(dir.path() / "old.tar.xz", root());
        before = tree(dir.path() / "apps");
        rootBefore = tree(root());
    }

    fs::path root() const { return dir.path() / "apps" / "lumivo"; }
    fs::path executable() const { return root() / "lumivo_desktop"; }
    InstallLocation install() const {
        std::optional<InstallLocation> location = InstallLocation::ofExecutable(executable());
        EXPECT_TRUE(location.has_value());
        return location.value_or(InstallLocation{});
    }
    // Waits (real time: a real process) for the started program's note.
    std::optional<std::string> startedWith(const fs::path& folder) {
        for (int i = 0; i < 200; ++i) {
            if (fs::exists(folder / "started"))
                return readFile(folder / "started");
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return std::nullopt;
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

TEST_P(GoodUpdateTest, IsUnpackedBesideCheckedSwappedInAndStarted) {
    const GoodCase& c = GetParam();
    const fs::path archive = dir.path() / "update.tar";
    writeArchive(archive, c.entries, c.gzip);
    const InstallLocation location = install();
    ASSERT_TRUE(location.replaceable);

    ASSERT_NO_THROW(prepareUpdate(location, archive));
    EXPECT_EQ(tree(root()), rootBefore) << "preparing leaves the install alone";
    EXPECT_EQ(readFile(location.stagingFolder() / "data" / "version"), "2.0.0");

    ASSERT_NO_THROW(swapInUpdate(location));
    EXPECT_EQ(readFile(root() / "data" / "version"), "2.0.0");
    EXPECT_EQ(readFile(location.previousFolder() / "data" / "version"), "1.0.0")
        << "the old install stays beside it until the new one runs";
    EXPECT_FALSE(fs::exists(location.stagingFolder()));
    struct stat info {};
    ASSERT_EQ(::stat(executable().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755U) << "no set-id bits, nothing writable by others";

    ASSERT_TRUE(startDetached(executable(), {afterUpdateFlag}));
    EXPECT_EQ(startedWith(root()), std::string(afterUpdateFlag) + "\n");
    EXPECT_TRUE(removePreviousInstall(executable()));
    EXPECT_FALSE(fs::exists(location.previousFolder()));
    EXPECT_FALSE(removePreviousInstall(executable())) << "nothing left the second time";
}

std::vector<Entry> withDotPrefix(std::vector<Entry> entries) {
    for (Entry& e : entries)
        e.path = "./" + e.path;
    entries.insert(entries.begin(), folder("./"));
    return entries;
}

std::vector<Entry> withInsideLink(std::vector<Entry> entries) {
    entries.push_back(folder("data/lib"));
    entries.push_back(file("data/lib/libx.so.1", "library"));
    entries.push_back(symlink("data/lib/libx.so", "libx.so.1"));
    return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Archives, GoodUpdateTest,
    ::testing::Values(GoodCase{"tarXz", installOf("2.0.0"), false},
                      GoodCase{"tarGz", installOf("2.0.0"), true},
                      GoodCase{"dotPrefixed", withDotPrefix(installOf("2.0.0")), false},
                      GoodCase{"setIdBitsDropped", installOf("2.0.0", 06777), false},
                      GoodCase{"linkInside", withInsideLink(installOf("2.0.0")), false}),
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

TEST_P(RefusedUpdateTest, ChangesNothingAnywhere) {
    const BadCase& c = GetParam();
    const fs::path archive = dir.path() / "update.tar.xz";
    writeArchive(archive, c.entries);
    const auto everythingBefore = tree(dir.path());
    try {
        prepareUpdate(install(), archive);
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

INSTANTIATE_TEST_SUITE_P(
    Archives, RefusedUpdateTest,
    ::testing::Values(
        BadCase{"dotDot", plus(installOf("2.0.0"), {file("../escaped", "x")}), "leaves the folder"},
        BadCase{"dotDotInside", plus(installOf("2.0.0"), {file("data/../../escaped", "x")}),
                "leaves the folder"},
        BadCase{"absolute", plus(installOf("2.0.0"), {file("/tmp/lumivo-escaped", "x")}),
                "absolute path"},
        BadCase{"linkOut", plus(installOf("2.0.0"), {symlink("data/out", "../../..")}),
                "link out"},
        BadCase{"linkAbsolute", plus(installOf("2.0.0"), {symlink("data/etc", "/etc")}),
                "link out"},
        BadCase{"linkWithDotDot",
                plus(installOf("2.0.0"), {symlink("data/l", "../data/version")}), "link out"},
        BadCase{"writeThroughLink",
                plus(installOf("2.0.0"), {symlink("up", "data"), file("up/added", "x")}),
                "cannot be unpacked"},
        BadCase{"hardLink",
                plus(installOf("2.0.0"),
                     {Entry{Entry::Kind::hardlink, "data/passwd", "/etc/passwd", 0644}}),
                "hard link"},
        BadCase{"fifo", plus(installOf("2.0.0"), {Entry{Entry::Kind::fifo, "data/pipe", {}, 0644}}),
                "special file"},
        BadCase{"noProgram", {folder("data"), file("data/version", "2")}, "no program"},
        BadCase{"programIsAFolder", {folder("lumivo_desktop"), folder("data")}, "no program"},
        BadCase{"programNotExecutable", installOf("2.0.0", 0644), "no program"},
        BadCase{"noData", {file("lumivo_desktop", program("2.0.0"), 0755)}, "no data folder"},
        BadCase{"programFailsItsCheck",
                {file("lumivo_desktop", program("2.0.0", 1), 0755), folder("data")},
                "does not run"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST_F(SelfContainedInstallTest, ADamagedArchiveIsRefused) {
    const fs::path archive = dir.path() / "update.tar.xz";
    writeArchive(archive, installOf("2.0.0"));
    std::string bytes = readFile(archive);
    for (const std::size_t size : {bytes.size() / 2, std::size_t(10)}) {
        writeFile(archive, bytes.substr(0, size));
        EXPECT_THROW(prepareUpdate(install(), archive), InstallError) << size;
    }
    writeFile(archive, "not an archive at all");
    EXPECT_THROW(prepareUpdate(install(), archive), InstallError);
    EXPECT_EQ(tree(dir.path() / "apps"), before);
}

TEST_F(SelfContainedInstallTest, AnArchiveLargerThanTheLimitIsRefused) {
    const fs::path archive = dir.path() / "update.tar.xz";
    writeArchive(archive, plus(installOf("2.0.0"), {file("data/big", std::string(4096, 'x'))}));
    EXPECT_THROW(unpackArchive(archive, dir.path() / "small", UnpackLimits{1024, 100}),
                 InstallError);
    EXPECT_THROW(unpackArchive(archive, dir.path() / "few", UnpackLimits{1 << 20, 3}),
                 InstallError);
    EXPECT_FALSE(fs::exists(dir.path() / "small"));
    EXPECT_FALSE(fs::exists(dir.path() / "few"));
}

// ---- where the install is ----

TEST_F(SelfContainedInstallTest, TheInstallIsTheExecutablesBinFolderWithDataBesideIt) {
    EXPECT_EQ(install().root, fs::canonical(root()));
    EXPECT_EQ(install().executable, fs::canonical(executable()));
    fs::create_directories(dir.path() / "loose");
    writeFile(dir.path() / "loose" / "lumivo_desktop", "x");
    EXPECT_FALSE(InstallLocation::ofExecutable(dir.path() / "loose" / "lumivo_desktop"))
        << "no data folder beside it";
    // Through a link to the program: the install is where the program really is.
    fs::create_symlink(executable(), dir.path() / "loose" / "link");
    const std::optional<InstallLocation> linked =
        InstallLocation::ofExecutable(dir.path() / "loose" / "link");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->root, fs::canonical(root()));
}

TEST_F(SelfContainedInstallTest, AnInstallTheUserCannotWriteIsNeverTouched) {
    if (const auto why = ReadOnlyFolder::unavailable())
        GTEST_SKIP() << *why;
    const fs::path archive = dir.path() / "update.tar.xz";
    writeArchive(archive, installOf("2.0.0"));
    ReadOnlyFolder readOnly(dir.path() / "apps");
    const std::optional<InstallLocation> location = InstallLocation::ofExecutable(executable());
    ASSERT_TRUE(location);
    EXPECT_FALSE(location->replaceable);
    EXPECT_THROW(prepareUpdate(*location, archive), InstallError);
    EXPECT_THROW(swapInUpdate(*location), InstallError);
    readOnly.release();
    EXPECT_EQ(tree(dir.path() / "apps"), before);
}

TEST_F(SelfContainedInstallTest, RestorePreviousPutsTheOldInstallBack) {
    const fs::path archive = dir.path() / "update.tar.xz";
    writeArchive(archive, installOf("2.0.0"));
    const InstallLocation location = install();
    prepareUpdate(location, archive);
    swapInUpdate(location);
    restorePrevious(location);
    EXPECT_EQ(tree(dir.path() / "apps"), before);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
