// The simulator set up by its environment variables, seen from host
// programs: each test starts sim_probe (tests/sim_probe.cpp) with a chosen
// environment, as a user starts a host with the simulator on its library
// path, and checks what the probe printed and the files it left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void spit(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class SimEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/sim_env_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const char* name) const { return dir_ / name; }

    // A probe started with `env` added to this process's environment (from
    // which every ZEV_SIM_ variable is removed) and the simulator's and the
    // products' folders as its library path.
    pid_t start(const std::vector<std::string>& env, const std::vector<std::string>& steps) {
        const int n = runs_++;
        std::vector<std::string> vars;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "ZEV_SIM_", 8) != 0 && std::strncmp(*e, "LD_LIBRARY_PATH=", 16)) {
                vars.emplace_back(*e);
            }
        }
        vars.push_back(std::string("LD_LIBRARY_PATH=") + SIM_DIR + ":" + PRODUCT_DIR);
        vars.insert(vars.end(), env.begin(), env.end());
        std::vector<std::string> args{SIM_PROBE};
        args.insert(args.end(), steps.begin(), steps.end());

        std::vector<char*> argv;
        std::vector<char*> envp;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        for (std::string& v : vars) {
            envp.push_back(v.data());
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        const std::string out = (dir_ / ("out" + std::to_string(n))).string();
        const std::string err = (dir_ / ("err" + std::to_string(n))).string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, SIM_PROBE, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(0, rc) << "cannot start " << SIM_PROBE;
        outputs_.emplace_back(pid, n);
        return pid;
    }

    fs::path output(pid_t pid, const char* stream) const {
        int n = -1;
        for (const auto& [p, index] : outputs_) {
            if (p == pid) {
                n = index;
            }
        }
        return dir_ / (stream + std::to_string(n));
    }

    // Waits until a running probe has printed `text`.
    void wait_for_output(pid_t pid, const std::string& text) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (slurp(output(pid, "out")).find(text) == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no \"" << text << "\"";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Result finish(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(output(pid, "out")),
                 slurp(output(pid, "err"))};
        if (r.status != 0) {
            ADD_FAILURE() << "probe failed:\n" << r.out << r.err;
        }
        return r;
    }

    Result run(const std::vector<std::string>& env, const std::vector<std::string>& steps) {
        return finish(start(env, steps));
    }

    fs::path dir_;
    int runs_ = 0;
    std::vector<std::pair<pid_t, int>> outputs_;
};

std::string unit_line(int dev, const char* number, const char* in, const char* out) {
    return "dev " + std::to_string(dev) + " 04036001 ZERUVUVE FFU/=" + number + "/ " + number +
           "I/=" + in + "/ " + number + "O/=" + out + "/\n";
}

TEST_F(SimEnv, UnitsListTheDevicesInBusOrder) {
    struct Case {
        const char* units; // nullptr: unset
        std::string survey;
    };
    const Case cases[] = {
        {nullptr, "devices 3\n" + unit_line(0, "01", "1A2B", "0000") +
                      unit_line(1, "02", "0000", "0000") + unit_line(2, "03", "0000", "0000")},
        {"", "devices 3\n" + unit_line(0, "01", "1A2B", "0000") +
                 unit_line(1, "02", "0000", "0000") + unit_line(2, "03", "0000", "0000")},
        {"foreign,3:in=1A2B,7,9:silent",
         "devices 4\ndev 0 04036015 USB <-> Serial\n" + unit_line(1, "03", "1A2B", "0000") +
             unit_line(2, "07", "0000", "0000") + "dev 3 04036001 ZERUVUVE FFU/=\n"},
        {"255:in=beef:out=1:dir=2", "devices 1\n" + unit_line(0, "FF", "BEEF", "0001")},
        {"3:cut=2", "devices 1\ndev 0 04036001 ZERUVUVE FFU/=03 03I/=00 03O/=00\n"},
        {"3:cut=0", "devices 1\ndev 0 04036001 ZERUVUVE FFU/=\n"},
        {"3:garble", "devices 1\ndev 0 04036001 ZERUVUVE FFU/=ZZZ ZZI/= ZZO/=\n"},
        {"3:delay=20", "devices 1\n" + unit_line(0, "03", "0000", "0000")},
        {"4,4",
         "devices 2\n" + unit_line(0, "04", "0000", "0000") + unit_line(1, "04", "0000", "0000")},
    };
    for (const Case& c : cases) {
        std::vector<std::string> env;
        if (c.units != nullptr) {
            env.push_back(std::string("ZEV_SIM_UNITS=") + c.units);
        }
        const Result r = run(env, {"survey"});
        EXPECT_EQ(c.survey, r.out) << (c.units != nullptr ? c.units : "(unset)");
        EXPECT_EQ("", r.err);
    }
}

TEST_F(SimEnv, DelayedRepliesArriveThatLongAfterTheirCommand) {
    const Result r = run({"ZEV_SIM_UNITS=3:delay=150"}, {"open", "0", "ask", "03I/"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("03I/=0000/ after ([0-9]+) ms"))) << r.out;
    // Never sooner; how much later depends on the machine (the delay's
    // length itself is checked in virtual time, test_sim_replies.cpp).
    EXPECT_GE(std::stoi(m[1]), 150);
}

TEST_F(SimEnv, BadValuesAreReportedOnceAndListNoDevice) {
    const std::string units = "simulated driver: ZEV_SIM_UNITS: bad entry ";
    const std::string grammar = " (expected N[:in=HHHH][:out=HHHH][:dir=HHHH]"
                                "[:silent|:cut=K|:garble|:delay=MS] or foreign)\n";
    const std::string missing = file("missing").string() + "/file";
    struct Case {
        std::vector<std::string> env;
        std::string message;
    };
    const Case cases[] = {
        {{"ZEV_SIM_UNITS=9:foo"}, units + "\"9:foo\"" + grammar},
        {{"ZEV_SIM_UNITS=1,256,3"}, units + "\"256\"" + grammar},
        {{"ZEV_SIM_UNITS=3:in=12345"}, units + "\"3:in=12345\"" + grammar},
        {{"ZEV_SIM_UNITS=1,,2"}, units + "\"\"" + grammar},
        {{"ZEV_SIM_UNITS=foreign:silent"}, units + "\"foreign:silent\"" + grammar},
        {{"ZEV_SIM_UNITS=3:cut=-1"}, units + "\"3:cut=-1\"" + grammar},
        {{"ZEV_SIM_UNITS=3:delay=x"}, units + "\"3:delay=x\"" + grammar},
        {{"ZEV_SIM_UNITS=3:silent:silent"}, units + "\"3:silent:silent\"" + grammar},
        {{"ZEV_SIM_UNITS=1,2,3,4,5,6,7,8,9"},
         "simulated driver: ZEV_SIM_UNITS: more than 8 devices in \"1,2,3,4,5,6,7,8,9\"\n"},
        {{"ZEV_SIM_UNITS=" + std::string(1100, '1')},
         "simulated driver: ZEV_SIM_UNITS: value longer than 1023 bytes\n"},
        // A good bus with another variable wrong lists nothing either.
        {{"ZEV_SIM_TIMING=fast"},
         "simulated driver: ZEV_SIM_TIMING: bad value \"fast\" (expected real or instant)\n"},
        {{"ZEV_SIM_LATENCY_MS=256"},
         "simulated driver: ZEV_SIM_LATENCY_MS: bad value \"256\" (expected 0 to 255)\n"},
        {{"ZEV_SIM_STATE=" + missing},
         "simulated driver: ZEV_SIM_STATE: cannot open \"" + missing + "\"\n"},
        {{"ZEV_SIM_TRACE=" + missing},
         "simulated driver: ZEV_SIM_TRACE: cannot open \"" + missing + "\"\n"},
        {{"ZEV_SIM_UNITS=9:foo", "ZEV_SIM_LATENCY_MS=x"},
         units + "\"9:foo\"" + grammar +
             "simulated driver: ZEV_SIM_LATENCY_MS: bad value \"x\" (expected 0 to 255)\n"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.env, {"list", "survey", "list"});
        EXPECT_EQ("devices 0\ndevices 0\ndevices 0\n", r.out) << c.env[0];
        EXPECT_EQ(c.message, r.err) << c.env[0];
    }
}

TEST_F(SimEnv, TheControlInterfaceUsedFirstKeepsTheEnvironmentOut) {
    struct Case {
        std::vector<std::string> steps;
        const char* out;
    };
    const Case cases[] = {
        {{"reset", "list"}, "devices 0\n"},
        {{"add", "42", "survey"},
         "devices 1\ndev 0 04036001 ZERUVUVE FFU/=2A/ 2AI/=0000/ "
         "2AO/=0000/\n"},
        // A driver call first: the environment's devices, until a reset.
        {{"list", "reset", "list"},
         "devices 2\ndev 0 04036001 ZERUVUVE\ndev 1 04036001 ZERUVUVE\ndevices 0\n"},
    };
    for (const Case& c : cases) {
        const Result r = run({"ZEV_SIM_UNITS=5,6"}, c.steps);
        EXPECT_EQ(c.out, r.out) << c.steps[0];
        EXPECT_EQ("", r.err);
    }
    // Never read, a bad value is never reported.
    const Result r = run({"ZEV_SIM_UNITS=9:foo"}, {"reset", "list"});
    EXPECT_EQ("devices 0\n", r.out);
    EXPECT_EQ("", r.err);
}

TEST_F(SimEnv, TheEnvironmentIsReadAtTheFirstDriverCallNotAtLoad) {
    const Result r = run({}, {"setenv", "ZEV_SIM_UNITS=5:in=0042", "survey"});
    EXPECT_EQ("devices 1\n" + unit_line(0, "05", "0042", "0000"), r.out);
}

TEST_F(SimEnv, StateCarriesTheWordsToTheNextProcess) {
    const std::string state = "ZEV_SIM_STATE=" + file("state").string();
    run({state}, {"uopen", "3", "write", "3", "00FF", "dir", "3", "0F0F"});
    // Discovery opened units 1 and 2 on its way to 3: they enter the file
    // with their words too.
    EXPECT_EQ("1 dir=0000 out=0000 in=1A2B\n"
              "2 dir=0000 out=0000 in=0000\n"
              "3 dir=0F0F out=00FF in=0000\n",
              slurp(file("state")));
    const Result r = run({state}, {"uopen", "3", "readback", "3"});
    EXPECT_EQ("uopen 3 = 1\nreadback 3 = 1 00FF\n", r.out);
    // Without the file the next process starts afresh.
    EXPECT_EQ("uopen 3 = 1\nreadback 3 = 1 0000\n", run({}, {"uopen", "3", "readback", "3"}).out);
}

TEST_F(SimEnv, StateFileWordsOverrideTheSettings) {
    spit(file("state"), "junk that is no unit line\n3 in=BEEF out=0101\r\n");
    const Result r =
        run({"ZEV_SIM_UNITS=3:in=1111:dir=0F00", "ZEV_SIM_STATE=" + file("state").string()},
            {"uopen", "3", "read", "3", "readback", "3", "write", "3", "0202"});
    EXPECT_EQ("uopen 3 = 1\nread 3 = 1 BEEF\nreadback 3 = 1 0101\nwrite 3 0202 = 1\n", r.out);
    // Written back in the file's own form; the line it could not read is
    // dropped.
    EXPECT_EQ("3 dir=0000 out=0202 in=BEEF\n", slurp(file("state")));
}

// A file of any length is read whole: units after megabytes of other lines
// keep their words, and the file is written back with all of them.
TEST_F(SimEnv, AStateFileOfAnyLengthIsReadWhole) {
    std::string text = "1 in=0101\n";
    const std::string junk = "# a line that is no unit's " + std::string(200, '-') + "\n";
    while (text.size() < 3u * 1024 * 1024) {
        text += junk;
    }
    text +=
        "2 out=0202\n" + std::string(100000, ' ') + "9 in=0909" + std::string(70000, ' ') + "\n";
    spit(file("state"), text);
    const std::string state = "ZEV_SIM_STATE=" + file("state").string();
    const Result r =
        run({"ZEV_SIM_UNITS=1,2,3,9", state}, {"uopen", "9", "read", "9", "write", "9", "1234"});
    EXPECT_EQ("uopen 9 = 1\nread 9 = 1 0909\nwrite 9 1234 = 1\n", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ("1 dir=0000 out=0000 in=0101\n"
              "2 dir=0000 out=0202 in=0000\n"
              "3 dir=0000 out=0000 in=0000\n"
              "9 dir=0000 out=1234 in=0909\n",
              slurp(file("state")));
}

TEST_F(SimEnv, AUnitEntersTheStateFileWhenOpened) {
    // Opened, with no command sent: the unit's words from the settings.
    run({"ZEV_SIM_UNITS=foreign,5:in=1:out=ab:dir=00F0,6",
         "ZEV_SIM_STATE=" + file("state").string()},
        {"open", "0", "close", "open", "1"});
    EXPECT_EQ("5 dir=00F0 out=00AB in=0001\n", slurp(file("state")));
}

TEST_F(SimEnv, StateIsReadBeforeEachCommand) {
    const std::string state = "ZEV_SIM_STATE=" + file("state").string();
    const std::string go = file("go").string();
    // The first process opens unit 3 and reads its output, then waits
    // while a second process changes the output and the test edits the
    // input in the file; its next commands see both changes.
    const pid_t first = start(
        {state}, {"uopen", "3", "readback", "3", "waitfile", go, "readback", "3", "read", "3"});
    wait_for_output(first, "readback 3 = 1 0000\n");
    run({state}, {"uopen", "3", "write", "3", "1234"});
    std::string words = slurp(file("state"));
    words.replace(words.find("in=0000", words.find("3 dir")), 7, "in=5678");
    spit(file("state"), words);
    spit(go, "");
    const Result r = finish(first);
    EXPECT_EQ("uopen 3 = 1\nreadback 3 = 1 0000\nreadback 3 = 1 1234\nread 3 = 1 5678\n", r.out);
}

TEST_F(SimEnv, TwoProcessesHammeringOneStateFileLoseNothing) {
    const std::string state = "ZEV_SIM_STATE=" + file("state").string();
    constexpr int kWords = 3000;
    const pid_t a = start({state}, {"uopen", "1", "hammer", "1", std::to_string(kWords)});
    const pid_t b = start({state}, {"uopen", "2", "hammer", "2", std::to_string(kWords)});
    const std::string words = " words came back\n";
    EXPECT_EQ("uopen 1 = 1\nhammer 1: " + std::to_string(kWords) + words, finish(a).out);
    EXPECT_EQ("uopen 2 = 1\nhammer 2: " + std::to_string(kWords) + words, finish(b).out);
    // The last words written: (kWords * 0x0101 + unit) & 0xFFFF.
    char last[128];
    std::snprintf(last, sizeof last, "1 dir=0000 out=%04X in=1A2B\n2 dir=0000 out=%04X in=0000\n",
                  (kWords * 0x0101 + 1) & 0xFFFF, (kWords * 0x0101 + 2) & 0xFFFF);
    EXPECT_EQ(last, slurp(file("state")));
}

// "[    1.234 ms] " before the rest of a trace line; the time in microseconds.
const std::regex kTracePrefix(R"(^\[ *([0-9]+)\.([0-9]{3}) ms\] (.*)$)");

struct TraceLine {
    uint64_t us;
    std::string text;
};

std::vector<TraceLine> trace_lines(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (line.size() > 14 && line[10] == ' ' && std::regex_match(line, m, kTracePrefix)) {
            lines.push_back({std::stoull(m[1]) * 1000 + std::stoull(m[2]), m[3]});
        } else {
            lines.push_back({~uint64_t{0}, "not a trace line: " + line});
        }
    }
    return lines;
}

std::vector<std::string> texts(const std::vector<TraceLine>& lines) {
    std::vector<std::string> t;
    for (const TraceLine& l : lines) {
        t.push_back(l.text);
    }
    return t;
}

TEST_F(SimEnv, TraceShowsEachCommandAndEachReplyRead) {
    const std::string trace = file("trace").string();
    run({"ZEV_SIM_TRACE=" + trace},
        {"uopen", "2", "read", "2", "sleep", "100", "write", "2", "00FF"});
    const std::vector<TraceLine> lines = trace_lines(slurp(trace));
    const std::vector<std::string> expected = {
        "dev 0 unit 01 > FFU/",     "dev 0 unit 01 < 01/",  "dev 1 unit 02 > FFU/",
        "dev 1 unit 02 < 02/",      "dev 1 unit 02 > 02I/", "dev 1 unit 02 < 0000/",
        "dev 1 unit 02 > 02O00FF/", "dev 1 unit 02 < A",
    };
    EXPECT_EQ(expected, texts(lines));
    ASSERT_EQ(expected.size(), lines.size());
    // Times from the simulator's start (not the clock's origin: well under
    // the test's own time-out), in order, the sleep between them.
    EXPECT_LT(lines[0].us, 120000000u);
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_LE(lines[i - 1].us, lines[i].us);
    }
    EXPECT_GE(lines[6].us - lines[5].us, 100000u);
}

TEST_F(SimEnv, TraceEscapesBytesAndMarksDevicesWithoutUnit) {
    const std::string trace = file("trace").string();
    run({"ZEV_SIM_TRACE=" + trace, "ZEV_SIM_UNITS=foreign,10:garble"},
        {"open", "0", "ask", "FFU/", "close", "open", "1", "ask", "0AI/", "ask", "\\x01\\x7F\\ ~"});
    EXPECT_EQ(
        (std::vector<std::string>{"dev 0 unit -- > FFU/", "dev 1 unit 0A > 0AI/",
                                  "dev 1 unit 0A < ZZZZZ", "dev 1 unit 0A > \\x01\\x7F\\x5C ~"}),
        texts(trace_lines(slurp(trace))));
}

TEST_F(SimEnv, TraceAppendsAndGoesToStandardErrorForADash) {
    const std::string trace = file("trace").string();
    spit(trace, "kept\n");
    run({"ZEV_SIM_TRACE=" + trace}, {"uopen", "1"});
    run({"ZEV_SIM_TRACE=" + trace}, {"uopen", "1"});
    const std::vector<std::string> once = {"dev 0 unit 01 > FFU/", "dev 0 unit 01 < 01/"};
    std::vector<std::string> expected = {"not a trace line: kept"};
    expected.insert(expected.end(), once.begin(), once.end());
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(expected, texts(trace_lines(slurp(trace))));

    const Result r = run({"ZEV_SIM_TRACE=-"}, {"uopen", "1"});
    EXPECT_EQ("uopen 1 = 1\n", r.out);
    EXPECT_EQ(once, texts(trace_lines(r.err)));
}

// Real timing set up by the environment, through the product library: a
// word read ("01I/" and "1A2B/") and an acknowledged write ("01O0000/" and
// "A") are both nine bytes, 9 * 10 / 115200 s = 0.781 ms on the wire, plus
// the latency timer, here 40 ms (not the default). No call can end sooner,
// however busy the machine; how close the calls come to that time is a
// figure of the benchmark (zev_waits), and the model itself is checked in
// virtual time (test_sim_replies.cpp).
TEST_F(SimEnv, RealTimingHoldsEveryReplyBackForTheModelledTime) {
    const int latency = 40;
    const double modelled = 9 * 10 / 115200.0 * 1000 + latency;
    const Result r = run({"ZEV_SIM_TIMING=real", "ZEV_SIM_LATENCY_MS=" + std::to_string(latency)},
                         {"uopen", "1", "time", "1", "10"});
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(r.out, m,
                          std::regex("read median ([0-9.]+) ms fastest ([0-9.]+) ms\n"
                                     "time write median ([0-9.]+) ms fastest ([0-9.]+) ms")))
        << r.out;
    std::printf("latency %d ms: modelled %.3f ms; word read median %s ms, write median %s ms\n",
                latency, modelled, m[1].str().c_str(), m[3].str().c_str());
    // The simulator's clock counts microseconds, the probe prints thousandths.
    EXPECT_GE(std::stod(m[2]), modelled - 0.002);
    EXPECT_GE(std::stod(m[4]), modelled - 0.002);
}

} // namespace
