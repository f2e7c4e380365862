#pragma once
// A fresh memory cgroup with a limit, for a test to run a child process in:
// cgroup v2 where its memory controller can be had, else v1's memory
// controller. The group is removed at the end, once its processes are gone.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

class TCgroupLeaf {
public:
    explicit TCgroupLeaf(std::uint64_t limitBytes) {
        if (geteuid() != 0) {
            whyNot_ = "needs root to make a cgroup";
            return;
        }
        const std::vector<std::string> mounts = Lines(Slurp("/proc/self/mountinfo"));
        const std::vector<std::string> groups = Lines(Slurp("/proc/self/cgroup"));
        std::string v2At, v2Top, v1At, v1Top;
        for (const std::string& line : mounts) {
            const std::vector<std::string> f = Words(line, ' ');
            const auto dash = std::find(f.begin(), f.end(), "-");
            if (dash - f.begin() < 6 || f.end() - dash < 4) continue;
            if (dash[1] == "cgroup2" && v2At.empty()) v2Top = f[3], v2At = f[4];
            if (dash[1] == "cgroup" && v1At.empty() && Has(Words(dash[3], ','), "memory"))
                v1Top = f[3], v1At = f[4];
        }
        std::string v2Group, v1Group;
        for (const std::string& line : groups) {
            const std::size_t a = line.find(':'), b = line.find(':', a + 1);
            if (b == std::string::npos) continue;
            if (line.compare(0, b + 1, "0::") == 0) v2Group = line.substr(b + 1);
            if (Has(Words(line.substr(a + 1, b - a - 1), ','), "memory"))
                v1Group = line.substr(b + 1);
        }
        const std::string name = "/wordtrie-test-" + std::to_string(getpid());
        if (!v2At.empty() && Has(Words(Trim(Slurp(v2At + "/cgroup.controllers")), ' '), "memory")) {
            // A child of the test's own group first. A group that holds
            // processes cannot pass controllers on to children (the top of
            // the mount can), so then a child at the top.
            std::vector<std::string> parents;
            if (const std::string below = Below(v2Group, v2Top); !below.empty())
                parents.push_back(v2At + below);
            parents.push_back(v2At);
            for (const std::string& parent : parents) {
                // Enabling the controller for the parent's children is left
                // as it is afterwards: other groups may use it by then.
                if (!Has(Words(Trim(Slurp(parent + "/cgroup.subtree_control")), ' '), "memory") &&
                    !Put(parent + "/cgroup.subtree_control", "+memory")) {
                    whyNot_ =
                        "cannot enable the memory controller below " + parent + ": " + Errno();
                    continue;
                }
                if (Make(parent + name, "memory.max", limitBytes)) {
                    // Swap would let the group go past its limit slowly
                    // instead of being stopped.
                    Put(dir_ + "/memory.swap.max", "0");
                    return;
                }
            }
            return;
        }
        if (!v1At.empty() && !v1Group.empty()) {
            // Below the test's own group, whose limits hold for it too.
            const std::string below = Below(v1Group, v1Top);
            if (Make(v1At + below + name, "memory.limit_in_bytes", limitBytes))
                Put(dir_ + "/memory.memsw.limit_in_bytes", std::to_string(limitBytes));
            return;
        }
        whyNot_ =
            "no memory cgroup controller here (neither in cgroup2's cgroup.controllers "
            "nor a v1 memory hierarchy in /proc/self/mountinfo)";
    }
    // Whatever is still in the group came from the test (a daemon a child
    // started, say): it goes first, or the group cannot be removed.
    ~TCgroupLeaf() {
        if (dir_.empty()) return;
        for (const std::string& pid : Lines(Slurp(Procs())))
            if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
        if (rmdir(dir_.c_str()) != 0)
            std::fprintf(stderr, "The cgroup %s is left behind: %s\n", dir_.c_str(),
                         Errno().c_str());
    }
    TCgroupLeaf(const TCgroupLeaf&) = delete;
    TCgroupLeaf& operator=(const TCgroupLeaf&) = delete;

    // Why there is no group; empty when there is one.
    const std::string& WhyNot() const { return whyNot_; }
    const std::string& Dir() const { return dir_; }
    // The file a process writes its id to, to enter the group.
    std::string Procs() const { return dir_ + "/cgroup.procs"; }

    // Puts the calling process into the group whose cgroup.procs is `procs`:
    // for a child between fork and exec, so only async-signal-safe calls.
    static bool Enter(const char* procs) noexcept {
        char digits[24];
        char* p = digits + sizeof digits;
        unsigned long id = static_cast<unsigned long>(getpid());
        do {
            *--p = static_cast<char>('0' + id % 10);
            id /= 10;
        } while (id != 0);
        const int fd = open(procs, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const ssize_t size = digits + sizeof digits - p;
        const bool written = write(fd, p, static_cast<std::size_t>(size)) == size;
        return close(fd) == 0 && written;
    }

private:
    std::string dir_;
    std::string whyNot_;

    bool Make(const std::string& dir, const char* limitFile, std::uint64_t limitBytes) {
        if (mkdir(dir.c_str(), 0755) != 0) {
            whyNot_ = "cannot make " + dir + ": " + Errno();
            return false;
        }
        if (!Put(dir + "/" + limitFile, std::to_string(limitBytes))) {
            whyNot_ = "cannot set " + dir + "/" + limitFile + ": " + Errno();
            rmdir(dir.c_str());
            return false;
        }
        dir_ = dir;
        whyNot_.clear();
        return true;
    }

    static std::string Errno() { return std::strerror(errno); }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool Put(const std::string& path, const std::string& text) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool written =
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int saved = errno;
        close(fd);
        errno = saved;
        return written;
    }
    static std::string Trim(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }
    static std::vector<std::string> Words(const std::string& text, char separator) {
        std::vector<std::string> words;
        std::istringstream in(text);
        for (std::string word; std::getline(in, word, separator);) words.push_back(word);
        return words;
    }
    static std::vector<std::string> Lines(const std::string& text) { return Words(text, '\n'); }
    static bool Has(const std::vector<std::string>& words, const std::string& word) {
        return std::find(words.begin(), words.end(), word) != words.end();
    }
    // Where `group` is below the group at the top of a mount, "" for the top.
    static std::string Below(std::string group, const std::string& top) {
        if (top != "/" && group.compare(0, top.size(), top) == 0) group.erase(0, top.size());
        while (!group.empty() && group.back() == '/') group.pop_back();
        return group;
    }
};
