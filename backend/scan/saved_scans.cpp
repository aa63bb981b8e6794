/*
 * Runs a scan while its walk is also gathered as an export, then hands that export to one
 * background thread and makes the scan the shown one without waiting for the write. The shown scan
 * holds a shared future of the export's descriptor, so code that needs the full data blocks on
 * that future, while code that reads the history waits for the writer thread to be idle. Exports
 * are read back through visitors, which can be chained: one leaves out removed entries, another
 * feeds a new writer. Where tree_mutex and saved_mutex are both held, tree_mutex is taken first.
 */
#include "saved_scans.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "interchange/engine_tree.h"
#include "interchange/export_writer.h"
#include "interchange/scan_export.h"
#include "paths.h"
#include "utf8.h"

namespace kelvara {

namespace {

Expected<Json> export_failed(const std::string& file, const std::string& why) {
    return Expected<Json>::failure(ErrorCode::ExportFailed,
                                   "Cannot write the scan export " + debug_quoted(file) + ": " + why);
}

// The swaps leave the old scan in the parameter and the old comparison in a local declared before
// the lock, so both are released after saved_mutex is. That order matters: ShownScan's destructor
// may wait for an export still being written. The comparison and the removed paths belong to the
// earlier tree and go with it.
void set_shown(ScanResultState& state, std::shared_ptr<const ShownScan> shown) {
    std::shared_ptr<const CompareView> old_compare;
    std::lock_guard s(state.saved_mutex);
    state.shown.swap(shown);
    old_compare.swap(state.compare);
    state.removed.clear();
}

// Passes an export's entries on to a writer as they are read.
class Forward : public interchange::ExportVisitor {
public:
    explicit Forward(interchange::ExportWriter& w) : w_(w) {}
    std::string enter_dir(const interchange::ExportEntry& e) override {
        // The writer has separate calls for the root and for the folders below it; the first
        // folder entered is the root.
        if (started_) w_.dir(e);
        else w_.root(e);
        started_ = true;
        return {};
    }
    std::string file(const interchange::ExportEntry& e) override {
        w_.file(e);
        return {};
    }
    std::string leave_dir() override {
        w_.end_dir();
        return {};
    }

private:
    interchange::ExportWriter& w_;
    bool started_ = false;
};

// Writes kept scans' exports after their scans replied, one at a time, on a thread that yields to the
// window: the page draws the results while the export is compressed behind it.
class KeptScanWriter {
public:
    static KeptScanWriter& instance() {
        static KeptScanWriter w;
        return w;
    }
    // run() returns only once stop_ is set and the queue is empty, so the join waits for the
    // queued jobs as well as the running one.
    ~KeptScanWriter() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        // An export started before the app quit is still put in place.
        if (thread_.joinable()) thread_.join();
    }
    // The future is taken before the task moves into the queue. The thread starts with the first
    // job, under the mutex, so two callers cannot both start it.
    std::shared_future<int> add(std::function<int()> job) {
        std::packaged_task<int()> task(std::move(job));
        std::shared_future<int> done = task.get_future().share();
        {
            std::lock_guard lock(mu_);
            jobs_.push_back(std::move(task));
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        // Wakes all waiters, because wait_idle() sleeps on the same condition variable: a single
        // wake-up could go to it and leave the job unnoticed.
        cv_.notify_all();
        return done;
    }
    // An empty queue is not enough, as the last job has left it while it still runs; busy_ covers
    // that time. A job must not call this, since it would wait for itself.
    void wait_idle() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    }

private:
    void run() {
        // Only this thread: Linux takes a thread's id where a process id is asked for.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            // The wait ended with nothing queued, so stop_ is what ended it.
            if (jobs_.empty()) return;
            std::packaged_task<int()> task = std::move(jobs_.front());
            jobs_.pop_front();
            // Set under the same lock as the pop, so wait_idle() cannot see an empty queue and an
            // idle thread while a job is in hand.
            busy_ = true;
            // The job runs unlocked, so add() can queue more during a long write.
            lock.unlock();
            task();
            lock.lock();
            busy_ = false;
            cv_.notify_all();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::packaged_task<int()>> jobs_;
    bool busy_ = false, stop_ = false;
    std::thread thread_;
};

// Writes a walk's export and opens it: under the kept scan's name, or (unkept) nameless. -1 when it failed.
int put_export_in_place(interchange::ScanExport& exp, const std::string& target, const std::string& kept) {
    auto done = exp.finish();
    if (!done) {
        std::cerr << "Cannot write the scan export " << debug_quoted(target) << ": " << done.error() << "\n";
        return -1;
    }
    const std::string& file = kept.empty() ? target : kept;
    // The export is finished under its pending name first, so the kept name appears in one step
    // and with complete content.
    if (!kept.empty() && rename(target.c_str(), kept.c_str()) != 0) {
        unlink(target.c_str());
        return -1;
    }
    // A failed open gives -1 like the other failures, though a kept file then stays in the history
    // under its name.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Unkept, it has no name: it goes when it is no longer shown, also after a crash.
    if (kept.empty()) unlink(file.c_str());
    return fd;
}

// The export a scan writes as it walks, or none (the scan still runs) when it cannot be made.
std::unique_ptr<interchange::ScanExport> open_scan_export(const ScanHistory& history, const std::string& target,
                                                          const std::string& path, std::uint64_t taken_at,
                                                          const std::string& progver) {
    // A path that names nothing is refused by the scan; nothing is made for it.
    if (!names_one_path(path)) return nullptr;
    if (auto err = history.ensure_dir()) {
        std::cerr << "Scan history folder " << debug_quoted(history.dir()) << " cannot be made: " << *err << "\n";
        return nullptr;
    }
    // The export stores whole seconds: a scan taken at 5123 ms is written as 5, and
    // open_saved_scan turns that back into 5000 ms.
    auto opened = interchange::ScanExport::open(target, path, progver, taken_at / 1000, true);
    if (!opened) {
        std::cerr << "Cannot write the scan export " << debug_quoted(target) << ": " << opened.error() << "\n";
        return nullptr;
    }
    return std::move(opened.value());
}

// Passes on an export without the entries (and what lies below them) that have left the shown tree.
class WithoutRemoved : public interchange::ExportVisitor {
public:
    // Turns each removed path into its form below the root: with root "/data", "/data/a/b" becomes
    // "a/b". Paths that are not below the root, and the root itself, are passed over.
    WithoutRemoved(interchange::ExportVisitor& inner, const std::string& root, const std::vector<std::string>& removed)
        : inner_(inner) {
        for (const auto& p : removed)
            if (auto comps = get_relative_components(root, p); comps && !comps->empty()) {
                std::string rel;
                for (const auto& c : *comps) rel += (rel.empty() ? "" : "/") + c;
                removed_.insert(std::move(rel));
            }
    }
    std::string meta(const interchange::ExportMeta& m) override { return inner_.meta(m); }
    std::string enter_dir(const interchange::ExportEntry& e) override {
        // skip_ counts the open folders from a removed one downwards: entering removed "a" makes
        // it 1, "a/b" inside it 2, and the two matching leaves bring it back to 0. The root is
        // never tested, as no folder is open yet for rel() to build on.
        if (skip_ > 0 || (!open_.empty() && gone(e.name))) {
            ++skip_;
            return {};
        }
        // The root is stored as an empty path, so its children are plain names ("a") and theirs
        // are joined ("a/b"), matching the form in removed_.
        open_.push_back(open_.empty() ? std::string() : rel(e.name));
        return inner_.enter_dir(e);
    }
    std::string file(const interchange::ExportEntry& e) override {
        // skip_ has to be tested first: skipped folders are not pushed on open_, so inside one
        // gone() would join the name to the wrong parent.
        return skip_ > 0 || gone(e.name) ? std::string() : inner_.file(e);
    }
    std::string leave_dir() override {
        // A skipped folder was neither pushed nor passed on, so leaving it must not pop open_ or
        // reach the inner visitor.
        if (skip_ > 0) {
            --skip_;
            return {};
        }
        open_.pop_back();
        return inner_.leave_dir();
    }

private:
    // The removed paths and the export both hold names as bytes.
    std::string rel(std::string_view raw) const {
        return open_.back().empty() ? std::string(raw) : open_.back() + "/" + std::string(raw);
    }
    bool gone(std::string_view raw) const { return removed_.count(rel(raw)) != 0; }

    interchange::ExportVisitor& inner_;
    std::set<std::string> removed_;
    std::vector<std::string> open_;  // the open folders' paths below the root
    std::size_t skip_ = 0;
};

}  // namespace

Expected<interchange::ExportMeta> read_shown_export(const ShownScan& shown, const std::string& root,
                                                    const std::vector<std::string>& removed,
                                                    interchange::ExportVisitor& visitor) {
    auto src = interchange::open_export_source(shown.source());
    if (!src) return Expected<interchange::ExportMeta>::failure(src);
    // With nothing removed the reader drives the visitor directly, without a path built and looked
    // up for each entry.
    if (removed.empty()) return interchange::read_export(*src.value(), visitor);
    WithoutRemoved filtered(visitor, root, removed);
    return interchange::read_export(*src.value(), filtered);
}

// Waits if the export is still being written, because the descriptor to close is known only then.
// Avoid dropping the last reference while holding a lock others need.
ShownScan::~ShownScan() {
    if (int f = export_fd(); f >= 0) close(f);
}

// Wraps the descriptor in a future that is already ready, so both forms of hold() are read the
// same way. Call it once per object: a second call would replace the future without closing the
// earlier descriptor.
void ShownScan::hold(int fd) {
    std::promise<int> in_place;
    in_place.set_value(fd);
    fd_ = in_place.get_future().share();
}

// Opening this path gives a new file offset, which a duplicated descriptor would share, and works
// for an export that no longer has a name. It is valid only while this object keeps its descriptor
// open.
std::string ShownScan::source() const { return "/proc/self/fd/" + std::to_string(export_fd()); }

void wait_for_kept_scans() { KeptScanWriter::instance().wait_idle(); }

// With the last value at 1000 and the clock also at 1000, or set back to 900, the result is 1001.
// A failed exchange reloads prev, so next is worked out again from the value another thread
// stored.
std::uint64_t next_scan_time_ms() {
    static std::atomic<std::uint64_t> last{0};
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::uint64_t prev = last.load(std::memory_order_relaxed);
    std::uint64_t next;
    do {
        next = std::max(now, prev + 1);
    } while (!last.compare_exchange_weak(prev, next, std::memory_order_relaxed));
    return next;
}

Json saved_scan_info(const std::string& file, const std::string& root, std::optional<std::uint64_t> taken_at) {
    Json j = Json::object();
    // JSON text has to be valid UTF-8, while file names on Linux can hold other bytes.
    j["file"] = lossy_utf8(file);
    j["root"] = lossy_utf8(root);
    j["taken_at"] = taken_at ? Json(*taken_at) : Json(nullptr);
    return j;
}

Expected<Json> bad_export(const std::string& file, const std::string& why) {
    return Expected<Json>::failure(ErrorCode::BadExport,
                                   "Cannot open the saved scan " + debug_quoted(file) + ": " + why);
}

Expected<int> open_export_file(const std::string& file) {
    // A name with a NUL is reported as a file that does not exist, before any system call could
    // act on its shorter form.
    if (!names_one_path(file)) return Expected<int>::failure(ErrorCode::BadExport, std::strerror(ENOENT));
    struct stat st {};
    // Follows links, so a link to a regular file is accepted. The type is tested before the open
    // because opening a pipe or a device can have effects of its own.
    if (stat(file.c_str(), &st) != 0) return Expected<int>::failure(ErrorCode::BadExport, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Expected<int>::failure(ErrorCode::BadExport, "it is not a regular file");
    // Not blocking, in case the name now leads to a pipe; checked again on what was opened.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Expected<int>::failure(ErrorCode::BadExport, std::strerror(errno));
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Expected<int>::failure(ErrorCode::BadExport, "it is not a regular file");
    }
    // The caller now owns the descriptor; here it is handed to ShownScan::hold(), whose object
    // closes it.
    return fd;
}

Expected<Json> start_kept_scan(ScanResultState& state, EventSink& sink, const std::string& path, ScanOptions options,
                               ScanStop stop, const ScanHistory& history, bool keep, const std::string& progver,
                               const DiskSpaceQuery& disk_space) {
    const std::uint64_t taken_at = next_scan_time_ms();
    std::string target = keep ? history.pending_file(taken_at, path) : history.unsaved_file(taken_at);
    std::unique_ptr<interchange::ScanExport> out = open_scan_export(history, target, path, taken_at, progver);
    // The walk gathers into the export through the options, so `out` has to outlive start_scan.
    if (out) options.export_to = out->walk();
    auto result = start_scan(state, sink, path, disk_space, nullptr, &options, stop);
    // A cancelled or failed scan drops its export here, which removes the file.
    if (!result || result.value()["tree"].is_null()) return result;

    auto shown = std::make_shared<ShownScan>();
    shown->root = path;
    shown->taken_at = taken_at;
    if (out) {
        // The kept name includes the tree's total size, known only after the walk; until then the
        // export goes by its pending name.
        const std::string kept =
            keep ? history.kept_file(taken_at, path, result.value()["tree"].value("size", 0ULL)) : std::string();
        if (keep) {
            shown->file = kept;
            // The page tells this scan from the earlier ones of its history by this entry.
            result.value()["kept"] = Json{{"file", kept}, {"taken_at", taken_at}};
        }
        // The shown scan waits for the export's descriptor (-1 when it could not be written) only when read.
        std::shared_ptr<interchange::ScanExport> exp = std::move(out);
        // std::function needs a copyable job, hence the shared pointer to the export. The names
        // and the history are captured by copy, since the job can run after this function has
        // returned.
        shown->hold(KeptScanWriter::instance().add([exp, target, kept, history]() mutable {
            int fd = -1;
            // An exception that got out would be stored in the future and thrown again by each
            // get(), also the one in ShownScan's destructor, so a failed write becomes -1 here.
            try {
                fd = put_export_in_place(*exp, target, kept);
            } catch (const std::exception& e) {
                std::cerr << "Cannot write the scan export " << debug_quoted(target) << ": " << e.what() << "\n";
            }
            exp.reset();
            // Pruning follows the rename, so the new export is already in the folder, and it ends
            // before wait_for_kept_scans() can return.
            if (!kept.empty()) history.prune();
            return fd;
        }));
    }
    // Done without an export too: keeps_export() is then false, a comparison falls back on the
    // trimmed tree, and exporting is refused.
    set_shown(state, std::move(shown));
    return result;
}

Expected<Json> open_saved_scan(ScanResultState& state, const std::string& file) {
    // It may be a kept scan still being written.
    wait_for_kept_scans();
    auto fd = open_export_file(file);
    if (!fd) return bad_export(file, fd.error());
    auto shown = std::make_shared<ShownScan>();
    // Held from here on, so each early return below closes the descriptor.
    shown->hold(fd.value());
    shown->file = file;
    // Read through the held descriptor and not by name, so the tree shown now and a later export
    // or comparison come from the same file even if the name is replaced.
    auto src = interchange::open_export_source(shown->source());
    if (!src) return bad_export(file, src.error());
    auto loaded = interchange::load_engine_tree(*src.value());
    if (!loaded) return bad_export(file, loaded.error());
    interchange::LoadedTree& t = loaded.value();
    shown->root = t.path;
    // A timestamp of 0 means the export gives no time, and taken_at stays unset.
    if (t.meta.timestamp) shown->taken_at = t.meta.timestamp * 1000;

    Json resp = Json::object();
    // Built before the locks are taken, and before the root is moved into the state below.
    resp["tree"] = to_file_node(t.root, t.raw_path);
    resp["blocked_time_ms"] = 0;
    resp["saved"] = saved_scan_info(file, t.path, shown->taken_at);

    // These take over the replaced values and are declared outside the locked block, so freeing a
    // large tree, or waiting for an old export, holds up nobody else.
    std::optional<InMemoryNode> old;
    std::shared_ptr<const ShownScan> old_shown;
    std::shared_ptr<const CompareView> old_compare;
    {
        std::lock_guard lock(state.tree_mutex);
        old = std::move(state.tree);
        // No step from the lock onwards reports an error: every failure has returned by now with
        // the earlier tree still shown. Tree, root path and shown scan change under one hold of
        // tree_mutex, so read_shown_locked() cannot see a mix of this scan and the one before.
        state.tree = std::move(t.root);
        {
            std::lock_guard r(state.root_path_mutex);
            state.root_path = t.raw_path;
        }
        std::lock_guard s(state.saved_mutex);
        old_shown = std::exchange(state.shown, std::move(shown));
        old_compare = std::exchange(state.compare, nullptr);
        state.removed.clear();
    }
    return resp;
}

ShownNow read_shown_locked(ScanResultState& state) {
    ShownNow now;
    now.root = read_root_path(state);
    std::lock_guard s(state.saved_mutex);
    // Copying the pointer keeps the export open for the caller after the locks are released, even
    // if another scan is shown meanwhile.
    now.shown = state.shown;
    now.removed = state.removed;
    return now;
}

Expected<Json> export_shown_scan(ScanResultState& state, const std::string& file, const std::string& progver) {
    ShownNow now;
    {
        std::lock_guard lock(state.tree_mutex);
        if (!state.tree) return Expected<Json>::failure(ErrorCode::NotInScan, "There is no scan to export");
        now = read_shown_locked(state);
    }
    const auto& [shown, root, removed] = now;
    // export_fd() may wait for the background write, which is why it is asked only after
    // tree_mutex is released.
    if (!shown || shown->export_fd() < 0) return export_failed(file, "the full scan was not kept");
    if (!names_one_path(file)) return export_failed(file, std::strerror(EINVAL));
    // A time that is not known is written as 0, which open_saved_scan reads back as none.
    const std::uint64_t timestamp = shown->taken_at ? *shown->taken_at / 1000 : 0;
    auto writer = interchange::ExportWriter::open(file, "kelvara", progver, timestamp);
    if (!writer) return export_failed(file, writer.error());
    Forward forward(*writer.value());
    // Dropping the writer without finishing it removes what it wrote.
    auto read = read_shown_export(*shown, root, removed, forward);
    if (!read) return export_failed(file, "the scan could not be read back: " + read.error());
    auto done = writer.value()->finish();
    if (!done) return export_failed(file, done.error());
    return Json(nullptr);
}

Json scan_history_json(const ScanHistory& history, const std::string& root) {
    // Without this a scan that has just replied could be missing from the list, as its export gets
    // its kept name later.
    wait_for_kept_scans();
    Json out = Json::array();
    for (const auto& k : history.list(root)) {
        Json j = Json::object();
        j["file"] = lossy_utf8(k.file);
        j["root"] = lossy_utf8(k.root);
        j["taken_at"] = k.taken_at;
        j["total"] = k.total;
        out.push_back(std::move(j));
    }
    return out;
}

}  // namespace kelvara
