// INCLUDE and INCLUDED. A file is cut into pieces exactly as standard input is, each piece is run
// as the script loop runs a line, and the including line's input is put back afterwards, so its
// remaining tokens run once the file is done. Names are opened as given: a relative name is taken
// from the working directory.
#include "include_words.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "line_pieces.h"
#include "log.h"
#include "vm/fail.h"
#include "vm/interpret.h"
#include "vm/vm.h"

namespace {

constexpr size_t kPathBytes = 4096;  // a file name and its terminating zero

// Files being interpreted now. Only the VM thread includes, and every level gives its count back
// on the way out, a failing or stopped one included.
int g_depth = 0;

struct DepthGuard {
    DepthGuard() { ++g_depth; }
    ~DepthGuard() { --g_depth; }
};

// The including line as it stood, put back so that the tokens after the file name still run.
struct SavedInput {
    char buffer[kInputMax + 1];
    uint64_t length;
    uint64_t pos;
};

// The file, open for reading; null after one ERROR line with the reason and the error flag. Opened
// without blocking and then required to be a regular file: a FIFO would wait for a writer forever,
// a directory or device would read nothing or without end.
FILE* open_source(VM* vm, const char* who, const char* path) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        vm_fail(vm, "%s: cannot open '%s': %s", who, path, std::strerror(errno));
        return nullptr;
    }
    struct stat st;
    const char* reason = nullptr;
    if (fstat(fd, &st) != 0)
        reason = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        reason = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        reason = "not a regular file";
    FILE* f = nullptr;
    if (reason == nullptr) {
        f = fdopen(fd, "r");
        if (f == nullptr) reason = std::strerror(errno);
    }
    if (f == nullptr) {
        close(fd);
        vm_fail(vm, "%s: cannot open '%s': %s", who, path, reason);
    }
    return f;
}

// A line that failed without saying why still has to name its place, or an error deep in a file
// would go unexplained; the words are those the prompt uses for such a line.
void explain_silent_failure(const VM* vm) {
    if (vm->error_reason != nullptr)
        log_message(LOG_ERROR, "'%s': %s", vm->error_word, vm->error_reason);
    else if (vm->error_word[0] != '\0')
        log_message(LOG_ERROR, "'%s' failed", vm->error_word);
    else
        log_message(LOG_ERROR, "line failed");
}

// Feeds the file's pieces to the outer interpreter until its end, an error, a stop request, ABORT
// or BYE. Every ERROR and WARN line logged meanwhile carries "path:line:" in front.
void run_source(VM* vm, const char* who, const char* path, FILE* f) {
    LinePieces pieces{};
    char line[kReplLineBytes];
    char context[kPathBytes + 32];
    unsigned long long line_no = 1;
    for (;;) {
        // Set before reading, so that the warning about a long line names it too.
        std::snprintf(context, sizeof context, "%s:%llu:", path, line_no);
        log_set_context(context);
        while (pieces_need_input(&pieces)) {
            const int c = std::getc(f);
            if (c == EOF && std::ferror(f) != 0) {
                vm_fail(vm, "%s: cannot read '%s': %s", who, path, std::strerror(errno));
                return;
            }
            pieces_push(&pieces, c);
            if (c == EOF) break;
        }
        const size_t n = pieces_next(&pieces, line);
        if (n == 0) break;
        const uint64_t problems = log_problem_count();
        vm_rearm_step_budget(vm);
        interpret(vm, line);
        if (vm->error != 0) {
            if (log_problem_count() == problems) explain_silent_failure(vm);
            return;
        }
        // A stop request or ABORT ends every enclosing line as well: abort_requested stays set.
        if (vm->abort_requested != 0 || vm->halt_requested != 0 || vm_stop_requested(vm)) return;
        if (line[n - 1] == '\n') ++line_no;
    }
}

// Shared body of INCLUDE and INCLUDED (who names the word in messages).
void include_file(VM* vm, const char* who, const char* path) {
    if (g_depth >= kIncludeNestLimit) {
        vm_fail(vm, "%s: nesting too deep (limit %d)", who, kIncludeNestLimit);
        return;
    }
    FILE* f = open_source(vm, who, path);
    if (f == nullptr) return;
    const DepthGuard depth;
    SavedInput saved;
    std::memcpy(saved.buffer, vm->input_buffer, sizeof saved.buffer);
    saved.length = vm->input_length;
    saved.pos = vm->input_pos;
    // The including line's own budget is not the file's: what it had left, it has again.
    const uint64_t steps_left = vm->steps_left;
    const char* outer_context = log_context();
    // A --> inside the file starts its own run of blocks: a hand-over meant for a run of blocks
    // that is feeding the including line must neither be taken by the file nor lost to it.
    const int32_t arrow_depth = vm->blk_arrow_depth;
    const uint32_t arrow_pending = vm->blk_arrow_pending;
    vm->blk_arrow_depth = 0;

    run_source(vm, who, path, f);

    vm->blk_arrow_depth = arrow_depth;
    vm->blk_arrow_pending = arrow_pending;

    std::fclose(f);
    log_set_context(outer_context);
    std::memcpy(vm->input_buffer, saved.buffer, sizeof saved.buffer);
    vm->input_length = saved.length;
    vm->input_pos = saved.pos;
    vm->steps_left = steps_left;
}

}  // namespace

// ( "name" -- ) see include_words.h
void w_include(VM* vm) {
    // Large enough for any token of a line, so a long name is never cut short.
    char name[kInputMax + 1];
    if (parse_token(vm, name, sizeof name) == 0) {
        vm_fail(vm, "INCLUDE: missing file name");
        return;
    }
    include_file(vm, "INCLUDE", name);
}

// ( addr len -- ) see include_words.h
void w_included(VM* vm) {
    if (!vm_need_or_fail(vm, 2, "INCLUDED: data stack underflow")) return;
    const int64_t len = vm_pop(vm);
    const int64_t addr = vm_pop(vm);
    if (addr < 0 || len < 0 || !vm_range_ok(vm, static_cast<uint64_t>(addr), static_cast<uint64_t>(len))) {
        vm_fail(vm, "INCLUDED: address out of range");
        return;
    }
    const auto n = static_cast<size_t>(len);
    const char* bytes = reinterpret_cast<const char*>(vm->memory + addr);
    if (n >= kPathBytes) {
        vm_fail(vm, "INCLUDED: cannot open file: %s", std::strerror(ENAMETOOLONG));
        return;
    }
    // A zero byte would end the name early and open some other file than the one given.
    if (std::memchr(bytes, '\0', n) != nullptr) {
        vm_fail(vm, "INCLUDED: file name holds a zero byte");
        return;
    }
    char path[kPathBytes];
    std::memcpy(path, bytes, n);
    path[n] = '\0';
    include_file(vm, "INCLUDED", path);
}
