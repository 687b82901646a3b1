// Raw files and the console.
#include "platform.h"

#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using qeltest::TempDir;

// The product i * 7 repeats every 256 bytes, so alone it would make all 4096-byte chunks alike.
// Adding i / 251 shifts it: bytes 0, 4096 and 8192 come out as 0, 16 and 32, and a chunk read from
// or stored at the wrong place shows in the comparison.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST(Files, RoundTripWithSeekTellAndAShortReadAtTheEnd) {
    TempDir tmp;
    std::string path = tmp / "image.bin";
    std::string data = pattern(10000);  // binary: every byte value, \r\n and \x1A included

    FHANDLE out = file_open(path.c_str(), "wb");
    ASSERT_NE(out, FILE_NONE);
    // Two writes of unequal size on one handle: the second must continue where the first stopped,
    // and the position must count both.
    EXPECT_EQ(file_write(out, data.data(), 6000), 6000u);
    EXPECT_EQ(file_write(out, data.data() + 6000, 4000), 4000u);
    EXPECT_EQ(file_tell(out), 10000u);
    EXPECT_EQ(file_close(out), 0);
    EXPECT_EQ(qeltest::read_file(path), data);

    FHANDLE in = file_open(path.c_str(), "rb");
    ASSERT_NE(in, FILE_NONE);
    // Seeking to the end and asking the position gives the file's size. The seek back is needed
    // before reading, or the first read would return 0.
    EXPECT_EQ(file_seek(in, 0, FILE_SEEK_END), 0);
    EXPECT_EQ(file_tell(in), 10000u);
    EXPECT_EQ(file_seek(in, 0, FILE_SEEK_SET), 0);
    std::string back(4096 * 3, '\0');
    DWORD sizes[4];
    // Reads 0, 1 and 2 fill offsets 0, 4096 and 8192. The fourth reuses offset 8192 to stay inside
    // the 12288-byte buffer; it must deliver nothing, or it would overwrite the 1808 bytes of the
    // short chunk.
    for (DWORD i = 0; i < 4; ++i) sizes[i] = file_read(in, back.data() + std::min<DWORD>(i, 2) * 4096, 4096);
    EXPECT_EQ(sizes[0], 4096u);
    EXPECT_EQ(sizes[1], 4096u);
    EXPECT_EQ(sizes[2], 10000u - 8192u) << "the last chunk is short";
    EXPECT_EQ(sizes[3], 0u) << "nothing more at the end";
    EXPECT_EQ(back.substr(0, 10000), data);
    EXPECT_EQ(file_close(in), 0);
    EXPECT_NE(file_close(in), 0) << "a handle closes once";
}

TEST(Files, WriteModeTruncatesAndRemoveDeletes) {
    TempDir tmp;
    std::string path = tmp / "dump.bin";
    qeltest::write_file(path, pattern(5000));
    // The old 5000 bytes are longer than the new text, so without truncation "abc" would be
    // followed by 4997 old ones.
    FHANDLE out = file_open(path.c_str(), "wb");
    ASSERT_NE(out, FILE_NONE);
    EXPECT_EQ(file_write(out, "abc", 3), 3u);
    EXPECT_EQ(file_close(out), 0);
    EXPECT_EQ(qeltest::read_file(path), "abc");

    EXPECT_EQ(file_remove(path.c_str()), 0);
    EXPECT_EQ(file_open(path.c_str(), "rb"), FILE_NONE);
    EXPECT_NE(file_remove(path.c_str()), 0);
}

TEST(Files, RemoveLeavesAnythingButRegularFiles) {
    TempDir tmp;
    std::string fifo = tmp / "pipe";
    // Asserted because a missing path would make file_remove fail too, for the wrong reason.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(tmp / "dir");
    for (const std::string& path : {fifo, tmp / "dir"}) {
        EXPECT_NE(file_remove(path.c_str()), 0) << path;
        // The directory is empty, so a plain C remove() would delete it; the entry itself is
        // checked as well as the result.
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
}

TEST(Files, RefusesWhatCannotBeOpened) {
    TempDir tmp;
    EXPECT_EQ(file_open((tmp / "absent.bin").c_str(), "rb"), FILE_NONE);
    EXPECT_EQ(file_open((tmp / "no/such/dir.bin").c_str(), "wb"), FILE_NONE);
    EXPECT_EQ(file_open((tmp / "x.bin").c_str(), "r+"), FILE_NONE) << "only rb and wb";
}

// Neither mode waits on a FIFO, "rb" takes regular files only, and a seek
// that would leave 32 bits fails without moving.
TEST(Files, OnlyRegularImagesAndSizesThatFit32Bits) {
    TempDir tmp;
    std::string fifo = tmp / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(tmp / "dir");
    // A plain blocking open of a FIFO for reading waits for a writer. None ever comes here, so a
    // regression would hang the test instead of failing it.
    for (const std::string& path : {fifo, tmp / "dir", std::string("/dev/zero")})
        EXPECT_EQ(file_open(path.c_str(), "rb"), FILE_NONE) << path;
    EXPECT_EQ(file_open(fifo.c_str(), "wb"), FILE_NONE) << "no reader: fails at once";

    std::string big = tmp / "big.bin";
    qeltest::write_file(big, "");
    // Cut to 32 bits this size would be 0x1000, a believable position, so the seek to the end has
    // to report failure instead of wrapping.
    std::filesystem::resize_file(big, (1ull << 32) + 0x1000);
    FHANDLE in = file_open(big.c_str(), "rb");
    ASSERT_NE(in, FILE_NONE);
    // A start other than 0 lets the later check tell an unmoved position from one reset to the
    // beginning.
    ASSERT_EQ(file_seek(in, 0x10, FILE_SEEK_SET), 0);
    EXPECT_NE(file_seek(in, 0, FILE_SEEK_END), 0);
    EXPECT_EQ(file_tell(in), 0x10u);
    EXPECT_EQ(file_close(in), 0);
}

// A replacing file stays beside its name until committed: the old file is
// whole until then, and a discard or an exit without commit leaves it so.
TEST(Files, ReplacingFileTakesTheNameOnlyWhenCommitted) {
    TempDir tmp;
    std::string path = tmp / "dump.bin";
    qeltest::write_file(path, "old");
    // Lists the whole folder, so a temporary file left behind appears as a second name.
    auto names = [&] {
        std::vector<std::string> n;
        for (const auto& e : std::filesystem::directory_iterator(tmp.path())) n.push_back(e.path().filename());
        return n;
    };

    FHANDLE f = file_create_replacing(path.c_str());
    ASSERT_NE(f, FILE_NONE);
    EXPECT_EQ(file_write(f, "new!", 4), 4u);
    // Read while the handle is still open: the four bytes written so far must not be visible under
    // the final name.
    EXPECT_EQ(qeltest::read_file(path), "old");
    file_discard(f);
    EXPECT_EQ(qeltest::read_file(path), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"dump.bin"});

    f = file_create_replacing(path.c_str());
    ASSERT_NE(f, FILE_NONE);
    EXPECT_EQ(file_write(f, "new!", 4), 4u);
    EXPECT_EQ(file_commit(f), 0);
    EXPECT_EQ(qeltest::read_file(path), "new!");
    EXPECT_EQ(names(), std::vector<std::string>{"dump.bin"});

    // The exit needs a process of its own, since sys_exit would end the test run. The child leaves
    // through one of two exits and never returns into the test framework.
    pid_t child = fork();
    if (child == 0) {
        FHANDLE g = file_create_replacing(path.c_str());
        // Status 3 marks a failed setup, so the parent doesn't mistake it for an exit that
        // discarded the file.
        if (g == FILE_NONE || file_write(g, "cut", 3) != 3) _exit(3);
        sys_exit(0);
    }
    int status = 0;
    // The folder is examined only after the child has ended, when its cleanup is over.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(qeltest::read_file(path), "new!") << "an exit without commit discards";
    EXPECT_EQ(names(), std::vector<std::string>{"dump.bin"});

    std::string fifo = tmp / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(file_create_replacing(fifo.c_str()), FILE_NONE);
    EXPECT_EQ(file_create_replacing((tmp / "no/such/dir.bin").c_str()), FILE_NONE);
}

// A file made new is this user's alone and never takes the place of
// another: not of one there at the start, nor of one that appears before
// its commit, which stays as it is.
TEST(Files, AFileMadeNewNeverReplacesOne) {
    TempDir tmp;
    const std::string path = tmp / "K0001000.BIN";
    FHANDLE f = file_create_new(path.c_str());
    ASSERT_NE(f, FILE_NONE);
    EXPECT_EQ(file_write(f, "kept", 4), 4u);
    EXPECT_EQ(file_commit(f), 0);
    EXPECT_EQ(qeltest::read_file(path), "kept");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(file_create_new(path.c_str()), FILE_NONE) << "one is there";

    const std::string later = tmp / "K0002000.BIN";
    f = file_create_new(later.c_str());
    ASSERT_NE(f, FILE_NONE);
    qeltest::write_file(later, "another's");
    EXPECT_EQ(file_write(f, "mine", 4), 4u);
    EXPECT_NE(file_commit(f), 0);
    EXPECT_EQ(qeltest::read_file(later), "another's");
    EXPECT_EQ(qeltest::names_in(tmp.path().string()), (std::vector<std::string>{"K0001000.BIN", "K0002000.BIN"}));
}

// A file is taken as one of this user's own only when nobody else could
// have written it; whether something of the name is there is told apart
// from a file that is refused.
TEST(Files, OwnFileOnlyWhenNobodyElseCouldHaveWrittenIt) {
    TempDir tmp;
    qeltest::write_file(tmp / "mine.bin", "mine");
    chmod((tmp / "mine.bin").c_str(), 0600);
    qeltest::write_file(tmp / "open.bin", "open");
    chmod((tmp / "open.bin").c_str(), 0666);
    std::filesystem::create_symlink("mine.bin", tmp / "link.bin");
    std::filesystem::create_directory(tmp / "folder");
    const struct {
        const char* name;
        bool opened;
        BYTE found;
    } cases[] = {{"mine.bin", true, 1}, {"open.bin", false, 1}, {"link.bin", false, 1},
                 {"folder", false, 1},  {"absent.bin", false, 0}, {"absent/x.bin", false, 0}};
    for (const auto& c : cases) {
        BYTE found = 7;
        FHANDLE f = file_open_own((tmp / c.name).c_str(), &found);
        EXPECT_EQ(f != FILE_NONE, c.opened) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
        if (f != FILE_NONE) {
            EXPECT_EQ(file_close(f), 0);
        }
    }
}

TEST(Files, SameFileWhateverItsName) {
    TempDir tmp;
    qeltest::write_file(tmp / "image.bin", "image");
    qeltest::write_file(tmp / "other.bin", "image");
    std::filesystem::create_symlink("image.bin", tmp / "soft.bin");
    std::filesystem::create_hard_link(tmp / "image.bin", tmp / "hard.bin");
    const std::string image = tmp / "image.bin";
    for (const char* name : {"image.bin", "soft.bin", "hard.bin"})
        EXPECT_EQ(file_same((tmp / name).c_str(), image.c_str()), 1) << name;
    for (const char* name : {"other.bin", "absent.bin"})
        EXPECT_EQ(file_same((tmp / name).c_str(), image.c_str()), 0) << name;
}

// The temporary file a killed run left beside a name goes when the next
// file is made beside it; one whose run still writes it (its lock held)
// and anybody else's name stay.
TEST(Files, ALeftoverTemporaryFileGoesWithTheNextOne) {
    TempDir tmp;
    const std::string dead = tmp / ".dump.bin.partial-AbC123", live = tmp / ".dump.bin.partial-LiVe99";
    qeltest::write_file(dead, "cut");
    qeltest::write_file(live, "going on");
    qeltest::write_file(tmp / ".other.bin.partial-AbC123", "not beside this name");
    int holder = ::open(live.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    FHANDLE f = file_create_replacing((tmp / "dump.bin").c_str());
    ASSERT_NE(f, FILE_NONE);
    EXPECT_EQ(file_commit(f), 0);
    ::close(holder);
    EXPECT_EQ(qeltest::names_in(tmp.path().string()),
              (std::vector<std::string>{".dump.bin.partial-LiVe99", ".other.bin.partial-AbC123", "dump.bin"}));
}

// What con_printf writes reaches standard output whole and in order, a text
// longer than the console's buffer included.
TEST(Console, WritesFormattedTextThroughAtOnce) {
    TempDir tmp;
    std::string path = tmp / "stdout.txt";
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    // Keeps the real standard output, to be put back once descriptor 1 has pointed at the file.
    int saved = ::dup(1);
    ::dup2(file, 1);
    std::string long_text(3000, 'R');
    con_printf("Erasing ");
    con_printf("%c", 'E');
    // Read between two calls, with no flush or close, so text still in a buffer would be missing.
    EXPECT_EQ(qeltest::read_file(path), "Erasing E") << "nothing held back";
    con_printf("%s|%02X\r\n", long_text.c_str(), 0x7);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(qeltest::read_file(path), "Erasing E" + long_text + "|07\r\n");
}

}  // namespace
