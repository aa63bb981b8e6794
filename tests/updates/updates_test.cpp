// The updater with real parts: packages signed by the minisign tool with keys made here, served by a local
// feed server, installed into a temporary installation tree. Every refusal must leave that tree exactly as
// it was.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "../engine/test_util.h"
#include "commands/command_handler.h"
#include "commands/commands.h"
#include "commands/file_actions.h"
#include "feed_server.h"
#include "updates/feed.h"
#include "updates/install.h"
#include "updates/minisign.h"
#include "updates/semver.h"
#include "updates/service.h"

namespace kelvara::updates {
namespace {

namespace fs = std::filesystem;
using test::FeedServer;
using test::TempDir;

// Reads in binary mode so that packages and signatures come back byte for byte. A file that cannot
// be opened gives an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& bytes,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(p.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the content is
    // complete before the mode is set. Setting the mode explicitly makes it independent of the
    // umask.
    std::ofstream(p, std::ios::binary) << bytes;
    fs::permissions(p, perms);
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a closing NUL, which must not end up in the string: 3 bytes give a
    // length of 5, cut to 4 characters.
    out.resize(out.size() - 1);
    return out;
}

// Returns what the command wrote to standard output. A non-zero exit marks the test as failed but
// does not stop it, so later checks may fail as a consequence.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << cmd;
    return out;
}

// Everything about a tree that an installation could change: names, types, modes, contents, link targets.
std::string snapshot(const fs::path& root) {
    std::vector<std::string> lines;
    // The iterator does not follow links to directories by default, so `current` appears as one
    // link line and not as a second copy of the version it points to.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto& p = it->path();
        // lstat describes the link itself; stat would report the mode of its target and the link
        // branch below would never be taken.
        struct stat st {};
        ::lstat(p.c_str(), &st);
        std::ostringstream line;
        line << fs::relative(p, root).string() << " mode=" << std::oct << st.st_mode << std::dec;
        if (S_ISLNK(st.st_mode)) line << " -> " << fs::read_symlink(p).string();
        // Base64 keeps any content, line breaks included, on the single line of its file.
        if (S_ISREG(st.st_mode)) line << " data=" << base64(read_file(p));
        lines.push_back(line.str());
    }
    // Directory order is unspecified, so without sorting two equal trees could give different
    // strings.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
}

// Describes one archive member. Tests fill it by position, so the order of the fields is part of
// its use: `{"lib/evil", "/etc", true}` is a symbolic link. make_archive looks at `hardlink`
// first, then `link`, then `dir`; with none set the entry is a regular file. For a hard link, too,
// `content` is the target.
struct Entry {
    std::string name;
    std::string content;  // file content, or the link target when `link`
    bool link = false;
    bool dir = false;
    bool hardlink = false;
    unsigned mode = 0755;
};

// Writes a gzip-compressed tar file. Names and link targets go in as given, so tests can build
// packages with `..` or absolute paths. It returns void because ASSERT_EQ leaves the function with
// a plain return.
void make_archive(const fs::path& out, const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.name.c_str());
        archive_entry_set_perm(en, e.mode);
        if (e.hardlink) {
            archive_entry_set_filetype(en, AE_IFREG);
            archive_entry_set_hardlink(en, e.content.c_str());
            // A hard link refers to the data of another member, so it declares no size and no data
            // is written for it below.
            archive_entry_set_size(en, 0);
        } else if (e.link) {
            archive_entry_set_filetype(en, AE_IFLNK);
            archive_entry_set_symlink(en, e.content.c_str());
        } else if (e.dir) {
            archive_entry_set_filetype(en, AE_IFDIR);
        } else {
            archive_entry_set_filetype(en, AE_IFREG);
            archive_entry_set_size(en, static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(a, en);
        // Just a regular file has a body, and it must follow its own header with as many bytes as
        // the header declared.
        if (!e.link && !e.dir && !e.hardlink) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(en);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// The script ignores its arguments, so `kelvara --version` prints the version. Running the
// installed file thereby shows which version is in place and that it is executable.
std::string launcher(const std::string& version) { return "#!/bin/sh\necho " + version + "\n"; }

// A package the updater must accept. It holds one explicit folder, files whose folders have no
// entry of their own, a file with mode 0644 among the 0755 ones, and a relative link that stays
// inside the package. The refusal cases add one bad entry to this list, so that entry is the sole
// reason for the refusal.
std::vector<Entry> good_package(const std::string& version) {
    return {{"bin", "", false, true},
            {"bin/kelvara", launcher(version)},
            {"share/doc/README", "Kelvara " + version + "\n", false, false, false, 0644},
            {"lib/libhelper.so", "lib"},
            {"lib/libhelper.so.1", "libhelper.so", true}};
}

TEST(SemVer, OrdersPreReleasesBeforeTheirReleaseAndIgnoresBuildMetadata) {
    // Ascending; every pair must compare in this order.
    const std::vector<std::string> order = {"1.0.0",           "2026.7.1-alpha",   "2026.7.1-alpha.1", "2026.7.1-beta",
                                            "2026.7.1-beta.2", "2026.7.1-beta.10", "2026.7.1-rc.1",    "2026.7.1",
                                            "2026.7.2-beta",   "2026.7.2",         "2026.10.0",        "2027.0.0"};
    // Compares each version with each other one in both directions and with itself, which also
    // checks that the order is antisymmetric. For i = 4 (`beta.2`) and j = 5 (`beta.10`) the
    // result must be -1: numeric parts compare as numbers, whereas as text `10` would come before
    // `2`.
    for (size_t i = 0; i < order.size(); ++i) {
        for (size_t j = 0; j < order.size(); ++j) {
            auto a = parse_semver(order[i]), b = parse_semver(order[j]);
            ASSERT_TRUE(a && b) << order[i] << " " << order[j];
            const int want = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(compare(*a, *b), want) << order[i] << " vs " << order[j];
        }
    }
    EXPECT_EQ(compare(*parse_semver("2026.7.1+build.5"), *parse_semver("2026.7.1+other")), 0);
    // A leading `v` is accepted and does not count in the comparison.
    EXPECT_EQ(compare(*parse_semver("v2026.7.1"), *parse_semver("2026.7.1")), 0);
    // Each string breaks one rule, among them too few or too many numbers, a leading zero in a
    // number or a numeric pre-release part, an empty pre-release or build part, a forbidden
    // character and a leading space.
    for (const char* bad : {"", "2026.7", "2026.07.1", "2026.7.1-", "2026.7.1-beta.01", "2026.7.1-be$ta", "1.2.3.4",
                            "a.b.c", "2026.7.1+", " 1.2.3"}) {
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
}

TEST(Feed, ReadsStaticAndDynamicShapes) {
    // A row with both `version` and `error` empty means the feed was read successfully but offers
    // nothing, which is a different outcome from a failure.
    struct Case {
        long status;
        std::string body;
        std::string version;  // "" = nothing offered
        std::string error;    // non-empty = failure containing this
    };
    const std::string entry = R"({"signature":"c2ln","url":"https://x/p.tar.gz"})";
    // The target is linux-x86_64 throughout. A feed that lists just another platform offers
    // nothing, while a feed that has an offer for this target but lacks its url or signature is an
    // error. A 204 answer needs no body.
    const std::vector<Case> cases = {
        {200,
         R"({"version":"2026.7.2","notes":"n","pub_date":"2026-07-02T00:00:00Z","platforms":{"linux-x86_64":)" + entry +
             "}}",
         "2026.7.2", ""},
        {200, R"({"version":"2026.7.2","platforms":{"darwin-aarch64":)" + entry + "}}", "", ""},
        {200, R"({"version":"2026.7.3","url":"https://x/p.tar.gz","signature":"c2ln"})", "2026.7.3", ""},
        {204, "", "", ""},
        {200, "{not json", "", "not a JSON object"},
        {200, "[]", "", "not a JSON object"},
        {200, R"({"platforms":{}})", "", "no version"},
        {200, R"({"version":"2026.7.2","url":"https://x/p"})", "", "no signature"},
        {200, R"({"version":"2026.7.2","platforms":{"linux-x86_64":{"signature":"c2ln"}}})", "", "no package url"},
        {500, "oops", "", "HTTP 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = parse_feed(c.status, c.body, "linux-x86_64");
        // Failures are handled first because the result holds a value just when parsing succeeded.
        // That value may itself be empty, which is compared as the empty version below.
        if (!c.error.empty()) {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r.value() ? r.value()->version : "", c.version);
    }
}

TEST(Http, OnlyHttpsUnlessLoopbackIsAllowedForTests) {
    // check_url returns a reason for refusing, so EXPECT_FALSE here means the address is accepted
    // and EXPECT_TRUE means it is refused. The default policy takes the https address but refuses
    // plain http even to the loopback address.
    HttpPolicy release;
    HttpPolicy tests;
    tests.allow_loopback_http = true;
    EXPECT_FALSE(check_url("https://kelvara.app/api/update", release));
    EXPECT_TRUE(check_url("http://127.0.0.1:8080/api/update", release));
    EXPECT_FALSE(check_url("http://127.0.0.1:8080/api/update", tests));
    // The exception for tests covers the numeric loopback address, not the name `localhost`, other
    // hosts over http or other schemes.
    EXPECT_TRUE(check_url("http://localhost:8080/api/update", tests));
    EXPECT_TRUE(check_url("http://kelvara.app/api/update", tests));
    EXPECT_TRUE(check_url("file:///etc/passwd", tests));
    EXPECT_TRUE(check_url("ftp://127.0.0.1/x", tests));
}

// Gives each test its own keys, feed server and installation tree. The usual path is publish(),
// which builds, signs and offers a package, then update(), which checks and installs through a new
// UpdateService. Tests change `config` before a service is made from it, and may alter `package`
// or `signature` between publish() and another serve() to offer damaged data.
class Updater : public ::testing::Test {
public:
    void SetUp() override {
        // sodium_init returns 1 when the library is already initialised, as happens from the
        // second test on in the same process, so just a negative result is a failure.
        ASSERT_GE(sodium_init(), 0);
        run("minisign -G -W -p " + t / "k.pub" + " -s " + t / "k.key" + " >/dev/null");
        // The second key pair is valid but is not the one in the configuration; it serves to sign
        // a package that must be refused.
        run("minisign -G -W -p " + t / "other.pub" + " -s " + t / "other.key" + " >/dev/null");
        // The layout is one folder per version, with `current` as a relative link to the one in
        // use. An update adds a folder and moves the link.
        root = t.path() / "lib" / "kelvara";
        write_file(root / "2026.7.1-beta" / "bin" / "kelvara", launcher("2026.7.1-beta"), fs::perms(0755));
        write_file(root / "2026.7.1-beta" / "share" / "note", "old\n");
        fs::create_symlink("2026.7.1-beta", root / "current");
        config.endpoint = server.url("/api/update");
        // The configured key is the whole key file in base64, comment line included, not just the
        // key line.
        config.public_key = base64(read_file(t / "k.pub"));
        config.current_version = "2026.7.1-beta";
        config.target = "linux-x86_64";
        config.http.allow_loopback_http = true;
        // Short limits let the cases with a silent server end after about a second and a half.
        config.http.total_timeout = std::chrono::milliseconds(1500);
        config.http.stall_timeout = std::chrono::milliseconds(1500);
        config.install_root = root;
    }

    // Builds, signs and serves a package, and a static feed offering it.
    void publish(const std::string& version, const std::vector<Entry>& entries, const std::string& key = "k",
                 const std::string& sign_flags = "") {
        // The package and its signature stay in the members after signing, so a test can change
        // them without the key being used again. The text given with -t is the signed trusted
        // comment, `kelvara 2026.7.2` for example, which one refusal case alters.
        const fs::path pkg = t.path() / ("kelvara-" + version + ".tar.gz");
        make_archive(pkg, entries);
        run("minisign -S " + sign_flags + " -s " + t / (key + ".key") + " -m " + pkg.string() + " -t 'kelvara " +
            version + "' >/dev/null");
        package = read_file(pkg);
        signature = read_file(pkg.string() + ".minisig");
        serve(version);
    }

    // Offers the members as they are now and signs nothing. Changing `package` and calling this
    // again therefore serves new bytes with the old signature. It also replaces any earlier answer
    // for the feed and the package path, which lets several cases run on one server.
    void serve(const std::string& version) {
        server.set("/pkg.tar.gz", FeedServer::reply(200, package));
        Json feed = {
            {"version", version},
            {"notes", "Faster scans.\nFewer bugs."},
            {"pub_date", "2026-07-02T10:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"signature", base64(signature)}, {"url", server.url("/pkg.tar.gz")}}}}}};
        server.set("/api/update", FeedServer::reply(200, feed.dump()));
    }

    // Signs any file with the accepted key. The signature is valid, so what the updater refuses is
    // the content of the file.
    void run_sign_and_serve(const std::string& version, const fs::path& file) {
        run("minisign -S -s " + t / "k.key" + " -m " + file.string() + " >/dev/null");
        package = read_file(file);
        signature = read_file(file.string() + ".minisig");
        serve(version);
    }

    // Checks and installs; the error text, or "" on success.
    std::string update(std::vector<Json>* events = nullptr) {
        UpdateService service(config);
        auto found = service.check({{"x-include-beta", "false"}});
        if (!found) return found.error();
        // This text comes from the helper itself, so tests can tell a successful check without an
        // offer from an error and from a finished installation, which gives an empty string.
        if (found.value().is_null()) return "nothing offered";
        // The installation takes the `rid` that check() returned, so a check on the same service
        // has to come first.
        auto err = service.download_and_install(found.value()["rid"].get<std::uint64_t>(), {}, [&](const Json& e) {
            if (events) events->push_back(e);
        });
        return err.value_or("");
    }

    TempDir t;
    FeedServer server;
    fs::path root;
    UpdateConfig config;
    std::string package;
    std::string signature;
};

TEST_F(Updater, CheckDescribesANewerReleaseAndSendsTheBetaHeader) {
    publish("2026.7.2", good_package("2026.7.2"));
    UpdateService service(config);
    auto found = service.check({{"x-include-beta", "true"}});
    ASSERT_TRUE(found) << found.error();
    const Json& d = found.value();
    EXPECT_EQ(d["version"], "2026.7.2");
    EXPECT_EQ(d["currentVersion"], "2026.7.1-beta");
    EXPECT_EQ(d["date"], "2026-07-02T10:00:00Z");
    EXPECT_EQ(d["body"], "Faster scans.\nFewer bugs.");
    EXPECT_EQ(d["rawJson"]["platforms"]["linux-x86_64"]["url"], server.url("/pkg.tar.gz"));
    EXPECT_TRUE(d["rid"].is_number_unsigned());
    EXPECT_EQ(server.last_headers("/api/update")["x-include-beta"], "true");

    // The dynamic shape, and the answers that offer nothing.
    server.set("/api/update",
               FeedServer::reply(200, R"({"version":"2026.8.0","notes":"","url":"https://x/p","signature":"c2ln"})"));
    // In this shape the url and the signature stand at the top level, with no list of platforms.
    EXPECT_EQ(service.check({}).value()["version"], "2026.8.0");
    server.set("/api/update", FeedServer::reply(204, ""));
    EXPECT_TRUE(service.check({}).value().is_null());
    // Covers the installed version itself, an earlier pre-release of the same version and an
    // earlier release. Each is a valid offer, yet the answer is null because none is newer than
    // 2026.7.1-beta.
    for (const char* same_or_older : {"2026.7.1-beta", "2026.7.1-alpha", "2026.7.0"}) {
        server.set("/api/update",
                   FeedServer::reply(
                       200, Json{{"version", same_or_older}, {"url", "https://x"}, {"signature", "c2ln"}}.dump()));
        EXPECT_TRUE(service.check({}).value().is_null()) << same_or_older;
    }
}

TEST_F(Updater, ManagedInstallationsNeverAskTheFeed) {
    publish("2026.7.2", good_package("2026.7.2"));
    // A newer package is on offer, so the null result can come just from this flag. The empty
    // header map shows that no request was sent at all.
    config.managed = true;
    UpdateService service(config);
    EXPECT_TRUE(service.check({}).value().is_null());
    EXPECT_TRUE(server.last_headers("/api/update").empty());

    TempDir other;
    write_file(other.path() / "bin" / "kelvara", "x", fs::perms(0755));
    // The second argument is the path of the Flatpak marker file. The same executable counts as
    // unmanaged while that path does not exist and as managed once it does; a program under
    // /usr/bin is managed even without the marker.
    EXPECT_FALSE(is_managed_installation(other.path() / "bin" / "kelvara", other.path() / "no-flatpak-info"));
    write_file(other.path() / ".flatpak-info", "[Application]\n");
    EXPECT_TRUE(is_managed_installation(other.path() / "bin" / "kelvara", other.path() / ".flatpak-info"));
    EXPECT_TRUE(is_managed_installation("/usr/bin/env", other.path() / "no-flatpak-info"));
}

TEST_F(Updater, InstallationRootIsFoundOnlyInAVersionedTree) {
    // The path through the `current` link and the direct path must lead to the same root. A
    // `bin/kelvara` outside such a versioned tree has none.
    EXPECT_EQ(installation_root(root / "current" / "bin" / "kelvara"), root);
    EXPECT_EQ(installation_root(root / "2026.7.1-beta" / "bin" / "kelvara"), root);
    write_file(t.path() / "loose" / "bin" / "kelvara", "x", fs::perms(0755));
    EXPECT_FALSE(installation_root(t.path() / "loose" / "bin" / "kelvara"));
}

TEST_F(Updater, AGoodPackageInstallsAtomicallyAndTheRelaunchedAppReportsTheNewVersion) {
    for (const char* flags : {"", "-l"}) {  // prehashed ("ED", the default) and legacy ("Ed") signatures
        SCOPED_TRACE(flags);
        const std::string version = std::string("2026.7.2") + (*flags ? "-rc.2" : "-rc.1");
        // The two rounds build on each other: the first goes from 2026.7.1-beta to rc.1, the
        // second from rc.1 to rc.2. The current version has to follow, as it would after a
        // relaunch.
        config.current_version = *flags ? "2026.7.2-rc.1" : "2026.7.1-beta";
        publish(version, good_package(version), "k", flags);
        std::vector<Json> events;
        ASSERT_EQ(update(&events), "");

        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front()["event"], "Started");
        EXPECT_EQ(events.front()["data"]["contentLength"], package.size());
        EXPECT_EQ(events.back()["event"], "Finished");
        // Progress events carry the size of each chunk, not a running total, so their sum must
        // equal the package size announced in the Started event.
        std::uint64_t received = 0;
        for (const auto& e : events) {
            if (e["event"] == "Progress") received += e["data"]["chunkLength"].get<std::uint64_t>();
        }
        EXPECT_EQ(received, package.size());

        // Running the program through the path the updater reports checks the link, the content
        // and the executable bit together.
        EXPECT_EQ(run(current_executable(root).string() + " --version"), version + "\n");
        EXPECT_EQ(fs::read_symlink(root / "current"), version);
        EXPECT_EQ(fs::read_symlink(root / version / "lib" / "libhelper.so.1"), "libhelper.so");
        // Modes come from the archive: this entry was packed as 0644, unlike the others with 0755.
        EXPECT_EQ(fs::status(root / version / "share" / "doc" / "README").permissions(), fs::perms(0644));
    }
    // The version that ran before the last update stays (it may still be running); older ones go, and no
    // staging folder is left behind.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // After two updates rc.1 is the previous version and stays, while 2026.7.1-beta, two steps
    // back, has been removed.
    EXPECT_EQ(left, (std::vector<std::string>{"2026.7.2-rc.1", "2026.7.2-rc.2", "current"}));
}

TEST_F(Updater, RefusalsLeaveTheInstallationByteForByteUnchanged) {
    // `arrange` sets up what the server offers and `error` is a part of the message expected from
    // update(). The cases run in sequence on one fixture; as each must leave the tree unchanged,
    // the next starts from the same state.
    struct Case {
        const char* name;
        std::function<void(Updater&)> arrange;
        const char* error;
    };
    // XOR with 1 flips the lowest bit, so the byte is sure to differ whatever its value was.
    auto flip = [](std::string& s, size_t at) { s[at] = static_cast<char>(s[at] ^ 0x01); };
    const std::vector<Case> cases = {
        {"signed by another key", [](Updater& u) { u.publish("2026.7.2", good_package("2026.7.2"), "other"); },
         "Signature verification failed: signed by key"},
        {"one flipped byte",
         [&](Updater& u) {
             u.publish("2026.7.2", good_package("2026.7.2"));
             flip(u.package, u.package.size() / 2);
             u.serve("2026.7.2");
         },
         "does not match its signature"},
        {"legacy signature, one flipped byte",
         [&](Updater& u) {
             // With -l the signature covers the package itself and not its hash, so the other way
             // of verifying needs its own damaged package.
             u.publish("2026.7.2", good_package("2026.7.2"), "k", "-l");
             flip(u.package, 20);
             u.serve("2026.7.2");
         },
         "does not match its signature"},
        {"truncated package",
         [](Updater& u) {
             u.publish("2026.7.2", good_package("2026.7.2"));
             u.package.resize(u.package.size() - 7);
             u.serve("2026.7.2");
         },
         "does not match its signature"},
        {"tampered trusted comment",
         [](Updater& u) {
             u.publish("2026.7.2", good_package("2026.7.2"));
             // The prefix `trusted comment: ` is 17 characters long, so `at` is the first letter
             // of `kelvara`. Searching for that word as well skips the untrusted comment line,
             // which contains the same prefix. The new word has the same length and the package is
             // untouched, so just the signature over the comment can fail.
             const auto at = u.signature.find("trusted comment: kelvara") + 17;
             u.signature.replace(at, 7, "KELVARA");
             u.serve("2026.7.2");
         },
         "the trusted comment was altered"},
        {"an entry with ..",
         [](Updater& u) {
             auto e = good_package("2026.7.2");
             // The first `..` cancels `bin` and the second leaves the package folder, so a check
             // of the beginning of the name alone would not notice it.
             e.push_back({"bin/../../escaped", "x"});
             u.publish("2026.7.2", e);
         },
         "outside its folder"},
        {"an absolute entry",
         [](Updater& u) {
             auto e = good_package("2026.7.2");
             e.push_back({"/tmp/kelvara-escaped", "x"});
             u.publish("2026.7.2", e);
         },
         "outside its folder"},
        {"an absolute symlink",
         [](Updater& u) {
             auto e = good_package("2026.7.2");
             e.push_back({"lib/evil", "/etc", true});
             u.publish("2026.7.2", e);
         },
         "link pointing outside"},
        {"a symlink climbing out",
         [](Updater& u) {
             auto e = good_package("2026.7.2");
             // Seen from `lib`, the first `..` reaches the top of the package and the other two
             // climb above it.
             e.push_back({"lib/evil", "../../..", true});
             u.publish("2026.7.2", e);
         },
         "link pointing outside"},
        {"a hard link",
         [](Updater& u) {
             auto e = good_package("2026.7.2");
             // The target lies inside the package, so this shows that hard links are refused as
             // such and not for where they point.
             e.push_back({"lib/hard", "bin/kelvara", false, false, true});
             u.publish("2026.7.2", e);
         },
         "hard link"},
        {"no executable",
         [](Updater& u) {
             // The archive is readable and correctly signed; what it lacks is the program that
             // `current` has to lead to.
             u.publish("2026.7.2", {{"share/x", "x"}});
         },
         "no executable bin/kelvara"},
        {"not an archive",
         [](Updater& u) {
             write_file(u.t.path() / "junk", "this is not a tarball");
             // The junk carries a valid signature, so it passes verification and fails when it is
             // opened as an archive.
             u.run_sign_and_serve("2026.7.2", u.t.path() / "junk");
         },
         "not a readable archive"},
        {"a feed that times out", [](Updater& u) { u.server.set("/api/update", FeedServer::stalled()); },
         "Failed to reach the update feed"},
        {"malformed feed JSON",
         [](Updater& u) { u.server.set("/api/update", FeedServer::reply(200, "{\"version\": \"2026.7.2\",")); },
         "not a JSON object"},
        {"a version that is not newer", [](Updater& u) { u.publish("2026.7.1-beta", good_package("2026.7.1-beta")); },
         "nothing offered"},
        {"a package that stalls",
         [](Updater& u) {
             u.publish("2026.7.2", good_package("2026.7.2"));
             // The feed still answers, so the check succeeds and the time-out strikes in the
             // download. publish() also replaces the feed answers left by the cases before it.
             u.server.set("/pkg.tar.gz", FeedServer::stalled());
         },
         "Failed to download the update"},
        {"a package that is missing",
         [](Updater& u) {
             u.publish("2026.7.2", good_package("2026.7.2"));
             u.server.set("/pkg.tar.gz", FeedServer::reply(404, "gone"));
         },
         "Failed to download the update"},
        {"a redirect to plain http elsewhere",
         [](Updater& u) {
             u.publish("2026.7.2", good_package("2026.7.2"));
             // The address in the feed is acceptable and just the target of the redirect is not,
             // so the address rules must be applied again when a redirect is followed.
             u.server.set("/pkg.tar.gz", FeedServer::redirect("http://192.0.2.1/p.tar.gz"));
         },
         "Refused insecure update address"},
    };
    // Taken once, before the first case: each later snapshot is compared with the original tree,
    // so small changes cannot add up unnoticed.
    const std::string before = snapshot(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        const std::string err = update();
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        EXPECT_EQ(snapshot(root), before);
        // This path lies outside the root, where the snapshot would not show it.
        EXPECT_FALSE(fs::exists("/tmp/kelvara-escaped"));
    }
}

TEST_F(Updater, TwoRunningCopiesNeverInstallAtOnceAndAnInterruptedUpdateLeavesNothingBehind) {
    // Taken before the leftovers are planted, so the comparison further down also requires that
    // they have been removed.
    const std::string before = snapshot(root);
    // What a copy killed in the middle of an update leaves: its staging folder with part of a tree.
    write_file(root / ".update-Zq81xk" / "package", "half a download");
    write_file(root / ".update-Zq81xk" / "tree" / "bin" / "kelvara", "#!/bin/sh\nec", fs::perms(0755));

    // Copy A is downloading (from a server that holds the answer back until told) while copy B tries to
    // install.
    publish("2026.7.2", good_package("2026.7.2"));
    server.set("/slow.tar.gz", FeedServer::stalled());
    // Copy A gets an offer whose package path never answers. The signature is needed for the feed
    // to be accepted, but is not put to use because the download does not complete.
    Json feed = {{"version", "2026.7.2"}, {"url", server.url("/slow.tar.gz")}, {"signature", base64(signature)}};
    server.set("/api/update", FeedServer::reply(200, feed.dump()));
    UpdateConfig patient = config;
    // A must still be downloading while B makes its attempt, so its stall limit is raised from 1.5
    // seconds to five minutes.
    patient.http.stall_timeout = std::chrono::minutes(5);
    UpdateService a(patient);
    // This check has to run before serve() replaces the feed: the `rid` stands for the slow offer,
    // while the one B gets later stands for the normal package.
    const auto a_rid = a.check({}).value()["rid"].get<std::uint64_t>();
    serve("2026.7.2");
    UpdateService b(config);
    const auto b_rid = b.check({}).value()["rid"].get<std::uint64_t>();

    std::string a_error;
    // Atomic because the main thread reads it while A's thread may write it. `a_error` is a plain
    // string and is read just after join.
    std::atomic<bool> a_done{false};
    std::thread a_thread([&] {
        a_error = a.download_and_install(a_rid, {}, [](const Json&) {}).value_or("");
        a_done = true;
    });
    while (server.last_headers("/slow.tar.gz").empty() && !a_done) std::this_thread::yield();
    // The wait ends when the server has seen A's download request or A has finished early. In the
    // second case the thread must be joined before FAIL returns, since destroying a joinable
    // std::thread ends the program.
    if (a_done) {
        a_thread.join();
        FAIL() << "the first install ended before its download began: " << a_error;
    }
    EXPECT_EQ(b.download_and_install(b_rid, {}, [](const Json&) {}).value_or(""),
              "An update is already being installed");
    // Closing the connection without an answer makes A's download fail, so A returns long before
    // its five minutes are over.
    server.release_stalled();
    a_thread.join();
    EXPECT_NE(a_error.find("Failed to download the update"), std::string::npos) << a_error;
    // A's failed attempt has left no staging folder of its own, and the planted one is gone too.
    EXPECT_EQ(snapshot(root), before);

    // Once A has given up, B installs, and the leftovers of the interrupted update are gone.
    EXPECT_EQ(b.download_and_install(b_rid, {}, [](const Json&) {}).value_or(""), "");
    // The refused attempt did not use up B's `rid`: the same one has now installed the package and
    // moved the link.
    EXPECT_EQ(fs::read_symlink(root / "current"), "2026.7.2");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"2026.7.1-beta", "2026.7.2", "current"}));
}

TEST_F(Updater, ACopyThatCannotUpdateItselfNeverAsksTheFeed) {
    publish("2026.7.2", good_package("2026.7.2"));
    // A newer package is on offer, but without an installation root there is nowhere to put it.
    // The check must succeed with null and send no request, rather than fail after a download.
    config.install_root.reset();
    EXPECT_EQ(update(), "nothing offered");
    EXPECT_TRUE(server.last_headers("/api/update").empty());
}

TEST(Minisign, ReadsTheConfiguredKeyFormsAndRejectsOthers) {
    TempDir t;
    run("minisign -G -W -p " + t / "k.pub" + " -s " + t / "k.key" + " >/dev/null");
    const std::string file = read_file(t / "k.pub");
    // Its length follows the key id, whose leading zeros minisign does not write.
    const std::string config = base64(file);
    // Both forms are accepted, the key file as it is and the same file in base64, and they must
    // give the same key.
    auto a = parse_public_key(config);
    auto b = parse_public_key(file);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.value().key, b.value().key);
    // The id as minisign writes it in the comment line, ending the line (so a dropped leading zero shows).
    EXPECT_EQ(file.substr(0, file.find('\n')),
              "untrusted comment: minisign public key " + key_id_hex(a.value().key_id));
    EXPECT_EQ(key_id_hex({0x01, 0, 0, 0, 0, 0, 0, 0}), "1");
    // The id is stored with its lowest byte first, so it is read from the back: 0d cc da b7 ab 43
    // 0b c1. The leading zero of `0d` is dropped, but the one inside `0b` stays.
    EXPECT_EQ(key_id_hex({0xc1, 0x0b, 0x43, 0xab, 0xb7, 0xda, 0xcc, 0x0d}), "DCCDAB7AB430BC1");
    // The first 100 characters are well-formed base64 for 75 bytes, which cover just part of the
    // key file. In the last string the layout is right, but `AAAA` decodes to three bytes, too few
    // for a key.
    for (const std::string& bad :
         {std::string(""), std::string("not base64!"), config.substr(0, 100), base64("untrusted comment: x\nAAAA\n")}) {
        EXPECT_FALSE(parse_public_key(bad)) << bad;
    }
}

// Fills the trash service that the command environment requires. Both calls return an empty
// optional and touch no file.
class NoTrash : public host::TrashService {
public:
    std::optional<std::string> check(const std::string&) override { return std::nullopt; }
    std::optional<std::string> trash(const std::string&) override { return std::nullopt; }
};

TEST_F(Updater, CommandsCarryProgressOnlyOnAChannelAndCheckTheirArguments) {
    publish("2026.7.2", good_package("2026.7.2"));
    host::CommandRegistry registry;
    host::register_update_commands(registry);
    ScanResultState scan;
    test::RecordingSink events;
    NoTrash trash;
    UpdateService service(config);
    host::CommandEnv env{scan, events, trash, nullptr, nullptr, &service};
    // Passes the arguments through check_args before running the command, so a refusal may come
    // from either step. Inside this test the name hides the shell helper run(). The environment is
    // captured by reference, so changes to `env` below apply to later calls.
    auto run = [&](const char* name, const Json& args) {
        const auto* cmd = registry.find(name);
        if (auto err = host::check_args(*cmd, args)) return host::CommandResult::failure(ErrorCode::BadArguments, *err);
        return cmd->run(host::Args(args), env);
    };
    auto found = run("check_for_update", {{"headers", {{"x-include-beta", "true"}}}});
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(server.last_headers("/api/update")["x-include-beta"], "true");
    const auto rid = found.value()["rid"].get<std::uint64_t>();

    // Header values must be strings; the boolean `true` is refused although the text "true" was
    // accepted above.
    EXPECT_FALSE(run("check_for_update", {{"headers", {{"x-include-beta", true}}}}));
    // A line break in a value would start a new header line in the request, so the command must
    // fail.
    EXPECT_FALSE(run("check_for_update", {{"headers", {{"x-evil", "a\r\nHost: elsewhere"}}}}));
    // The `rid` is valid, so the channel name alone causes the refusal. The names include ones
    // without the `update-download-` prefix, one with nothing after it, and ones with a capital
    // letter or a space after it.
    for (const char* bad :
         {"menu-about", "scan-progress", "update-download-", "update-download-A", "update-download-x y"}) {
        auto r = run("download_and_install_update", {{"rid", rid}, {"channel", bad}});
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::string("Invalid progress channel ") + bad);
    }
    EXPECT_FALSE(run("download_and_install_update", {{"rid", -1}, {"channel", "update-download-1"}}));
    // The number has the right type but was not handed out by this service, so the answer is an
    // explanation and not an argument error.
    EXPECT_EQ(run("download_and_install_update", {{"rid", rid + 100}, {"channel", "update-download-1"}}).error(),
              "Unknown update: check for updates first");

    // The refused calls above have not used up the `rid`, so the installation still goes through
    // with it.
    ASSERT_TRUE(run("download_and_install_update", {{"rid", rid}, {"channel", "update-download-1"}}));
    const auto seen = events.events();
    ASSERT_FALSE(seen.empty());
    // Progress goes out under the channel the caller chose and under no other name.
    for (const auto& e : seen) EXPECT_EQ(e.name, "update-download-1");
    EXPECT_EQ(run("relaunch_app", Json::object()).error(),
              "Command relaunch_app needs the application window and is not available here");

    EXPECT_EQ(run("check_package_managed", Json::object()).value(), Json(false));
    UpdateConfig packaged = config;
    packaged.managed = true;
    UpdateService managed(packaged);
    // The next commands use this second service, which has the same configuration except for the
    // managed flag.
    env.updates = &managed;
    EXPECT_EQ(run("check_package_managed", Json::object()).value(), Json(true));
    EXPECT_EQ(run("check_for_update", Json::object()).value(), Json(nullptr)) << "a managed copy never asks the feed";
    // Without an update service the question still gets an answer, false, instead of an error.
    env.updates = nullptr;
    EXPECT_EQ(run("check_package_managed", Json::object()).value(), Json(false));
}

}  // namespace
}  // namespace kelvara::updates
