/*
 * Turns a nested series of entries into JSON text, gathers it in a buffer, and sends it on, plain
 * or through zstd, whenever the buffer is large enough. A stack of device numbers follows the open
 * folders, so that an entry's device is written only where it differs from its folder's. The first
 * write or compression error is kept and later output is dropped, which leaves finish as the place
 * where the caller learns of it. Until finish renames the temporary file, destroying the writer
 * removes it.
 */
#include "export_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace kelvara::interchange {

void append_json_string(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
}

void append_entry_info(std::string& out, const ExportEntry& e, bool with_dev) {
    out += "{\"name\":\"";
    append_json_string(out, e.name);
    out += "\"";
    auto num = [&](std::string_view key, std::uint64_t v) {
        // The largest 64-bit value has 20 digits, so to_chars cannot run out of room here.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        out += ",\"";
        out += key;
        out += "\":";
        out.append(digits, end);
    };
    // Zero sizes are left out, and the device is written even when it is 0, because there its
    // presence carries the meaning.
    if (e.asize) num("asize", e.asize);
    if (e.dsize) num("dsize", e.dsize);
    if (with_dev) num("dev", e.dev);
    if (!e.is_dir && e.nlink > 1) {
        num("ino", e.ino);
        out += ",\"hlnkc\":true";
        num("nlink", e.nlink);
    }
    if (e.read_error) out += ",\"read_error\":true";
    switch (e.excluded) {
        case Excluded::None:
            break;
        // An unrecognised reason is written as a pattern, so it reads back as Excluded::Pattern.
        case Excluded::Pattern:
        case Excluded::Unknown:
            out += ",\"excluded\":\"pattern\"";
            break;
        case Excluded::OtherFs:
            out += ",\"excluded\":\"otherfs\"";
            break;
        case Excluded::KernelFs:
            out += ",\"excluded\":\"kernfs\"";
            break;
        case Excluded::Firmlink:
            out += ",\"excluded\":\"frmlnk\"";
            break;
    }
    if (e.notreg) out += ",\"notreg\":true";
    // Only where a reader needs it to tell a symbolic link from another special file.
    if (e.has_mode) num("mode", e.mode);
    if (e.mtime) num("mtime", e.mtime);
    out += "}";
}

namespace {

constexpr std::size_t kFlushAt = 1 << 18;
// The export is compressed on the walk's own threads, so its cost is the scan's: level 1 takes half the
// CPU of level 3 on a million-entry export for a file about 12 % larger.
constexpr int kZstdLevel = 1;

bool ends_with(const std::string& s, std::string_view tail) {
    // The length test comes first, because the subtraction would wrap for a string shorter than
    // the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Entries only append to buf_; flush empties it. A non-empty tmp_ means that a temporary file
// exists and has not been renamed yet.
class Writer : public ExportWriter {
public:
    ~Writer() override {
        // Reached with a name still set when the export failed or was dropped before finish.
        if (!tmp_.empty()) unlink(tmp_.c_str());
        if (fd_ >= 0 && fd_ != STDOUT_FILENO) close(fd_);
        ZSTD_freeCCtx(cctx_);
    }

    Expected<bool> start(const std::string& file, bool compress) {
        if (file == "-") {
            fd_ = STDOUT_FILENO;
        } else {
            // The system calls would stop at the NUL and act on a different, shorter name.
            if (file.find('\0') != std::string::npos)
                return Expected<bool>::failure(ErrorCode::Internal, std::strerror(EINVAL));
            struct stat st {};
            // Renaming over a device or a pipe would replace it with a file. A target that does
            // not exist yet fails stat and passes.
            if (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                return Expected<bool>::failure(ErrorCode::Internal, "it is not a regular file");
            // The temporary file sits beside the target, so the rename cannot cross file systems.
            tmp_ = file + ".partial-XXXXXX";
            // mkostemp writes the chosen name into tmp_ itself, which the rename and the
            // destructor use later.
            fd_ = mkostemp(tmp_.data(), O_CLOEXEC);
            if (fd_ < 0) {
                int err = errno;
                // No file was made, so the destructor must not try to remove one by this name.
                tmp_.clear();
                return Expected<bool>::failure(ErrorCode::Internal, std::strerror(err));
            }
            target_ = file;
        }
        if (compress) {
            cctx_ = ZSTD_createCCtx();
            if (!cctx_) return Expected<bool>::failure(ErrorCode::Internal, "out of memory");
            ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, kZstdLevel);
            ZSTD_CCtx_setParameter(cctx_, ZSTD_c_checksumFlag, 1);
            zbuf_.resize(ZSTD_CStreamOutSize());
        }
        return true;
    }

    void header(const std::string& progname, const std::string& progver, std::uint64_t timestamp) {
        buf_ += "[1,2,{\"progname\":\"";
        append_json_string(buf_, progname);
        buf_ += "\",\"progver\":\"";
        append_json_string(buf_, progver);
        buf_ += "\",\"timestamp\":" + std::to_string(timestamp) + "}";
    }

    void root(const ExportEntry& e) override {
        // The comma can always come first, because the header has already put elements in the
        // outer array.
        buf_ += ",\n[";
        info(e, true);
        devs_.push_back(e.dev);
    }
    void dir(const ExportEntry& e) override {
        buf_ += ",\n[";
        // The info is written before the push, so the folder's device is compared with its
        // parent's and not with its own.
        info(e, false);
        devs_.push_back(e.dev);
        maybe_flush();
    }
    void file(const ExportEntry& e) override {
        buf_ += ",\n";
        info(e, false);
        maybe_flush();
    }
    // The items carry their own commas and brackets and leave devs_ alone, so a folder in them
    // must be complete.
    void splice(std::string_view items) override {
        buf_ += items;
        maybe_flush();
    }
    void end_dir() override {
        if (devs_.empty()) return;
        devs_.pop_back();
        buf_ += "]";
    }

    Expected<bool> finish() override {
        while (!devs_.empty()) end_dir();
        // Closes the outer array that header opened.
        buf_ += "]\n";
        flush(true);
        if (!error_.empty()) return Expected<bool>::failure(ErrorCode::Internal, error_);
        if (!tmp_.empty()) {
            // The data is forced to disk before the rename, so that a crash cannot leave the final
            // name on contents that were never stored.
            if (fsync(fd_) != 0 || close(fd_) != 0) {
                fd_ = -1;
                return Expected<bool>::failure(ErrorCode::Internal, std::strerror(errno));
            }
            // Keeps the destructor from closing a descriptor number that may since belong to
            // something else.
            fd_ = -1;
            if (rename(tmp_.c_str(), target_.c_str()) != 0)
                return Expected<bool>::failure(ErrorCode::Internal, std::strerror(errno));
            // The file now has its final name, so the destructor has nothing to remove.
            tmp_.clear();
        }
        return true;
    }

private:
    void info(const ExportEntry& e, bool root) {
        append_entry_info(buf_, e, root || devs_.empty() || e.dev != devs_.back());
    }

    void maybe_flush() {
        if (buf_.size() >= kFlushAt) flush(false);
    }
    void write_raw(const char* p, std::size_t n) {
        // write may take only part of the bytes, so the loop goes on from where it stopped; a call
        // broken off by a signal is repeated.
        while (n && error_.empty()) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                error_ = std::strerror(errno);
                return;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    void flush(bool last) {
        // After an error the text is thrown away, so the buffer does not grow while the caller
        // goes on feeding entries.
        if (!error_.empty()) {
            buf_.clear();
            return;
        }
        if (!cctx_) {
            write_raw(buf_.data(), buf_.size());
        } else {
            ZSTD_inBuffer in{buf_.data(), buf_.size(), 0};
            ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
            for (;;) {
                ZSTD_outBuffer out{zbuf_.data(), zbuf_.size(), 0};
                std::size_t left = ZSTD_compressStream2(cctx_, &out, &in, mode);
                if (ZSTD_isError(left)) {
                    error_ = ZSTD_getErrorName(left);
                    break;
                }
                write_raw(zbuf_.data(), out.pos);
                // At the end zstd must report 0 bytes left, which means the frame is complete and
                // written out. Before that it is enough that the input was consumed; zstd may hold
                // back output for a later call.
                if (last ? left == 0 : in.pos == in.size) break;
            }
        }
        buf_.clear();
    }

    int fd_ = -1;
    std::string tmp_, target_;
    ZSTD_CCtx* cctx_ = nullptr;
    std::vector<char> zbuf_;
    std::string buf_;
    // One device per open folder, innermost last.
    std::vector<std::uint64_t> devs_;
    std::string error_;
};

}  // namespace

Expected<std::unique_ptr<ExportWriter>> ExportWriter::open(const std::string& file, const std::string& progname,
                                                           const std::string& progver, std::uint64_t timestamp) {
    auto w = std::make_unique<Writer>();
    auto ok = w->start(file, file != "-" && ends_with(file, ".zst"));
    if (!ok) return Expected<std::unique_ptr<ExportWriter>>::failure(ok);
    w->header(progname, progver, timestamp);
    return std::unique_ptr<ExportWriter>(std::move(w));
}

}  // namespace kelvara::interchange
