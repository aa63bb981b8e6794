// Everything that runs inside the signal handler uses only async-signal-safe calls (openat, write, fsync,
// renameat, close, clock_gettime, sigaction, raise) and libunwind's local unwinding, which is documented as
// safe there. Whatever needs memory or locks is prepared at install time.
#define UNW_LOCAL_ONLY
#include "telemetry/crash_handler.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <libunwind.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>

namespace kelvara::host::telemetry {

// ---------------------------------------------------------------------------------------------------------
// Loaded images (install time)

namespace {

std::string hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Lays the first 16 bytes of the build id out as a GUID whose first three fields are
// little-endian, hence the swaps. Bytes 01 02 03 04 05 06 07 08 become "04030201-0605-0807-" and
// so on. A shorter id is padded with zeros, and bytes after the sixteenth are left out.
std::string debug_id_from_build_id(const std::vector<unsigned char>& id) {
    std::array<unsigned char, 16> g{};
    std::memcpy(g.data(), id.data(), std::min<std::size_t>(16, id.size()));
    std::swap(g[0], g[3]);
    std::swap(g[1], g[2]);
    std::swap(g[4], g[5]);
    std::swap(g[6], g[7]);
    const std::string h = hex(g.data(), g.size());
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// Reads the notes from the image as it is mapped, at load address plus p_vaddr, and opens no file.
// An image without a build id gives an empty vector, and loaded_images then leaves both of its ids
// empty.
std::vector<unsigned char> build_id(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
        const auto* end = p + ph.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
            const auto* name = p + sizeof(ElfW(Nhdr));
            // Name and descriptor are each padded to a multiple of 4: a 5-byte name takes (5 + 3)
            // & ~3 = 8 bytes.
            const auto* desc = name + ((note->n_namesz + 3) & ~3u);
            if (desc + note->n_descsz > end) break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                return {desc, desc + note->n_descsz};
            }
            p = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    return {};
}

std::string executable_path() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// The range of an image runs from its lowest PT_LOAD start to its highest PT_LOAD end, gaps
// included. Call this before a crash, not in the handler: it allocates and takes the loader's
// lock. Libraries loaded afterwards are not in the result.
std::vector<LoadedImage> loaded_images() {
    std::vector<LoadedImage> images;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto& out = *static_cast<std::vector<LoadedImage>*>(data);
            LoadedImage image;
            image.start = UINTPTR_MAX;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                image.start = std::min<std::uintptr_t>(image.start, info->dlpi_addr + ph.p_vaddr);
                image.end = std::max<std::uintptr_t>(image.end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
            }
            if (image.start == UINTPTR_MAX) return 0;
            // The loader reports the main program first and with an empty name, so its path comes
            // from /proc. An unnamed object after it stays without a path and is skipped.
            image.path = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name
                                                               : (out.empty() ? executable_path() : std::string());
            if (image.path.empty()) return 0;
            const auto id = build_id(info);
            if (!id.empty()) {
                image.code_id = hex(id.data(), id.size());
                image.debug_id = debug_id_from_build_id(id);
            }
            out.push_back(std::move(image));
            return 0;
        },
        &images);
    return images;
}

Json image_json(const LoadedImage& image) {
    char addr[32];
    std::snprintf(addr, sizeof addr, "0x%llx", static_cast<unsigned long long>(image.start));
    Json j{{"type", "elf"}, {"code_file", image.path}, {"image_addr", addr}, {"image_size", image.end - image.start}};
    if (!image.code_id.empty()) {
        j["code_id"] = image.code_id;
        j["debug_id"] = image.debug_id;
    }
    return j;
}

// ---------------------------------------------------------------------------------------------------------
// State shared with the handler: written before the handlers are installed, read-only afterwards.

namespace {

constexpr std::array<int, 6> kSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr std::size_t kMaxFrames = 128;
constexpr std::size_t kMaxBreadcrumbs = 100;
constexpr std::size_t kBreadcrumbSize = 480;
// Has to hold the arrays of write_frames, which take 128 * (8 + 8 + 128) = 18432 bytes on a 64-bit
// system, plus the output buffers and libunwind's own use.
constexpr std::size_t kAltStackSize = 256 * 1024;

struct HandlerImage {
    std::uintptr_t start, end;
    std::string name;  // file name only
};

// Owned through g_installed from install to uninstall. File names, header and event prefix are
// kept ready-made so that the handler only has to copy bytes. The previous_ fields and the saved
// actions hold what was in force before, for passing a signal on and for uninstalling.
struct Installed {
    int dir_fd = -1;
    char tmp_name[64] = {};
    char final_name[64] = {};
    std::string header;
    std::string prefix;
    std::vector<HandlerImage> images;
    std::size_t max_breadcrumbs = 0;
    std::array<struct sigaction, kSignals.size()> previous{};
    std::terminate_handler previous_terminate = nullptr;
    void* alt_stack = nullptr;
    stack_t previous_alt{};
};

Installed* g_installed = nullptr;
std::atomic<bool> g_handling{false};

// Breadcrumbs live in fixed slots so the handler can copy them without a lock: a slot's sequence is odd
// while it is being written and the handler skips such a slot.
struct BreadcrumbSlot {
    // Crumb number i stores 2i + 1 before its text is copied and 2i + 2 afterwards. Number 100
    // goes into slot 0 and leaves 202 where number 0 had left 2, so the reader can tell which
    // crumb a slot holds.
    std::atomic<std::uint64_t> seq{0};
    char json[kBreadcrumbSize] = {};
};
std::array<BreadcrumbSlot, kMaxBreadcrumbs> g_breadcrumbs;
std::atomic<std::uint64_t> g_breadcrumb_count{0};

// What std::terminate found, for the SIGABRT that follows it.
std::atomic<bool> g_have_exception{false};
char g_exception_type[256];
char g_exception_value[1024];

// ---------------------------------------------------------------------------------------------------------
// Signal-safe output

class Out {
public:
    // Collects output in a buffer inside the object and writes it when that is full or the object
    // is destroyed, so no heap is needed. Closing the descriptor stays with the caller.
    explicit Out(int fd) : fd_(fd) {}
    ~Out() { flush(); }

    void raw(const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (len_ == sizeof buf_) flush();
            buf_[len_++] = s[i];
        }
    }
    void raw(const char* s) { raw(s, std::strlen(s)); }
    void raw(const std::string& s) { raw(s.data(), s.size()); }

    // A JSON string. Bytes outside ASCII become '?': the reader at the next start must get valid UTF-8.
    void str(const char* s, std::size_t max = SIZE_MAX) {
        raw("\"");
        for (std::size_t i = 0; s[i] != 0 && i < max; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"' || c == '\\') {
                const char esc[2] = {'\\', static_cast<char>(c)};
                raw(esc, 2);
            } else if (c < 0x20) {
                char esc[6] = {'\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 15]};
                raw(esc, 6);
            } else if (c >= 0x80) {
                raw("?");
            } else {
                const char ch = static_cast<char>(c);
                raw(&ch, 1);
            }
        }
        raw("\"");
    }
    void dec(unsigned long long v) {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) raw(&tmp[--n], 1);
    }
    void hex_addr(std::uintptr_t v) {
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v != 0);
        raw("\"0x");
        while (n > 0) raw(&tmp[--n], 1);
        raw("\"");
    }
    // write may take only part of the data, so the loop continues from where it stopped. The
    // buffer counts as empty afterwards even on an error, which keeps raw() within its bounds.
    void flush() {
        std::size_t done = 0;
        while (done < len_) {
            const ssize_t n = ::write(fd_, buf_ + done, len_ - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        len_ = 0;
    }

private:
    int fd_;
    char buf_[4096];
    std::size_t len_ = 0;
};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
    }
    return "SIGNAL";
}

const char* signal_text(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "Segmentation fault";
        case SIGBUS:
            return "Bus error";
        case SIGILL:
            return "Illegal instruction";
        case SIGFPE:
            return "Floating-point exception";
        case SIGABRT:
            return "Aborted";
        case SIGTRAP:
            return "Trace/breakpoint trap";
    }
    return "Fatal signal";
}

const HandlerImage* image_for(std::uintptr_t ip) {
    for (const auto& image : g_installed->images) {
        if (ip >= image.start && ip < image.end) return &image;
    }
    return nullptr;
}

// Unwinds first and prints afterwards, because the walk starts at the innermost frame and the
// report wants the oldest first. Without a context, or when unwinding cannot start, the frame list
// is empty but the JSON stays well formed.
void write_frames(Out& out, ucontext_t* uc) {
    std::uintptr_t ips[kMaxFrames];
    std::uintptr_t offsets[kMaxFrames];
    char names[kMaxFrames][128];
    std::size_t n = 0;
    unw_cursor_t cursor;
    // The flag says that the context comes from a signal, so the first address is the interrupted
    // instruction itself and not a return address.
    const bool ok = uc != nullptr
                        ? unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(uc), UNW_INIT_SIGNAL_FRAME) == 0
                        : false;
    if (ok) {
        do {
            unw_word_t ip = 0;
            if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) break;
            unw_word_t off = 0;
            names[n][0] = 0;
            if (unw_get_proc_name(&cursor, names[n], sizeof names[n], &off) != 0) names[n][0] = 0;
            ips[n] = ip;
            offsets[n] = off;
            ++n;
        } while (n < kMaxFrames && unw_step(&cursor) > 0);
    }
    out.raw("\"stacktrace\":{\"frames\":[");
    // Oldest first: the crashing frame goes last.
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = n - 1 - k;
        if (k > 0) out.raw(",");
        out.raw("{\"instruction_addr\":");
        out.hex_addr(ips[i]);
        if (names[i][0] != 0) {
            out.raw(",\"function\":");
            out.str(names[i]);
            out.raw(",\"symbol_addr\":");
            // The offset is the distance into the function, so the difference is its start: 0x1234
            // with offset 0x34 gives 0x1200.
            out.hex_addr(ips[i] - offsets[i]);
        }
        if (const HandlerImage* image = image_for(ips[i])) {
            out.raw(",\"package\":");
            out.str(image->name.c_str());
            out.raw(",\"image_addr\":");
            out.hex_addr(image->start);
        }
        out.raw("}");
    }
    out.raw("]}");
}

// Prints the newest crumbs, oldest first: with 103 recorded and a cap of 100 it visits numbers 3
// to 102. A crumb is skipped if its slot does not hold exactly that number, because its writer has
// not finished or a later crumb has taken the place.
void write_breadcrumbs(Out& out) {
    out.raw("\"breadcrumbs\":[");
    const std::uint64_t count = g_breadcrumb_count.load(std::memory_order_acquire);
    const std::uint64_t cap = g_installed->max_breadcrumbs;
    bool first = true;
    char copy[kBreadcrumbSize];
    for (std::uint64_t i = count > cap ? count - cap : 0; i < count; ++i) {
        auto& slot = g_breadcrumbs[i % kMaxBreadcrumbs];
        const std::uint64_t before = slot.seq.load(std::memory_order_acquire);
        if (before != 2 * i + 2) continue;
        std::memcpy(copy, slot.json, sizeof copy);
        // A changed number means that a writer came in during the memcpy, so the copy may mix two
        // crumbs and is dropped.
        if (slot.seq.load(std::memory_order_acquire) != before) continue;
        copy[sizeof copy - 1] = 0;
        if (!first) out.raw(",");
        first = false;
        out.raw(copy);
    }
    out.raw("]");
}

void write_envelope(int sig, const siginfo_t* info, ucontext_t* uc) {
    Installed& in = *g_installed;
    const int fd = openat(in.dir_fd, in.tmp_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    {
        // Lives in an inner block so that its destructor flushes the last bytes before fsync and
        // close.
        Out out(fd);
        out.raw(in.header);
        out.raw("\n{\"type\":\"event\"}\n");
        out.raw(in.prefix);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        out.raw(",\"timestamp\":");
        out.dec(static_cast<unsigned long long>(now.tv_sec));
        out.raw(".");
        // 47000000 ns gives 47 and the digits 0, 4, 7; the leading zero keeps .047 from being read
        // as .47.
        const long ms = now.tv_nsec / 1000000;
        const char frac[3] = {static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                              static_cast<char>('0' + ms % 10)};
        out.raw(frac, 3);
        const bool from_terminate = sig == SIGABRT && g_have_exception.load();
        out.raw(",\"exception\":{\"values\":[{\"type\":");
        out.str(from_terminate ? g_exception_type : signal_name(sig));
        out.raw(",\"value\":");
        out.str(from_terminate ? g_exception_value : signal_text(sig));
        out.raw(",\"mechanism\":{\"type\":");
        out.str(from_terminate ? "terminate" : "signalhandler");
        out.raw(",\"handled\":false,\"synthetic\":");
        out.raw(from_terminate ? "false" : "true");
        out.raw(",\"meta\":{\"signal\":{\"number\":");
        out.dec(static_cast<unsigned long long>(sig));
        out.raw(",\"code\":");
        // The code is negative for signals sent by raise or abort (SI_TKILL is -6), and dec()
        // takes unsigned values, so the sign is written separately.
        if (info != nullptr && info->si_code < 0) {
            out.raw("-");
            out.dec(static_cast<unsigned long long>(-info->si_code));
        } else {
            out.dec(info != nullptr ? static_cast<unsigned long long>(info->si_code) : 0);
        }
        out.raw(",\"name\":");
        out.str(signal_name(sig));
        out.raw("}}},");
        write_frames(out, uc);
        out.raw("}]},");
        write_breadcrumbs(out);
        out.raw("}\n");
    }
    fsync(fd);
    close(fd);
    // The report gets its final name only after fsync and close. Both names are in the same
    // directory, so the rename is a single step, and a process that dies earlier leaves just the
    // .tmp file.
    renameat(in.dir_fd, in.tmp_name, in.dir_fd, in.final_name);
}

void restore_previous_handlers() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &g_installed->previous[i], nullptr);
}

// The exchange lets one signal through to write the report. A second one, from another thread or
// from a fault while writing, skips that part and goes straight to the hand-over.
void on_signal(int sig, siginfo_t* info, void* uc) {
    if (g_installed != nullptr && !g_handling.exchange(true)) {
        write_envelope(sig, info, static_cast<ucontext_t*>(uc));
    }
    // Hand the signal to whoever had it before. A fault happens again when this returns and reaches the
    // restored handler; a sent signal (kill, raise, abort) has to be sent again.
    if (g_installed != nullptr) {
        restore_previous_handlers();
    } else {
        signal(sig, SIG_DFL);
    }
    // si_code is above zero for faults and zero or below for signals that a process sent. A signal
    // is blocked while its own handler runs, so the one raised here arrives at the restored
    // handler once this returns.
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

// Leaves the exception's type and text in the globals, where write_envelope finds them when the
// SIGABRT arrives. Rethrowing gives access to the type and to what(); an exception not derived
// from std::exception gets a type name and an empty text.
void on_terminate() {
    // Not a signal handler: allocation is allowed, but keep it to a minimum, the heap may be the problem.
    if (std::exception_ptr current = std::current_exception()) {
        const char* type = nullptr;
        const char* what = "";
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            type = typeid(e).name();
            what = e.what();
        } catch (...) {
            const std::type_info* t = abi::__cxa_current_exception_type();
            type = t != nullptr ? t->name() : nullptr;
        }
        int status = -1;
        // The demangled name is allocated with malloc, hence the free below. If demangling fails,
        // the raw type name is used instead.
        char* readable = type != nullptr ? abi::__cxa_demangle(type, nullptr, nullptr, &status) : nullptr;
        std::snprintf(g_exception_type, sizeof g_exception_type, "%s",
                      status == 0 && readable != nullptr ? readable : (type != nullptr ? type : "unknown exception"));
        std::free(readable);
        std::snprintf(g_exception_value, sizeof g_exception_value, "%s", what);
        g_have_exception = true;
    } else {
        std::snprintf(g_exception_type, sizeof g_exception_type, "std::terminate");
        std::snprintf(g_exception_value, sizeof g_exception_value, "terminate called without an active exception");
        g_have_exception = true;
    }
    std::terminate_handler next = g_installed != nullptr ? g_installed->previous_terminate : nullptr;
    if (next != nullptr && next != on_terminate) next();
    std::abort();
}

}  // namespace

// One handler can be installed at a time: false means that there already is one or that the
// database directory cannot be opened. The directory stays open so that the handler can create and
// rename files by short relative names.
bool install_crash_handler(CrashSetup setup) {
    if (g_installed != nullptr) return false;
    auto in = std::make_unique<Installed>();
    in->dir_fd = open(setup.database.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (in->dir_fd < 0) return false;
    std::snprintf(in->tmp_name, sizeof in->tmp_name, "%s.tmp", setup.event_id.c_str());
    std::snprintf(in->final_name, sizeof in->final_name, "%s.envelope", setup.event_id.c_str());
    in->header = std::move(setup.envelope_header);
    in->prefix = std::move(setup.event_prefix);
    for (auto& image : setup.images) {
        const auto slash = image.path.rfind('/');
        in->images.push_back(
            {image.start, image.end, slash == std::string::npos ? image.path : image.path.substr(slash + 1)});
    }
    in->max_breadcrumbs = std::min(setup.max_breadcrumbs, kMaxBreadcrumbs);

    // An alternate stack, so that a stack overflow on the main thread can still be reported.
    in->alt_stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (in->alt_stack != MAP_FAILED) {
        stack_t ss{};
        ss.ss_sp = in->alt_stack;
        ss.ss_size = kAltStackSize;
        // An alternate stack belongs to the calling thread alone, so install has to run on the
        // thread it should cover.
        sigaltstack(&ss, &in->previous_alt);
    } else {
        in->alt_stack = nullptr;
    }
    g_handling = false;
    g_have_exception = false;
    // Set before the sigaction calls, because on_signal reaches its state through this pointer and
    // the previous actions are stored through it. From here on uninstall_crash_handler is what
    // frees the object.
    g_installed = in.release();

    struct sigaction action {};
    action.sa_sigaction = on_signal;
    // SA_SIGINFO passes the details and context that write_envelope prints. SA_ONSTACK selects the
    // alternate stack; without it a stack overflow would leave the handler no room to run.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &g_installed->previous[i]);
    g_installed->previous_terminate = std::set_terminate(on_terminate);
    return true;
}

// Takes the handlers away first and frees what they use afterwards; in the other order a signal in
// between would read freed state. Does nothing when no handler is installed.
void uninstall_crash_handler() {
    Installed* in = g_installed;
    if (in == nullptr) return;
    restore_previous_handlers();
    std::set_terminate(in->previous_terminate);
    g_installed = nullptr;
    if (in->alt_stack != nullptr) {
        stack_t current{};
        // Asks which alternate stack this thread has now. The earlier one is put back before
        // munmap, since a registered stack must stay mapped.
        sigaltstack(nullptr, &current);
        if (current.ss_sp == in->alt_stack) {
            sigaltstack(&in->previous_alt, nullptr);
            munmap(in->alt_stack, kAltStackSize);
        }  // else another stack took over since; leaving the mapping is harmless
    }
    close(in->dir_fd);
    delete in;
}

// Builds the whole text before touching the ring, so a slot is marked as being written for just
// one memcpy. The ring is global, so crumbs recorded before the handler is installed are kept for
// it.
void record_breadcrumb(std::string_view category, std::string_view message) {
    char stamp[32];
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    // Parsing the stamp makes it a JSON number instead of a string: 1700000000047 ms becomes
    // 1700000000.047.
    Json crumb{{"timestamp", Json::parse(stamp)}, {"category", category}, {"message", message}};
    std::string text = crumb.dump(-1, ' ', true, Json::error_handler_t::replace);
    if (text.size() >= kBreadcrumbSize) {
        crumb["message"] = std::string(message.substr(0, kBreadcrumbSize / 2));
        text = crumb.dump(-1, ' ', true, Json::error_handler_t::replace);
        if (text.size() >= kBreadcrumbSize) return;
    }
    const std::uint64_t i = g_breadcrumb_count.fetch_add(1, std::memory_order_acq_rel);
    auto& slot = g_breadcrumbs[i % kMaxBreadcrumbs];
    slot.seq.store(2 * i + 1, std::memory_order_relaxed);
    // Keeps the odd number ahead of the new text, as the release store below keeps the text ahead
    // of the even number. Without this order the handler could take a half-written crumb for a
    // finished one.
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(slot.json, text.c_str(), text.size() + 1);
    slot.seq.store(2 * i + 2, std::memory_order_release);
}

}  // namespace kelvara::host::telemetry
