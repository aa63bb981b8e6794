/*
 * Reads an export as a stream and hands its folders and files to a visitor, without building a
 * tree of its own. Bytes pass through a chain of sources: a descriptor or memory, the four sniffed
 * bytes put back in front, then, for zstd data, a decompressor that may run on its own thread. The
 * parser takes bytes from the end of that chain and calls enter_dir, file and leave_dir in nested
 * order. Errors inside the parser are thrown with a byte position, and read_export turns them into
 * a failed result.
 */
#include "ncdu_json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvara::interchange {

namespace {

// 256 KiB, used both for the parser's own buffer and for each buffer read ahead.
constexpr std::size_t kChunk = 1 << 18;
// A zstd frame may ask for a window of up to this many bytes (128 MiB, zstd's default ceiling): enough
// for anything ncdu writes, and a bound on what a crafted file can make us allocate.
constexpr int kMaxWindowLog = 27;

class FdSource : public ByteSource {
public:
    // `owned` is false for standard input, which stays open when the source goes.
    FdSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FdSource() override {
        if (owned_) close(fd_);
    }
    long read(char* buf, std::size_t n) override {
        for (;;) {
            ssize_t got = ::read(fd_, buf, n);
            if (got >= 0) return static_cast<long>(got);
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return -1;
        }
    }

private:
    int fd_;
    bool owned_;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view b) : b_(b) {}
    long read(char* buf, std::size_t n) override {
        // Once the view is empty n becomes 0, which is the end of data for the caller. The bytes
        // are not copied at construction, so they must outlive the source.
        n = std::min(n, b_.size());
        std::memcpy(buf, b_.data(), n);
        b_.remove_prefix(n);
        return static_cast<long>(n);
    }

private:
    std::string_view b_;
};

// Puts back bytes already taken from a source to look at its magic number.
class PrefixedSource : public ByteSource {
public:
    PrefixedSource(std::string prefix, std::unique_ptr<ByteSource> rest)
        : prefix_(std::move(prefix)), rest_(std::move(rest)) {}
    long read(char* buf, std::size_t n) override {
        // The prefix is used up first, and one read never mixes it with the rest; a short read is
        // normal for callers.
        if (pos_ < prefix_.size()) {
            n = std::min(n, prefix_.size() - pos_);
            std::memcpy(buf, prefix_.data() + pos_, n);
            pos_ += n;
            return static_cast<long>(n);
        }
        long got = rest_->read(buf, n);
        if (got < 0) error = rest_->error;
        return got;
    }

private:
    std::string prefix_;
    std::size_t pos_ = 0;
    std::unique_ptr<ByteSource> rest_;
};

// Decompresses on demand. Compressed bytes left in ib_ stay for the next call, since one input
// buffer can give many output buffers.
class ZstdSource : public ByteSource {
public:
    explicit ZstdSource(std::unique_ptr<ByteSource> in) : in_(std::move(in)), buf_(ZSTD_DStreamInSize()) {
        ds_ = ZSTD_createDCtx();
        if (ds_) ZSTD_DCtx_setParameter(ds_, ZSTD_d_windowLogMax, kMaxWindowLog);
    }
    ~ZstdSource() override { ZSTD_freeDCtx(ds_); }
    long read(char* out, std::size_t n) override {
        if (!ds_) {
            error = "out of memory";
            return -1;
        }
        ZSTD_outBuffer ob{out, n, 0};
        // A call can consume input without giving any output, and returning 0 then would look like
        // the end, so it goes on until there is at least one byte.
        while (ob.pos == 0) {
            if (ib_.pos == ib_.size) {
                if (in_done_) {
                    // zstd returns 0 when a frame is complete and fully handed out. Any other last
                    // value at the end of the input means that the stream was cut.
                    if (last_ret_ != 0) {
                        error = "the compressed stream ends early";
                        return -1;
                    }
                    return 0;
                }
                long got = in_->read(buf_.data(), buf_.size());
                if (got < 0) {
                    error = in_->error;
                    return -1;
                }
                if (got == 0) {
                    in_done_ = true;
                    continue;
                }
                ib_ = ZSTD_inBuffer{buf_.data(), static_cast<std::size_t>(got), 0};
            }
            std::size_t ret = ZSTD_decompressStream(ds_, &ob, &ib_);
            if (ZSTD_isError(ret)) {
                error = std::string("the compressed stream is damaged (") + ZSTD_getErrorName(ret) + ")";
                return -1;
            }
            last_ret_ = ret;
        }
        return static_cast<long>(ob.pos);
    }

private:
    std::unique_ptr<ByteSource> in_;
    std::vector<char> buf_;
    ZSTD_DCtx* ds_ = nullptr;
    ZSTD_inBuffer ib_{nullptr, 0, 0};
    bool in_done_ = false;
    std::size_t last_ret_ = 0;
};

// Reads its source on a thread of its own, a few buffers ahead of the reader, so that decompressing and
// parsing overlap. The reader gets the same bytes, and an error at the same byte, as from the source
// itself. Only for sources whose reads always return (a regular file), since closing waits for the thread.
class ReadAheadSource : public ByteSource {
public:
    explicit ReadAheadSource(std::unique_ptr<ByteSource> in) : in_(std::move(in)) {
        // Four buffers of 256 KiB go round between free_ and full_, so the thread can be at most
        // that far ahead before it waits.
        for (std::size_t i = 0; i < kAhead; ++i) free_.emplace_back(kChunk);
        try {
            thread_ = std::thread([this] { produce(); });
        } catch (const std::system_error&) {
            direct_ = true;  // no thread to be had: read in turn
        }
    }
    ~ReadAheadSource() override {
        {
            // Set under the lock, so the thread cannot test stop_ and then miss the wake-up before
            // it starts waiting.
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        // The thread uses in_, the queues and the lock, so it must have ended before these members
        // are destroyed.
        if (thread_.joinable()) thread_.join();
    }
    long read(char* out, std::size_t n) override {
        if (direct_) {
            long got = in_->read(out, n);
            if (got < 0) error = in_->error;
            return got;
        }
        if (pos_ == cur_.data.size() && !next()) {
            if (cur_.status < 0) error = cur_.error;
            // The closing chunk stays in cur_, so further reads after the end or an error give the
            // same answer.
            return cur_.status;
        }
        n = std::min(n, cur_.data.size() - pos_);
        std::memcpy(out, cur_.data.data() + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }

    // Gives the rest of the current buffer without copying; -2 means that the caller has to use
    // read. The pointer holds until the next read or lend, when next may hand the buffer back to
    // the thread.
    long lend(const char** data) override {
        if (direct_) return -2;
        if (pos_ == cur_.data.size() && !next()) {
            if (cur_.status < 0) error = cur_.error;
            return cur_.status;
        }
        *data = cur_.data.data() + pos_;
        const auto n = static_cast<long>(cur_.data.size() - pos_);
        pos_ = cur_.data.size();
        return n;
    }

private:
    static constexpr std::size_t kAhead = 4;
    // Bytes read, or (last) the end or an error.
    struct Chunk {
        std::vector<char> data;
        bool last = false;
        long status = 0;  // when last: 0 at the end, -1 with `error`
        std::string error;
    };
    // Hands the buffer read back to the thread and takes the next; false at the end or an error.
    bool next() {
        // A closing chunk has no data, so after taking it the loop comes round once more and
        // returns false on cur_.last.
        while (pos_ == cur_.data.size()) {
            if (cur_.last) return false;
            std::unique_lock lock(mu_);
            // The first call has no buffer to give back yet.
            if (cur_.data.capacity() != 0) {
                free_.push_back(std::move(cur_.data));
                cv_.notify_all();
            }
            // The thread queues a closing chunk at the end, on a read error and when memory runs
            // out, so this wait also ends in those cases.
            cv_.wait(lock, [&] { return !full_.empty(); });
            cur_ = std::move(full_.front());
            full_.pop_front();
            pos_ = 0;
        }
        return true;
    }
    // An exception that leaves a thread's function ends the program, so running out of memory is
    // passed to the reader as an error chunk.
    void produce() {
        try {
            fill_ahead();
        } catch (const std::bad_alloc&) {
            std::lock_guard lock(mu_);
            full_.push_back(Chunk{{}, true, -1, "out of memory"});
            cv_.notify_all();
        }
    }
    void fill_ahead() {
        for (;;) {
            Chunk c;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return stop_ || !free_.empty(); });
                if (stop_) return;
                c.data = std::move(free_.back());
                free_.pop_back();
            }
            // One read of the parser's size per buffer: zstd stops at damage after a number of bytes that
            // depends on the reads, and the error must name the byte it names without the thread.
            c.data.resize(kChunk);
            // Read without the lock, so that the reader can take finished buffers in the meantime.
            const long got = in_->read(c.data.data(), c.data.size());
            const std::size_t filled = got > 0 ? static_cast<std::size_t>(got) : 0;
            c.data.resize(filled);
            const bool last = got <= 0;
            std::lock_guard lock(mu_);
            // Data goes in before any closing chunk, so the reader sees all the bytes that came
            // before an error.
            if (filled) full_.push_back(Chunk{std::move(c.data), false, 0, {}});
            if (last) full_.push_back(Chunk{{}, true, got < 0 ? -1L : 0L, got < 0 ? in_->error : std::string()});
            cv_.notify_all();
            if (last) return;
        }
    }

    std::unique_ptr<ByteSource> in_;
    std::thread thread_;
    bool direct_ = false;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::vector<std::vector<char>> free_;  // buffers the thread may fill
    std::deque<Chunk> full_;               // filled, in order, ending with the end or the error
    Chunk cur_;                            // the one being read (reader only)
    std::size_t pos_ = 0;
};

// Looks at the first four bytes and wraps the source in a decompressor when they are zstd's magic;
// `ahead`: the decompressor runs on a thread of its own.
Expected<std::unique_ptr<ByteSource>> sniff(std::unique_ptr<ByteSource> raw, bool ahead = false) {
    std::string head;
    char b[4];
    // A pipe may give fewer than four bytes at a time. At an early end the short head is kept and
    // the data is taken as plain.
    while (head.size() < 4) {
        long got = raw->read(b, 4 - head.size());
        if (got < 0) return Expected<std::unique_ptr<ByteSource>>::failure(ErrorCode::Unreadable, raw->error);
        if (got == 0) break;
        head.append(b, static_cast<std::size_t>(got));
    }
    static const char kMagic[4] = {'\x28', '\xb5', '\x2f', '\xfd'};
    bool zstd = head.size() == 4 && std::memcmp(head.data(), kMagic, 4) == 0;
    // The four bytes must be back in front before the decompressor is added, because it needs the
    // magic number as well. The order of these wrappers matters.
    std::unique_ptr<ByteSource> src = std::make_unique<PrefixedSource>(std::move(head), std::move(raw));
    if (zstd) src = std::make_unique<ZstdSource>(std::move(src));
    if (zstd && ahead) src = std::make_unique<ReadAheadSource>(std::move(src));
    return src;
}

// ---- the parser ----

struct Failure {
    std::string text;
};

// A parser that reads each byte once. The bytes from data_ + pos_ up to data_ + end_ are unread,
// and offset_ is the place of data_[0] in the whole input. fill replaces that window, so no
// pointer into it may be kept across a call that can read on.
class Parser {
public:
    Parser(ByteSource& src, ExportVisitor& v, const ExportLimits& lim) : src_(src), v_(v), lim_(lim), buf_(kChunk) {}

    ExportMeta run() {
        ws();
        if (peek() < 0) fail("the file is empty");
        expect('[', "the file is not JSON of ncdu's export format (it does not start with \"[\")");
        meta_.major = version_number();
        // Checked before anything else is read, since another major version may be laid out
        // differently.
        if (meta_.major != 1)
            fail("the export is of format version " + std::to_string(meta_.major) + ", and only version 1 can be read");
        sep(',');
        meta_.minor = version_number();
        sep(',');
        ws();
        // Metadata that is not an object is skipped; meta_ then keeps its defaults and the
        // visitor's meta is not called.
        if (peek() == '{') read_meta();
        else skip_value(0);
        sep(',');
        tree();
        // Later minor versions may add elements after the tree.
        for (;;) {
            ws();
            int c = get();
            if (c == ']') break;
            if (c != ',') fail_char(c, "\",\" or \"]\"");
            skip_value(0);
        }
        ws();
        // Looking for one more byte also drives a compressed source to its end, where a stream
        // that was cut is noticed.
        if (peek() >= 0) fail("there is more data after the end of the export");
        return meta_;
    }

private:
    [[noreturn]] void fail(const std::string& what) {
        throw Failure{what + " (at byte " + std::to_string(offset_ + pos_) + ")"};
    }
    [[noreturn]] void fail_char(int c, const char* wanted) {
        if (c < 0) fail("the file ends early");
        std::string got;
        if (c >= 0x20 && c < 0x7f) got = std::string("\"") + char(c) + "\"";
        else got = "byte " + std::to_string(c);
        fail(std::string("expected ") + wanted + ", found " + got);
    }

    // Call it only when the window is used up, since unread bytes would be lost. False means the
    // end of the input; a read error is thrown.
    bool fill() {
        if (eof_) return false;
        // Moves past the old window: after a first buffer of 262144 bytes, data_[0] is byte 262144
        // of the input.
        offset_ += end_;
        pos_ = end_ = 0;
        // Borrowing is tried first because it saves a copy. One -2 turns it off for the rest of
        // the parse.
        long got = lends_ ? src_.lend(&data_) : -2;
        if (got == -2) {
            // The source holds no buffer of its own: read into ours.
            lends_ = false;
            data_ = buf_.data();
            got = src_.read(buf_.data(), buf_.size());
        }
        if (got < 0) {
            eof_ = true;
            throw Failure{"cannot be read: " + src_.error + " (at byte " + std::to_string(offset_) + ")"};
        }
        if (got == 0) {
            // Remembered, so the source is not asked again after its end.
            eof_ = true;
            return false;
        }
        end_ = static_cast<std::size_t>(got);
        return true;
    }
    int peek() {
        if (pos_ == end_ && !fill()) return -1;
        return static_cast<unsigned char>(data_[pos_]);
    }
    int get() {
        if (pos_ == end_ && !fill()) return -1;
        return static_cast<unsigned char>(data_[pos_++]);
    }
    void ws() {
        for (;;) {
            while (pos_ < end_) {
                char c = data_[pos_];
                if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
                ++pos_;
            }
            // At the end of the input this just returns; the caller's next peek or get gives -1
            // and can name what is missing.
            if (!fill()) return;
        }
    }
    void expect(char want, const char* msg) {
        ws();
        int c = get();
        if (c != static_cast<unsigned char>(want)) {
            // A given message replaces the generic "expected ..., found ..." text.
            if (msg) fail(msg);
            fail_char(c, want == ',' ? "\",\"" : want == ':' ? "\":\"" : want == '[' ? "\"[\"" : "\"{\"");
        }
    }
    void sep(char c) { expect(c, nullptr); }

    void literal(const char* rest) {
        for (const char* p = rest; *p; ++p)
            if (get() != static_cast<unsigned char>(*p)) fail("invalid JSON literal");
    }
    bool boolean() {
        ws();
        int c = get();
        if (c == 't') {
            literal("rue");
            return true;
        }
        if (c == 'f') {
            literal("alse");
            return false;
        }
        fail_char(c, "true or false");
    }

    // A JSON number's text, bounded in length.
    std::string number_text() {
        ws();
        std::string t;
        for (;;) {
            int c = peek();
            // Collects characters that can occur in a number without checking their order, so
            // "1-2" passes here; whole refuses it afterwards.
            if (c < 0 || !(std::isdigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) break;
            if (t.size() >= 64) fail("a number is too long");
            t.push_back(static_cast<char>(get()));
        }
        if (t.empty()) fail_char(peek(), "a number");
        return t;
    }
    // A whole number from 0 to `max`; `what` names the field in errors.
    std::uint64_t whole(const char* what, std::uint64_t max) {
        ws();
        // Fast path: plain digits ending inside the buffer, as nearly every size is.
        {
            std::size_t p = pos_;
            std::uint64_t v = 0;
            std::size_t digits = 0;
            // Eighteen digits stay below 10^18 and fit 64 bits, so this loop needs no overflow
            // check.
            while (p < end_ && digits < 18 && data_[p] >= '0' && data_[p] <= '9') {
                v = v * 10 + static_cast<unsigned>(data_[p] - '0');
                ++p;
                ++digits;
            }
            // The closing character must be in the window too, since the digits could go on in the
            // next buffer. When a test fails nothing has been consumed, and the slow path starts
            // again at the same byte.
            if (digits && p < end_ && (data_[p] == ',' || data_[p] == '}' || data_[p] == ']') && v <= max &&
                !(digits > 1 && data_[pos_] == '0')) {
                pos_ = p;
                return v;
            }
        }
        std::string t = number_text();
        if (t[0] == '-') fail(std::string("\"") + what + "\" is negative");
        std::uint64_t v = 0;
        for (char c : t) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                fail(std::string("\"") + what + "\" is not a whole number");
            unsigned d = static_cast<unsigned>(c - '0');
            // Tests for overflow before multiplying. With max 10000 and v 1000, a next digit 0
            // passes (1000 is not above 1000) and a 1 fails (1000 is above 9999 / 10 = 999). It
            // needs max to be at least 9, or max - d would wrap.
            if (v > (max - d) / 10) fail(std::string("\"") + what + "\" is too large");
            v = v * 10 + d;
        }
        return v;
    }
    std::uint64_t version_number() { return whole("version", 10000); }

    void put_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) out.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            // For example U+20AC gives 0xe2, 0x82, 0xac: the top 4 bits, the middle 6 and the low
            // 6.
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    std::uint32_t hex4() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            // The end of the input gives -1, which is no digit either and fails in the same way.
            int c = get();
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) fail("invalid \\u escape in a string");
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return v;
    }
    // The high bit of each byte of `w` that is a quote, a backslash or a control character. Only the
    // lowest set bit is exact, and on a little-endian machine it is the first such byte in memory.
    static_assert(std::endian::native == std::endian::little);
    // The exclusive or turns the wanted character into a zero byte, and subtracting 1 from a zero
    // byte sets its high bit. The borrow can spill into higher bytes and mark them wrongly, which
    // is why only the lowest mark counts. The last term finds bytes below 0x20 by the same kind of
    // subtraction.
    static std::uint64_t special_bytes(std::uint64_t w) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
        auto zero_byte = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
        return (zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHigh));
    }
    // A string's bytes into `out` (nullptr: skipped), at most `max` bytes. Bytes that are not UTF-8 pass
    // through as they are: ncdu writes names that way.
    void string(std::string* out, std::size_t max) {
        ws();
        int c = get();
        if (c != '"') fail_char(c, "a string");
        std::size_t n = 0;
        for (;;) {
            // Fast path: plain bytes up to the next quote, backslash or end of the buffer, eight at a time.
            std::size_t start = pos_;
            while (end_ - pos_ >= 8) {
                std::uint64_t w;
                std::memcpy(&w, data_ + pos_, 8);
                const std::uint64_t special = special_bytes(w);
                if (special) {
                    // The mark is the top bit of its byte: a lowest set bit of 23 gives 23 / 8 =
                    // 2, so two plain bytes come before the special one.
                    pos_ += static_cast<std::size_t>(std::countr_zero(special)) / 8;
                    break;
                }
                pos_ += 8;
            }
            // Takes the last bytes when fewer than eight are left in the window. After a hit above
            // it stops at once.
            while (pos_ < end_) {
                unsigned char b = static_cast<unsigned char>(data_[pos_]);
                if (b == '"' || b == '\\' || b < 0x20) break;
                ++pos_;
            }
            std::size_t run = pos_ - start;
            n += run;
            // Tested before the append, so `out` never grows past the limit.
            if (n > max) fail("a name or text is longer than " + std::to_string(max) + " bytes");
            if (out) out->append(data_ + start, run);
            // The run was copied already, because fill replaces the window; the string then goes
            // on in the next one.
            if (pos_ == end_) {
                if (!fill()) fail("the file ends inside a string");
                continue;
            }
            c = get();
            if (c == '"') return;
            if (c < 0x20) fail("a string holds an unescaped control character");
            int e = get();
            std::string one;
            switch (e) {
                case '"':
                    one = "\"";
                    break;
                case '\\':
                    one = "\\";
                    break;
                case '/':
                    one = "/";
                    break;
                case 'b':
                    one = "\b";
                    break;
                case 'f':
                    one = "\f";
                    break;
                case 'n':
                    one = "\n";
                    break;
                case 'r':
                    one = "\r";
                    break;
                case 't':
                    one = "\t";
                    break;
                case 'u': {
                    std::uint32_t cp = hex4();
                    if (cp >= 0xd800 && cp < 0xdc00) {
                        // A high surrogate pairs with a following low one; alone it stands for nothing.
                        if (peek() == '\\') {
                            get();
                            if (get() != 'u') fail("invalid escape in a string");
                            std::uint32_t lo = hex4();
                            if (lo >= 0xdc00 && lo < 0xe000) cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
                            else {
                                put_utf8(one, 0xfffd);
                                cp = lo >= 0xd800 && lo < 0xe000 ? 0xfffd : lo;
                            }
                        } else {
                            cp = 0xfffd;
                        }
                    } else if (cp >= 0xdc00 && cp < 0xe000) {
                        // A low half with no high half before it cannot be encoded in UTF-8.
                        cp = 0xfffd;
                    }
                    put_utf8(one, cp);
                    break;
                }
                default:
                    fail("invalid escape in a string");
            }
            n += one.size();
            if (n > max) fail("a name or text is longer than " + std::to_string(max) + " bytes");
            if (out) out->append(one);
        }
    }

    // Any JSON value, not kept; nesting is bounded so that a crafted value cannot run away.
    void skip_value(int depth) {
        // The function calls itself for each level, so this limit also bounds the use of the
        // thread's stack.
        if (depth > 64) fail("a value is nested too deeply");
        ws();
        int c = peek();
        // No length limit is needed, since nothing of a skipped string is stored.
        if (c == '"') return string(nullptr, SIZE_MAX);
        if (c == 't' || c == 'f') {
            boolean();
            return;
        }
        if (c == 'n') {
            get();
            literal("ull");
            return;
        }
        if (c == '{' || c == '[') {
            get();
            char close = c == '{' ? '}' : ']';
            ws();
            // The empty case is taken here, because the loop below expects a value first; "[1,]"
            // therefore fails.
            if (peek() == close) {
                get();
                return;
            }
            for (;;) {
                if (close == '}') {
                    string(nullptr, SIZE_MAX);
                    sep(':');
                }
                skip_value(depth + 1);
                ws();
                int d = get();
                if (d == close) return;
                if (d != ',') fail_char(d, close == '}' ? "\",\" or \"}\"" : "\",\" or \"]\"");
            }
        }
        // Whatever is left must be a number; any other character gives an empty text and an error.
        number_text();
    }

    // A key as writers put it, of at most 15 plain bytes with the ":" straight after, taken whole from the
    // buffer into `out`; null when it is not one (the full path reads it then, from the same byte).
    std::string_view quick_key(char (&out)[16]) {
        ws();
        // Eighteen bytes cover the opening quote, the sixteen bytes of the two loads, and the
        // colon after a key of 15 bytes, the furthest byte looked at.
        if (end_ - pos_ < 18 || data_[pos_] != '"') return {};
        std::uint64_t w;
        std::memcpy(&w, data_ + pos_ + 1, 8);
        std::uint64_t special = special_bytes(w);
        std::size_t len = 0;
        if (special == 0) {
            std::memcpy(&w, data_ + pos_ + 9, 8);
            special = special_bytes(w);
            if (special == 0) return {};
            len = 8;
        }
        len += static_cast<std::size_t>(std::countr_zero(special)) / 8;
        // A backslash, a control character or a space before the colon ends up here, with the key
        // itself not consumed yet.
        if (data_[pos_ + 1 + len] != '"' || data_[pos_ + 2 + len] != ':') return {};
        // Copied out, so the key stays readable when its value makes fill replace the window.
        std::memcpy(out, data_ + pos_ + 1, len);
        // Skips the key, its two quotes and the colon: "dsize" has 5 bytes, so 8 are consumed.
        pos_ += len + 3;
        return {out, len};
    }

    // Calls `member` with each key, placed just after the colon. It must consume exactly one
    // value, so unknown keys have to go through skip_value, and it must not keep the key, whose
    // buffer is reused.
    template <class F>
    void object(F&& member) {
        expect('{', nullptr);
        ws();
        if (peek() == '}') {
            get();
            return;
        }
        std::string key;
        char quick[16];
        for (;;) {
            std::string_view k = quick_key(quick);
            // A null pointer, not an empty view, means that no key was taken: the key "" is valid
            // and comes back with length 0.
            if (k.data() == nullptr) {
                key.clear();
                string(&key, 64);
                sep(':');
                k = key;
            }
            member(k);
            ws();
            int c = get();
            if (c == '}') return;
            if (c != ',') fail_char(c, "\",\" or \"}\"");
        }
    }

    void read_meta() {
        object([&](std::string_view k) {
            if (k == "progname") {
                // string appends, so clearing makes a repeated key replace the earlier value.
                meta_.progname.clear();
                string(&meta_.progname, 256);
            } else if (k == "progver") {
                meta_.progver.clear();
                string(&meta_.progver, 256);
            } else if (k == "timestamp") {
                ws();
                // A negative time is skipped and leaves the default, where whole would refuse the
                // file.
                if (peek() == '-') skip_value(0);
                else meta_.timestamp = whole("timestamp", UINT64_MAX);
            } else {
                skip_value(0);
            }
        });
        call(v_.meta(meta_));
    }

    // One info object into `e` (name into name_).
    void info(ExportEntry& e, std::uint64_t parent_dev, bool root) {
        // The caller uses one entry for the whole tree, so what the last one set must be wiped.
        e = ExportEntry{};
        // The device is written only where it changes, so an entry without one has its folder's.
        e.dev = parent_dev;
        name_.clear();
        bool have_name = false;
        object([&](std::string_view k) {
            if (k == "name") {
                name_.clear();
                string(&name_, root ? lim_.max_root_name : lim_.max_name);
                have_name = true;
            } else if (k == "asize") e.asize = whole("asize", lim_.max_size);
            else if (k == "dsize") e.dsize = whole("dsize", lim_.max_size);
            else if (k == "dev") e.dev = whole("dev", UINT64_MAX);
            else if (k == "ino") e.ino = whole("ino", UINT64_MAX);
            else if (k == "nlink") e.nlink = whole("nlink", UINT64_MAX);
            else if (k == "mtime") {
                ws();
                // Some writers give fractions or times before 1970; neither is worth refusing a file for.
                std::string t = number_text();
                std::uint64_t v = 0;
                // "12.7" is read as 12, as the loop stops at the first character that is not a
                // digit; "-5" does not start with a digit and gives 0.
                bool ok = !t.empty() && std::isdigit(static_cast<unsigned char>(t[0]));
                for (char c : t) {
                    if (!std::isdigit(static_cast<unsigned char>(c))) break;
                    if (v > UINT32_MAX) {
                        ok = false;
                        break;
                    }
                    v = v * 10 + static_cast<unsigned>(c - '0');
                }
                e.mtime = ok ? v : 0;
            } else if (k == "mode") {
                e.mode = static_cast<std::uint32_t>(whole("mode", 0xffffffffu));
                e.has_mode = true;
            } else if (k == "hlnkc") e.hlnkc = boolean();
            else if (k == "read_error") e.read_error = boolean();
            else if (k == "notreg") e.notreg = boolean();
            else if (k == "excluded") {
                std::string x;
                string(&x, 64);
                e.excluded = x == "pattern"                     ? Excluded::Pattern
                             : (x == "otherfs" || x == "othfs") ? Excluded::OtherFs
                             : x == "kernfs"                    ? Excluded::KernelFs
                             : x == "frmlnk"                    ? Excluded::Firmlink
                                                                : Excluded::Unknown;
            } else skip_value(0);
        });
        if (!have_name) fail("an entry has no \"name\"");
        if (root) {
            // The root's name is a whole path, so "/" is allowed in it, unlike in the names below
            // it.
            if (name_.empty()) fail("the scanned folder has an empty name");
            if (name_.find('\0') != std::string::npos) fail("the scanned folder's path holds a NUL character");
        } else {
            if (name_.empty()) fail("an entry has an empty name");
            if (name_.find('\0') != std::string::npos) fail("a name holds a NUL character");
            // A name stands for one step of a path. With a "/", or as "." or "..", it would make a
            // joined path mean some other place.
            if (name_.find('/') != std::string::npos) fail("a name holds a \"/\"");
            if (name_ == "." || name_ == "..") fail("an entry is named \"" + name_ + "\"");
        }
        e.name = name_;
    }

    struct Frame {
        std::uint64_t dev;
        std::size_t names_from;  // where this folder's name hashes start in names_
    };

    // Hashes of the names of every open folder's children, one run per folder, to find duplicates.
    void check_duplicates(const Frame& f) {
        // names_ works as a stack: the subfolders have removed their own runs by now, so this
        // folder's run reaches to the end.
        auto first = names_.begin() + static_cast<std::ptrdiff_t>(f.names_from);
        const auto n = names_.end() - first;
        // Zero or one name cannot repeat and goes straight to the removal below.
        if (n >= 2 && n <= 64) {
            // Most folders are small: a table on the stack finds a repeat without sorting.
            std::uint64_t slots[128];
            // One bit per slot tells which are filled, so the 128 slots need no clearing for each
            // folder.
            std::uint64_t used[2] = {0, 0};
            for (auto it = first; it != names_.end(); ++it) {
                // The top seven bits of the hash give a first slot from 0 to 127.
                std::size_t i = static_cast<std::size_t>(*it >> 57);
                // On a clash it tries the next slot, wrapping from 127 to 0. At most 64 names in
                // 128 slots leave free ones, so the search ends.
                while ((used[i / 64] >> (i % 64)) & 1) {
                    if (slots[i] == *it) fail("a folder holds two entries of the same name");
                    i = (i + 1) % 128;
                }
                used[i / 64] |= std::uint64_t{1} << (i % 64);
                slots[i] = *it;
            }
        } else if (n > 64) {
            // Sorting puts equal hashes next to each other; the order is not needed afterwards.
            std::sort(first, names_.end());
            if (std::adjacent_find(first, names_.end()) != names_.end())
                fail("a folder holds two entries of the same name");
        }
        // Puts the parent's run back at the end, where its next children are added.
        names_.erase(first, names_.end());
    }
    void call(const std::string& r) {
        // A visitor refuses by returning text, which stops the parse and gets the byte position
        // added.
        if (!r.empty()) fail(r);
    }

    // Keeps the open folders on a heap stack and does not recurse, so deep nesting costs heap
    // memory and not thread stack. The visitor gets one leave_dir for each enter_dir, unless an
    // error stops the parse.
    void tree() {
        ws();
        int c = get();
        if (c != '[') fail(c == '{' ? "the scanned item is not a folder" : "expected the scanned folder's \"[\"");
        ExportEntry e;
        info(e, 0, true);
        e.is_dir = true;
        call(v_.enter_dir(e));
        std::vector<Frame> stack;
        stack.push_back(Frame{e.dev, names_.size()});
        while (!stack.empty()) {
            ws();
            c = get();
            if (c == ']') {
                // Done before leave_dir, so the visitor does not close a folder that holds a
                // repeated name.
                check_duplicates(stack.back());
                stack.pop_back();
                call(v_.leave_dir());
                continue;
            }
            if (c != ',') fail_char(c, "\",\" or \"]\"");
            ws();
            c = peek();
            // Valid only until the push below, which may move the frames; both branches read the
            // device before that.
            Frame& parent = stack.back();
            if (c == '[') {
                get();
                // The root counts in stack.size(), so with a limit of 2 there may be two levels
                // below it: the check passes at sizes 1 and 2 and fails at 3.
                if (stack.size() > lim_.max_depth)
                    fail("folders are nested more than " + std::to_string(lim_.max_depth) + " levels deep");
                info(e, parent.dev, false);
                e.is_dir = true;
                // Added before the new frame notes names_.size(), so the hash belongs to the
                // parent's run and not to the folder's own.
                names_.push_back(XXH3_64bits(name_.data(), name_.size()));
                call(v_.enter_dir(e));
                stack.push_back(Frame{e.dev, names_.size()});
            } else if (c == '{') {
                info(e, parent.dev, false);
                names_.push_back(XXH3_64bits(name_.data(), name_.size()));
                call(v_.file(e));
            } else {
                fail_char(c, "an entry (\"{\" or \"[\")");
            }
        }
    }

    ByteSource& src_;
    ExportVisitor& v_;
    const ExportLimits& lim_;
    std::vector<char> buf_;
    const char* data_ = nullptr;  // the bytes at hand: in buf_, or lent by the source
    bool lends_ = true;
    std::size_t pos_ = 0, end_ = 0;
    // Where the current window starts in the input after decompression; the positions in errors
    // are built on it.
    std::uint64_t offset_ = 0;
    bool eof_ = false;
    ExportMeta meta_;
    // The name of the entry being read, overwritten by the next one.
    std::string name_;
    std::vector<std::uint64_t> names_;
};

}  // namespace

Expected<std::unique_ptr<ByteSource>> open_export_source(const std::string& file) {
    std::unique_ptr<ByteSource> raw;
    bool regular = false;
    if (file == "-") {
        raw = std::make_unique<FdSource>(STDIN_FILENO, false);
    } else {
        // open would stop at the NUL and read a file of a shorter name.
        if (file.find('\0') != std::string::npos)
            return Expected<std::unique_ptr<ByteSource>>::failure(ErrorCode::PathNotFound, std::strerror(ENOENT));
        // O_NOCTTY keeps a terminal given as the file from becoming the controlling terminal of
        // the process.
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return Expected<std::unique_ptr<ByteSource>>::failure(ErrorCode::Unreadable, std::strerror(errno));
        struct stat st {};
        // Only a regular file may be read ahead: a read from a pipe can block without end, and
        // closing the source would then wait for it.
        regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        raw = std::make_unique<FdSource>(fd, true);
    }
    return sniff(std::move(raw), regular);
}

// The bytes are viewed, not copied, so the caller must keep them as long as the source is in use.
std::unique_ptr<ByteSource> memory_source(std::string_view bytes) {
    auto s = sniff(std::make_unique<MemorySource>(bytes));
    return std::move(s.value());  // a memory source cannot fail to read
}

// On failure the visitor may already have been given part of the tree, so the caller has to
// discard what it built. Memory running out inside the visitor's methods is caught here as well.
Expected<ExportMeta> read_export(ByteSource& src, ExportVisitor& visitor, const ExportLimits& limits) {
    try {
        Parser p(src, visitor, limits);
        return p.run();
    } catch (const Failure& f) {
        return Expected<ExportMeta>::failure(ErrorCode::Unreadable, f.text);
    } catch (const std::bad_alloc&) {
        return Expected<ExportMeta>::failure(ErrorCode::Unreadable, "out of memory");
    }
}

}  // namespace kelvara::interchange
