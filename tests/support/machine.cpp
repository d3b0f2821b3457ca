// Test support: machines in memory, operations under program_exit, screen queries.
#include "support/machine.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/services.h"
#include "state/globals.h"
#include "volume/owner_map.h"

namespace {

// The journals of the images the tests write go under the build tree, for the tests' own
// runs and every program they start, never into the home of whoever runs the tests.
const bool journals_under_build_tree = [] {
    // A binary at build/korvald gives build/test-state. This runs while static objects are
    // initialised, before main, and setenv changes the process environment, so programs started
    // later through the shell inherit the value too.
    std::string dir = KORVALD_BINARY;
    dir = dir.substr(0, dir.rfind('/')) + "/test-state";
    return setenv("XDG_STATE_HOME", dir.c_str(), 1) == 0;
}();

}  // namespace

void machine_fresh(bool colour)
{
    platform_reset();
    reset_globals();
    owner_map_forget();
    choose_colour_roles(colour);
}

void machine_mount(const DiskImage& image, uint16_t drive)
{
    drive_mount_memory(drive, image.bytes.data(), image.bytes.size());
    owner_map_forget();  // a new image on the drive: its clusters are not the last one's
    // volume.drive counts from 0 but set_current_drive counts from 1: drive 0 is passed as 1. The
    // count it hands back is not needed here.
    volume.drive = drive;
    uint16_t count;
    set_current_drive(static_cast<uint16_t>(drive + 1), &count);
}

// The geometry is copied from the fields of image, not parsed from its bytes, so a caller can
// claim a geometry that the bytes do not hold, as machine_select_claimed_fat32 does.
void machine_select_volume(const DiskImage& image, uint16_t drive)
{
    machine_mount(image, drive);
    volume.reserved_sectors = image.reserved_sectors;
    volume.sectors_per_cluster = image.sectors_per_cluster;
    volume.fat_count = image.fat_count;
    volume.root_entries = image.root_entries;
    volume.total_sectors = image.total_sectors;
    volume.media_byte = image.media_byte;
    volume.sectors_per_fat = image.sectors_per_fat;
    volume.fat_type = image_fat_type(image);
    // fat_table outlives a call, so the table of the volume selected before is released first.
    if (fat_table) mem_free(fat_table);
    // Widened before the multiplication; 9 sectors per FAT give 4608 bytes.
    fat_table_size = static_cast<uint32_t>(image.sectors_per_fat) * 512;
    fat_table = static_cast<uint8_t*>(mem_alloc_fat(image.sectors_per_fat));
    // The first FAT starts right after the reserved sectors, so their number is also its sector
    // number.
    if (fat_table) abs_read(drive, image.sectors_per_fat, image.reserved_sectors, fat_table);
    // The two numbers differ on purpose: the sector buffer must not pass for sector 0 of the new
    // volume before that sector has been read.
    cur_sector = 0;
    buffered_sector = 1;
}

void machine_select_claimed_fat32(uint32_t total_sectors)
{
    DiskImage claim;
    claim.bytes.assign(512, 0);
    claim.total_sectors = total_sectors;
    // With no reserved sectors the FAT starts at sector 0, the one sector there is, so the load in
    // machine_select_volume stays inside the image.
    claim.reserved_sectors = 0;
    claim.fat_count = 1;
    claim.sectors_per_fat = 1;
    claim.root_entries = 0;
    machine_fresh();
    machine_select_volume(claim);
    // Set last, because machine_select_volume stores the type that image_fat_type works out from
    // the geometry.
    volume.fat_type = 32;
}

void machine_keys(const char* script) { keys_use_script(script); }

// Selections 0-9 are the upper row and 10-19 the lower one. The column steps right and wraps from
// 9 to 0: from 3 to 12 gives one Down and nine Rights. Equal selections give no keys.
std::string menu_bar_keys(int from, int to)
{
    std::string keys;
    if ((from >= 10) != (to >= 10)) keys += "<Down>";
    for (int col = from % 10; col != to % 10; col = (col + 1) % 10) keys += "<Right>";
    return keys;
}

int machine_run(void (*op)()) { return platform_run(op); }

int machine_run_program()
{
    extern void korvald_main();
    return platform_run(korvald_main);
}

std::vector<uint8_t> machine_drive_bytes(uint16_t drive)
{
    size_t size = 0;
    const uint8_t* p = drive_memory_bytes(drive, &size);
    // A drive without bytes in memory gives an empty vector.
    return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
}

std::string row_text(int16_t row)
{
    // Room for three UTF-8 bytes per cell and the closing zero.
    char buf[SCREEN_COLS * 3 + 1];
    screen_row_text(row, buf, sizeof buf);
    return buf;
}

std::string screen_text(int16_t row, int16_t col, int16_t length)
{
    std::string s;
    // Blanks are kept, unlike in row_text, so the result has exactly length bytes.
    for (int16_t c = col; c < col + length; ++c) s += static_cast<char>(cell_char(cell_read(row, c)));
    return s;
}

uint8_t char_at(int16_t row, int16_t col) { return cell_char(cell_read(row, col)); }
uint8_t attr_at(int16_t row, int16_t col) { return cell_attr(cell_read(row, col)); }

bool screen_contains(const std::string& text)
{
    // Rows are searched one at a time, so text that runs over from one row to the next is not
    // found.
    for (int16_t r = 0; r < SCREEN_ROWS; ++r)
        if (screen_text(r, 0, SCREEN_COLS).find(text) != std::string::npos) return true;
    return false;
}

TempDir::TempDir()
{
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/korvald-test-XXXXXX";
    char* p = mkdtemp(tmpl);
    path = p ? p : "/tmp";
}

TempDir::~TempDir()
{
    // Tests that path starts with the prefix of the template, so the fallback /tmp from the
    // constructor is never deleted.
    if (path.rfind("/tmp/korvald-test-", 0) == 0) {
        std::string cmd = "rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) std::perror("rm");
    }
}

std::vector<uint8_t> read_file_bytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Opening truncates an existing file in place, so a program that already has it open sees the
    // new content.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

static std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BinaryRun run_binary(const std::string& args, int time_limit, const std::string& before)
{
    return run_program(KORVALD_BINARY, args, time_limit, before);
}

BinaryRun run_program(const char* program, const std::string& args, int time_limit, const std::string& before)
{
    // Holds the captured output and is removed on return, after both files have been read into r.
    TempDir tmp;
    // timeout sends its first signal at the limit and a kill signal two seconds later if the
    // program is still running.
    std::string limit = time_limit > 0 ? "timeout -k 2 " + std::to_string(time_limit) + " " : "";
    // before runs in the same shell, so a limit it sets holds for the program; it must bring its
    // own separator. args stays unquoted for the shell to split.
    std::string cmd = before + " " + limit + "'" + program + "' " + args + " </dev/null >'" + tmp.file("out") + "' 2>'" +
                      tmp.file("err") + "'";
    int raw = std::system(cmd.c_str());
    BinaryRun r;
    // A shell ended by a signal is given the number shells themselves report for a signalled
    // command: signal 15 becomes 143.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = slurp(tmp.file("out"));
    r.err = slurp(tmp.file("err"));
    return r;
}

bool have_tool(const char* name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}
