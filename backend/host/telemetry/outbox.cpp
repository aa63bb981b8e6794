/*
 * Works through the report folder: lists the envelopes by age, trims them to a cap and hands them
 * one by one to a caller-supplied post function. The folder itself is the only state, with one
 * file per envelope plus a small file holding the end of a rate limit, so a later process can
 * carry on where this one stopped. What post returns decides whether a file is deleted and whether
 * the loop goes on.
 */
#include "telemetry/outbox.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "telemetry/envelope.h"

namespace kelvara::host::telemetry {

namespace fs = std::filesystem;

namespace {
constexpr const char* kRateLimitFile = "rate-limited-until";

std::optional<std::string> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return s;
}
}  // namespace

std::vector<fs::path> Outbox::pending() const {
    // Pairs sort by write time first and by path second, so files with equal times still have a
    // fixed order. A folder that cannot be opened gives an empty list.
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
        if (!entry.is_regular_file(ec) || entry.path().extension() != kEnvelopeSuffix) continue;
        found.emplace_back(entry.last_write_time(ec), entry.path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& [_, p] : found) out.push_back(std::move(p));
    return out;
}

void Outbox::prune() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
        if (entry.path().extension() == ".tmp") fs::remove(entry.path(), ec);
    }
    auto files = pending();
    // The list is oldest first: with 12 files and a cap of 10, i + 10 < 12 holds for 0 and 1, so
    // the two oldest go. Subtracting the cap from size() instead would wrap around when there are
    // fewer files than the cap.
    for (std::size_t i = 0; i + max_pending_ < files.size(); ++i) fs::remove(files[i], ec);
}

std::optional<Outbox::Clock::time_point> Outbox::rate_limited_until() const {
    const auto text = read_all(dir_ / kRateLimitFile);
    if (!text) return std::nullopt;
    try {
        // The file holds seconds since the epoch on the system clock, which still mean something
        // after a restart. stoll throws on text that is no number, and that reads as no limit.
        return Clock::time_point(std::chrono::seconds(std::stoll(*text)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void Outbox::send_pending(const Post& post, const Identity& who, Clock::time_point now,
                          const std::atomic<bool>& cancel) {
    std::error_code ec;
    if (auto until = rate_limited_until(); until && now < *until) return;
    fs::remove(dir_ / kRateLimitFile, ec);
    for (const auto& file : pending()) {
        // Asked before each file; whatever has not been posted yet stays in the folder.
        if (cancel) return;
        if (const auto size = fs::file_size(file, ec); !ec && size > kMaxEnvelopeBytes) {
            fs::remove(file, ec);
            continue;
        }
        const auto stored = read_all(file);
        // A file that cannot be read now is kept for another try, unlike one that reads but does
        // not parse.
        if (!stored) continue;
        const auto body = prepare_for_sending(*stored, who, now);
        if (!body) {
            fs::remove(file, ec);  // not an envelope: it will never be one
            continue;
        }
        const SendResult result = post(*body);
        switch (result.kind) {
            case SendResult::Kind::Sent:
            case SendResult::Kind::Rejected:
                fs::remove(file, ec);
                break;
            case SendResult::Kind::RateLimited: {
                // Stored as a point in time rather than a duration, so the check at the top of the
                // next call needs only the current time. Returning without a remove keeps this
                // envelope and all later ones.
                const auto until =
                    std::chrono::duration_cast<std::chrono::seconds>((now + result.retry_after).time_since_epoch());
                std::ofstream(dir_ / kRateLimitFile, std::ios::trunc) << until.count();
                return;
            }
            case SendResult::Kind::RetryLater:
                // The service is down or out of reach: the rest would fare no better now.
                return;
        }
    }
}

}  // namespace kelvara::host::telemetry
