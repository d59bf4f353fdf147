// Line editing through libedit: keys read from the same standard input stream the words that read
// input use, history kept in memory for the run only, completion of the word names the interpreter
// can find. No file is read or written and no signal handler is installed: signals belong to the
// host's signal thread, which calls line_editor_restore_terminal before it ends the process.
#include "line_editor.h"

#include <histedit.h>
#include <locale.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "host.h"
#include "log.h"
#include "vm/dict.h"
#include "vm/vm.h"

namespace {

constexpr int kHistoryLines = 1000;
constexpr char kLiteralMark = '\1';
constexpr int kDefaultColumns = 80;

EditLine* g_el = nullptr;
History* g_history = nullptr;
VM* g_vm = nullptr;
// UTF-8 character handling for libedit's decoding and display, applied to this thread only while
// libedit runs; zero when the system has no such locale (non-ASCII keys are then dropped).
locale_t g_utf8 = static_cast<locale_t>(0);

termios g_saved_termios;
std::atomic<bool> g_termios_saved{false};

// The prompt as libedit takes it: each run of escape sequences between two literal marks.
std::string g_prompt;
// libedit prints a marked run together with the visible character after it, so a run at the very
// end of a prompt (the colour of the input) would never be printed. It is written after the bytes
// that draw the prompt's last visible character instead (g_redraw_mark), whenever libedit draws
// them: first on each line, and again on every redraw, which reprints the prompt's colour reset.
std::string g_prompt_tail;
std::string g_redraw_mark;
std::string g_recent;  // the last bytes written to the screen, as many as the mark has
// libedit's output stream: it passes everything on to stdout and adds the tail after the mark.
FILE* g_screen = nullptr;

std::string g_line;
// Next byte of g_line that line_editor_getc hands out; g_line.size() stands for its newline, and
// anything past that means a new line is to be read.
size_t g_line_pos = 1;

inline bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

locale_t enter_utf8() { return g_utf8 != static_cast<locale_t>(0) ? uselocale(g_utf8) : static_cast<locale_t>(0); }
void leave_utf8(locale_t outer) {
    if (outer != static_cast<locale_t>(0)) uselocale(outer);
}

// Bytes of the escape sequence at s: ESC [ parameters final byte, or ESC and one byte.
size_t escape_length(const char* s) {
    if (s[1] != '[') return s[1] != '\0' ? 2 : 1;
    size_t i = 2;
    while (s[i] >= 0x20 && s[i] <= 0x3F) ++i;
    return s[i] >= 0x40 && s[i] <= 0x7E ? i + 1 : i;
}

void set_prompt(const char* prompt) {
    g_prompt.clear();
    g_redraw_mark.clear();
    g_recent.clear();
    std::string run;  // escape sequences waiting for the visible character they come before
    for (size_t i = 0; prompt[i] != '\0';) {
        if (prompt[i] == '\x1b') {
            const size_t len = escape_length(prompt + i);
            run.append(prompt + i, len);
            i += len;
            continue;
        }
        if (!run.empty()) g_prompt += kLiteralMark + run + kLiteralMark;
        g_redraw_mark = run + prompt[i];
        g_prompt += prompt[i++];
        run.clear();
    }
    g_prompt_tail = run;
}

ssize_t screen_write(void*, const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        std::fputc(bytes[i], stdout);
        if (g_redraw_mark.empty()) continue;
        g_recent.push_back(bytes[i]);
        if (g_recent.size() > g_redraw_mark.size()) g_recent.erase(0, 1);
        if (g_recent == g_redraw_mark) std::fputs(g_prompt_tail.c_str(), stdout);
    }
    std::fflush(stdout);
    return static_cast<ssize_t>(n);
}

char* prompt_text(EditLine*) { return g_prompt.data(); }

// Reads keys through the stdio stream rather than the descriptor, so bytes that KEY or EXPECT left
// buffered there are not skipped.
int read_key(EditLine*, wchar_t* wc) {
    std::mbstate_t state{};
    for (;;) {
        const int c = std::getc(stdin);
        if (c == EOF) {
            if (!std::ferror(stdin)) return 0;
            if (errno != EINTR) return -1;
            std::clearerr(stdin);
            continue;
        }
        const char byte = static_cast<char>(c);
        const size_t r = std::mbrtowc(wc, &byte, 1, &state);
        if (r == static_cast<size_t>(-2)) continue;  // more bytes of this character to come
        if (r == static_cast<size_t>(-1)) {
            state = std::mbstate_t{};  // not a character: dropped, as libedit's own reader does
            continue;
        }
        return 1;
    }
}

// The visible names starting with prefix, sorted, each once. The interpreter finds a name through
// the search order and then through the whole dictionary, and the CONTEXT and FORTH chains are
// tails of the chain from latest, so that one chain holds every name it can find.
std::vector<std::string> matching_names(const std::string& prefix) {
    std::vector<std::string> names;
    host_acquire_vm();
    {
        std::lock_guard<DictLock> guard(*g_vm->dict_lock);
        for (const DictEntry* e = g_vm->latest; e != nullptr; e = e->link) {
            if (dict_visible(e) && e->name_length >= prefix.size() &&
                std::memcmp(e->name, prefix.data(), prefix.size()) == 0)
                names.emplace_back(e->name, e->name_length);
        }
    }
    host_release_vm();
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void show_candidates(const std::vector<std::string>& names) {
    size_t width = 0;
    for (const std::string& n : names) width = std::max(width, n.size() + 2);
    int columns = kDefaultColumns;
    if (el_get(g_el, EL_GETTC, "co", &columns) != 0 || columns <= 0) columns = kDefaultColumns;
    const size_t per_line = std::max<size_t>(1, static_cast<size_t>(columns) / width);
    std::fputc('\n', g_screen);
    for (size_t i = 0; i < names.size(); ++i) {
        const bool last_in_line = (i + 1) % per_line == 0 || i + 1 == names.size();
        std::fprintf(g_screen, "%-*s", last_in_line ? 0 : static_cast<int>(width), names[i].c_str());
        if (last_in_line) std::fputc('\n', g_screen);
    }
    std::fflush(g_screen);
}

// Tab: completes the name before the cursor. One match is completed with a blank after it; several
// are extended to their common beginning, or listed when that adds nothing.
unsigned char complete_name(EditLine* el, int) {
    const LineInfo* li = el_line(el);
    const char* start = li->cursor;
    while (start > li->buffer && !is_blank(static_cast<unsigned char>(start[-1]))) --start;
    const std::string prefix(start, li->cursor);
    const bool blank_follows = li->cursor < li->lastchar && is_blank(static_cast<unsigned char>(*li->cursor));
    if (prefix.empty()) return CC_REFRESH_BEEP;
    const std::vector<std::string> names = matching_names(prefix);
    if (names.empty()) return CC_REFRESH_BEEP;
    if (names.size() == 1) {
        const std::string rest = names.front().substr(prefix.size()) + (blank_follows ? "" : " ");
        if (!rest.empty()) el_insertstr(el, rest.c_str());
        return CC_REFRESH;
    }
    const std::string& first = names.front();
    const std::string& last = names.back();
    size_t common = prefix.size();
    while (common < first.size() && common < last.size() && first[common] == last[common]) ++common;
    if (common > prefix.size()) {
        el_insertstr(el, first.substr(prefix.size(), common - prefix.size()).c_str());
        return CC_REFRESH;
    }
    show_candidates(names);
    return CC_REDISPLAY;
}

// Ctrl-D: end of input on an empty line, else deletes the character under the cursor.
unsigned char end_or_delete(EditLine* el, int) {
    const LineInfoW* li = el_wline(el);
    if (li->buffer == li->lastchar) return CC_EOF;
    if (li->cursor == li->lastchar) return CC_REFRESH_BEEP;
    el_cursor(el, 1);
    el_wdeletestr(el, 1);
    return CC_REFRESH;
}

// Ctrl-W: deletes back to the start of the blank-delimited word before the cursor, as the
// interpreter splits words.
unsigned char delete_word_before(EditLine* el, int) {
    const LineInfoW* li = el_wline(el);
    const wchar_t* p = li->cursor;
    while (p > li->buffer && is_blank(p[-1])) --p;
    while (p > li->buffer && !is_blank(p[-1])) --p;
    const int count = static_cast<int>(li->cursor - p);
    if (count == 0) return CC_REFRESH_BEEP;
    el_wdeletestr(el, count);
    return CC_REFRESH;
}

void bind_keys(EditLine* el) {
    el_set(el, EL_EDITOR, "emacs");
    // The wide form keeps the names as given; the narrow one copies them and never frees the copies.
    el_wset(el, EL_ADDFN, L"kv-complete", L"Complete the word name before the cursor", complete_name);
    el_wset(el, EL_ADDFN, L"kv-end-or-delete", L"End of input on an empty line, else delete", end_or_delete);
    el_wset(el, EL_ADDFN, L"kv-delete-word-before", L"Delete the word before the cursor", delete_word_before);
    struct Binding {
        const char* keys;
        const char* fn;
    } const bindings[] = {
        {"^I", "kv-complete"},        {"^D", "kv-end-or-delete"},  {"^W", "kv-delete-word-before"},
        {"^U", "vi-kill-line-prev"},  {"\\e[1~", "ed-move-to-beg"}, {"\\e[4~", "ed-move-to-end"},
        {"\\e[7~", "ed-move-to-beg"}, {"\\e[8~", "ed-move-to-end"},
    };
    for (const Binding& b : bindings) el_set(el, EL_BIND, b.keys, b.fn, static_cast<const char*>(nullptr));
}

// libedit writes its complaints (an unknown terminal type, say) to its error stream; they are
// gathered while it starts and passed on as log lines.
void log_library_messages(char* text, size_t len) {
    for (size_t i = 0; i < len;) {
        size_t end = i;
        while (end < len && text[end] != '\n' && text[end] != '\r') ++end;
        if (end > i) log_message(LOG_WARN, "line editor: %.*s", static_cast<int>(end - i), text + i);
        i = end + 1;
    }
}

// Starts libedit on the terminal, its complaints gathered on the way and passed on as log lines;
// false when libedit or its history cannot be had.
bool start_library() {
    char* messages = nullptr;
    size_t messages_len = 0;
    FILE* errors = open_memstream(&messages, &messages_len);
    g_el = el_init_fd("kelvaroth", stdin, g_screen, errors != nullptr ? errors : stderr, STDIN_FILENO,
                      STDOUT_FILENO, STDERR_FILENO);
    if (g_el != nullptr) el_set(g_el, EL_SETFP, 2, stderr);
    if (errors != nullptr) {
        std::fclose(errors);
        log_library_messages(messages, messages_len);
        std::free(messages);
    }
    g_history = g_el != nullptr ? history_init() : nullptr;
    if (g_history == nullptr) return false;
    HistEvent ev;
    history(g_history, &ev, H_SETSIZE, kHistoryLines);
    history(g_history, &ev, H_SETUNIQUE, 1);
    el_set(g_el, EL_HIST, history, g_history);
    el_set(g_el, EL_PROMPT_ESC, prompt_text, kLiteralMark);
    el_set(g_el, EL_GETCFN, read_key);
    bind_keys(g_el);
    return true;
}

void release_all() {
    const locale_t outer = enter_utf8();
    if (g_el != nullptr) el_end(g_el);
    if (g_history != nullptr) history_end(g_history);
    leave_utf8(outer);
    if (g_screen != nullptr) std::fclose(g_screen);
    if (g_utf8 != static_cast<locale_t>(0)) freelocale(g_utf8);
    g_el = nullptr;
    g_history = nullptr;
    g_screen = nullptr;
    g_utf8 = static_cast<locale_t>(0);
    g_vm = nullptr;
    g_line.clear();
    g_line_pos = 1;
}

}  // namespace

bool line_editor_open(VM* vm) {
    if (g_el != nullptr) return true;
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return false;
    // Saved once: the signal thread may be reading it from now on.
    if (!g_termios_saved.load(std::memory_order_acquire) && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0)
        g_termios_saved.store(true, std::memory_order_release);
    g_screen = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, screen_write, nullptr, nullptr});
    g_utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    const locale_t outer = enter_utf8();
    const bool ready = g_screen != nullptr && start_library();
    leave_utf8(outer);
    if (!ready) {
        log_message(LOG_WARN, "line editor: could not start; reading lines without editing");
        release_all();
        return false;
    }
    g_vm = vm;
    return true;
}

bool line_editor_active() { return g_el != nullptr; }

const char* line_editor_read(const char* prompt, size_t* len) {
    if (g_el == nullptr) return nullptr;
    set_prompt(prompt);
    const locale_t outer = enter_utf8();
    el_resize(g_el);  // no SIGWINCH handler: the size is looked up once per line instead
    int count = 0;
    const char* text = el_gets(g_el, &count);
    if (text != nullptr && count > 0) {
        g_line.assign(text, static_cast<size_t>(count));
        if (!g_line.empty() && g_line.back() == '\n') g_line.pop_back();
        if (g_line.find_first_not_of(" \t") != std::string::npos) {
            HistEvent ev;
            history(g_history, &ev, H_ENTER, g_line.c_str());
        }
    }
    leave_utf8(outer);
    if (text == nullptr || count <= 0) return nullptr;
    *len = g_line.size();
    return g_line.c_str();
}

int line_editor_getc(const char* prompt) {
    if (g_line_pos > g_line.size()) {
        size_t len = 0;
        if (line_editor_read(prompt, &len) == nullptr) return EOF;
        g_line_pos = 0;
    }
    const size_t i = g_line_pos++;
    return i < g_line.size() ? static_cast<unsigned char>(g_line[i]) : '\n';
}

void line_editor_close() {
    if (g_el != nullptr) release_all();
}

void line_editor_restore_terminal() {
    if (g_termios_saved.load(std::memory_order_acquire)) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
}
