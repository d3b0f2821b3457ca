// The cost of the undo journal: 1,000 WRITE SECTORs through the program (a key script on an
// image file, each write journaled and flushed before the sector is written and flushed)
// beside 1,000 writes of the same sectors made here directly with pwrite and fdatasync, and
// the same key script answered n (the program's own screen work, nothing written).
// Several runs of each; prints for each a line "WHAT<tab>MIN<tab>MEDIAN" (seconds), which
// journal_bench.sh lays out in the benchmarks' table.
// Usage: journal_bench KORVALD WORK_DIR [RUNS]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int WRITES = 1000;

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool run(const std::string& command) { return std::system(command.c_str()) != -1; }

// WRITE SECTOR answered answer on sectors 1 to 1,000 in turn: the bar to WRITE SECTOR,
// then + and Enter and the answer for each, then Esc y to end.
std::string write_sector_script(char answer)
{
    std::string keys = "a<Enter> <Down>";
    for (int i = 0; i < 7; ++i) keys += "<Right>";
    for (int i = 0; i < WRITES; ++i) keys += std::string("+<Enter>") + answer;
    return keys + "<Esc>y";
}

double through_the_program(const std::string& korvald, const std::string& work, const char* keys)
{
    std::string image = work + "/bench.img";
    std::string state = work + "/state";
    run("rm -rf '" + state + "'");
    run("'" + korvald + "' --make-demo '" + image + "'");
    auto t0 = std::chrono::steady_clock::now();
    std::string command = "XDG_STATE_HOME='" + state + "' '" + korvald + "' --keys '" + work + "/" + keys + "' '" + image + "'";
    int status = std::system(command.c_str());
    double t = seconds_since(t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "journal_bench: korvald ended with status %d\n", status);
        std::exit(1);
    }
    return t;
}

double direct_writes(const std::string& korvald, const std::string& work)
{
    std::string image = work + "/direct.img";
    run("'" + korvald + "' --make-demo '" + image + "'");
    int fd = open(image.c_str(), O_RDWR);
    if (fd < 0) std::exit(1);
    std::vector<char> sector(512);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 1; i <= WRITES; ++i) {
        if (pread(fd, sector.data(), sector.size(), static_cast<off_t>(i) * 512) != 512) std::exit(1);
        if (pwrite(fd, sector.data(), sector.size(), static_cast<off_t>(i) * 512) != 512 || fdatasync(fd) != 0)
            std::exit(1);
    }
    double t = seconds_since(t0);
    close(fd);
    return t;
}

void report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%s\t%.6f\t%.6f\n", what, times.front(), times[times.size() / 2]);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: journal_bench KORVALD WORK_DIR [RUNS]\n");
        return 2;
    }
    std::string korvald = argv[1], work = argv[2];
    int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    for (char answer : {'y', 'n'}) {
        FILE* f = std::fopen((work + "/keys_" + answer).c_str(), "w");
        if (!f) return 1;
        std::fputs(write_sector_script(answer).c_str(), f);
        std::fclose(f);
    }

    std::vector<double> program, direct, screen_only;
    for (int r = 0; r < runs; ++r) {
        program.push_back(through_the_program(korvald, work, "keys_y"));
        direct.push_back(direct_writes(korvald, work));
        screen_only.push_back(through_the_program(korvald, work, "keys_n"));
    }
    report("korvald, 1000 WRITE SECTORs, journaled", program);
    report("pwrite + fdatasync, 1000 sectors, no journal", direct);
    report("korvald, the same keys answered n (no write)", screen_only);
    return 0;
}
