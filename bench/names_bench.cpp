// Counting, loading and sorting the names of a large directory, beside `ls -f` on the same
// directory, at 3,000, 10,000 and 30,000 ZIP files with 2,000 subdirectories each.
//
//   names_bench [--sizes=3000,10000,30000] [--work=DIR] [benchmark flags]
//
// The directories are made by make_names_dir.sh (beside this file) under DIR, a fresh
// temporary directory unless given, and removed afterwards when the bench made DIR. Every
// figure is the best of several repetitions; the table at the end gives the ratio to `ls -f`
// and how the time grows against n log n.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/test_machine.h"
#include "services/dos_frame.h"
#include "services/names.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kRepetitions = 7;
constexpr int kSubdirectories = 2000;

// Runs a program with its output thrown away and waits for it. False when it could not be
// started or did not end with exit code 0.
bool RunQuietly(const std::vector<std::string>& arguments) {
    platform::SpawnOptions options;
    options.searchPath = true;
    options.discardOutput = true;
    const pid_t child = platform::SpawnProgram(arguments[0], arguments, options);
    if (child < 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return platform::ExitCodeOfStatus(status) == 0;
}

// The machine with drive C: at `directory`, started outside the timed part of a benchmark.
std::unique_ptr<platform::TestMachine> MachineAt(const std::string& directory) {
    platform::TestMachine::Options options;
    options.drive = directory;
    return std::make_unique<platform::TestMachine>(options);
}

// What the archive list and the directory chooser do: count, make the array, load, sort.
int LoadSorted(const std::string& pattern, bool subdirectories, std::vector<std::string>& names) {
    int16_t n =
        subdirectories ? services::CountSubdirectories(pattern) : services::CountFiles(pattern);
    names.assign(static_cast<std::size_t>(std::max<int16_t>(n, 0)) + 1, std::string(12, ' '));
    names[0] = pattern;
    if (n <= 0) return 0;
    if (subdirectories) {
        services::LoadSubdirectoryNames(names);
    } else {
        services::LoadFileNames(names);
    }
    services::SortNames(&names[1], n, 0);
    return n;
}

// Both lists of the directory, as the program loads them.
void LoadBoth(benchmark::State& state, int size) {
    std::vector<std::string> zips;
    std::vector<std::string> subdirectories;
    int files = LoadSorted("*.ZIP", false, zips);
    int directories = LoadSorted("*.*", true, subdirectories);
    benchmark::DoNotOptimize(zips.data());
    benchmark::DoNotOptimize(subdirectories.data());
    if (services::ServiceFailed() != 0) {
        state.SkipWithError(
            ("service error " + std::to_string(services::ServiceErrorNumber())).c_str());
    } else if (files != size || directories != kSubdirectories) {
        state.SkipWithError("the directory does not hold what make_names_dir.sh made");
    }
}

// The platform keeps the listing of a directory between searches while it does not change.
void Warm(benchmark::State& state, std::string directory, int size) {
    auto machine = MachineAt(directory);
    for (auto _ : state) LoadBoth(state, size);
}

// A fresh machine for every iteration: the platform reads the directory anew.
void FirstLook(benchmark::State& state, std::string directory, int size) {
    for (auto _ : state) {
        state.PauseTiming();
        auto machine = MachineAt(directory);
        state.ResumeTiming();
        LoadBoth(state, size);
        state.PauseTiming();
        machine.reset();
        state.ResumeTiming();
    }
}

void CountOnly(benchmark::State& state, std::string directory) {
    auto machine = MachineAt(directory);
    for (auto _ : state) benchmark::DoNotOptimize(services::CountFiles("*.ZIP"));
}

void LoadOnly(benchmark::State& state, std::string directory) {
    auto machine = MachineAt(directory);
    int16_t n = services::CountFiles("*.ZIP");
    std::vector<std::string> names(static_cast<std::size_t>(n) + 1, std::string(12, ' '));
    names[0] = "*.ZIP";
    for (auto _ : state) {
        services::LoadFileNames(names);
        benchmark::DoNotOptimize(names.data());
    }
}

void SortOnly(benchmark::State& state, std::string directory) {
    auto machine = MachineAt(directory);
    int16_t n = services::CountFiles("*.ZIP");
    std::vector<std::string> loaded(static_cast<std::size_t>(n) + 1, std::string(12, ' '));
    loaded[0] = "*.ZIP";
    services::LoadFileNames(loaded);
    std::vector<std::string> names;
    for (auto _ : state) {
        state.PauseTiming();
        names = loaded;
        state.ResumeTiming();
        services::SortNames(&names[1], n, 0);
        benchmark::DoNotOptimize(names.data());
    }
}

void SubdirectoriesOnly(benchmark::State& state, std::string directory) {
    auto machine = MachineAt(directory);
    std::vector<std::string> names;
    for (auto _ : state) {
        LoadSorted("*.*", true, names);
        benchmark::DoNotOptimize(names.data());
    }
}

void ListFast(benchmark::State& state, std::string directory) {
    for (auto _ : state) {
        if (!RunQuietly({"ls", "-f", directory})) {
            state.SkipWithError("ls -f failed");
            break;
        }
    }
}

// Keeps the best repetition of every benchmark, in milliseconds, beside the usual output.
class BestOfReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" &&
                !run.error_occurred)
                best[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> best;
};

// The registered name of a benchmark at one size: "name/size".
std::string NameAt(const std::string& name, int size) {
    std::string full = name;
    full += '/';
    full += std::to_string(size);
    return full;
}

std::vector<int> ParseSizes(const std::string& text) {
    std::vector<int> sizes;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) sizes.push_back(std::stoi(item));
    return sizes;
}

void PrintTable(const std::vector<int>& sizes, std::map<std::string, double>& best) {
    std::printf(
        "\nBest of %d, milliseconds. warm: the platform keeps the directory's listing between "
        "searches;\nfirst: a fresh machine reads the directory anew. growth: first look against "
        "the smallest size.\n",
        kRepetitions);
    std::printf("\n%8s %10s %10s %10s %8s %8s %8s %8s\n", "files", "warm", "first", "ls -f",
                "warm/ls", "first/ls", "growth", "n log n");
    double baseTime = 0;
    double baseN = 0;
    for (int size : sizes) {
        double warm = best[NameAt("plover warm", size)];
        double first = best[NameAt("plover first look", size)];
        double list = best[NameAt("ls -f", size)];
        double n = size + static_cast<double>(kSubdirectories);  // the names of both lists
        if (baseTime == 0) {
            baseTime = first;
            baseN = n;
        }
        std::printf("%8d %10.3f %10.3f %10.3f %8.2f %8.2f %8.2f %8.2f\n", size, warm, first, list,
                    list > 0 ? warm / list : 0, list > 0 ? first / list : 0,
                    baseTime > 0 ? first / baseTime : 0,
                    (n * std::log(n)) / (baseN * std::log(baseN)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes = {3000, 10000, 30000};
    std::string work;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--sizes=", 0) == 0) {
            sizes = ParseSizes(argument.substr(8));
        } else if (argument.rfind("--work=", 0) == 0) {
            work = argument.substr(7);
        } else {
            rest.push_back(argv[i]);
        }
    }
    const bool madeWork = work.empty();
    if (madeWork) {
        std::string pattern = (fs::temp_directory_path() / "plover-names-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        work = pattern;
    }
    const std::string script = (fs::path(__FILE__).parent_path() / "make_names_dir.sh").string();

    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    for (int size : sizes) {
        std::string directory = (fs::path(work) / ("n" + std::to_string(size))).string();
        if (!fs::exists(directory) && !RunQuietly({"sh", script, directory, std::to_string(size),
                                                   std::to_string(kSubdirectories)})) {
            std::fprintf(stderr, "could not make %s with %s\n", directory.c_str(), script.c_str());
            return 1;
        }
        auto add = [&](const std::string& name, auto function, auto... arguments) {
            const std::string full = NameAt(name, size);
            benchmark::RegisterBenchmark(full.c_str(), function, arguments...)
                ->Repetitions(kRepetitions)
                ->ComputeStatistics("min", best)
                ->DisplayAggregatesOnly(true)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        };
        add("plover warm", Warm, directory, size);
        add("plover first look", FirstLook, directory, size);
        add("ls -f", ListFast, directory);
        add("count *.ZIP", CountOnly, directory);
        add("load *.ZIP", LoadOnly, directory);
        add("sort *.ZIP", SortOnly, directory);
        add("subdirectories", SubdirectoriesOnly, directory);
    }

    // Fresh directories are written back first, so that the writing does not disturb the times.
    sync();

    int benchmarkArgc = static_cast<int>(rest.size());
    benchmark::Initialize(&benchmarkArgc, rest.data());
    BestOfReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(sizes, reporter.best);
    if (madeWork) fs::remove_all(work);
    return 0;
}
