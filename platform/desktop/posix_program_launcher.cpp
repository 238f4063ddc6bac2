/*
 * Turns a DOS command line into a host argument list, spawns it with both outputs joined in one
 * pipe, and follows the process until it is reaped. hostCommand resolves the words; winExec starts
 * the process and records it in running_ under a fresh id. After that poll does the work, called
 * directly or through findWindow: it reads the pipes, follows an end request up with SIGKILL,
 * reaps, and tells the watcher. Nothing happens in the background, so without calls to poll a full
 * pipe stalls its program and no end is noticed.
 */
#include "platform/desktop/posix_program_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace platform::host {
namespace {

constexpr int fileNotFound = 2;
constexpr int pathNotFound = 3;
constexpr int outOfMemory = 8;
constexpr int notRunnable = 11;

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Words separated by blanks; double quotes hold a word with blanks together.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // A quote opens a word even when nothing stands inside it, so "" yields an empty
            // argument; a"b c"d yields the single word ab cd.
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// Counts from the first dot of the base name: "C:\V1.2\A.TAR.GZ" gives "TAR.GZ", and a directory's
// dot is ignored.
std::string extensionOf(const std::string& dosPath) {
    size_t name = dosPath.find_last_of("\\/:");
    name = name == std::string::npos ? 0 : name + 1;
    size_t dot = dosPath.find('.', name);
    return dot == std::string::npos ? std::string() : upper(dosPath.substr(dot + 1));
}

bool hasDirectory(const std::string& dosPath) {
    return dosPath.find_first_of("\\/:") != std::string::npos;
}

// An argument the program meant as a path: it names a drive or holds a backslash.
bool looksLikeDosPath(const std::string& word) {
    bool drive = word.size() >= 2 && word[1] == ':' &&
                 ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'));
    return drive || word.find('\\') != std::string::npos;
}

// Gives the first executable regular file called name, in PATH order. Empty and relative entries
// are skipped, so the result never depends on the current directory.
std::string onHostPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= directories.size()) {
        size_t colon = directories.find(':', start);
        if (colon == std::string::npos) colon = directories.size();
        std::string directory = directories.substr(start, colon - start);
        if (!directory.empty() && directory[0] == '/') {
            std::string candidate = directory + "/" + name;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = colon + 1;
    }
    return std::string();
}

}  // namespace

PosixProgramLauncher::PosixProgramLauncher(DosFiles& files, std::string programDirectory)
    : files_(files), programDirectory_(std::move(programDirectory)) {
    // hostCommand joins directory and name by plain concatenation, hence the closing backslash. An
    // empty directory stays empty and means there is no second place to search.
    if (!programDirectory_.empty() && programDirectory_.back() != '\\') programDirectory_ += '\\';
}

PosixProgramLauncher::~PosixProgramLauncher() {
    for (auto& [id, program] : running_) {
        if (program.output >= 0) ::close(program.output);
    }
}

std::string PosixProgramLauncher::titleOf(const std::string& commandLine) {
    std::vector<std::string> words = splitWords(commandLine);
    if (words.empty()) return std::string();
    std::string program = words[0];
    size_t name = program.find_last_of("\\/:");
    if (name != std::string::npos) program.erase(0, name + 1);
    return upper(program.substr(0, program.find('.')));
}

std::vector<std::string> PosixProgramLauncher::hostCommand(const std::string& commandLine,
                                                           int* error) {
    *error = 0;
    std::vector<std::string> words = splitWords(commandLine);
    if (words.empty()) {
        *error = fileNotFound;
        return {};
    }

    // The program: as named, or with each runnable extension; here, then in the program
    // directory.
    std::vector<std::string> names;
    if (extensionOf(words[0]).empty()) {
        for (const char* extension : {".COM", ".EXE", ".BAT"})
            names.push_back(words[0] + extension);
    } else {
        names.push_back(words[0]);
    }
    std::vector<std::string> places = {""};
    if (!hasDirectory(words[0]) && !programDirectory_.empty()) places.push_back(programDirectory_);
    std::string found;
    // Places are the outer loop: a .BAT in the current directory wins over a .COM in the program
    // directory, while within one place .COM comes before .EXE and .BAT.
    for (const auto& place : places) {
        for (const auto& name : names) {
            if (found.empty() && files_.exists(place + name)) found = place + name;
        }
    }

    std::vector<std::string> command;
    if (!found.empty()) {
        std::string host = files_.hostPath(found);
        // The shell only reads a batch file, so it needs no execute permission. Any other file
        // found must have it, and the PATH is not tried instead.
        if (extensionOf(found) == "BAT") {
            command = {"/bin/sh", host};
        } else if (::access(host.c_str(), X_OK) == 0) {
            command = {host};
        } else {
            *error = notRunnable;
            return {};
        }
    } else {
        std::string hostProgram;
        // Only a bare name reaches the PATH: "UNZIP" is looked up as "unzip", but "UNZIP.EXE" and
        // "C:\UNZIP" are not.
        if (!hasDirectory(words[0]) && extensionOf(words[0]).empty()) {
            std::string lower = words[0];
            for (char& c : lower) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            hostProgram = onHostPath(lower);
        }
        if (hostProgram.empty()) {
            *error = hasDirectory(words[0]) && files_.hostPath(words[0]).empty() ? pathNotFound
                                                                                 : fileNotFound;
            return {};
        }
        command = {hostProgram};
    }

    for (size_t i = 1; i < words.size(); ++i) {
        if (!looksLikeDosPath(words[i])) {
            command.push_back(words[i]);
            continue;
        }
        // One path without a host counterpart fails the whole command, so nothing is started with
        // an argument dropped or left in DOS form.
        std::string host = files_.hostPath(words[i]);
        if (host.empty()) {
            *error = pathNotFound;
            return {};
        }
        char last = words[i].back();
        // Makes sure a trailing separator survives the mapping: the host form of "C:\OUT\" ends in
        // a slash too.
        if ((last == '\\' || last == ':') && host.back() != '/') host += '/';
        command.push_back(host);
    }
    return command;
}

int PosixProgramLauncher::winExec(const std::string& commandLine, ShowWindowAs show) {
    int error = 0;
    std::vector<std::string> command = hostCommand(commandLine, &error);
    if (command.empty()) return error;

    int pipeEnds[2];
    // Close-on-exec keeps both ends out of programs started later; an inherited write end would
    // hold the pipe open after its own program ended. The dup2 copies do not carry the flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return outOfMemory;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session, so that it does not share the terminal's signals, and the default
    // handling of every signal, whatever the desktop ignores.
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is already a path, so no PATH search takes place. The error number is the return
    // value, not errno.
    int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return spawned == ENOENT ? fileNotFound : spawned == EACCES ? notRunnable : outOfMemory;
    }
    ::fcntl(pipeEnds[0], F_SETFL, ::fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);

    int id = nextId_++;
    // Stored before the watcher is told, so that a call to end with this id from programStarted
    // finds the program.
    running_[id] = Running{titleOf(commandLine), pid, pipeEnds[0]};
    if (watcher_ != nullptr) watcher_->programStarted(id, running_[id].title, show);
    // Ids start at 1, so the first program returns 32 and a success is always above 31.
    return 31 + id;
}

// Reads until the pipe is empty for now (EAGAIN, output stays open) or finished (end of file or a
// failure, output becomes -1). The descriptor must be non-blocking, or a quiet program would hang
// poll. The watcher gets pieces of at most 4096 bytes, cut wherever a read ended.
void PosixProgramLauncher::drain(int id, Running& program) {
    char buffer[4096];
    while (program.output >= 0) {
        ssize_t got = ::read(program.output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            ::close(program.output);
            program.output = -1;
            return;
        }
        if (watcher_ != nullptr) {
            watcher_->programOutput(id, std::string(buffer, static_cast<size_t>(got)));
        }
    }
}

// Only asks; the entry stays in running_ until poll reaps the process. An unknown id or a repeated
// call does nothing, so a second request cannot restart the grace period.
void PosixProgramLauncher::end(int id) {
    auto found = running_.find(id);
    if (found == running_.end() || found->second.ending) return;
    Running& program = found->second;
    program.ending = true;
    program.endAsked = std::chrono::steady_clock::now();
    // The program leads its own session, so its process group holds what it started too.
    ::kill(-program.pid, SIGTERM);
}

void PosixProgramLauncher::poll() {
    for (auto it = running_.begin(); it != running_.end();) {
        auto& [id, program] = *it;
        drain(id, program);
        int status = 0;
        pid_t ended = ::waitpid(program.pid, &status, WNOHANG);
        if (ended == 0) {
            // A poll 2999 ms after the request leaves the program alone, one at 3000 ms kills it.
            // killed keeps the signal from being repeated before the process is reaped.
            if (program.ending && !program.killed &&
                std::chrono::steady_clock::now() - program.endAsked >=
                    std::chrono::milliseconds(endGraceMilliseconds)) {
                ::kill(-program.pid, SIGKILL);
                program.killed = true;
            }
            ++it;
            continue;
        }
        // Whatever the program left running in its group goes with it once it was asked to end.
        if (program.ending) ::kill(-program.pid, SIGKILL);
        // Ended (or no longer ours to wait for): what it wrote last is still in the pipe.
        drain(id, program);
        // A process the program left behind may still hold the write end; drain then stops at
        // EAGAIN with the descriptor open.
        if (program.output >= 0) ::close(program.output);
        // An exit code of 3 is reported as 3, an end by SIGTERM (15) as 143; 255 stands when
        // waitpid failed.
        int exitStatus = 255;
        if (ended > 0 && WIFEXITED(status)) exitStatus = WEXITSTATUS(status);
        if (ended > 0 && WIFSIGNALED(status)) exitStatus = 128 + WTERMSIG(status);
        // id is a reference into the map entry, so it is copied before erase destroys it.
        int endedId = id;
        it = running_.erase(it);
        if (watcher_ != nullptr) watcher_->programEnded(endedId, exitStatus);
    }
}

std::vector<int> PosixProgramLauncher::outputDescriptors() const {
    std::vector<int> descriptors;
    for (const auto& [id, program] : running_) {
        if (program.output >= 0) descriptors.push_back(program.output);
    }
    return descriptors;
}

bool PosixProgramLauncher::findWindow(const std::string& title) {
    // Reaps first, so a program that has just ended does not count as running. The watcher may
    // therefore be called from here.
    poll();
    std::string wanted = upper(title);
    for (const auto& [id, program] : running_) {
        if (program.title == wanted) return true;
    }
    return false;
}

}  // namespace platform::host
